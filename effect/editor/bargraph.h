// The editor's level meter: two columns of round lamps lit from the bottom
// up to the current level, on a decibel scale between minValue (bottom) and
// maxValue (top).
//
// The audio thread feeds it once per chunk through `sendLinearValueToUI`
// (both columns show the chunk's peak magnitude); the samples' magnitudes
// also go into a `TimedFIFO`, which the timer thread drains in `onAnimate`.
//
// The graph draws its lamps in the Raw layer only; what lies under it in
// the PBR layer never changes and the editor's opaque background covers it.
// So a new level redraws the Raw layer over the box and never composites the
// PBR layer again there: compositing the two meters' boxes cost several
// times a whole steady frame of the editor (knob drag included).
//
// Threads:
// - audio thread: `sendLinearValueToUI` / `sendValueToUI`. They never wait
//   and never allocate (chunks go through a fixed buffer, a piece at a
//   time): the FIFO is only tried, the
//   column values are relaxed atomics, and the redraw is not queued here but
//   flagged, and queued by the timer thread in `onAnimate` (the dirty lists
//   lock and may grow, so the audio thread stays away from them);
// - timer thread: `onAnimate`;
// - event thread or drawing workers: `reflow`, `onDrawRaw`.
#pragma once

#include <atomic>
#include <cstdint>

#include "brumo/canvas/canvas.h"
#include "brumo/core/ringbuf.h"
#include "brumo/gui/element.h"
#include "effect/editor/metercommon.h"

namespace velto {

class UIBargraph : public brumo::UIElement {
public:
    static constexpr int32_t numLeds = 64;
    static constexpr int32_t fifoSize = 512;
    static constexpr int32_t fifoDivider = 128;

    // numBars is not stored: the graph always has two columns.
    UIBargraph(brumo::UIContext* context, int32_t numBars, float minValue, float maxValue) noexcept;
    ~UIBargraph() override;

    // Columns 0 and 1 from values[0..count) (decibels), or, when values is
    // null, both from the linear level x; count above 2 is cut to 2.
    // Normalised to [0, 1] on the scale (NaN gives 0), then the box is
    // marked for a redraw.
    virtual void setValues(const float* values, int32_t count, float x) noexcept;
    virtual void setValuesinDb(const float* values, int32_t count, float x) noexcept;
    // Column i (0 or 1), normalised.
    virtual float getValue(int32_t i) noexcept;
    // Audio thread. Stores the samples unchanged; the columns follow the
    // largest of |values[0]| and the other samples. No caller in the editor.
    virtual void sendValueToUI(const float* values, int32_t frames, float sampleRate) noexcept;
    // Audio thread, once per chunk: both columns show the chunk's peak
    // magnitude, the magnitudes go into the FIFO. frames below 1 does nothing.
    virtual void sendLinearValueToUI(const float* values, int32_t frames, float sampleRate) noexcept;

    void reflow() override;
    void onDrawRaw(brumo::ImageRef<brumo::RGBA> rawMap, const brumo::Box* dirtyRects, size_t count) override;
    void onAnimate(double dt, double time) override;

    // 20 log10 x, in single precision as ln(x) x 8.685889.
    static float dB(float x) noexcept;
    // clamp((db - minValue) / (maxValue - minValue), 0, 1); NaN gives 0.
    float normalize(float db) const noexcept;

    brumo::RGBA ledColors[numLeds];
    int32_t ledSegmentEnds[4] = {7, 15, 23, 63};
    std::atomic<float> barValues[2];
    float minValue;
    float maxValue;
    int32_t ledRadius = 3;
    brumo::Canvas canvas;
    brumo::TimedFIFO<float> fifo;
    float drainedSamples[fifoSize];
    // Audio thread only.
    float scratchSamples[meter::kPushPiece];
    float chunkPeak = 0.0f;
    // Set by the audio thread when the columns changed; the timer thread
    // queues the redraw.
    std::atomic<bool> valuesChanged{false};

private:
    void storeColumns(float normalized) noexcept;
};

}  // namespace velto
