// The PBR on/off switch: a body inset by margins, its colour and its depth
// slope eased between the off and the on look, written straight into the
// PBR maps. The slope turns over as the switch toggles (top or left is
// `depthOn` when off and `depthOff` when on).
//
// Behaviour: one click is one edit: the press opens beginParamEdit and
// toggles (alt: sets the default), the release closes endParamEdit; a second
// press before that release is not taken. A bool parameter is inverted; an
// integer parameter at a non-zero value goes to max(minimum, 0), at zero to
// max(minimum, 1), kept within its range. The wheel is not taken.
//
// Parameters: a BoolParameter or an IntegerParameter; another kind shows as
// off and clicks on it are not taken.
//
// Drawing writes only inside the dirty rectangles it is handed.
//
// Threads: onParameterChanged on any thread (queues a redraw); onDrawPBR on
// a pool worker during the frame; the rest on the window's event thread.
#pragma once

#include <cstdint>

#include "brumo/client/params.h"
#include "brumo/graphics/color.h"
#include "brumo/gui/element.h"
#include "brumo/pbrwidgets/paramedit.h"

namespace brumo {

class UIOnOffSwitch : public UIElement, public IParameterListener {
public:
    // `param` must outlive the switch; it listens to it until destroyed.
    UIOnOffSwitch(UIContext* context, Parameter* param) noexcept;
    ~UIOnOffSwitch() override;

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

    // ---- UIElement ----
    void onAnimate(double dt, double time) override;
    void onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                   const Box* dirtyRects, size_t count) override;
    Click onMouseClick(int32_t x, int32_t y, MouseButton button, bool isDoubleClick,
                       MouseState mstate) override;
    void onMouseEnter() override;
    void onMouseExit() override;
    void onStopDrag() override;

    // Whether the parameter is on (a true bool, a non-zero integer).
    bool getState() const noexcept;
    // The body in local coordinates (the box inset by the margins).
    Box bodyBox() const noexcept;

    // ---- Fields ----
    RGBA diffuseOff{230, 80, 43, 0};
    RGBA diffuseOn{230, 80, 43, 200};
    RGBA material{192, 10, 128, 255};
    float animationRate = 10;  // per second
    uint16_t depthOff = 0, depthOn = 30000;
    uint16_t backgroundDepth = 0;
    int32_t slopeDirection = 0;  // 0: top to bottom; else left to right
    bool drawDepth = true;
    bool drawDiffuse = true;
    bool drawMaterial = true;
    bool clearDepth = true;
    bool emissiveOnly = true;              // without the diffuse, write its fourth byte only
    float marginX = 0.1f, marginY = 0.1f;  // fractions of the width and height
    Parameter* param;
    bool clickArmed = true;
    float switchAnimation = 0;  // eases to 1 when on
    ParamEditBracket edit;

private:
    // Last, so that it is the first member destroyed (a last resort: the
    // owner stops listening before destroying).
    ParameterListenerRegistration listenerRegistration;
};

}  // namespace brumo
