#include "effect/editor/bargraph.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "brumo/canvas/colorblit.h"
#include "brumo/canvas/coverage.h"

namespace velto {

using namespace brumo;

UIBargraph::UIBargraph(UIContext* context, int32_t /*numBars*/, float minValue_, float maxValue_) noexcept
    : UIElement(context, drawsRaw | drawsPBR | animated), minValue(minValue_), maxValue(maxValue_) {
    for (int32_t k = 0; k < numLeds; ++k) {
        RGBA c{96, 64, 32, 255};
        if (k < 7)
            c = RGBA{192, 32, 32, 255};
        else if (k >= 8 && k < 15)
            c = RGBA{0, 255, 32, 255};
        else if (k >= 16 && k < 23)
            c = RGBA{48, 128, 32, 255};
        if (k == 7 || k == 15 || k == 23) c = RGBA{0, 0, 0, 0};
        ledColors[k] = c;
    }
    barValues[0].store(0.0f, std::memory_order_relaxed);
    barValues[1].store(0.0f, std::memory_order_relaxed);
    fifo.initialize(fifoSize, fifoDivider);
    for (float& s : drainedSamples) s = minValue;
}

UIBargraph::~UIBargraph() {
    freeLampPictures();
}

float UIBargraph::dB(float x) noexcept {
    return std::log(x) * 8.685889f;
}

float UIBargraph::normalize(float db) const noexcept {
    const float t = (db - minValue) / (maxValue - minValue);
    if (!(t > 0.0f)) return 0.0f;  // also NaN
    return t < 1.0f ? t : 1.0f;
}

void UIBargraph::storeColumns(float normalized) noexcept {
    barValues[0].exchange(normalized, std::memory_order_relaxed);
    barValues[1].exchange(normalized, std::memory_order_relaxed);
}

void UIBargraph::setValues(const float* values, int32_t count, float x) noexcept {
    if (count > 2) count = 2;
    for (int32_t i = 0; i < count; ++i) {
        const float db = values != nullptr ? values[i] : dB(x);
        barValues[i].exchange(normalize(db), std::memory_order_relaxed);
    }
    valuesChanged.store(true, std::memory_order_release);
}

void UIBargraph::setValuesinDb(const float* values, int32_t count, float x) noexcept {
    setValues(values, count, x);
}

float UIBargraph::getValue(int32_t i) noexcept {
    if (i < 0 || i > 1) return 0.0f;
    return barValues[i].load(std::memory_order_relaxed);
}

void UIBargraph::sendLinearValueToUI(const float* values, int32_t frames, float sampleRate) noexcept {
    if (frames < 1 || values == nullptr) return;
    // The peak starts at 0 rather than |values[0]|: the same for any real
    // samples, and a NaN sample cannot stick as the chunk's peak.
    float peak = 0.0f;
    for (int32_t i = 0; i < frames; ++i) {
        const float m = std::fabs(values[i]);
        if (m > peak) peak = m;
    }
    chunkPeak = peak;
    setValues(nullptr, 2, chunkPeak);
    meter::pushMapped(fifo, scratchSamples, values, frames, sampleRate, [](float v) { return std::fabs(v); });
}

void UIBargraph::sendValueToUI(const float* values, int32_t frames, float sampleRate) noexcept {
    if (frames < 1 || values == nullptr) return;
    float peak = std::fabs(values[0]);
    if (!(peak == peak)) peak = 0.0f;
    for (int32_t i = 0; i < frames; ++i)
        if (values[i] > peak) peak = values[i];
    chunkPeak = peak;
    setValuesinDb(nullptr, 2, chunkPeak);
    fifo.pushSamples(values, frames, sampleRate);
}

void UIBargraph::onAnimate(double dt, double /*time*/) {
    // The drained samples are not shown: draining keeps the FIFO following
    // the audio, and what the frames draw depends on the columns alone.
    fifo.readOldestDataAndDropSome(drainedSamples, fifoSize, dt, fifoSize);
    if (!valuesChanged.exchange(false, std::memory_order_acquire)) return;
    Box dirty;
    for (int32_t i = 0; i < 2; ++i) {
        const float v = getValue(i);
        int32_t first = -1, last = -1;
        for (int32_t k = 0; k < numLeds; ++k) {
            const uint8_t level = uint8_t(lampLevel(v, k));
            if (level == shownLevels[i][k]) continue;
            shownLevels[i][k] = level;
            if (first < 0) first = k;
            last = k;
        }
        if (first >= 0) dirty = dirty.expand(lampRows(i, first, last));
    }
    // Raw layer only: see the header.
    if (!dirty.empty()) setDirty(dirty, UILayer::rawLayer);
}

void UIBargraph::reflow() {
    const int32_t w = bounds.width();
    ledRadius = 3 * w < 80 ? 3 : (3 * w) / 20;
}

// ---------------------------------------------------------------------------
// Lamps: geometry and brightness
// ---------------------------------------------------------------------------

bool UIBargraph::isGap(int32_t k) const noexcept {
    for (int32_t end : ledSegmentEnds)
        if (k == end) return true;
    return false;
}

// Single-precision expressions in this order: the pictures and the canvas
// must put every lamp at the same fraction of a pixel.
void UIBargraph::lampCentre(int32_t column, int32_t k, float& x, float& y) const noexcept {
    const float W = float(bounds.width()), H = float(bounds.height());
    const float marginX = 0.06f * W;
    const float step = (H - 0.06f * H - 0.06f * H) / 64.0f;
    const float columnWidth = (W - 2.0f * marginX) * 0.5f;
    x = (float(column) + 0.15f) * columnWidth + marginX + 0.7f * columnWidth;
    // The top margin is taken from the width.
    y = (float(k) + 0.1f) * step + marginX + 0.8f * step;
}

int32_t UIBargraph::lampLevel(float v, int32_t k) const noexcept {
    if (k < 0 || k >= numLeds || isGap(k)) return 0;
    const float t = float(k) / -63.0f + 1.0f;  // lamp 0 stands for 1.0
    const float lo = v - 1.0f / 64.0f;
    float a;
    if (lo >= t)
        a = 0.0f;
    else if (t >= v)
        a = 1.0f;
    else {
        const float s = (t - lo) / (v - lo);
        a = s * s * (3.0f - 2.0f * s);
    }
    return int32_t((1.0f - a) * float(litLevel) + 0.5f);
}

Box UIBargraph::lampRows(int32_t column, int32_t first, int32_t last) const noexcept {
    float x, yFirst, yLast;
    lampCentre(column, first, x, yFirst);
    lampCentre(column, last, x, yLast);
    const float r = float(ledRadius);
    // A pixel of margin around the circle's pixels: its edge is made of
    // curves that may stray a little outside the radius.
    const Box rows(int32_t(std::floor(x - r)) - 1, int32_t(std::floor(yFirst - r)) - 1,
                   int32_t(std::floor(x + r)) + 2, int32_t(std::floor(yLast + r)) + 2);
    return rows.intersection(Box(0, 0, bounds.width(), bounds.height()));
}

RGBA UIBargraph::lampColour(int32_t k, int32_t level) const noexcept {
    const RGBA c = ledColors[k];
    const int32_t L = level;
    return RGBA{uint8_t((c.r * (L + 255) + 255) / 510), uint8_t((c.g * (L + 255) + 255) / 510),
                uint8_t((c.b * (L + 255) + 255) / 510), uint8_t(L)};
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void UIBargraph::onDrawRaw(ImageRef<RGBA> rawMap, const Box* dirtyRects, size_t count) {
    if (!drawLampPictures(rawMap, dirtyRects, count)) drawLampsWithCanvas(rawMap, dirtyRects, count);
}

void UIBargraph::drawLampsWithCanvas(ImageRef<RGBA> rawMap, const Box* dirtyRects, size_t count) noexcept {
    // rawMap starts at the visible part of the element: keep the lamps
    // fixed to the element when it is cut at the top or left.
    const int32_t ox = bounds.min.x < 0 ? -bounds.min.x : 0;
    const int32_t oy = bounds.min.y < 0 ? -bounds.min.y : 0;
    const float radius = float(ledRadius);
    for (size_t r = 0; r < count; ++r) {
        const Box& d = dirtyRects[r];
        canvas.initialize(rawMap.crop(d));
        canvas.translate(-float(d.min.x + ox), -float(d.min.y + oy));
        for (int32_t i = 0; i < 2; ++i)
            for (int32_t k = 0; k < numLeds; ++k) {
                const int32_t level = shownLevels[i][k];
                if (level <= 0 || isGap(k)) continue;  // fully transparent: nothing to blend
                float x, y;
                lampCentre(i, k, x, y);
                canvas.fillStyle(lampColour(k, level));
                canvas.fillCircle(x, y, radius);
            }
    }
}

// A picture record (one per pixel of a lamp's box): 0 where the fill leaves
// the pixel alone, else the coverage c (0..65535) in the low 16 bits and a
// flag for how the canvas blends there. The canvas blends a pixel it walks
// alone with `blendSinglePixel` and a pixel inside a run of constant
// coverage with `blendRunPixel`; the two round differently, so the record
// keeps which one applies.
namespace {

constexpr uint32_t kRecorded = 0x80000000u;
constexpr uint32_t kInRun = 0x40000000u;

void storeRecord(RGBA* row, int32_t x, uint32_t record) noexcept {
    std::memcpy(static_cast<void*>(row + x), &record, sizeof record);
}

// A `Blitter` that writes records instead of colours, walking each row as
// the colour blitter does (non-zero winding).
void recordCoverage(void*, RGBA* row, int32_t* cells, const uint64_t* mask, int32_t x0, int32_t x1, int32_t) {
    coverage::walkRow<WindingRule::NonZero>(
        cells, mask, x0, x1,
        // A pixel with coverage 0 gets weight 0 at any brightness: left alone.
        [&](int32_t x, uint32_t c) {
            if (c != 0) storeRecord(row, x, kRecorded | c);
        },
        // A run at coverage 255 or less is skipped by the colour blitter.
        [&](int32_t xa, int32_t xb, uint32_t c) {
            if (c <= 255) return;
            for (int32_t x = xa; x < xb; ++x) storeRecord(row, x, kRecorded | kInRun | c);
        });
}

// The full turn `Canvas::fillCircle` draws; any sweep of at least a turn
// draws the same closed circle.
constexpr float kFullTurn = 6.2831855f;

}  // namespace

void UIBargraph::freeLampPictures() noexcept {
    std::free(_records);
    _records = nullptr;
    _pictureWidth = _pictureHeight = _pictureRadius = 0;
}

// Rasterises every lamp once, at the current size, with the transform and
// clip the canvas has when it draws the whole box, into a scratch picture of
// the box; then keeps each lamp's records over the rows it touched.
bool UIBargraph::makeLampPictures() noexcept {
    freeLampPictures();
    const int32_t W = bounds.width(), H = bounds.height();
    if (W <= 0 || H <= 0) return false;
    const size_t scratchPixels = size_t(W) * size_t(H);
    auto* scratch = static_cast<RGBA*>(std::calloc(scratchPixels, sizeof(RGBA)));
    if (scratch == nullptr) return false;
    ImageRef<RGBA> view;
    view.width = W;
    view.height = H;
    view.pitch = int64_t(W) * int64_t(sizeof(RGBA));
    view.pixels = scratch;

    const float radius = float(ledRadius);
    // Rows a lamp may touch: its circle's rows and a margin of two.
    const int32_t reach = ledRadius + 3;
    size_t used = 0, capacity = 0;
    uint32_t* records = nullptr;
    bool ok = true;
    Blitter recorder;
    recorder.doBlit = recordCoverage;
    for (int32_t i = 0; i < 2 && ok; ++i)
        for (int32_t k = 0; k < numLeds && ok; ++k) {
            _pictures[i][k] = LampPicture{};
            if (isGap(k)) continue;
            float x, y;
            lampCentre(i, k, x, y);
            canvas.initialize(view);
            canvas.translate(-0.0f, -0.0f);  // as for a dirty rectangle at (0, 0)
            canvas.beginPath();
            canvas.moveTo(x + radius, y);
            canvas.arc(x, y, radius, 0, kFullTurn);
            canvas.moveTo(x + radius, y);  // closes the circle as a fill does
            canvas.rasterizer.rasterize(view.pixels, view.pitch, recorder, CompositeOp::blend);

            // The records' box, then the records, taken out of the scratch.
            const int32_t y0 = std::max(0, int32_t(std::floor(y)) - reach);
            const int32_t y1 = std::min(H, int32_t(std::floor(y)) + reach + 1);
            Box box;
            for (int32_t py = y0; py < y1; ++py)
                for (int32_t px = 0; px < W; ++px) {
                    uint32_t rec;
                    std::memcpy(&rec, view.row(py) + px, sizeof rec);
                    if (rec != 0) box = box.expand(Box(px, py, px + 1, py + 1));
                }
            const size_t n = size_t(box.width()) * size_t(box.height());
            if (used + n > capacity) {
                const size_t grown = std::max(used + n, capacity * 2 + 256);
                auto* more = static_cast<uint32_t*>(std::realloc(records, grown * sizeof(uint32_t)));
                if (more == nullptr) {
                    ok = false;
                    break;
                }
                records = more;
                capacity = grown;
            }
            _pictures[i][k] = LampPicture{box, used};
            for (int32_t py = box.min.y; py < box.max.y; ++py) {
                std::memcpy(records + used, view.row(py) + box.min.x, size_t(box.width()) * sizeof(uint32_t));
                used += size_t(box.width());
            }
            for (int32_t py = y0; py < y1; ++py)
                std::memset(static_cast<void*>(view.row(py)), 0, size_t(W) * sizeof(RGBA));
        }
    std::free(scratch);
    if (!ok) {
        std::free(records);
        return false;
    }
    _records = records;
    _pictureWidth = W;
    _pictureHeight = H;
    _pictureRadius = ledRadius;
    return true;
}

bool UIBargraph::drawLampPictures(ImageRef<RGBA> rawMap, const Box* dirtyRects, size_t count) noexcept {
    if (_pictureWidth != bounds.width() || _pictureHeight != bounds.height() || _pictureRadius != ledRadius) {
        if (!makeLampPictures()) return false;
    }
    // Map coordinates are the element's, less the part cut at the top or left.
    const int32_t ox = bounds.min.x < 0 ? -bounds.min.x : 0;
    const int32_t oy = bounds.min.y < 0 ? -bounds.min.y : 0;
    for (size_t r = 0; r < count; ++r) {
        const Box area = dirtyRects[r].translated(ox, oy);
        for (int32_t i = 0; i < 2; ++i)
            for (int32_t k = 0; k < numLeds; ++k) {
                const int32_t level = shownLevels[i][k];
                if (level <= 0 || isGap(k)) continue;
                const LampPicture& p = _pictures[i][k];
                const Box b = p.box.intersection(area);
                if (b.empty()) continue;
                const RGBA col = lampColour(k, level);
                const uint32_t alpha = uint32_t(level);
                for (int32_t y = b.min.y; y < b.max.y; ++y) {
                    const uint32_t* rec = _records + p.offset +
                                          size_t(y - p.box.min.y) * size_t(p.box.width()) +
                                          size_t(b.min.x - p.box.min.x);
                    RGBA* row = rawMap.row(y - oy) + (b.min.x - ox);
                    for (int32_t j = 0; j < b.width(); ++j) {
                        const uint32_t record = rec[j];
                        if (record == 0) continue;
                        const uint32_t c = record & 0xFFFFu;
                        // Brightness stays below 255, so the colour
                        // blitter's opaque shortcut never applies.
                        const uint32_t a = blendWeight(c, alpha);
                        if (record & kInRun)
                            row[j] = blendRunPixel(row[j], col, a);
                        else if (a != 0)
                            row[j] = blendSinglePixel(row[j], col, a);
                    }
                }
            }
    }
    return true;
}

}  // namespace velto
