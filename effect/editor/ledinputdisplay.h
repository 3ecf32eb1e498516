// Clip lamps: a circle that shows lit for one frame after a sample above the
// lamp's threshold arrived, grey otherwise. `UILedDisplay` holds what both
// lamps share; `UILedInputDisplay` and `UILedOutputDisplay` (ledoutput-
// display.h) differ only in gain and threshold. The editor creates one of
// each and gives them no box.
//
// Threads: `feedSamples` runs on the audio thread and only stores two
// relaxed atomics; `onAnimate` on the timer thread; drawing on the event
// thread or a worker.
#pragma once

#include <atomic>
#include <cstdint>

#include "brumo/canvas/canvas.h"
#include "brumo/gui/element.h"

namespace velto {

class UILedDisplay : public brumo::UIElement {
public:
    UILedDisplay(brumo::UIContext* context, uint32_t flags, float gain, float threshold) noexcept;

    // For each sample that is neither 0 nor NaN with |x| above the
    // threshold: lit, brightness = clamp(|x| x gain, 0, 255).
    void feedSamples(const float* values, int32_t frames) noexcept;

    void reflow() override;
    void onDrawRaw(brumo::ImageRef<brumo::RGBA> rawMap, const brumo::Box* dirtyRects, size_t count) override;
    void onDrawPBR(brumo::ImageRef<brumo::RGBA> diffuseMap, brumo::ImageRef<brumo::L16> depthMap,
                   brumo::ImageRef<brumo::RGBA> materialMap, const brumo::Box* dirtyRects, size_t count) override;
    void onAnimate(double dt, double time) override;

    // The colour the lamp shows now.
    brumo::RGBA lampColor() const noexcept;

    float levelMargin = 0.0f;
    float unit = 0.0f;
    brumo::Canvas canvas;
    brumo::RGBA color;  // kept, not drawn
    std::atomic<bool> lampLit{false};
    std::atomic<float> lampBrightness{255.0f};
    float lampGain;
    float lampThreshold;
};

class UILedInputDisplay : public UILedDisplay {
public:
    explicit UILedInputDisplay(brumo::UIContext* context, uint32_t flags) noexcept
        : UILedDisplay(context, flags, 200.0f, 0.775f) {}
};

}  // namespace velto
