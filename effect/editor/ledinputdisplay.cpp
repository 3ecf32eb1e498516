/*
 * Turns audio samples into a clip lamp. The audio thread marks the lamp lit and sets a brightness,
 * each timer tick queues a redraw, and drawing clears the flag after showing the lit colour once.
 */
#include "effect/editor/ledinputdisplay.h"

#include <cmath>

#include "effect/editor/metercommon.h"

namespace velto {

using namespace brumo;

UILedDisplay::UILedDisplay(UIContext* context, uint32_t flags, float gain, float threshold) noexcept
    : UIElement(context, flags), lampGain(gain), lampThreshold(threshold) {}

void UILedDisplay::feedSamples(const float* values, int32_t frames) noexcept {
    if (values == nullptr) return;
    for (int32_t i = 0; i < frames; ++i) {
        const float x = values[i];
        // Zero and NaN (x != x) are skipped.
        if (x == 0.0f || x != x) continue;
        const float m = std::fabs(x);
        // With the input lamp's gain 200 and threshold 0.775, a sample of 0.9 gives brightness
        // 180, and 1.5 gives 300, which is held to 255. The last such sample of the chunk wins.
        if (!(m > lampThreshold)) continue;
        float b = m * lampGain;
        if (!(b > 0.0f)) b = 0.0f;
        if (b > 255.0f) b = 255.0f;
        lampBrightness.store(b, std::memory_order_relaxed);
        // Release after the brightness store, paired with the acquire in lampColor, so a reader
        // that sees lit also sees that brightness.
        lampLit.store(true, std::memory_order_release);
    }
}

void UILedDisplay::reflow() {
    meter::insetsFromHeight(bounds.height(), unit, levelMargin);
}

void UILedDisplay::onAnimate(double, double) {
    setDirtyWhole(UILayer::rawLayer);
}

RGBA UILedDisplay::lampColor() const noexcept {
    if (!lampLit.load(std::memory_order_acquire)) return RGBA{200, 200, 200, 255};
    const int32_t b = int32_t(lampBrightness.load(std::memory_order_relaxed));
    // Brightness 180 gives (165, 75, 30, 180): a weaker peak is greener and fainter.
    return RGBA{165, uint8_t(255 - b), 30, uint8_t(b)};
}

void UILedDisplay::onDrawRaw(ImageRef<RGBA> rawMap, const Box* dirtyRects, size_t count) {
    meter::drawLamp(canvas, rawMap, bounds, dirtyRects, count, lampColor());
    lampLit.store(false, std::memory_order_relaxed);
}

void UILedDisplay::onDrawPBR(ImageRef<RGBA>, ImageRef<L16> depthMap, ImageRef<RGBA>, const Box* dirtyRects,
                             size_t count) {
    meter::fillFlatDepth(depthMap, dirtyRects, count);
}

}  // namespace velto
