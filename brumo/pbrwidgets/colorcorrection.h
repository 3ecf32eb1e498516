// An invisible element that recolours the Raw layer under it.
//
// Inside its bounds every pixel's red, green and blue bytes go through three
// 256-entry lookup tables built from lift, gamma, gain and contrast
// settings; alpha is kept. The Raw layer is drawn in z order, so it changes
// only what the elements drawn before it left there. It never takes mouse
// input: clicks reach the elements below it.
//
// Table entry i of a channel, in float arithmetic, t = i / 255:
//   x = clamp(((1 - t) x lift + t) x gain, 0, 1)
//   y = clamp(x ^ (1 / gamma), 0, 1)        (power in long double)
//   out = y x (1 - contrast) + smoothstep(y) x contrast, clamped to [0, 1]
//   entry = int(out x 255 + 0.5)
// A NaN anywhere counts as 0 at the clamp that meets it. Before the first
// setter call the tables are the identity.
//
// Threads: the setters on the editor's thread; they rewrite the tables in
// place without a lock and then queue a redraw, so a frame drawn on the
// workers meanwhile may mix old and new entries; the next one shows the
// finished tables. onDrawRaw runs on a pool worker.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brumo/gui/element.h"

namespace brumo {

// A Rows x Columns matrix stored row by row.
template <class T, int Rows, int Columns>
struct Matrix {
    T elements[Rows * Columns];
};

class UIColorCorrection : public UIElement {
public:
    // Flags: drawsRaw. The tables start as the identity.
    explicit UIColorCorrection(UIContext* context) noexcept;
    ~UIColorCorrection() override;

    // The same settings for the three channels.
    virtual void setLiftGammaGainContrast(float lift, float gamma, float gain, float contrast);
    // Lift, gamma and gain of red, green, blue; contrast 0.
    virtual void setLiftGammaGainRGB(float rLift, float rGamma, float rGain, float gLift, float gGamma,
                                     float gGain, float bLift, float bGamma, float bGain);
    // Lift, gamma, gain and contrast of red, green, blue: builds the tables.
    virtual void setLiftGammaGainContrastRGB(float rLift, float rGamma, float rGain, float rContrast,
                                             float gLift, float gGamma, float gGain, float gContrast,
                                             float bLift, float bGamma, float bGain, float bContrast);
    // A row per channel (red, green, blue); columns lift, gamma, gain, contrast.
    virtual void setLiftGammaGainContrastRGB(const Matrix<float, 3, 4>& m);

    // ---- UIElement ----
    bool contains(int32_t, int32_t) override { return false; }
    void onDrawRaw(ImageRef<RGBA> rawMap, const Box* dirtyRects, size_t count) override;

    // ---- Fields ----
    // 768 bytes: the red table, then the green, then the blue; owned.
    uint8_t* tableStorage;
    uint8_t* redTable;
    uint8_t* greenTable;
    uint8_t* blueTable;
};

// Fills table[0 .. 255] for one channel by the formula above.
void buildColorCorrectionTable(uint8_t* table, float lift, float gamma, float gain, float contrast) noexcept;

}  // namespace brumo
