// The film-strip knob: a parameter control drawn from a strip of frames.
//
// It shows the frame that matches the parameter's normalised value, turns
// with vertical drags (up raises; `sensivity` is the value change per knob
// height, a tenth of it with ctrl or shift held), resets to the default on a
// double click or an alt-click, jumps to the default while alt is held
// during a drag, and holds at an end while the pointer overshoots it. Only
// the circle inscribed in the knob's centred square takes clicks. The strip
// is resampled to the knob's size one frame at a time, the first time that
// frame is shown at that size.
//
// The host sees one gesture per drag: beginParamEdit when the drag starts,
// one paramAutomate per changed value, endParamEdit when it ends for any
// reason (release, capture lost, another element's drag, the editor closing,
// the knob destroyed). A double click counts only when the click before it
// went to this same knob.
//
// Parameters: a FloatParameter or an IntegerParameter; a knob bound to any
// other kind shows it but does not move it.
//
// Threads: onParameterChanged on whatever thread changed the value (it only
// queues a redraw); onDrawRaw on a pool worker during the frame; everything
// else on the window's event thread.
#pragma once

#include <cstdint>

#include "brumo/client/params.h"
#include "brumo/flatwidgets/filmstrip.h"
#include "brumo/graphics/image.h"
#include "brumo/gui/element.h"

namespace brumo {

class UIFilmstripKnob : public UIElement, public IParameterListener {
public:
    // `filmstrip` holds numFrames frames stacked vertically; it is not owned
    // and must outlive the knob.
    UIFilmstripKnob(UIContext* context, Parameter* param, OwnedImage<RGBA>* filmstrip, int32_t numFrames,
                    float sensitivity) noexcept;
    ~UIFilmstripKnob() override;

    float sensivity() const noexcept { return dragSensitivity; }
    float sensivity(float s) noexcept { return dragSensitivity = s; }
    void disable() noexcept { disabled = true; }
    static float distance(float x1, float x2, float y1, float y2) noexcept;
    // Picks the frame for the current value and makes it ready (draw worker).
    void setCurrentImage() noexcept;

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

    void clearCrosspoints() noexcept { cross.clear(); }
    void cacheImage(int32_t frame) noexcept;

    // ---- UIElement ----
    void reflow() override;
    void releaseCaches() noexcept override;
    void onMouseEnter() override;
    void onMouseExit() override;
    Click onMouseClick(int32_t x, int32_t y, MouseButton button, bool isDoubleClick, MouseState mstate) override;
    void onMouseMove(int32_t, int32_t, int32_t, int32_t, MouseState) override {}
    void onBeginDrag() override;
    void onStopDrag() override;
    void onMouseDrag(int32_t x, int32_t y, int32_t dx, int32_t dy, MouseState mstate) override;
    void onDrawRaw(ImageRef<RGBA> rawMap, const Box* dirtyRects, size_t count) override;

    // ---- Fields ----
    Parameter* param;
    OwnedImage<RGBA>* filmstrip;      // not owned
    OwnedImage<RGBA> scaledFilmstrip; // the strip at the knob's size
    int32_t numFrames;
    Box currentFrameRect;
    int32_t currentFrame = 0;
    float dragSensitivity;
    DragCrosspoints cross;  // crossAtZero, crossAtOne
    double dragValue = 0;   // normalised value followed by the drag
    bool disabled = false;
    uint8_t* frameCached;   // numFrames entries
    bool editOpen = false;  // a beginParamEdit waits for its endParamEdit

private:
    // Sets the parameter from the GUI; false for a kind a knob cannot move.
    bool setNormalizedFromGUI(double normalized) noexcept;
    bool resetToDefault() noexcept;

    // Last, so that it is the first member destroyed (a last resort: the
    // owner stops listening before destroying).
    ParameterListenerRegistration listenerRegistration;
};

}  // namespace brumo
