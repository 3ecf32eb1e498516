// The film-strip slider: the knob's twin for a linear control.
//
// Differences from the knob (flatknob.h): the whole widget takes clicks;
// each drag event starts from the parameter's current value instead of a
// value kept since the click; a horizontal slider follows -dx over its width
// (right raises) and holds at its ends by -x; only float parameters; the
// strip is resampled as sRGB colour weighted by alpha. Like the knob it
// resets on alt-click or on a double click whose first click went to this
// slider, and closes every gesture it opens.
//
// Nothing in the effect's editor creates one.
//
// Threads: as the knob.
#pragma once

#include <cstdint>

#include "brumo/client/params.h"
#include "brumo/flatwidgets/filmstrip.h"
#include "brumo/graphics/image.h"
#include "brumo/gui/element.h"

namespace brumo {

class UIFilmstripSlider : public UIElement, public IParameterListener {
public:
    // `filmstrip` is not owned and must outlive the slider.
    UIFilmstripSlider(UIContext* context, FloatParameter* param, OwnedImage<RGBA>* filmstrip, int32_t numFrames,
                      float sensitivity, bool horizontal = false) noexcept;
    ~UIFilmstripSlider() override;

    float sensivity() const noexcept { return dragSensitivity; }
    float sensivity(float s) noexcept { return dragSensitivity = s; }
    void disable() noexcept { disabled = true; }
    void clearCrosspoints() noexcept { cross.clear(); }
    void cacheImage(int32_t frame) noexcept;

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
    void reflow() override;
    void onMouseEnter() override;
    void onMouseExit() override;
    Click onMouseClick(int32_t x, int32_t y, MouseButton button, bool isDoubleClick, MouseState mstate) override;
    void onMouseMove(int32_t, int32_t, int32_t, int32_t, MouseState) override {}
    void onBeginDrag() override;
    void onStopDrag() override;
    void onMouseDrag(int32_t x, int32_t y, int32_t dx, int32_t dy, MouseState mstate) override;
    void onDrawRaw(ImageRef<RGBA> rawMap, const Box* dirtyRects, size_t count) override;

    // ---- Fields ----
    bool horizontal;
    FloatParameter* param;
    OwnedImage<RGBA>* filmstrip;  // not owned
    OwnedImage<RGBA> scaledFilmstrip;
    uint8_t* frameCached;
    int32_t numFrames;
    int32_t sourceFrameHeight;
    float dragSensitivity;
    DragCrosspoints cross;
    bool disabled = false;
    bool editOpen = false;

private:
    // Last, so that it is the first member destroyed (a last resort: the
    // owner stops listening before destroying).
    ParameterListenerRegistration listenerRegistration;
};

}  // namespace brumo
