// Solid-colour blitter of the vector canvas.
//
// `ColorBlit` holds one straight-alpha colour in the forms the row blend
// uses. `doBlit_ColorBlit_NonZero` and `doBlit_ColorBlit_EvenOdd` are the
// `Blitter` functions (userData: the ColorBlit) for the two winding rules.
// Blend, per channel with coverage c (0..65535) and a = (c x alpha x 256)
// >> 16:
//   run of constant coverage: c <= 255 leaves it; an opaque colour with
//     c >= 0xFF01 is stored; else min(255, (col x a >> 16) + (dst x
//     (65535 - a) >> 16));
//   single pixel: an opaque colour with c >= 0xFF01 is stored; else
//     dst + (col x a >> 16) - (dst x a >> 16), clamped 0..255.
// Alpha is blended like the colour channels.
//
// Threads: a blit record belongs to one canvas.
#pragma once

#include <cstdint>

#include "brumo/canvas/rasterizer.h"
#include "brumo/graphics/color.h"

namespace brumo {

struct ColorBlit {
    uint32_t color = 0xFF000000u;  // RGBA bytes, r lowest
    uint16_t color16[8] = {0, 0, 0, 255, 0, 0, 0, 255};
    uint16_t alpha16[8] = {255 * 256, 255 * 256, 255 * 256, 255 * 256,
                           255 * 256, 255 * 256, 255 * 256, 255 * 256};

    void setColor(RGBA c) noexcept;
};

void doBlit_ColorBlit_NonZero(void* userData, RGBA* row, int32_t* cells, const uint64_t* mask, int32_t x0,
                              int32_t x1, int32_t y);
void doBlit_ColorBlit_EvenOdd(void* userData, RGBA* row, int32_t* cells, const uint64_t* mask, int32_t x0,
                              int32_t x1, int32_t y);

// The two blends, shared with the gradient blitters. a is 0..65535.
inline RGBA blendRunPixel(RGBA dst, RGBA col, uint32_t a) noexcept {
    auto ch = [a](uint32_t c, uint32_t d) -> uint8_t {
        const uint32_t v = ((c * a) >> 16) + ((d * (65535u - a)) >> 16);
        return uint8_t(v > 255 ? 255 : v);
    };
    return RGBA{ch(col.r, dst.r), ch(col.g, dst.g), ch(col.b, dst.b), ch(col.a, dst.a)};
}

inline RGBA blendSinglePixel(RGBA dst, RGBA col, uint32_t a) noexcept {
    auto ch = [a](int32_t c, int32_t d) -> uint8_t {
        const int32_t v = d + int32_t((uint32_t(c) * a) >> 16) - int32_t((uint32_t(d) * a) >> 16);
        return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    };
    return RGBA{ch(col.r, dst.r), ch(col.g, dst.g), ch(col.b, dst.b), ch(col.a, dst.a)};
}

// Blend weight for coverage c (0..65535) and a colour alpha (0..255).
inline uint32_t blendWeight(uint32_t c, uint32_t alpha) noexcept { return (c * alpha * 256u) >> 16; }

}  // namespace brumo
