// Row walk of the gradient blitters (internal to the canvas library): the
// coverage walk of coverage.h with a per-pixel colour from the gradient's
// lookup table. `index(x)` gives the table index of pixel x of the row.
#pragma once

#include <cmath>
#include <cstdint>

#include "brumo/canvas/colorblit.h"
#include "brumo/canvas/coverage.h"
#include "brumo/canvas/gradient.h"

namespace brumo::gradientrow {

// trunc(v) clamped to [0, L - 1]; NaN gives 0. The clamp happens in float so
// that no out-of-range value reaches the integer conversion.
inline int32_t tableIndex(float v, int32_t L) noexcept {
    if (!(v > 0.0f)) return 0;
    if (v >= float(L - 1)) return L - 1;
    return int32_t(v);
}

// skipUpTo: runs with coverage <= skipUpTo are left alone (0 or 255).
// storeOpaque: opaque gradients store full-coverage runs unblended.
template <WindingRule rule, class IndexFn>
void blitRow(Gradient* g, RGBA* row, int32_t* cells, const uint64_t* mask, int32_t x0, int32_t x1,
             uint32_t skipUpTo, bool storeOpaque, IndexFn&& index) noexcept {
    const int32_t L = g == nullptr ? 0 : g->lutLength();
    const uint32_t* lut = g == nullptr ? nullptr : g->getLookup();
    if (L <= 0) {  // nothing to draw with: still consume the cells
        coverage::walkRow<rule>(cells, mask, x0, x1, [](int32_t, uint32_t) {}, [](int32_t, int32_t, uint32_t) {});
        return;
    }
    const bool opaque = storeOpaque && g->isOpaque();
    auto blendAt = [&](int32_t x, uint32_t c) {
        const RGBA col = unpackRGBA(lut[index(x, L)]);
        if (col.a == 255 && c >= 0xFF01) {  // full coverage: exactly the colour
            row[x] = col;
            return;
        }
        const uint32_t a = blendWeight(c, col.a);
        row[x] = blendSinglePixel(row[x], col, a);
    };
    coverage::walkRow<rule>(
        cells, mask, x0, x1, blendAt, [&](int32_t xa, int32_t xb, uint32_t c) {
            if (c <= skipUpTo) return;
            if (opaque && c >= 0xFF01) {
                for (int32_t x = xa; x < xb; ++x) row[x] = unpackRGBA(lut[index(x, L)]);
                return;
            }
            for (int32_t x = xa; x < xb; ++x) blendAt(x, c);
        });
}

}  // namespace brumo::gradientrow
