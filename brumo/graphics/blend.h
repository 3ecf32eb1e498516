// Whole-picture blends of the toolkit's widgets: a private picture laid over
// a layer, inside given rectangles, weighted by an opacity.
//
// Arithmetic, per channel, alpha included, on straight (not premultiplied)
// colour, with d the layer's value, s the picture's and a the weight:
//   8 bit:  d = ((s x a + d x (255 - a)) x 32897) >> 23    (a division by 255:
//           255 x 255 gives 255, 255 x 1 gives 1; never above 255)
//   16 bit: d = (s x A + d x (65535 - A)) / 65535 with A = a x 257
// A weight of 0 leaves the layer pixel untouched; 255 copies the picture's
// pixel exactly.
//
// The weight comes either from the picture's own alpha (film strips,
// switch pictures) or from a separate L8 opacity buffer (buffered elements).
// Rectangles are in the coordinates of both views, which share their
// origin; each is clipped to both views first, so nothing outside them is
// ever read or written.
//
// Threads: no state; callers drawing in parallel use disjoint views.
#pragma once

#include <cstdint>

#include "brumo/graphics/box.h"
#include "brumo/graphics/color.h"
#include "brumo/graphics/image.h"

namespace brumo {

inline uint8_t blendChannel8(uint32_t s, uint32_t d, uint32_t a) noexcept {
    return uint8_t(((s * a + d * (255u - a)) * 32897u) >> 23);
}

inline void blendPixel8(RGBA& d, const RGBA& s, uint32_t a) noexcept {
    d.r = blendChannel8(s.r, d.r, a);
    d.g = blendChannel8(s.g, d.g, a);
    d.b = blendChannel8(s.b, d.b, a);
    d.a = blendChannel8(s.a, d.a, a);
}

inline uint16_t blendChannel16(uint32_t s, uint32_t d, uint32_t a8) noexcept {
    const uint64_t A = uint64_t(a8) * 257u;
    return uint16_t((uint64_t(s) * A + uint64_t(d) * (65535u - A)) / 65535u);
}

// `rect` clipped to the common area of two views (both start at 0, 0).
template <class P, class Q>
inline Box clipToViews(const Box& rect, const ImageRef<P>& a, const ImageRef<Q>& b) noexcept {
    const int32_t w = a.width < b.width ? a.width : b.width;
    const int32_t h = a.height < b.height ? a.height : b.height;
    if (w <= 0 || h <= 0 || rect.empty() || rect.max.x < rect.min.x || rect.max.y < rect.min.y) return Box();
    return rect.intersection(Box(0, 0, w, h));
}

// Lays `src` over `dst`, each pixel weighted by its own alpha.
inline void blendBySourceAlpha(ImageRef<RGBA> dst, ImageRef<RGBA> src, const Box& rect) noexcept {
    const Box r = clipToViews(rect, dst, src);
    for (int32_t y = r.min.y; y < r.max.y; ++y) {
        RGBA* d = dst.row(y);
        const RGBA* s = src.row(y);
        for (int32_t x = r.min.x; x < r.max.x; ++x) {
            const uint32_t a = s[x].a;
            if (a != 0) blendPixel8(d[x], s[x], a);
        }
    }
}

// Lays `src` over `dst`, each pixel weighted by `opacity` at the same place.
inline void blendWithOpacity(ImageRef<RGBA> dst, ImageRef<RGBA> src, ImageRef<L8> opacity, const Box& rect) noexcept {
    const Box r = clipToViews(clipToViews(rect, dst, src), opacity, opacity);
    for (int32_t y = r.min.y; y < r.max.y; ++y) {
        RGBA* d = dst.row(y);
        const RGBA* s = src.row(y);
        const L8* o = opacity.row(y);
        for (int32_t x = r.min.x; x < r.max.x; ++x) {
            const uint32_t a = o[x].l;
            if (a != 0) blendPixel8(d[x], s[x], a);
        }
    }
}

inline void blendWithOpacity(ImageRef<L16> dst, ImageRef<L16> src, ImageRef<L8> opacity, const Box& rect) noexcept {
    const Box r = clipToViews(clipToViews(rect, dst, src), opacity, opacity);
    for (int32_t y = r.min.y; y < r.max.y; ++y) {
        L16* d = dst.row(y);
        const L16* s = src.row(y);
        const L8* o = opacity.row(y);
        for (int32_t x = r.min.x; x < r.max.x; ++x) {
            const uint32_t a = o[x].l;
            if (a != 0) d[x].l = blendChannel16(s[x].l, d[x].l, a);
        }
    }
}

// Opaque copy of the rows of `rect` from `src` into `dst`.
template <class P>
inline void copyRect(ImageRef<P> dst, ImageRef<P> src, const Box& rect) noexcept {
    const Box r = clipToViews(rect, dst, src);
    for (int32_t y = r.min.y; y < r.max.y; ++y) {
        P* d = dst.row(y);
        const P* s = src.row(y);
        for (int32_t x = r.min.x; x < r.max.x; ++x) d[x] = s[x];
    }
}

}  // namespace brumo
