// Mipmap levels, level filters and samplers; see mipmap.h.
#include "brumo/graphics/mipmap.h"

#include <cmath>

#include "brumo/core/nogc.h"

namespace brumo {

namespace {

// Level indices in every sampler are clamped to min(numLevels(), 14) - 1, so asking for level 20
// of a 16-level mipmap samples level 13.
constexpr int kMaxSampledLevels = 14;  // sampling addresses at most 14 levels
constexpr float kMaxSampleCoord = 16777216.0f;  // 2^24: +-2 stays exact and inside int32

// The part of `area` that a filter may write: inside dst and backed by a
// full 2x2 block of src.
template <class P>
Box writableArea(const ImageRef<P>& src, const ImageRef<P>& dst, Box area) {
    // Each destination pixel needs source pixels 2x and 2x+1, so the width is capped at src.width
    // / 2; with a 5-wide source and a 3-wide destination only columns 0 and 1 are written.
    const int32_t w = dst.width < src.width / 2 ? dst.width : src.width / 2;
    const int32_t h = dst.height < src.height / 2 ? dst.height : src.height / 2;
    if (w <= 0 || h <= 0) return Box();
    const Box r = area.intersection(Box(0, 0, w, h));
    // An intersection with no area comes back as Box(), never as a box with inverted corners.
    if (r.max.x <= r.min.x || r.max.y <= r.min.y) return Box();
    return r;
}

// Channels are indexed from r on, 0..2 for colour and 0..3 for all four, so the filters below read
// RGBA as consecutive bytes in that order.
inline const uint8_t* ch(const RGBA& p) { return &p.r; }
inline uint8_t* ch(RGBA& p) { return &p.r; }

// Clamps a float index into [lo, hi]; NaN gives lo.
inline float clampF(float v, float lo, float hi) {
    // Written as !(v >= lo) so that NaN fails the test and takes the lower bound.
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

inline int32_t clampI(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The pixel type picks the overload through a null pointer of that type; the L16 forms ignore the
// channel index.
inline int channelsOf(const RGBA*) { return 4; }
inline int channelsOf(const L16*) { return 1; }
inline int channelsOf(const RGBA16*) { return 4; }
inline float channel(const RGBA& p, int c) { return float((&p.r)[c]); }
inline float channel(const L16& p, int) { return float(p.l); }
inline float channel(const RGBA16& p, int c) { return float((&p.r)[c]); }

// Catmull-Rom between p1 and p2.
inline float catmullRom(float p0, float p1, float p2, float p3, float t) {
    // t = 0 gives p1 and t = 1 gives p2; between them the curve can overshoot the range of its
    // four inputs, which is why cubicSample clamps its result.
    return p1 + t * (p2 - p0) * 0.5f + t * t * (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) +
           t * t * t * (1.5f * p1 - 0.5f * p0 - 1.5f * p2 + 0.5f * p3);
}

}  // namespace

// Each destination pixel is the rounded mean of its 2x2 source block, per channel: 10, 11, 11, 11
// sum to 43 and (43 + 2) >> 2 gives 11.
void generateLevelBoxRGBA(ImageRef<RGBA> src, ImageRef<RGBA> dst, Box area) noexcept {
    const Box a = writableArea(src, dst, area);
    for (int32_t y = a.min.y; y < a.max.y; ++y) {
        const RGBA* s0 = src.row(2 * y);
        const RGBA* s1 = src.row(2 * y + 1);
        RGBA* d = dst.row(y);
        for (int32_t x = a.min.x; x < a.max.x; ++x) {
            for (int c = 0; c < 4; ++c) {
                const uint32_t sum = uint32_t(ch(s0[2 * x])[c]) + ch(s0[2 * x + 1])[c] + ch(s1[2 * x])[c] +
                                     ch(s1[2 * x + 1])[c];
                ch(d[x])[c] = uint8_t((sum + 2) >> 2);
            }
        }
    }
}

// Each colour channel is squared and weighted by its pixel's alpha before the 2x2 mean, and alpha
// is the plain mean: two opaque 255 pixels and two transparent ones give colour (2 x 0.25 x 255 +
// 0.5) = 128 and alpha 128. The largest possible sum, 4, still maps to 255.
void generateLevelBoxAlphaCovIntoPremulRGBA(ImageRef<RGBA> src, ImageRef<RGBA> dst, Box area) noexcept {
    const Box a = writableArea(src, dst, area);
    const float inv255 = 1.0f / 255.0f;
    for (int32_t y = a.min.y; y < a.max.y; ++y) {
        const RGBA* s0 = src.row(2 * y);
        const RGBA* s1 = src.row(2 * y + 1);
        RGBA* d = dst.row(y);
        for (int32_t x = a.min.x; x < a.max.x; ++x) {
            const RGBA* p[4] = {&s0[2 * x], &s0[2 * x + 1], &s1[2 * x], &s1[2 * x + 1]};
            float alphaSum = 0;
            float sums[3] = {0, 0, 0};
            for (int i = 0; i < 4; ++i) {
                const float alpha = float(p[i]->a) * inv255;
                alphaSum += alpha;
                for (int c = 0; c < 3; ++c) {
                    const float v = float(ch(*p[i])[c]) / 255.0f;
                    sums[c] += v * v * alpha;
                }
            }
            for (int c = 0; c < 3; ++c) ch(d[x])[c] = uint8_t(int32_t(sums[c] * 0.25f * 255.0f + 0.5f));
            d[x].a = uint8_t(int32_t(alphaSum * 0.25f * 255.0f + 0.5f));
        }
    }
}

namespace {
// 4x4 cubic filter over the clamped neighbourhood of destination (x, y).
template <class P, class Store>
void cubicLevel(const ImageRef<P>& src, const ImageRef<P>& dst, Box area, Store store) {
    const Box a = writableArea(src, dst, area);
    // The outer product of these weights sums to 64, hence the rounding (sum + 32) >> 6; an 8-bit
    // source therefore cannot produce more than 255.
    static constexpr uint32_t w[4] = {1, 3, 3, 1};
    const int n = channelsOf(static_cast<const P*>(nullptr));
    for (int32_t y = a.min.y; y < a.max.y; ++y) {
        // Only the outer taps need clamping: writableArea keeps 2y + 1 and 2x + 1 inside the
        // source, while 2y - 1 and 2y + 2 can fall off its edges.
        const int32_t rows[4] = {2 * y - 1 > 0 ? 2 * y - 1 : 0, 2 * y, 2 * y + 1,
                                 2 * y + 2 < src.height - 1 ? 2 * y + 2 : src.height - 1};
        const P* r[4] = {src.row(rows[0]), src.row(rows[1]), src.row(rows[2]), src.row(rows[3])};
        P* d = dst.row(y);
        for (int32_t x = a.min.x; x < a.max.x; ++x) {
            const int32_t cols[4] = {2 * x - 1 > 0 ? 2 * x - 1 : 0, 2 * x, 2 * x + 1,
                                     2 * x + 2 < src.width - 1 ? 2 * x + 2 : src.width - 1};
            for (int c = 0; c < n; ++c) {
                uint32_t sum = 0;
                for (int j = 0; j < 4; ++j)
                    for (int i = 0; i < 4; ++i) sum += w[i] * w[j] * uint32_t(channel(r[j][cols[i]], c));
                store(d[x], c, (sum + 32) >> 6);
            }
        }
    }
}
}  // namespace

void generateLevelCubicRGBA(ImageRef<RGBA> src, ImageRef<RGBA> dst, Box area) noexcept {
    cubicLevel(src, dst, area, [](RGBA& p, int c, uint32_t v) { ch(p)[c] = uint8_t(v > 255 ? 255 : v); });
}

void generateLevelCubicL16(ImageRef<L16> src, ImageRef<L16> dst, Box area) noexcept {
    cubicLevel(src, dst, area, [](L16& p, int, uint32_t v) { p.l = uint16_t(v > 65535 ? 65535 : v); });
}

void generateLevelBoxL16(ImageRef<L16> src, ImageRef<L16> dst, Box area) noexcept {
    const Box a = writableArea(src, dst, area);
    for (int32_t y = a.min.y; y < a.max.y; ++y) {
        const L16* s0 = src.row(2 * y);
        const L16* s1 = src.row(2 * y + 1);
        L16* d = dst.row(y);
        for (int32_t x = a.min.x; x < a.max.x; ++x) {
            const uint32_t sum = uint32_t(s0[2 * x].l) + s0[2 * x + 1].l + s1[2 * x].l + s1[2 * x + 1].l;
            d[x].l = uint16_t((sum + 2) >> 2);
        }
    }
}

// Counts levels while both halved sizes stay nonzero, up to maxLevel + 1 and 31: 100x40 with
// maxLevel 10 gives 100x40, 50x20, 25x10, 12x5, 6x2, 3x1, so 6 levels, since 1x0 stops the count.
template <class P>
int32_t Mipmap<P>::setLevelCount(int32_t maxLevel, int32_t width, int32_t height) noexcept {
    int32_t n = 0;
    if (maxLevel >= 0 && width > 0 && height > 0) {
        while (n <= maxLevel && n < 31 && (width >> n) != 0 && (height >> n) != 0) ++n;
    }
    // Surplus levels are destroyed from the end; new ones are appended as empty images to be sized
    // by the caller.
    while (int32_t(levels.length()) > n) {
        destroyAndFree(levels[levels.length() - 1]);
        levels.removeLast();
    }
    while (int32_t(levels.length()) < n) levels.append(mallocNew<OwnedImage<P>>());
    return n;
}

template <class P>
bool Mipmap<P>::trySize(int32_t maxLevel, int32_t width, int32_t height) noexcept {
    // Stops at the first level that cannot be had; the levels before it keep their new size and
    // the level count stays at n.
    const int32_t n = setLevelCount(maxLevel, width, height);
    for (int32_t k = 0; k < n; ++k)
        if (!levels[size_t(k)]->trySizeUncleared(width >> k, height >> k, 0, 0, 1)) return false;
    return true;
}

template <class P>
Mipmap<P>::~Mipmap() {
    for (size_t i = 0; i < levels.length(); ++i) destroyAndFree(levels[i]);
    levels.freeStorage();
}

template <class P>
void Mipmap<P>::size(int32_t maxLevel, int32_t width, int32_t height, bool clear) noexcept {
    // Without clear the levels are sized uncleared, so the caller must fill or clear their pixels
    // before reading them.
    const int32_t n = setLevelCount(maxLevel, width, height);
    for (int32_t k = 0; k < n; ++k) {
        if (clear)
            levels[size_t(k)]->size(width >> k, height >> k, 0, 0, 1);
        else
            levels[size_t(k)]->sizeUncleared(width >> k, height >> k, 0, 0, 1);
    }
}

template <class P>
void Mipmap<P>::generateLevel(int32_t level, Quality quality, Box area) noexcept {
    // Level 0 is the source picture and is never generated; other indices outside the mipmap are
    // ignored.
    if (level < 1 || level >= numLevels()) return;
    const ImageRef<P> src = levels[size_t(level - 1)]->toRef();
    const ImageRef<P> dst = levels[size_t(level)]->toRef();
    // Only RGBA and L16 have filters, and L16 has no alpha-coverage filter; any other pixel type
    // or quality ends in fatalError.
    if constexpr (std::is_same_v<P, RGBA>) {
        switch (quality) {
            case Quality::box: generateLevelBoxRGBA(src, dst, area); return;
            case Quality::cubic: generateLevelCubicRGBA(src, dst, area); return;
            case Quality::boxAlphaCovIntoPremul: generateLevelBoxAlphaCovIntoPremulRGBA(src, dst, area); return;
        }
    } else if constexpr (std::is_same_v<P, L16>) {
        switch (quality) {
            case Quality::box: generateLevelBoxL16(src, dst, area); return;
            case Quality::cubic: generateLevelCubicL16(src, dst, area); return;
            default: break;
        }
    }
    fatalError();
}

template <class P>
void Mipmap<P>::generateMipmaps(Quality quality) noexcept {
    const int32_t n = numLevels();
    for (int32_t k = 1; k < n; ++k) {
        Quality q = quality;
        // With box quality only levels 1 and 2 use the box filter and deeper levels use the cubic
        // one; the ascending order matters because each level is made from the one before.
        if (quality == Quality::box) q = k <= 2 ? Quality::box : Quality::cubic;
        const OwnedImage<P>& l = *levels[size_t(k)];
        generateLevel(k, q, Box(0, 0, l.width, l.height));
    }
}

template <class P>
Box Mipmap<P>::impactOnNextLevel(Quality quality, Box a, int32_t w, int32_t h) noexcept {
    Box r;
    switch (quality) {
        case Quality::box:
        case Quality::boxAlphaCovIntoPremul:
            // A dirty area maps to the halved area rounded outward: (3,3)-(6,6) gives (1,1)-(3,3).
            r = Box(a.min.x / 2, a.min.y / 2, (a.max.x + 1) / 2, (a.max.y + 1) / 2);
            break;
        case Quality::cubic:
            // Cubic taps reach one source pixel further on each side: (3,3)-(6,6) gives
            // (1,1)-(4,4). Integer division truncates toward zero, so a minimum of 0 stays 0.
            r = Box((a.min.x - 1) / 2, (a.min.y - 1) / 2, (a.max.x + 2) / 2, (a.max.y + 2) / 2);
            break;
        default:
            fatalError();
    }
    if (r.empty()) return r;
    // When w or h is between -1 and 1 the next level has no width or height, and a box of zero
    // extent is returned.
    if ((w >= -1 && w <= 1) || (h >= -1 && h <= 1)) return Box(0, 0, w / 2, h / 2);
    return r.intersection(Box(0, 0, w / 2, h / 2));
}

namespace {
// Bilinear sample of one level at level coordinates (u, v), unclamped.
template <class P>
Vector4f bilinear(const OwnedImage<P>& img, float u, float v) {
    Vector4f out;
    if (img.width <= 0 || img.height <= 0) return out;
    // Clamped below at 0; above only far enough for the conversion to be
    // defined, so that fu and fv keep their fraction beyond the last pixel.
    u = clampF(u, 0.0f, kMaxSampleCoord);
    v = clampF(v, 0.0f, kMaxSampleCoord);
    const int32_t iu = int32_t(u), jv = int32_t(v);
    // Past the last pixel both taps are the edge pixel, so the fraction no longer matters: width 4
    // and u = 5.3 give i = i1 = 3 and the value of pixel 3.
    const int32_t i = iu < img.width - 1 ? iu : img.width - 1;
    const int32_t j = jv < img.height - 1 ? jv : img.height - 1;
    const int32_t i1 = iu + 1 < img.width - 1 ? iu + 1 : img.width - 1;
    const int32_t j1 = jv + 1 < img.height - 1 ? jv + 1 : img.height - 1;
    const float fu = u - float(iu), fv = v - float(jv);
    const ImageRef<P> r = img.toRef();
    const P* r0 = r.row(j);
    const P* r1 = r.row(j1);
    const int n = channelsOf(static_cast<const P*>(nullptr));
    for (int c = 0; c < n; ++c) {
        out[c] = (1 - fv) * ((1 - fu) * channel(r0[i], c) + fu * channel(r0[i1], c)) +
                 fv * ((1 - fu) * channel(r1[i], c) + fu * channel(r1[i1], c));
    }
    return out;
}
}  // namespace

template <class P>
Vector4f Mipmap<P>::linearSample(int32_t level, float x, float y) noexcept {
    const int32_t n = numLevels() < kMaxSampledLevels ? numLevels() : kMaxSampledLevels;
    if (n == 0) return Vector4f();
    const int32_t k = clampI(level, 0, n - 1);
    // 2^-k maps level-0 coordinates to level k and -0.5 moves them to pixel centres: x = 10 at
    // level 2 gives 10 x 0.25 - 0.5 = 2.0, exactly pixel 2.
    const float f = std::ldexp(1.0f, -k);
    return bilinear(*levels[size_t(k)], x * f - 0.5f, y * f - 0.5f);
}

template <class P>
Vector4f Mipmap<P>::linearMipmapSample(float level, float x, float y) noexcept {
    const int32_t n = numLevels() < kMaxSampledLevels ? numLevels() : kMaxSampledLevels;
    if (n == 0) return Vector4f();
    // A NaN level takes level 0; linearSample clamps il + 1 again, so at the deepest level both
    // samples read the same level.
    level = clampF(level, 0.0f, float(kMaxSampledLevels));
    const int32_t il = int32_t(level);
    const Vector4f s0 = linearSample(il, x, y);
    const float f = level - float(il);
    if (f == 0.0f) return s0;
    const Vector4f s1 = linearSample(il + 1, x, y);
    Vector4f out;
    for (int c = 0; c < 4; ++c) out[c] = s1[c] * f + s0[c] * (1 - f);
    return out;
}

template <class P>
Vector4f Mipmap<P>::cubicSample(int32_t level, float x, float y) noexcept {
    Vector4f out;
    const int32_t n = numLevels() < kMaxSampledLevels ? numLevels() : kMaxSampledLevels;
    if (n == 0) return out;
    const int32_t k = clampI(level, 0, n - 1);
    const OwnedImage<P>& img = *levels[size_t(k)];
    if (img.width <= 0 || img.height <= 0) return out;
    const float f = std::ldexp(1.0f, -k);
    // Clamped only far enough for the conversions to be defined (NaN -> lower bound).
    const float u = clampF(x * f - 0.5f, -kMaxSampleCoord, kMaxSampleCoord);
    const float v = clampF(y * f - 0.5f, -kMaxSampleCoord, kMaxSampleCoord);
    int32_t cols[4], rows[4];
    for (int t = 0; t < 4; ++t) {
        // Taps sit at u - 1 .. u + 2 and are clamped to the edges: u = 2.25 reads columns 1 to 4
        // and interpolates between columns 2 and 3 at fu = 3.25 - 3 = 0.25.
        cols[t] = clampI(int32_t(u + float(t - 1)), 0, img.width - 1);
        rows[t] = clampI(int32_t(v + float(t - 1)), 0, img.height - 1);
    }
    // The fraction is taken from u + 1 so that it is not negative for u between -1 and 0.
    const float fu = (u + 1) - float(int32_t(u + 1));
    const float fv = (v + 1) - float(int32_t(v + 1));
    const ImageRef<P> r = img.toRef();
    const int nc = channelsOf(static_cast<const P*>(nullptr));
    for (int c = 0; c < nc; ++c) {
        float along[4];
        for (int j = 0; j < 4; ++j) {
            const P* row = r.row(rows[j]);
            along[j] = catmullRom(channel(row[cols[0]], c), channel(row[cols[1]], c), channel(row[cols[2]], c),
                                  channel(row[cols[3]], c), fu);
        }
        // Results are clamped to 0..65535, which removes any Catmull-Rom overshoot below 0 or
        // above the 16-bit top.
        out[c] = clampF(catmullRom(along[0], along[1], along[2], along[3], fv), 0.0f, 65535.0f);
    }
    return out;
}

// Explicit instantiations emit the member definitions of this file for these three pixel types
// only; Mipmap of any other type has no definitions to link against.
template class Mipmap<RGBA>;
template class Mipmap<L16>;
template class Mipmap<RGBA16>;

}  // namespace brumo
