/*
 * Keeps a history of decibel levels fed from the audio thread through a timed FIFO. The history is
 * drained into displayValues on each timer tick and drawn as two bars rising to the bottom inset.
 */
#include "effect/editor/leveldisplay.h"

#include <cmath>
#include <cstdlib>

#include "effect/editor/metercommon.h"

namespace velto {

using namespace brumo;

UILevelDisplay::UILevelDisplay(UIContext* context, uint32_t flags) noexcept : UIElement(context, flags) {
    fifo.initialize(512, 128);
    // Starts the history at -100 dB, the bottom of levelY's scale.
    for (float& v : displayValues) v = -100.0f;
}

UILevelDisplay::~UILevelDisplay() = default;

void UILevelDisplay::sendFeedbackToUI(const float* values, int32_t frames, float sampleRate) noexcept {
    if (frames < 1 || values == nullptr) return;
    fifo.pushSamples(values, frames, sampleRate);
}

void UILevelDisplay::sendLinearFeedbackToUI(const float* values, int32_t frames, float sampleRate) noexcept {
    if (frames < 1 || values == nullptr) return;
    // 8.685889 is 20 / ln 10, so ln|x| times it equals 20 log10 |x|. For example, 0.5 gives about
    // -6.02 dB.
    meter::pushMapped(fifo, scratch, values, frames, sampleRate,
                      [](float v) { return std::log(std::fabs(v)) * 8.685889f; });
}

void UILevelDisplay::reflow() {
    meter::insetsFromHeight(bounds.height(), unit, levelMargin);
}

void UILevelDisplay::onAnimate(double dt, double /*time*/) {
    // A redraw is queued only when some values came.
    const int32_t n = fifo.readOldestDataAndDropSome(displayValues, numDisplayValues, dt, numDisplayValues);
    if (n > 0) setDirtyWhole(UILayer::rawLayer);
}

float UILevelDisplay::levelY(float db) const noexcept {
    const float H = float(bounds.height()), m = levelMargin;
    float vc = db > -100.0f ? db : -100.0f;  // NaN and -inf to the bottom
    if (vc > 6.0f) vc = 6.0f;
    // Linear in dB between the insets. With height 200 and margin 10, -100 dB gives 190, +6 gives
    // 10 and -47 gives 100.
    return (1.0f - (vc + 100.0f) / 106.0f) * (H - 2.0f * m) + m;
}

void UILevelDisplay::onDrawRaw(ImageRef<RGBA> rawMap, const Box* dirtyRects, size_t count) {
    double sum = 0.0, squares = 0.0;
    for (float v : displayValues) {
        sum += v;
        squares += double(v) * v;
    }
    const double mean = sum / numDisplayValues;
    // Computed as the mean of squares minus the squared mean, in double. Rounding can make it
    // slightly negative, hence the clamp before sqrt.
    const double variance = squares / numDisplayValues - mean * mean;
    const float spread = float(std::sqrt(variance > 0.0 ? variance : 0.0));
    const float e = std::exp(-0.057119865f);
    // Only the newest history value sets the level; the whole history feeds only the spread.
    const float level = (1.0f - e) * displayValues[numDisplayValues - 1];
    const float W = float(bounds.width()), H = float(bounds.height()), m = levelMargin;
    // Level plus one standard deviation is more dB, so the faint bar starts higher than the level
    // bar.
    const float yLevel = levelY(level), ySpread = levelY(level + spread);
    const int32_t ox = bounds.min.x < 0 ? -bounds.min.x : 0;
    const int32_t oy = bounds.min.y < 0 ? -bounds.min.y : 0;
    for (size_t r = 0; r < count; ++r) {
        const Box& d = dirtyRects[r];
        canvas.initialize(rawMap.crop(d));
        // Each dirty rectangle gets a canvas on its own crop. ox and oy add how far the bounds
        // start below 0.
        canvas.translate(-float(d.min.x + ox), -float(d.min.y + oy));
        canvas.fillStyle(color);
        canvas.beginPath();
        canvas.rect(m, yLevel, W - 2.0f * m, H - m - yLevel);
        canvas.fill();
        canvas.fillStyle(RGBA{95, 120, 138, 20});
        canvas.beginPath();
        canvas.rect(m, ySpread, W - 2.0f * m, H - m - ySpread);
        canvas.fill();
    }
}

void UILevelDisplay::onDrawPBR(ImageRef<RGBA>, ImageRef<L16> depthMap, ImageRef<RGBA>, const Box* dirtyRects,
                               size_t count) {
    meter::fillFlatDepth(depthMap, dirtyRects, count);
}

}  // namespace velto
