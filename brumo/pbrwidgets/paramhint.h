// A small panel that slides in while a parameter is edited and shows its
// value and unit ("0.50 dB").
//
// It fades in (0.15 s from hidden to shown) while an edit of its parameter
// is under way, stays 0.85 s after the last frame that saw the edit, then
// fades out over 0.3 s; a new edit during the fade-out fades it in again.
// Over the first half of the fade-in the panel rises from the bottom edge;
// over the second half a centred box grows from 0.8 of the element to the
// whole element while its depth and colours move from their first to their
// second values. The text is refreshed only while an edit runs: changes the
// host makes without an edit never refresh it.
//
// Depth below 0 and colour channels below 0 or above the byte, which the
// interpolation gives while the visibility is under one half, are clamped
// into their ranges.
//
// Threads: the listener hooks run on whatever thread changes the parameter
// (the audio thread for host changes) and only exchange two atomic flags;
// onAnimate and the buffered drawing run on the editor's frame, and the
// text is written only in onAnimate, before the frame draws.
#pragma once

#include <atomic>
#include <cstddef>

#include "brumo/client/params.h"
#include "brumo/graphics/color.h"
#include "brumo/graphics/font.h"
#include "brumo/gui/bufferedelement.h"

namespace brumo {

class UIParamHint : public UIBufferedElementPBR, public IParameterListener {
public:
    static constexpr size_t kTextBufferSize = 256;
    // The value text takes at most this many bytes, terminator included.
    static constexpr size_t kValueTextSize = 128;

    // Flags: drawsPBR | animated. Listens to `param` for its whole life.
    // Neither the parameter nor the font is owned.
    UIParamHint(UIContext* context, Parameter* param, Font* font) noexcept;
    ~UIParamHint() override;

    // The value text, a blank and the label: up to kTextBufferSize bytes in
    // the text buffer (a label too long for what is left is cut), followed
    // by a terminator in the buffer's one spare byte.
    virtual const char* paramString();

    // ---- IParameterListener (any thread) ----
    void onParameterChanged(Parameter* sender) override;
    void onBeginParameterEdit(Parameter* sender) override;
    void onEndParameterEdit(Parameter* sender) override;
    void onBeginParameterHover(Parameter*) override {}
    void onEndParameterHover(Parameter*) override {}

    // ---- Listening (editor thread): in the parameter's listener list only
    // between these two calls (see UIElement::startListening) ----
    void startListening() override;
    void stopListening() override;

    // ---- UIElement ----
    void onAnimate(double dt, double time) override;
    void onDrawBufferedPBR(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material,
                           ImageRef<L8> diffuseOpacity, ImageRef<L8> depthOpacity,
                           ImageRef<L8> materialOpacity) override;

    // ---- Fields ----
    double fadeInTime = 0.15;  // seconds
    double fadeOutTime = 0.3;  // seconds
    double holdTime = 0.85;    // seconds
    float textSize = 9.5f;     // pixels at full visibility
    RGBA panelDiffuse{90, 90, 90, 0};
    RGBA textColorFrom{90, 90, 90, 0};
    RGBA textColorTo{42, 42, 42, 0};
    RGBA boxDiffuseFrom{90, 90, 90, 0};
    RGBA boxDiffuseTo{245, 245, 245, 30};
    RGBA boxMaterial{0, 255, 192, 255};
    RGBA upperMaterial{155, 240, 69, 255};
    float upperMaterialAlpha = 0.05f;
    uint16_t boxDepthFrom = 0;
    uint16_t boxDepthTo = 50000;
    Parameter* param;
    std::atomic<bool> editing{false};
    std::atomic<bool> changed{false};
    float visibility = 0.0f;  // 0 hidden, 1 fully shown
    double timeSinceEdit;     // seconds; +infinity before the first edit
    const char* text = "";    // into textBuffer, or empty
    size_t textLength = 0;
    Font* font;
    char textBuffer[kTextBufferSize + 1] = {};

private:
    // Last, so that it is the first member destroyed (a last resort: the
    // owner stops listening before destroying).
    ParameterListenerRegistration listenerRegistration;
};

}  // namespace brumo
