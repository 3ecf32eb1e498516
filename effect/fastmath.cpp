// Array forms of the memoryless stages, several samples per instruction.
//
// Vectors are the compiler's generic vector types (SSE2 at the x86-64
// baseline): each lane does exactly the IEEE operations the one-sample form
// does, in the same order, so results are bit for bit the same. The
// transcendental functions stay the C library's own, called one sample at a
// time and skipped only where their result is known exactly (the arcsine of
// a zero, the clipper below its threshold).
#include "effect/fastmath.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace velto {

namespace {

typedef float v4f __attribute__((vector_size(16)));
typedef int32_t v4i __attribute__((vector_size(16)));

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

void clipArcsineToFloat(const double* v, float* out, int n) {
    for (int i = 0; i < n; ++i) {
        // asin(±0) is ±0: the tone stage gives exact zeros wherever both its
        // bands are silent (every other sample of an upsampled signal), and
        // those skip the library call.
        out[i] = v[i] == 0.0
                     ? static_cast<float>(v[i])
                     : static_cast<float>(std::asin(softClipD(v[i], kToneClipThreshold, kToneClipKnee)));
    }
}

}  // namespace velto
