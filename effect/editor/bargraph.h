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
// A meter costs what it shows. At each tick `onAnimate` turns the columns'
// values into the brightness of every lamp (`shownLevels`, what the next
// frames draw) and queues only the rows of the lamps whose brightness
// changed; while the lamps stay as they are (a steady level, or the audio
// stopped and the meter dark) it queues nothing, whatever the FIFO holds.
// The lamps are drawn from pictures made once per size: each lamp's circle
// is rasterised by the canvas into a record of per-pixel coverage, and a
// frame blends the lamp's colour through that record with the canvas's own
// blend, so the pixels are those the canvas would draw for the whole box.
// When the pictures cannot be allocated the canvas draws the lamps.
//
// Threads:
// - audio thread: `sendLinearValueToUI` / `sendValueToUI`. They never wait
//   and never allocate (chunks go through a fixed buffer, a piece at a
//   time): the FIFO is only tried, the
//   column values are relaxed atomics, and the redraw is not queued here but
//   flagged, and queued by the timer thread in `onAnimate` (the dirty lists
//   lock and may grow, so the audio thread stays away from them);
// - timer thread: `onAnimate`, which writes `shownLevels`;
// - event thread or drawing workers: `reflow`, `onDrawRaw` (which reads
//   `shownLevels` and owns the lamp pictures). The window runs the tick and
//   the frame under its event mutex, never at the same time.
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
    // Brightness (the alpha it is drawn with) of a lamp below the level; 0
    // is a dark lamp, not drawn.
    static constexpr int32_t litLevel = 160;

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
    // Drains the FIFO; when the columns changed, moves `shownLevels` to them
    // and queues the rows of the lamps that changed (Raw layer only).
    void onAnimate(double dt, double time) override;

    // 20 log10 x, in single precision as ln(x) x 8.685889.
    static float dB(float x) noexcept;
    // clamp((db - minValue) / (maxValue - minValue), 0, 1); NaN gives 0.
    float normalize(float db) const noexcept;
    // Brightness 0..litLevel of lamp k in a column at level v: litLevel below
    // the level, 0 above it, a smooth step over 1/64 of the scale between.
    // The lamps after each colour zone (`ledSegmentEnds`) are always 0.
    int32_t lampLevel(float v, int32_t k) const noexcept;
    // The rows of lamps first..last of column i, with their anti-aliased
    // edges, in the element's coordinates and cut to its box.
    brumo::Box lampRows(int32_t column, int32_t first, int32_t last) const noexcept;

    // The two ways of drawing `shownLevels` over the dirty rectangles (map
    // coordinates, as `onDrawRaw` gets them): through the lamp pictures,
    // made for the current size when needed (false when they cannot be
    // allocated, nothing drawn), and with the canvas, lamp by lamp.
    bool drawLampPictures(brumo::ImageRef<brumo::RGBA> rawMap, const brumo::Box* dirtyRects,
                          size_t count) noexcept;
    void drawLampsWithCanvas(brumo::ImageRef<brumo::RGBA> rawMap, const brumo::Box* dirtyRects,
                             size_t count) noexcept;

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
    // looks at the lamps again.
    std::atomic<bool> valuesChanged{false};
    // Brightness of every lamp of both columns as the frames draw it: set by
    // the timer thread from the columns' values, read by the drawing.
    uint8_t shownLevels[2][numLeds] = {};

private:
    // One lamp's picture: a box in the element's coordinates and, row by
    // row over it, one coverage record per pixel (see bargraph.cpp).
    struct LampPicture {
        brumo::Box box;
        size_t offset = 0;
    };

    void storeColumns(float normalized) noexcept;
    bool isGap(int32_t k) const noexcept;
    void lampCentre(int32_t column, int32_t k, float& x, float& y) const noexcept;
    brumo::RGBA lampColour(int32_t k, int32_t level) const noexcept;
    bool makeLampPictures() noexcept;
    void freeLampPictures() noexcept;

    LampPicture _pictures[2][numLeds];
    uint32_t* _records = nullptr;
    // Size the pictures were made for (width, height, radius); 0 when none.
    int32_t _pictureWidth = 0, _pictureHeight = 0, _pictureRadius = 0;
};

}  // namespace velto
