// Row walk shared by the canvas blitters.
//
// Turns one row of area cells (see rasterizer.h) into coverage: the 4-pixel
// groups flagged in the mask, and every group that follows a group handled
// pixel by pixel while it still holds a non-zero cell (the spill of an edge
// into the cell right of its last column), are handled pixel by pixel; the
// groups up to the next flagged one form a run of constant coverage. Cells
// are consumed and cleared over [x0, x1 rounded up to 4); the callbacks only
// ever see pixels below x1, so nothing right of the view is touched.
//
// Coverage is 0..65535: NonZero c = min(|acc| x 2, 65535) for a run and
// 2 x min(|acc|, 32767) for a single pixel; EvenOdd takes acc modulo 65536
// as a signed 16-bit e, folds negatives to -e - 1, and c = 2e.
//
// Threads: no state.
#pragma once

#include <cstdint>

#include "brumo/canvas/rasterizer.h"

namespace brumo::coverage {

template <WindingRule rule>
inline uint32_t runCoverage(int64_t acc) noexcept {
    if constexpr (rule == WindingRule::NonZero) {
        const int64_t a = acc < 0 ? -acc : acc;
        return a >= 32768 ? 65535u : uint32_t(a * 2);
    } else {
        int32_t e = int16_t(uint16_t(uint64_t(acc) & 0xFFFF));
        if (e < 0) e = -e - 1;
        return uint32_t(2 * e);
    }
}

template <WindingRule rule>
inline uint32_t pixelCoverage(int64_t acc) noexcept {
    if constexpr (rule == WindingRule::NonZero) {
        int64_t a = acc < 0 ? -acc : acc;
        if (a > 32767) a = 32767;
        return uint32_t(2 * a);
    } else {
        return runCoverage<rule>(acc);
    }
}

inline bool flagged(const uint64_t* mask, int32_t g) noexcept {
    return (mask[g >> 6] >> (g & 63)) & 1;
}

// First flagged group in [g, gEnd), or gEnd.
inline int32_t nextFlagged(const uint64_t* mask, int32_t g, int32_t gEnd) noexcept {
    while (g < gEnd) {
        const uint64_t w = mask[g >> 6] >> (g & 63);
        if (w != 0) {
            const int32_t f = g + __builtin_ctzll(w);
            return f < gEnd ? f : gEnd;
        }
        g = (g | 63) + 1;
    }
    return gEnd;
}

// pixel(x, c): one pixel of a group handled pixel by pixel.
// run(xa, xb, c): pixels [xa, xb) of constant coverage.
template <WindingRule rule, class PixelFn, class RunFn>
inline void walkRow(int32_t* cells, const uint64_t* mask, int32_t x0, int32_t x1, PixelFn&& pixel,
                    RunFn&& run) noexcept {
    const int32_t gEnd = (x1 + 3) >> 2;
    int32_t g = x0 >> 2;
    int64_t acc = 0;
    bool previousProcessed = false;
    while (g < gEnd) {
        int32_t* c = cells + 4 * g;
        if (flagged(mask, g) || (previousProcessed && (c[0] | c[1] | c[2] | c[3]) != 0)) {
            const int32_t xBase = 4 * g;
            for (int i = 0; i < 4; ++i) {
                acc += c[i];
                c[i] = 0;
                if (xBase + i < x1) pixel(xBase + i, pixelCoverage<rule>(acc));
            }
            previousProcessed = true;
            ++g;
        } else {
            const int32_t gNext = nextFlagged(mask, g + 1, gEnd);
            const int32_t xa = 4 * g;
            int32_t xb = 4 * gNext;
            if (xb > x1) xb = x1;
            if (xa < xb) run(xa, xb, runCoverage<rule>(acc));
            previousProcessed = false;
            g = gNext;
        }
    }
}

}  // namespace brumo::coverage
