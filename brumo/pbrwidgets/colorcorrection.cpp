/*
 * Recolours the raw layer through one byte lookup table per colour channel. Every setter ends in
 * the twelve-argument setLiftGammaGainContrastRGB, which rebuilds the red, green and blue tables
 * with buildColorCorrectionTable and marks the whole element dirty. onDrawRaw later maps each
 * pixel of the dirty rectangles through those tables. The three tables are slices of one 768-byte
 * block that the element owns, so the drawing loop indexes from the red table with offsets 256 and
 * 512.
 */
#include "brumo/pbrwidgets/colorcorrection.h"

#include <cmath>
#include <cstdlib>

#include "brumo/core/nogc.h"

namespace brumo {

namespace {

// Clamps to [0, 1]; NaN gives 0.
float clamp01(float v) noexcept {
    // Written as !(v > 0) so that NaN, which fails every comparison, lands on 0 along with the
    // negatives.
    return !(v > 0.0f) ? 0.0f : v > 1.0f ? 1.0f : v;
}

}  // namespace

void buildColorCorrectionTable(uint8_t* table, float lift, float gamma, float gain, float contrast) noexcept {
    const float invGamma = 1.0f / gamma;
    for (int32_t i = 0; i < 256; ++i) {
        // Worked example, entry 128 with lift 0.1, gamma 2, gain 1, contrast 0: t = 0.50196, x =
        // 0.55176, y = sqrt(x) = 0.74281, and 0.74281 x 255 + 0.5 = 189.92 gives 189.
        const float t = float(i) / 255.0f;
        // Lift sets the output for black: t = 0 gives lift x gain, and t = 1 gives gain.
        const float x = clamp01(((1.0f - t) * lift + t) * gain);
        const float y = clamp01(float(powl((long double)x, (long double)invGamma)));
        // Smoothstep 3y^2 - 2y^3 keeps 0, 0.5 and 1 fixed and steepens the middle; the ends are
        // taken directly.
        const float smooth = y <= 0.0f ? 0.0f : y >= 1.0f ? 1.0f : y * y * (3.0f - 2.0f * y);
        // A contrast outside [0, 1] can push the mix out of range: it
        // saturates rather than wrapping around the byte.
        const float out = clamp01(y * (1.0f - contrast) + smooth * contrast);
        // out is in [0, 1], so adding 0.5 before truncating rounds to the nearest of 0 to 255.
        table[i] = uint8_t(int32_t(out * 255.0f + 0.5f));
    }
}

UIColorCorrection::UIColorCorrection(UIContext* context) noexcept
    : UIElement(context, drawsRaw), tableStorage(static_cast<uint8_t*>(mallocOrDie(768))) {
    redTable = tableStorage;
    greenTable = tableStorage + 256;
    blueTable = tableStorage + 512;
    // Identity tables leave pixels unchanged until a setter runs.
    for (int32_t i = 0; i < 256; ++i) redTable[i] = greenTable[i] = blueTable[i] = uint8_t(i);
}

// A single free releases all three tables, because they point into this one block.
UIColorCorrection::~UIColorCorrection() {
    free(tableStorage);
}

void UIColorCorrection::setLiftGammaGainContrast(float lift, float gamma, float gain, float contrast) {
    setLiftGammaGainContrastRGB(lift, gamma, gain, contrast, lift, gamma, gain, contrast, lift, gamma, gain,
                                contrast);
}

void UIColorCorrection::setLiftGammaGainRGB(float rLift, float rGamma, float rGain, float gLift, float gGamma,
                                            float gGain, float bLift, float bGamma, float bGain) {
    // Contrast 0 makes out equal to y, so no smoothstep enters the tables.
    setLiftGammaGainContrastRGB(rLift, rGamma, rGain, 0.0f, gLift, gGamma, gGain, 0.0f, bLift, bGamma, bGain,
                                0.0f);
}

void UIColorCorrection::setLiftGammaGainContrastRGB(float rLift, float rGamma, float rGain, float rContrast,
                                                    float gLift, float gGamma, float gGain, float gContrast,
                                                    float bLift, float bGamma, float bGain, float bContrast) {
    buildColorCorrectionTable(redTable, rLift, rGamma, rGain, rContrast);
    buildColorCorrectionTable(greenTable, gLift, gGamma, gGain, gContrast);
    buildColorCorrectionTable(blueTable, bLift, bGamma, bGain, bContrast);
    // A new table changes every pixel under the element, so the whole element is redrawn.
    setDirtyWhole(UILayer::chosenByFlags);
}

void UIColorCorrection::setLiftGammaGainContrastRGB(const Matrix<float, 3, 4>& m) {
    const float* e = m.elements;
    // Row-major: e[0..3] are red, e[4..7] green and e[8..11] blue, each as lift, gamma, gain,
    // contrast.
    setLiftGammaGainContrastRGB(e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[9], e[10], e[11]);
}

void UIColorCorrection::onDrawRaw(ImageRef<RGBA> rawMap, const Box* dirtyRects, size_t count) {
    // The three tables lie one after the other, from the red one.
    const uint8_t* tables = redTable;
    for (size_t i = 0; i < count; ++i) {
        const Box& r = dirtyRects[i];
        // Empty or inverted rectangles are skipped.
        if (r.width() <= 0 || r.height() <= 0) continue;
        for (int32_t y = r.min.y; y < r.max.y; ++y) {
            RGBA* row = rawMap.row(y);
            for (int32_t x = r.min.x; x < r.max.x; ++x) {
                // Only red, green and blue are mapped; the alpha byte is left as it was.
                row[x].r = tables[row[x].r];
                row[x].g = tables[256 + row[x].g];
                row[x].b = tables[512 + row[x].b];
            }
        }
    }
}

}  // namespace brumo
