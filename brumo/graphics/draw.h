// Immediate-mode fill primitives: anti-aliased shapes of one colour painted
// straight into a pixel view, clipped to it.
//
// Instances: `aaFillRectFloat` on RGBA and L16, `fillRectFloat`,
// `verticalSlope` and `horizontalSlope` on L16, `aaFillSector` on RGBA,
// `aaSoftDisc` on L16 (falloff exponent 1.0 or 1.2).
//
// Conventions: coordinates are pixels of the view (origin top-left, y
// down), angles radians growing clockwise on screen; `globalAlpha` in [0, 1].
// Coverage c in [0, 1] becomes a weight a = int(c x 255 + 0.5) on RGBA and
// int(c x 65535 + 0.5) on L16; blends are, per channel (alpha included),
//   RGBA: (col x a + dst x (255 - a)) x 32897 >> 23   (a division by 255)
//   L16:  (col x a + dst x (65535 - a)) / 65535
// on straight, not premultiplied, colour.
//
// Nothing is ever written outside the view: every shape is clipped, and
// coordinates that are NaN or infinite draw nothing; huge ones are clamped
// to just outside the view before any conversion to integers.
//
// Threads: no state; callers drawing in parallel use disjoint views.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "brumo/graphics/box.h"
#include "brumo/graphics/color.h"
#include "brumo/graphics/image.h"

namespace brumo {

namespace draw_detail {

inline uint8_t blend8(uint32_t c, uint32_t d, uint32_t a) noexcept {
    return uint8_t(((c * a + d * (255u - a)) * 32897u) >> 23);
}

inline void blendPixel(RGBA& d, const RGBA& c, uint32_t a) noexcept {
    d.r = blend8(c.r, d.r, a);
    d.g = blend8(c.g, d.g, a);
    d.b = blend8(c.b, d.b, a);
    d.a = blend8(c.a, d.a, a);
}

inline void blendPixel(L16& d, const L16& c, uint32_t a) noexcept {
    d.l = uint16_t((uint64_t(c.l) * a + uint64_t(d.l) * (65535u - a)) / 65535u);
}

template <class P>
constexpr uint32_t fullWeight() noexcept;
template <>
constexpr uint32_t fullWeight<RGBA>() noexcept {
    return 255;
}
template <>
constexpr uint32_t fullWeight<L16>() noexcept {
    return 65535;
}

// int(c x full + 0.5) with c clamped to [0, 1] first (NaN counts as 0).
template <class P>
inline uint32_t weightOf(float c) noexcept {
    if (!(c > 0.0f)) return 0;
    if (c > 1.0f) c = 1.0f;
    return uint32_t(c * float(fullWeight<P>()) + 0.5f);
}

// Clamps a coordinate to [lo, hi] in float so the integer conversion that
// follows is defined; callers reject NaN first.
inline float clampCoord(float v, float lo, float hi) noexcept { return v < lo ? lo : v > hi ? hi : v; }

inline bool finite(float a, float b, float c, float d) noexcept {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// Blends (or stores at full weight when allowed) the clipped rectangle.
// mode 0: always blend; 1: skip weight 0, store full weight.
template <class P>
void paintRect(ImageRef<P>& v, int32_t x0, int32_t y0, int32_t x1, int32_t y1, const P& col, uint32_t a,
               int mode) noexcept {
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > v.width) x1 = v.width;
    if (y1 > v.height) y1 = v.height;
    if (x0 >= x1 || y0 >= y1) return;
    if (mode == 1 && a == 0) return;
    const bool store = mode == 1 && a == fullWeight<P>();
    for (int32_t y = y0; y < y1; ++y) {
        P* r = v.row(y);
        if (store)
            for (int32_t x = x0; x < x1; ++x) r[x] = col;
        else
            for (int32_t x = x0; x < x1; ++x) blendPixel(r[x], col, a);
    }
}

}  // namespace draw_detail

// Fills the half-open rectangle [x1, x2) x [y1, y2) (corners in any order),
// clipped: stores the colour when globalAlpha is exactly 1, else blends it
// with weight int(globalAlpha x 65535 + 0.5). L16 only.
inline void fillRectFloat(ImageRef<L16>& v, int32_t x1, int32_t y1, int32_t x2, int32_t y2, L16 color,
                          float globalAlpha = 1.0f) noexcept {
    if (!(globalAlpha != 0.0f) || std::isnan(globalAlpha)) return;
    if (x1 > x2) {
        const int32_t t = x1;
        x1 = x2;
        x2 = t;
    }
    if (y1 > y2) {
        const int32_t t = y1;
        y1 = y2;
        y2 = t;
    }
    if (globalAlpha == 1.0f)
        draw_detail::paintRect(v, x1, y1, x2, y2, color, 65535, 1);
    else
        draw_detail::paintRect(v, x1, y1, x2, y2, color, draw_detail::weightOf<L16>(globalAlpha), 0);
}

// Fills the rectangle between two float corners (in any order) with
// fractional coverage on its border pixels: four corner pixels (always
// blended), four edges (skipped at weight 0, stored at full weight) and the
// inner rectangle, in that order, each clipped to the view.
template <class P>
void aaFillRectFloat(ImageRef<P>& v, float x1, float y1, float x2, float y2, P color,
                     float globalAlpha = 1.0f) noexcept {
    using namespace draw_detail;
    if (globalAlpha == 0.0f || !finite(x1, y1, x2, y2) || !std::isfinite(globalAlpha)) return;
    if (globalAlpha < 0.0f) return;
    if (globalAlpha > 1.0f) globalAlpha = 1.0f;
    if (x1 > x2) {
        const float t = x1;
        x1 = x2;
        x2 = t;
    }
    if (y1 > y2) {
        const float t = y1;
        y1 = y2;
        y2 = t;
    }
    // Anything beyond two pixels outside the view is clipped away anyway.
    x1 = clampCoord(x1, -2.0f, float(v.width) + 2.0f);
    x2 = clampCoord(x2, -2.0f, float(v.width) + 2.0f);
    y1 = clampCoord(y1, -2.0f, float(v.height) + 2.0f);
    y2 = clampCoord(y2, -2.0f, float(v.height) + 2.0f);
    const int32_t X1 = int32_t(std::floor(x1)), Y1 = int32_t(std::floor(y1));
    const int32_t X2 = int32_t(std::floor(x2)), Y2 = int32_t(std::floor(y2));
    const float left = float(X1 + 1) - x1, top = float(Y1 + 1) - y1;
    const float right = x2 - float(X2), bottom = y2 - float(Y2);
    const float ga = globalAlpha;

    paintRect(v, X1, Y1, X1 + 1, Y1 + 1, color, weightOf<P>(left * top * ga), 0);
    paintRect(v, X1 + 1, Y1, X2, Y1 + 1, color, weightOf<P>(top * ga), 1);
    paintRect(v, X2, Y1, X2 + 1, Y1 + 1, color, weightOf<P>(right * top * ga), 0);
    paintRect(v, X1, Y1 + 1, X1 + 1, Y2, color, weightOf<P>(left * ga), 1);
    paintRect(v, X2, Y1 + 1, X2 + 1, Y2, color, weightOf<P>(right * ga), 1);
    paintRect(v, X1, Y2, X1 + 1, Y2 + 1, color, weightOf<P>(left * bottom * ga), 0);
    paintRect(v, X1 + 1, Y2, X2, Y2 + 1, color, weightOf<P>(bottom * ga), 1);
    paintRect(v, X2, Y2, X2 + 1, Y2 + 1, color, weightOf<P>(right * bottom * ga), 0);
    if constexpr (std::is_same_v<P, L16>) {
        // fillRectFloat orders its corners: an empty inner rectangle (the
        // shape within one column or row) must not reach it reversed.
        if (X1 + 1 < X2 && Y1 + 1 < Y2) fillRectFloat(v, X1 + 1, Y1 + 1, X2, Y2, color, ga);
    } else {
        if (ga == 1.0f)
            paintRect(v, X1 + 1, Y1 + 1, X2, Y2, color, fullWeight<P>(), 1);
        else
            paintRect(v, X1 + 1, Y1 + 1, X2, Y2, color, weightOf<P>(ga), 0);
    }
}

namespace draw_detail {
// Linear ramp along one axis of `b`: position i of n gets
// t = int(i x (1 / n) x 65535 + 0.5) and (to x t + from x (65535 - t)) / 65535.
inline uint16_t rampValue(int32_t i, int32_t n, L16 from, L16 to) noexcept {
    const uint32_t t = uint32_t(float(i) * (1.0f / float(n)) * 65535.0f + 0.5f);
    return uint16_t((uint64_t(to.l) * t + uint64_t(from.l) * (65535u - t)) / 65535u);
}
}  // namespace draw_detail

// Vertical ramp over `b` from `top` (first row) towards `bottom`; the ramp
// is that of the whole box even where the view clips it.
inline void verticalSlope(ImageRef<L16>& v, Box b, L16 top, L16 bottom) noexcept {
    if (v.width <= 0 || v.height <= 0 || b.max.y <= b.min.y || b.max.x <= b.min.x) return;
    const Box c = b.intersection(v.bounds());
    if (c.empty()) return;
    const int32_t n = b.max.y - b.min.y;
    for (int32_t y = c.min.y; y < c.max.y; ++y) {
        const L16 value{draw_detail::rampValue(y - b.min.y, n, top, bottom)};
        L16* r = v.row(y);
        for (int32_t x = c.min.x; x < c.max.x; ++x) r[x] = value;
    }
}

// Horizontal ramp over `b` from `left` (first column) towards `right`.
inline void horizontalSlope(ImageRef<L16>& v, Box b, L16 left, L16 right) noexcept {
    if (v.width <= 0 || v.height <= 0 || b.max.y <= b.min.y || b.max.x <= b.min.x) return;
    const Box c = b.intersection(v.bounds());
    if (c.empty()) return;
    const int32_t n = b.max.x - b.min.x;
    for (int32_t y = c.min.y; y < c.max.y; ++y) {
        L16* r = v.row(y);
        for (int32_t x = c.min.x; x < c.max.x; ++x) r[x] = L16{draw_detail::rampValue(x - b.min.x, n, left, right)};
    }
}

// Anti-aliased ring sector between radii rInner and rOuter, from angle
// `start` to `end` (radians, clockwise on screen; end below start wraps).
inline void aaFillSector(ImageRef<RGBA>& v, float cx, float cy, float rInner, float rOuter, float start,
                         float end, RGBA color) noexcept {
    using namespace draw_detail;
    if (!finite(cx, cy, rInner, rOuter) || !std::isfinite(start) || !std::isfinite(end)) return;
    if (start == end) return;
    constexpr float kTwoPi = 6.2831855f, kPi = 3.14159265f;
    if (end < start) end += kTwoPi;
    if (start < -kPi || end < -kPi) {
        start += kTwoPi;
        end += kTwoPi;
    }
    const float W = float(v.width), H = float(v.height);
    const int32_t px0 = int32_t(clampCoord(std::floor(cx - rOuter - 1.0f), 0.0f, W));
    const int32_t px1 = int32_t(clampCoord(std::ceil(cx + rOuter + 1.0f), -1.0f, W - 1.0f));
    const int32_t py0 = int32_t(clampCoord(std::floor(cy - rOuter - 1.0f), 0.0f, H));
    const int32_t py1 = int32_t(clampCoord(std::ceil(cy + rOuter + 1.0f), -1.0f, H - 1.0f));
    const float innerTest = rInner - 1.0f > 0.0f ? rInner - 1.0f : 0.0f;
    const float minD2 = innerTest * innerTest, maxD2 = (rOuter + 1.0f) * (rOuter + 1.0f);
    for (int32_t py = py0; py <= py1; ++py) {
        RGBA* r = v.row(py);
        for (int32_t px = px0; px <= px1; ++px) {
            const float dx = float(px) - cx, dy = float(py) - cy;
            const float d2 = dx * dx + dy * dy;
            if (d2 < minD2 || d2 > maxD2) continue;
            const float d = std::sqrt(d2);
            if (d < rInner || d >= rOuter) continue;
            float cov = 1.0f;
            if (rOuter < d + 1.0f)
                cov = rOuter - d;
            else if (d < rInner + 1.0f)
                cov = d - rInner;
            float theta = std::atan2(dy, dx);
            if (theta < start || theta > end) theta += kTwoPi;
            if (theta < start || theta > end) continue;
            const float w = 1.0f / d;
            if (theta < start + w)
                cov *= (theta - start) / w;
            else if (end < theta + w)
                cov *= (end - theta) / w;
            blendPixel(r[px], color, weightOf<RGBA>(cov));
        }
    }
}

// Disc opaque up to rInner that fades out towards rOuter, the falloff on
// squared distance with exponent falloffTenths / 10 (10 or 12).
template <int falloffTenths = 10>
void aaSoftDisc(ImageRef<L16>& v, float cx, float cy, float rInner, float rOuter, L16 color,
                float globalAlpha = 1.0f) noexcept {
    using namespace draw_detail;
    static_assert(falloffTenths == 10 || falloffTenths == 12, "falloff exponent 1.0 or 1.2");
    if (!finite(cx, cy, rInner, rOuter) || !std::isfinite(globalAlpha)) return;
    const float W = float(v.width), H = float(v.height);
    const int32_t px0 = int32_t(clampCoord(cx - rOuter - 1.0f, 0.0f, W));
    const int32_t px1 = int32_t(clampCoord(cx + rOuter + 1.0f, 0.0f, W));
    const int32_t py0 = int32_t(clampCoord(cy - rOuter - 1.0f, 0.0f, H));
    const int32_t py1 = int32_t(clampCoord(cy + rOuter + 1.0f, 0.0f, H));
    const float ri2 = rInner * rInner, ro2 = rOuter * rOuter;
    for (int32_t py = py0; py < py1; ++py) {
        L16* r = v.row(py);
        for (int32_t px = px0; px < px1; ++px) {
            const float dx = cx - float(px), dy = cy - float(py);
            const float d2 = dx * dx + dy * dy;
            float w;
            if (d2 < ri2) {
                w = globalAlpha;
            } else if (d2 < ro2) {
                const float t = (d2 - ri2) / (ro2 - ri2);
                const float tp = falloffTenths == 10 ? t : std::pow(t, 1.2f);
                w = (1.0f - tp) * globalAlpha;
            } else {
                continue;
            }
            blendPixel(r[px], color, weightOf<L16>(w));
        }
    }
}

}  // namespace brumo
