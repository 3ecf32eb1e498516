#include "effect/editor/ledinputdisplay.h"

#include <cmath>

namespace velto {

using namespace brumo;

UILedDisplay::UILedDisplay(UIContext* context, uint32_t flags, float gain, float threshold) noexcept
    : UIElement(context, flags), lampGain(gain), lampThreshold(threshold) {}

void UILedDisplay::feedSamples(const float* values, int32_t frames) noexcept {
    if (values == nullptr) return;
    for (int32_t i = 0; i < frames; ++i) {
        const float x = values[i];
        if (x == 0.0f || x != x) continue;
        const float m = std::fabs(x);
        if (!(m > lampThreshold)) continue;
        float b = m * lampGain;
        if (!(b > 0.0f)) b = 0.0f;
        if (b > 255.0f) b = 255.0f;
        lampBrightness.store(b, std::memory_order_relaxed);
        lampLit.store(true, std::memory_order_release);
    }
}

void UILedDisplay::reflow() {
    unit = float(bounds.height()) / 130.0f;
    levelMargin = 10.0f * unit;
}

void UILedDisplay::onAnimate(double, double) {
    setDirtyWhole(UILayer::rawLayer);
}

RGBA UILedDisplay::lampColor() const noexcept {
    if (!lampLit.load(std::memory_order_acquire)) return RGBA{200, 200, 200, 255};
    const int32_t b = int32_t(lampBrightness.load(std::memory_order_relaxed));
    return RGBA{165, uint8_t(255 - b), 30, uint8_t(b)};
}

void UILedDisplay::onDrawRaw(ImageRef<RGBA> rawMap, const Box* dirtyRects, size_t count) {
    // Centred on the element (not on each dirty rectangle, which would move
    // the lamp when only part of the box is redrawn).
    const int32_t w = bounds.width(), h = bounds.height();
    const int32_t ox = bounds.min.x < 0 ? -bounds.min.x : 0;
    const int32_t oy = bounds.min.y < 0 ? -bounds.min.y : 0;
    const RGBA c = lampColor();
    for (size_t r = 0; r < count; ++r) {
        const Box& d = dirtyRects[r];
        canvas.initialize(rawMap.crop(d));
        canvas.translate(-float(d.min.x + ox), -float(d.min.y + oy));
        canvas.fillStyle(c);
        canvas.fillCircle(float(w / 2), float(h / 2), float(h) / 2.0f);
    }
    lampLit.store(false, std::memory_order_relaxed);
}

void UILedDisplay::onDrawPBR(ImageRef<RGBA>, ImageRef<L16> depthMap, ImageRef<RGBA>, const Box* dirtyRects,
                             size_t count) {
    for (size_t r = 0; r < count; ++r)
        for (int32_t y = dirtyRects[r].min.y; y < dirtyRects[r].max.y; ++y)
            for (int32_t x = dirtyRects[r].min.x; x < dirtyRects[r].max.x; ++x) depthMap.row(y)[x] = L16{15000};
}

}  // namespace velto
