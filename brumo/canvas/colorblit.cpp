// Solid-colour row blit; see colorblit.h for the arithmetic.
#include "brumo/canvas/colorblit.h"

#include <cwchar>

#include "brumo/canvas/coverage.h"

namespace brumo {

void ColorBlit::setColor(RGBA c) noexcept {
    color = packRGBA(c);
    const uint16_t lanes[4] = {c.r, c.g, c.b, c.a};
    for (int i = 0; i < 8; ++i) {
        color16[i] = lanes[i & 3];
        alpha16[i] = uint16_t(c.a * 256);
    }
}

namespace {

// Stores one colour word into n pixels. Long runs go to the C library's
// 32-bit fill (wchar_t is 32 bits here), which streams wide stores.
inline void fillPixels(RGBA* p, int32_t n, uint32_t word) noexcept {
    static_assert(sizeof(wchar_t) == 4, "32-bit wide characters");
    if (n >= 64) {
        wmemset(reinterpret_cast<wchar_t*>(p), wchar_t(word), size_t(n));
        return;
    }
    uint8_t* bytes = reinterpret_cast<uint8_t*>(p);
    for (int32_t i = 0; i < n; ++i) __builtin_memcpy(bytes + 4 * size_t(i), &word, 4);
}

template <WindingRule rule>
void colorBlit(void* userData, RGBA* row, int32_t* cells, const uint64_t* mask, int32_t x0, int32_t x1) {
    const ColorBlit& cb = *static_cast<const ColorBlit*>(userData);
    const RGBA col = unpackRGBA(cb.color);
    const uint32_t alpha = col.a;
    coverage::walkRow<rule>(
        cells, mask, x0, x1,
        [&](int32_t x, uint32_t c) {
            // A fully covered pixel takes an opaque colour exactly, as in a
            // run (the blend alone would stop one or two steps short).
            if (alpha == 255 && c >= 0xFF01) {
                row[x] = col;
                return;
            }
            const uint32_t a = blendWeight(c, alpha);
            if (a != 0) row[x] = blendSinglePixel(row[x], col, a);
        },
        [&](int32_t xa, int32_t xb, uint32_t c) {
            if (c <= 255) return;
            if (alpha == 255 && c >= 0xFF01) {
                fillPixels(row + xa, xb - xa, cb.color);
                return;
            }
            const uint32_t a = blendWeight(c, alpha);
            for (int32_t x = xa; x < xb; ++x) row[x] = blendRunPixel(row[x], col, a);
        });
}

}  // namespace

void doBlit_ColorBlit_NonZero(void* userData, RGBA* row, int32_t* cells, const uint64_t* mask, int32_t x0,
                              int32_t x1, int32_t) {
    colorBlit<WindingRule::NonZero>(userData, row, cells, mask, x0, x1);
}

void doBlit_ColorBlit_EvenOdd(void* userData, RGBA* row, int32_t* cells, const uint64_t* mask, int32_t x0,
                              int32_t x1, int32_t) {
    colorBlit<WindingRule::EvenOdd>(userData, row, cells, mask, x0, x1);
}

}  // namespace brumo
