/*
 * Shows a level display's FIFO feed as a single lamp whose alpha follows brightness rather than as
 * bars.
 */
#include "effect/editor/ledbassdisplay.h"

#include "effect/editor/metercommon.h"

namespace velto {

using namespace brumo;

UILedBassDisplay::UILedBassDisplay(UIContext* context, uint32_t flags) noexcept
    : UILevelDisplay(context, flags) {
    // Starts the drain buffer at -100, as the base constructor does with its display values.
    for (float& v : drainedValues) v = -100.0f;
}

void UILedBassDisplay::onAnimate(double dt, double) {
    // Values go into drainedValues, not into the base's displayValues. A redraw is queued only
    // when at least one value arrived.
    const int32_t n = fifo.readOldestDataAndDropSome(drainedValues, numDrainedValues, dt, numDrainedValues);
    if (n > 0) setDirtyWhole(UILayer::rawLayer);
}

RGBA UILedBassDisplay::lampColor() const noexcept {
    // Brightness 0.5 gives 127.5, which is truncated to alpha 127.
    const float a = brightness * 255.0f;
    // NaN and values below 0 give 0.
    const int32_t alpha = a >= 255.0f ? 255 : a > 0.0f ? int32_t(a) : 0;
    return RGBA{165, 35, 35, uint8_t(alpha)};
}

void UILedBassDisplay::onDrawRaw(ImageRef<RGBA> rawMap, const Box* dirtyRects, size_t count) {
    meter::drawLamp(canvas, rawMap, bounds, dirtyRects, count, lampColor());
}

}  // namespace velto
