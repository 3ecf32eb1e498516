// The PBR vertical slider: a carved track, a coloured fill and a raised
// handle, drawn into the element's own PBR buffers (a buffered element) and
// blended into the maps at every redraw of its area.
//
// Geometry (W x H the element, a the drag animation, v the normalised
// value): the track is round(0.2 W) wide, centred, and runs between
// max(0, (round(handle height x H) - track width) / 2) from the top and the
// same from the bottom. The handle is round((1 - 0.06 a) x 0.7 W) wide and
// h = round((1 - 0.12 a) x 0.25 H) high; its top row is
// round((1 - v) x (H - h)), so it travels the whole height and its centre,
// the value's position, is half a handle from either end at 1 and 0. The
// fill covers the track from the value's position down to the track's
// bottom, or, bipolar, between the base value's position and the value's.
//
// Behaviour: every click in the box begins a drag; an alt-click or a double
// click (when the click before went here too) first resets to the default,
// an edit of its own. Vertical drags move it (up raises, one height is the
// whole range times `sensitivity`, a tenth with ctrl or shift); alt during a
// drag jumps to the default; ends hold while the pointer overshoots them. An
// integer parameter keeps the part of a slow drag that did not reach the
// next step (`valueRemainder`) until it does. The wheel is not taken. One
// gesture per drag, closed whatever ends it.
//
// Parameters: a FloatParameter or an IntegerParameter moves; another kind is
// shown but never moved.
//
// Threads: onParameterChanged on any thread (queues a redraw); the buffered
// draw on a pool worker; the rest on the window's event thread.
#pragma once

#include <cstdint>

#include "brumo/client/params.h"
#include "brumo/flatwidgets/filmstrip.h"
#include "brumo/gui/bufferedelement.h"
#include "brumo/pbrwidgets/paramedit.h"

namespace brumo {

class UISlider : public UIBufferedElementPBR, public IParameterListener {
public:
    // `param` must outlive the slider; it listens to it until destroyed.
    UISlider(UIContext* context, Parameter* param) noexcept;
    ~UISlider() override;

    void onDrawBufferedPBR(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material,
                           ImageRef<L8> diffuseOpacity, ImageRef<L8> depthOpacity,
                           ImageRef<L8> materialOpacity) override;

    // ---- IParameterListener ----
    void onParameterChanged(Parameter* sender) override;
    void onBeginParameterEdit(Parameter*) override {}
    void onEndParameterEdit(Parameter*) override {}
    void onBeginParameterHover(Parameter*) override {}
    void onEndParameterHover(Parameter*) override {}

    // ---- Listening (editor thread): in the parameter's listener list only
    // between these two calls (see UIElement::startListening) ----
    void startListening() override;
    void stopListening() override;

    virtual void clearCrosspoints() { cross.clear(); }

    // ---- UIElement ----
    void onAnimate(double dt, double time) override;
    Click onMouseClick(int32_t x, int32_t y, MouseButton button, bool isDoubleClick,
                       MouseState mstate) override;
    void onMouseDrag(int32_t x, int32_t y, int32_t dx, int32_t dy, MouseState mstate) override;
    void onBeginDrag() override;
    void onStopDrag() override;
    void onMouseEnter() override;
    void onMouseExit() override;

    // Top row of the handle for normalised value v, handle height h, and
    // the value's position (the handle's centre row).
    int32_t handleTop(double v, int32_t h) const noexcept;
    int32_t valuePosition(double v, int32_t h) const noexcept { return handleTop(v, h) + h / 2; }

    // ---- Fields ----
    uint16_t trackDepth = 30000;
    RGBA trackMaterial{130, 90, 45, 5};
    RGBA fillDiffuseAboveBase{240, 165, 102, 130};
    float trackWidth = 0.2f;  // fraction of the width
    RGBA fillDiffuseBelowBase{240, 165, 102, 130};
    float baseValue = 0;                             // normalised
    int32_t handleStyle = 0;                         // depth profile 0 to 3; others leave the depth alone
    float handleHeight = 0.25f, handleWidth = 0.7f;  // fractions of the height and width
    RGBA handleDiffuse{248, 245, 233, 16};
    bool bipolar = true;
    RGBA handleDiffuseHovered{248, 245, 233, 66};
    RGBA handleDiffuseDragged{248, 245, 233, 16};
    RGBA handleMaterial{0, 255, 128, 255};
    float sensitivity = 1.0f;
    float handleShrinkX = 0.06f, handleShrinkY = 0.12f;
    float animationRate = 30;  // per second
    Parameter* param;
    float dragAnimation = 0;
    DragCrosspoints cross;
    float valueRemainder = 0;
    ParamEditBracket edit;

private:
    bool isDragged() const noexcept { return context != nullptr && context->dragged == this; }
    bool isHovered() const noexcept { return context != nullptr && context->hovered == this; }
    RGBA currentHandleDiffuse() const noexcept;

    // Last, so that it is the first member destroyed (a last resort: the
    // owner stops listening before destroying).
    ParameterListenerRegistration listenerRegistration;
};

}  // namespace brumo
