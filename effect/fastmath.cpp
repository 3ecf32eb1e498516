// Array forms of the memoryless stages, several samples per instruction.
//
// Vectors are the compiler's generic vector types (SSE2 at the x86-64
// baseline): each lane does exactly the IEEE operations the one-sample form
// does, in the same order, so results are bit for bit the same.
//
// The arcsine is the exception that needs an argument: the C library's asin
// is not vectorisable, but only its result rounded to float is used. The
// polynomial below gets within 2^-44 of the true arcsine (relative); when
// that value lies farther than 2^-40 (relative) from every rounding boundary
// between two floats, the library's result (within one double ulp of the
// true value) rounds to the same float, and the polynomial's float is
// returned. The rare values near a boundary, and everything unusual (the
// clipper's tanh branch, tiny or NaN arguments), go to the library itself.
#include "effect/fastmath.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace velto {

namespace {

typedef float v4f __attribute__((vector_size(16)));
typedef int32_t v4i __attribute__((vector_size(16)));
typedef double v2d __attribute__((vector_size(16)));
typedef int64_t v2l __attribute__((vector_size(16)));

inline v4f load4(const float* p) {
    v4f v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store4(float* p, v4f v) {
    std::memcpy(p, &v, sizeof v);
}

inline v4f splat(float x) {
    return v4f{x, x, x, x};
}

// The tube curve on four lanes, grouped as in tubeCurve().
inline v4f tubeCurve4(v4f x) {
    const v4f u = (x * splat(3.0f)) * splat(0.5f);
    const v4f v = (x * x) / splat(3.0f);
    return (splat(1.0f) - v) * u;
}

inline v4f select4(v4i mask, v4f ifTrue, v4f ifFalse) {
    const v4i t = __builtin_bit_cast(v4i, ifTrue) & mask;
    const v4i f = __builtin_bit_cast(v4i, ifFalse) & ~mask;
    const v4i r = t | f;
    return __builtin_bit_cast(v4f, r);
}

}  // namespace

void softClipArray(float* x, int n, double t, double k) {
    // Most samples lie below the threshold (the zeros between upsampled
    // input positions always do) and pass unchanged; only the others pay
    // for the hyperbolic tangent. The threshold test is done in double, as
    // in softClip().
    const float below = static_cast<float>(t);  // |x| < below implies |x| < t
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const v4f v = load4(x + i);
        const v4i absBits = __builtin_bit_cast(v4i, v) & v4i{0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
        const v4f a = __builtin_bit_cast(v4f, absBits);
        const v4i big = ~(a < splat(below));  // NaN compares false: one-sample path
        if (big[0] | big[1] | big[2] | big[3]) {
            for (int j = 0; j < 4; ++j) x[i + j] = softClip(x[i + j], t, k);
        }
    }
    for (; i < n; ++i) x[i] = softClip(x[i], t, k);
}

void applyTubeMorphArray(const TubeMorph& m, float* x, int n) {
    if (m.mode == 0) return;
    int i = 0;
    if (m.mode == 2) {
        for (; i + 8 <= n; i += 8) {
            v4f a = load4(x + i), b = load4(x + i + 4);
            for (int r = 0; r < 12; ++r) {
                a = tubeCurve4(a);
                b = tubeCurve4(b);
            }
            store4(x + i, a);
            store4(x + i + 4, b);
        }
        for (; i < n; ++i) x[i] = applyTubeMorph(m, x[i]);
        return;
    }
    const v4f wPrev = splat(m.w.wPrev), wNext = splat(m.w.wNext);
    const bool nextDominates = m.w.wNext > 0.0f;
    for (; i + 8 <= n; i += 8) {
        const v4f x0 = load4(x + i), x1 = load4(x + i + 4);
        v4f a0 = x0, a1 = x1;
        for (int r = 0; r < m.repsPrev; ++r) {
            a0 = tubeCurve4(a0);
            a1 = tubeCurve4(a1);
        }
        v4f b0 = a0, b1 = a1;
        for (int r = m.repsPrev; r < m.repsNext; ++r) {
            b0 = tubeCurve4(b0);
            b1 = tubeCurve4(b1);
        }
        v4f y0 = wPrev * a0 + wNext * b0;
        v4f y1 = wPrev * a1 + wNext * b1;
        // Two diverged terms: the dominant one instead of NaN (see
        // applyTubeMorph).
        const v4i bad0 = (y0 != y0) & (x0 == x0);
        const v4i bad1 = (y1 != y1) & (x1 == x1);
        if (bad0[0] | bad0[1] | bad0[2] | bad0[3]) y0 = select4(bad0, nextDominates ? b0 : a0, y0);
        if (bad1[0] | bad1[1] | bad1[2] | bad1[3]) y1 = select4(bad1, nextDominates ? b1 : a1, y1);
        store4(x + i, y0);
        store4(x + i + 4, y1);
    }
    for (; i < n; ++i) x[i] = applyTubeMorph(m, x[i]);
}

namespace {

// Taylor coefficients of asin x = x + x·z·P(z), z = x²: P's coefficients
// c_n = (2n)! / (4^n (n!)² (2n + 1)) for n = 1..18. On |x| <= 0.5 the
// truncation error is below 2e-14 relative.
constexpr double kAsinSeries[18] = {
    1.0 / 6.0,
    3.0 / 40.0,
    5.0 / 112.0,
    35.0 / 1152.0,
    63.0 / 2816.0,
    231.0 / 13312.0,
    143.0 / 10240.0,
    6435.0 / 557056.0,
    12155.0 / 1245184.0,
    46189.0 / 5505024.0,
    88179.0 / 12058624.0,
    676039.0 / 104857600.0,
    1300075.0 / 226492416.0,
    5014575.0 / 973078528.0,
    9694845.0 / 2080374784.0,
    100180065.0 / 23622320128.0,
    116680311.0 / 30064771072.0,
    2268783825.0 / 635655159808.0,
};

// Arcsine of s in [2^-60, 1] (two lanes), within 2^-44 relative.
inline v2d asinPositive2(v2d s) {
    const v2d half = {0.5, 0.5};
    const v2l upper = s > half;
    const v2d zUpper = (v2d{1.0, 1.0} - s) * half;
    const v2d zLower = s * s;
    v2d z, x;
    {
        const v2l zu = __builtin_bit_cast(v2l, zUpper) & upper;
        const v2l zl = __builtin_bit_cast(v2l, zLower) & ~upper;
        const v2l zz = zu | zl;
        z = __builtin_bit_cast(v2d, zz);
        const v2d root = {std::sqrt(z[0]), std::sqrt(z[1])};
        const v2l xu = __builtin_bit_cast(v2l, root) & upper;
        const v2l xl = __builtin_bit_cast(v2l, s) & ~upper;
        const v2l xx = xu | xl;
        x = __builtin_bit_cast(v2d, xx);
    }
    v2d p = {kAsinSeries[17], kAsinSeries[17]};
    for (int i = 16; i >= 0; --i) p = p * z + v2d{kAsinSeries[i], kAsinSeries[i]};
    const v2d a = x + (x * z) * p;
    const v2d up = v2d{M_PI_2, M_PI_2} - (a + a);
    const v2l r = (__builtin_bit_cast(v2l, up) & upper) | (__builtin_bit_cast(v2l, a) & ~upper);
    return __builtin_bit_cast(v2d, r);
}

// float(r) when r (positive, normal) lies clear of the two rounding
// boundaries around it; otherwise false.
inline bool roundsClearly(double r, float* out) {
    const float f = static_cast<float>(r);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    if (bits == 0 || bits >= 0x7f800000u) return false;
    const uint32_t upBits = bits + 1, downBits = bits - 1;
    float up, down;
    std::memcpy(&up, &upBits, 4);
    std::memcpy(&down, &downBits, 4);
    const double fd = static_cast<double>(f);
    const double midUp = (fd + static_cast<double>(up)) * 0.5;
    const double midDown = (fd + static_cast<double>(down)) * 0.5;
    const double tolerance = r * 0x1p-40;
    if (midUp - r > tolerance && r - midDown > tolerance) {
        *out = f;
        return true;
    }
    return false;
}

inline float clipArcsineOne(double v) {
    return static_cast<float>(std::asin(softClipD(v, kToneClipThreshold, kToneClipKnee)));
}

}  // namespace

float asinToFloat(double y) {
    const double s = std::fabs(y);
    if (s >= 0x1p-60 && s <= 1.0) {
        const v2d r = asinPositive2(v2d{s, s});
        float f;
        if (roundsClearly(r[0], &f)) return y < 0 ? -f : f;
    }
    return static_cast<float>(std::asin(y));
}

void clipArcsineToFloat(const double* v, float* out, int n) {
    int i = 0;
    for (; i + 2 <= n; i += 2) {
        const double v0 = v[i], v1 = v[i + 1];
        const double s0 = std::fabs(v0), s1 = std::fabs(v1);
        // Below the clipper's threshold the clipper passes the value; the
        // others (and NaN, and tiny values) take the one-sample path.
        if (!(s0 < kToneClipThreshold && s1 < kToneClipThreshold && s0 >= 0x1p-60 && s1 >= 0x1p-60)) {
            out[i] = clipArcsineOne(v0);
            out[i + 1] = clipArcsineOne(v1);
            continue;
        }
        const v2d r = asinPositive2(v2d{s0, s1});
        float f0, f1;
        out[i] = roundsClearly(r[0], &f0) ? (v0 < 0 ? -f0 : f0) : static_cast<float>(std::asin(v0));
        out[i + 1] = roundsClearly(r[1], &f1) ? (v1 < 0 ? -f1 : f1) : static_cast<float>(std::asin(v1));
    }
    for (; i < n; ++i) out[i] = clipArcsineOne(v[i]);
}

}  // namespace velto
