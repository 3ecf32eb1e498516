// Arithmetic shared by the lighting passes (internal to brumo/gui).
//
// `F4` is four floats processed at once (GCC vector extension: SSE2 on
// x86-64, the target's vector unit elsewhere). Its operators are the same
// IEEE single-precision operations as on plain floats, lane by lane, so a
// kernel written once over `T` (float or F4) gives the same bits whether a
// pixel is computed alone or in a group of four. `forLanes` runs such a
// kernel over a row in groups of four with a one-pixel tail.
//
// The separable sampling tables replicate the mipmap samplers
// (mipmap.cpp): for a tile they hold each column's indices and fraction and
// each source row interpolated along x, so that a pixel only interpolates
// along y. The operations and their order are those of the samplers.
//
// Threads: none; pure functions.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "brumo/graphics/color.h"
#include "brumo/graphics/image.h"
#include "brumo/graphics/mipmap.h"

namespace brumo {
namespace passmath {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "loadChannel reads r from the low byte of a pixel word");

typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));

template <class T>
struct LaneTraits;
template <>
struct LaneTraits<float> {
    static constexpr int n = 1;
    using Int = int32_t;
};
template <>
struct LaneTraits<F4> {
    static constexpr int n = 4;
    using Int = I4;
};

inline float vmax(float a, float b) { return a > b ? a : b; }
inline float vmin(float a, float b) { return a < b ? a : b; }
inline F4 vmax(F4 a, F4 b) { return a > b ? a : b; }
inline F4 vmin(F4 a, F4 b) { return a < b ? a : b; }

inline float toFloat(int32_t v) { return float(v); }
inline F4 toFloat(I4 v) { return __builtin_convertvector(v, F4); }

// 1 / sqrt(v), the square root correctly rounded.
inline float invSqrt(float v) { return 1.0f / std::sqrt(v); }
inline F4 invSqrt(F4 v) {
#if defined(__SSE2__)
    return F4{1.0f, 1.0f, 1.0f, 1.0f} / F4(_mm_sqrt_ps(__m128(v)));
#else
    return F4{1.0f / std::sqrt(v[0]), 1.0f / std::sqrt(v[1]), 1.0f / std::sqrt(v[2]), 1.0f / std::sqrt(v[3])};
#endif
}

inline F4 splat(float v) { return F4{v, v, v, v}; }

// Loads and stores of n consecutive floats or integers.
template <class T>
inline T load(const float* p);
template <>
inline float load<float>(const float* p) { return *p; }
template <>
inline F4 load<F4>(const float* p) {
    F4 v;
    memcpy(&v, p, sizeof v);
    return v;
}
inline void store(float* p, float v) { *p = v; }
inline void store(float* p, F4 v) { memcpy(p, &v, sizeof v); }

inline float lane(float v, int) { return v; }
inline float lane(F4 v, int i) { return v[i]; }
inline int32_t lane(int32_t v, int) { return v; }
inline int32_t lane(I4 v, int i) { return v[i]; }

// Depth values at row[x .. x + n) as integers.
template <class T>
inline typename LaneTraits<T>::Int loadDepth(const L16* row, int32_t x);
template <>
inline int32_t loadDepth<float>(const L16* row, int32_t x) { return row[x].l; }
template <>
inline I4 loadDepth<F4>(const L16* row, int32_t x) {
    return I4{row[x].l, row[x + 1].l, row[x + 2].l, row[x + 3].l};
}

// n consecutive bytes p[0], p[4], ... (one channel of n RGBA pixels) as floats.
template <class T>
inline T loadChannel(const RGBA* pixels, int32_t x, int channel);
template <>
inline float loadChannel<float>(const RGBA* pixels, int32_t x, int channel) {
    return float((&pixels[x].r)[channel]);
}
template <>
inline F4 loadChannel<F4>(const RGBA* pixels, int32_t x, int channel) {
    I4 words;  // four pixels, r in the low byte of each (little-endian)
    memcpy(&words, pixels + x, sizeof words);
    return toFloat((words >> (8 * channel)) & 0xFF);
}

// Lanes i0..i3 of the eight lanes of a then b.
template <int i0, int i1, int i2, int i3>
inline F4 shuffle2(F4 a, F4 b) {
#if defined(__clang__)
    return __builtin_shufflevector(a, b, i0, i1, i2, i3);
#else
    return __builtin_shuffle(a, b, I4{i0, i1, i2, i3});
#endif
}

// Normal components of n[0 .. lanes) (RGBf32 pixels) split into x, y, z.
inline void loadNormals(const RGBf32* n, float& x, float& y, float& z) {
    x = n->r;
    y = n->g;
    z = n->b;
}
inline void loadNormals(const RGBf32* n, F4& x, F4& y, F4& z) {
    F4 v0, v1, v2;  // x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3
    memcpy(&v0, &n[0].r, 16);
    memcpy(&v1, &n[0].r + 4, 16);
    memcpy(&v2, &n[0].r + 8, 16);
    x = shuffle2<0, 1, 2, 5>(shuffle2<0, 3, 6, 0>(v0, v1), v2);
    y = shuffle2<0, 1, 2, 6>(shuffle2<1, 4, 7, 0>(v0, v1), v2);
    z = shuffle2<0, 1, 4, 7>(shuffle2<2, 5, 0, 0>(v0, v1), v2);
}

// The inverse: x, y, z of lanes pixels stored as RGBf32 n[0 .. lanes).
inline void storeNormals(RGBf32* n, float x, float y, float z) { *n = RGBf32{x, y, z}; }
inline void storeNormals(RGBf32* n, F4 x, F4 y, F4 z) {
    const F4 xy01 = shuffle2<0, 4, 1, 5>(x, y);  // x0 y0 x1 y1
    const F4 xy23 = shuffle2<2, 6, 3, 7>(x, y);  // x2 y2 x3 y3
    const F4 v0 = shuffle2<0, 1, 4, 2>(xy01, z);                              // x0 y0 z0 x1
    const F4 v1 = shuffle2<0, 1, 4, 5>(shuffle2<3, 5, 3, 5>(xy01, z), xy23);  // y1 z1 x2 y2
    const F4 v2 = shuffle2<6, 2, 3, 7>(xy23, z);                              // z2 x3 y3 z3
    memcpy(&n[0].r, &v0, 16);
    memcpy(&n[0].r + 4, &v1, 16);
    memcpy(&n[0].r + 8, &v2, 16);
}

// Runs kernel(T{}, x) for x in [x0, x1): groups of four with T = F4, then
// the rest one by one with T = float.
template <class Kernel>
inline void forLanes(int32_t x0, int32_t x1, Kernel&& kernel) {
    int32_t x = x0;
    for (; x + 4 <= x1; x += 4) kernel(F4{}, x);
    for (; x < x1; ++x) kernel(0.0f, x);
}

// The four channels of a pixel as floats (0..255).
inline F4 pixelToF4(RGBA p) {
#if defined(__SSE2__)
    uint32_t word;
    memcpy(&word, &p, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(word)), zero), zero);
    return F4(_mm_cvtepi32_ps(v));
#else
    return F4{float(p.r), float(p.g), float(p.b), float(p.a)};
#endif
}

// acc += (k x colour) x C, all four lanes (colour's fourth lane is 0 where
// alpha is to stay unchanged: adding -0 or +0 leaves every value as it is).
inline void addScaled(RGBAf32& acc, float k, F4 colour, F4 c) {
    F4 a;
    memcpy(&a, &acc.r, sizeof a);
    a = a + (splat(k) * colour) * c;
    memcpy(&acc.r, &a, sizeof a);
}

constexpr float kInv255 = 1.0f / 255.0f;

// --- pow -------------------------------------------------------------------

typedef double D2 __attribute__((vector_size(16)));
typedef int64_t L2 __attribute__((vector_size(16)));

// x^y for x in (0, 1 + a little] and y >= 0, as exp2(y log2 x) evaluated
// in double precision and rounded to float: the relative error before the
// rounding is below 1e-9 (for exponents up to about 550, as the specular
// pass uses), so the result is the correctly rounded float except where the
// exact value lies within that distance of a rounding boundary, where it
// may be the neighbouring float (within one unit in the last place). Results below 2^-1000 are
// 0. Two lanes at a time; each lane's bits depend on its own inputs only.
inline D2 pow2Lanes(D2 x, D2 y) {
    const L2 bits = (L2)x;
    L2 e = ((bits >> 52) & 0x7FF) - 1023;
    D2 m = (D2)((bits & 0x000FFFFFFFFFFFFFLL) | 0x3FF0000000000000LL);  // [1, 2)
    const L2 high = m > 1.4142135623730951;
    m = high ? m * 0.5 : m;
    e = e - high;  // high is -1 where true
    // log2(m) for m in [sqrt(1/2), sqrt(2)): 2/ln2 x atanh(t), t = (m - 1) / (m + 1).
    const D2 t = (m - 1.0) / (m + 1.0);
    // Series in u = t^2, evaluated by Estrin's scheme (short dependency chains).
    const D2 u = t * t, u2 = u * u, u4 = u2 * u2;
    const D2 s01 = 1.0 + u * (1.0 / 3.0), s23 = (1.0 / 5.0) + u * (1.0 / 7.0);
    const D2 s45 = (1.0 / 9.0) + u * (1.0 / 11.0);
    const D2 series = s01 + u2 * s23 + u4 * (s45 + u2 * (1.0 / 13.0));
    // e as a double: its bits added into 1.5 x 2^52 (SSE2 has no 64-bit integer conversion).
    const D2 ed = (D2)(e + 0x4338000000000000LL) - 6755399441055744.0;
    const D2 log2x = ed + 2.8853900817779268 * t * series;
    D2 p = y * log2x;
    p = p > -1000.0 ? p : D2{} - 1000.0;
    p = p < 1000.0 ? p : D2{} + 1000.0;
    // 2^p = 2^n x e^(f ln 2), n = round(p), |f| <= 1/2.
    const D2 shifter = D2{} + 6755399441055744.0;  // 1.5 x 2^52: rounds to an integer
    const D2 rounded = p + shifter;
    const D2 n = rounded - shifter;
    const L2 ni = (L2)rounded - (L2)shifter;
    const D2 z = (p - n) * 0.6931471805599453;
    // e^z to degree 10, Estrin's scheme.
    const D2 z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
    const D2 q0 = (1.0 + z) + z2 * (0.5 + z * (1.0 / 6.0));
    const D2 q1 = ((1.0 / 24.0) + z * (1.0 / 120.0)) + z2 * ((1.0 / 720.0) + z * (1.0 / 5040.0));
    const D2 q2 = ((1.0 / 40320.0) + z * (1.0 / 362880.0)) + z2 * (1.0 / 3628800.0);
    const D2 poly = q0 + z4 * q1 + z8 * q2;
    return poly * (D2)((ni + 1023) << 52);
}

inline float powApprox(float x, float y) {
    const D2 r = pow2Lanes(D2{double(x), double(x)}, D2{double(y), double(y)});
    return float(r[0]);
}

inline F4 powApprox(F4 x, F4 y) {
    const D2 lo = pow2Lanes(D2{double(x[0]), double(x[1])}, D2{double(y[0]), double(y[1])});
    const D2 hi = pow2Lanes(D2{double(x[2]), double(x[3])}, D2{double(y[2]), double(y[3])});
    return F4{float(lo[0]), float(lo[1]), float(hi[0]), float(hi[1])};
}

// --- Separable bilinear and bicubic sampling over a tile -----------------

constexpr int kMaxSampledLevels = 14;
constexpr float kMaxSampleCoord = 16777216.0f;

inline float clampCoord(float v, float lo, float hi) {
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

inline int32_t clampIndex(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The level a sampler reads for level k: clamped to the levels there are
// (at most 14); -1 when the mipmap has none.
template <class P>
inline int32_t sampledLevel(const Mipmap<P>& m, int32_t k) {
    const int32_t n = m.numLevels() < kMaxSampledLevels ? m.numLevels() : kMaxSampledLevels;
    if (n == 0) return -1;
    return clampIndex(k, 0, n - 1);
}

// Bilinear taps along one axis at pixel centre c + 0.5 of level 0, for a
// level of `size` pixels and scale f = 2^-k.
struct LinearTap {
    int32_t i0, i1;
    float f;
};
inline LinearTap linearTap(int32_t c, float scale, int32_t size) {
    const float u = clampCoord((float(c) + 0.5f) * scale - 0.5f, 0.0f, kMaxSampleCoord);
    const int32_t iu = int32_t(u);
    LinearTap t;
    t.i0 = iu < size - 1 ? iu : size - 1;
    t.i1 = iu + 1 < size - 1 ? iu + 1 : size - 1;
    t.f = u - float(iu);
    return t;
}

// Bicubic taps along one axis (Catmull-Rom), as the cubic sampler takes them.
struct CubicTap {
    int32_t i[4];
    float f;
};
inline CubicTap cubicTap(int32_t c, float scale, int32_t size) {
    const float u = clampCoord((float(c) + 0.5f) * scale - 0.5f, -kMaxSampleCoord, kMaxSampleCoord);
    CubicTap t;
    for (int k = 0; k < 4; ++k) t.i[k] = clampIndex(int32_t(u + float(k - 1)), 0, size - 1);
    t.f = (u + 1) - float(int32_t(u + 1));
    return t;
}

template <class T>
inline T catmullRom(T p0, T p1, T p2, T p3, float t) {
    return p1 + t * (p2 - p0) * 0.5f + t * t * (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) +
           t * t * t * (1.5f * p1 - 0.5f * p0 - 1.5f * p2 + 0.5f * p3);
}

}  // namespace passmath
}  // namespace brumo
