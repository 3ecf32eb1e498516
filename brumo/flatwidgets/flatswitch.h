// The image switch: an on/off control bound to a boolean parameter, drawn
// from two pictures (on and off) scaled to the widget.
//
// A click anywhere on it, with any button, toggles the parameter once; with
// alt held it sets the default instead. The click opens an edit that the
// release closes, and the switch takes no further click until then, so
// holding the button and moving never toggles twice. A double click is two
// toggles. Every edit it opens is closed: on release, on a lost capture,
// when another element starts a drag, when the editor closes, or when the
// switch is destroyed.
//
// The pictures are resampled (sRGB colour weighted by alpha, filter 11) once
// per size change; moving the switch or redrawing it does not resample.
//
// Threads: onParameterChanged on whatever thread changed the value (it only
// queues a redraw); onDrawRaw on a pool worker; the rest on the window's
// event thread.
#pragma once

#include "brumo/client/params.h"
#include "brumo/graphics/image.h"
#include "brumo/gui/element.h"

namespace brumo {

class UIImageSwitch : public UIElement, public IParameterListener {
public:
    // The pictures are not owned and must outlive the switch.
    UIImageSwitch(UIContext* context, BoolParameter* param, OwnedImage<RGBA>* onImage,
                  OwnedImage<RGBA>* offImage) noexcept;
    ~UIImageSwitch() override;

    // The parameter's value, read atomically without its mutex.
    bool getState() const noexcept { return param->value(); }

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
    void releaseCaches() noexcept override;
    void onMouseEnter() override;
    void onMouseExit() override;
    Click onMouseClick(int32_t x, int32_t y, MouseButton button, bool isDoubleClick, MouseState mstate) override;
    void onMouseMove(int32_t, int32_t, int32_t, int32_t, MouseState) override {}
    void onBeginDrag() override {}
    void onStopDrag() override;
    void onMouseDrag(int32_t, int32_t, int32_t, int32_t, MouseState) override {}
    void onDrawRaw(ImageRef<RGBA> rawMap, const Box* dirtyRects, size_t count) override;

    // ---- Fields ----
    BoolParameter* param;
    OwnedImage<RGBA>* onImage;   // not owned
    OwnedImage<RGBA>* offImage;  // not owned
    OwnedImage<RGBA> scaledOnImage;
    OwnedImage<RGBA> scaledOffImage;
    bool armed = true;
    bool editOpen = false;

private:
    // Last, so that it is the first member destroyed (a last resort: the
    // owner stops listening before destroying).
    ParameterListenerRegistration listenerRegistration;
};

}  // namespace brumo
