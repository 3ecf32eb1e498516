#include "effect/editor/bargraph.h"

#include <cmath>
#include <cstdlib>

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

UIBargraph::~UIBargraph() = default;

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
    // Raw layer only: see the header.
    if (valuesChanged.exchange(false, std::memory_order_acquire)) setDirtyWhole(UILayer::rawLayer);
    const int32_t n = fifo.readOldestDataAndDropSome(drainedSamples, fifoSize, dt, fifoSize);
    if (n > 0) setDirtyWhole(UILayer::rawLayer);
}

void UIBargraph::reflow() {
    const int32_t w = bounds.width();
    ledRadius = 3 * w < 80 ? 3 : (3 * w) / 20;
}

void UIBargraph::onDrawRaw(ImageRef<RGBA> rawMap, const Box* dirtyRects, size_t count) {
    const float W = float(bounds.width()), H = float(bounds.height());
    // rawMap starts at the visible part of the element: keep the lamps
    // fixed to the element when it is cut at the top or left.
    const int32_t ox = bounds.min.x < 0 ? -bounds.min.x : 0;
    const int32_t oy = bounds.min.y < 0 ? -bounds.min.y : 0;
    const float marginX = 0.06f * W;
    const float step = (H - 0.06f * H - 0.06f * H) / 64.0f;
    const float columnWidth = (W - 2.0f * marginX) * 0.5f;
    const float radius = float(ledRadius);
    for (size_t r = 0; r < count; ++r) {
        const Box& d = dirtyRects[r];
        canvas.initialize(rawMap.crop(d));
        canvas.translate(-float(d.min.x + ox), -float(d.min.y + oy));
        for (int32_t i = 0; i < 2; ++i) {
            const float v = getValue(i);
            const float x = (float(i) + 0.15f) * columnWidth + marginX + 0.7f * columnWidth;
            int32_t segment = 0;
            for (int32_t k = 0; k < numLeds; ++k) {
                if (k == ledSegmentEnds[segment]) {
                    if (segment < 3) ++segment;
                    continue;
                }
                const float y = (float(k) + 0.1f) * step + marginX + 0.8f * step;
                const float t = float(k) / -63.0f + 1.0f;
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
                const int32_t L = int32_t((1.0f - a) * 160.0f + 0.5f);
                if (L <= 0) continue;  // fully transparent: nothing to blend
                const RGBA c = ledColors[k];
                const RGBA lit{uint8_t((c.r * (L + 255) + 255) / 510), uint8_t((c.g * (L + 255) + 255) / 510),
                               uint8_t((c.b * (L + 255) + 255) / 510), uint8_t(L)};
                canvas.fillStyle(lit);
                canvas.fillCircle(x, y, radius);
            }
        }
    }
}

}  // namespace velto
