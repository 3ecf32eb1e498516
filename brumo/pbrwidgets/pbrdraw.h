// Small per-pixel helpers the PBR controls draw with, beside the toolkit's
// primitives: a radial weight painted over the pixels of a disc, and the
// 8-bit blend of the toolkit.
//
// Coordinates are pixels of the view (pixel centres at integer positions);
// nothing outside the view is read or written, and a centre or radius that
// is not finite draws nothing.
//
// Threads: no state; callers drawing in parallel use disjoint views.
#pragma once

#include <cmath>
#include <cstdint>

#include "brumo/graphics/color.h"
#include "brumo/graphics/draw.h"
#include "brumo/graphics/image.h"

namespace brumo {

// Calls fn(pixel&, squared distance) for every pixel of `v` closer than
// `radius` to (cx, cy).
template <class P, class Fn>
void forEachDiscPixel(ImageRef<P>& v, float cx, float cy, float radius, Fn fn) noexcept {
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(radius) || !(radius > 0.0f)) return;
    using draw_detail::clampCoord;
    const float W = float(v.width), H = float(v.height);
    const int32_t x0 = int32_t(clampCoord(std::floor(cx - radius), 0.0f, W));
    const int32_t x1 = int32_t(clampCoord(std::ceil(cx + radius) + 1.0f, 0.0f, W));
    const int32_t y0 = int32_t(clampCoord(std::floor(cy - radius), 0.0f, H));
    const int32_t y1 = int32_t(clampCoord(std::ceil(cy + radius) + 1.0f, 0.0f, H));
    const float r2 = radius * radius;
    for (int32_t y = y0; y < y1; ++y) {
        P* row = v.row(y);
        for (int32_t x = x0; x < x1; ++x) {
            const float dx = float(x) - cx, dy = float(y) - cy;
            const float d2 = dx * dx + dy * dy;
            if (d2 < r2) fn(row[x], d2);
        }
    }
}

// Blends `color` over a disc: full weight inside rFull, fading linearly
// with the distance to nothing at rZero.
inline void blendFadingDisc(ImageRef<RGBA>& v, float cx, float cy, float rFull, float rZero,
                            RGBA color) noexcept {
    const float span = rZero - rFull;
    forEachDiscPixel(v, cx, cy, rZero, [&](RGBA& p, float d2) {
        const float d = std::sqrt(d2);
        const float cov = d <= rFull ? 1.0f : span > 0.0f ? (rZero - d) / span : 0.0f;
        draw_detail::blendPixel(p, color, draw_detail::weightOf<RGBA>(cov));
    });
}

// The toolkit's 8-bit blend of s over d with weight a (0 to 255).
inline uint8_t blendByte(uint32_t s, uint32_t d, uint32_t a) noexcept {
    return uint8_t(((s * a + d * (255u - a)) * 32897u) >> 23);
}

}  // namespace brumo
