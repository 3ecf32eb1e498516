// A level meter drawn as two filled bars from the recent history of decibel
// values: the level bar in the display's colour, and a faint bar raised by
// the spread of the history. The editor creates three and gives them no box.
//
// Threads: the feeds run on the audio thread (FIFO try-lock, atomic sample
// rate; a chunk of any length goes through a fixed buffer, so they never
// allocate);
// `onAnimate` on the timer thread; drawing on the event thread or a worker.
#pragma once

#include <cstdint>

#include "brumo/canvas/canvas.h"
#include "brumo/core/ringbuf.h"
#include "brumo/gui/element.h"
#include "effect/editor/metercommon.h"

namespace velto {

class UILevelDisplay : public brumo::UIElement {
public:
    static constexpr int32_t numDisplayValues = 256;

    // FIFO of 512 with divider 128, display values at -100 dB.
    UILevelDisplay(brumo::UIContext* context, uint32_t flags) noexcept;
    ~UILevelDisplay() override;

    // Audio thread: pushes the values unchanged (decibels).
    void sendFeedbackToUI(const float* values, int32_t frames, float sampleRate) noexcept;
    // Audio thread: pushes 20 log10 |x| of each value (0 gives -inf).
    void sendLinearFeedbackToUI(const float* values, int32_t frames, float sampleRate) noexcept;

    void reflow() override;
    void onDrawRaw(brumo::ImageRef<brumo::RGBA> rawMap, const brumo::Box* dirtyRects, size_t count) override;
    void onDrawPBR(brumo::ImageRef<brumo::RGBA> diffuseMap, brumo::ImageRef<brumo::L16> depthMap,
                   brumo::ImageRef<brumo::RGBA> materialMap, const brumo::Box* dirtyRects, size_t count) override;
    void onAnimate(double dt, double time) override;

    // Where a level in dB lies in local y: -100 dB at the bottom inset,
    // +6 dB at the top inset; NaN counts as -100.
    float levelY(float db) const noexcept;

    float levelMargin = 0.0f;
    float unit = 0.0f;
    brumo::Canvas canvas;
    brumo::TimedFIFO<float> fifo;
    float displayValues[numDisplayValues];
    float scratch[meter::kPushPiece];  // audio thread only
    brumo::RGBA color;
    brumo::RGBA secondColor;  // kept, not drawn
};

}  // namespace velto
