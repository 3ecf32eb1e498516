// Memoryless saturation pieces of the effect: the soft clipper, the
// equal-power crossfade weights and the morphing tube curve.
//
// The soft clipper leaves a sample alone below its threshold t and bends it
// with a hyperbolic tangent above, with knee k = 1 - t, so that its output
// magnitude stays below t + k = 1. The tube curve f(x) = (1 - x²/3)·(3x/2) is
// applied repeatedly, and cleanvacuumtubemorphing_optimised crossfades between
// successive repetition counts as the amount moves between integers.
//
// Precision is part of the sound: the clipper works in double and rounds to
// single precision, the tube curve and its crossfade are single precision with
// the grouping written below. Pure functions, any thread, no state.
#pragma once

#include <cmath>

namespace velto {

// Knees of the clipper family: 1 - t computed in double.
inline constexpr double kChainClipThreshold = 0.707;
inline constexpr double kChainClipKnee = 1.0 - 0.707;
// Single-precision constants of the chain's clipper when a chunk's oversampled
// length exceeds 512 samples: 0.707 as a float, and 1 - that in float.
inline constexpr double kChainClipThresholdLong = static_cast<double>(0.707f);
inline constexpr double kChainClipKneeLong = static_cast<double>(1.0f - 0.707f);
inline constexpr double kToneClipThreshold = 0.999;
inline constexpr double kToneClipKnee = 1.0 - 0.999;
inline constexpr double kLimiterClipThreshold = 0.97;
inline constexpr double kLimiterClipKnee = 1.0 - 0.97;

// Soft clipper in double; NaN and samples below the threshold pass unchanged.
inline double softClipD(double x, double t, double k) {
    double a = std::fabs(x);
    if (x > 0 && a >= t) return t + k * std::tanh((a - t) / k);
    if (x < 0 && a >= t) return -t - k * std::tanh((a - t) / k);
    return x;
}

// Soft clipper on a float sample, computed in double, rounded to float.
inline float softClip(float x, double t, double k) {
    return static_cast<float>(softClipD(static_cast<double>(x), t, k));
}

// Crossfade weights of a position a in [0, 1]: wPrev for the signal faded
// out, wNext for the one faded in. (1, 0) at 0, (0, 1) at 1, 0.70335478 each
// at 0.5. Shared by the dry/wet mix and the tube morph.
struct EqualPowerWeights {
    float wPrev;
    float wNext;
};

inline EqualPowerWeights equalPowerWeights(float a) {
    float p = a * (1.0f - a);
    float g = static_cast<float>((1.4186 * static_cast<double>(p) + 1.0) * static_cast<double>(p));
    float prev = 1.0f - a + g;
    float next = a + g;
    return {prev * prev, next * next};
}

// One application of the tube curve, single precision, this exact grouping.
// Maps [-1, 1] onto itself; [-√5, √5] is invariant; beyond it repeated
// application grows without bound (and reaches ±inf, never NaN).
inline float tubeCurve(float x) {
    float u = (x * 3.0f) * 0.5f;
    float v = (x * x) / 3.0f;
    return (1.0f - v) * u;
}

// What the tube morph needs of an amount; depends on the amount only, so a
// stage that runs many samples at one amount computes it once.
struct TubeMorph {
    // 0: return the sample; 1: crossfade; 2: return f^12 of the sample.
    int mode;
    // Repetitions of the curve in the faded-out and the faded-in term.
    int repsPrev;
    int repsNext;
    EqualPowerWeights w;
};

TubeMorph makeTubeMorph(float amount);

// Applies a prepared morph. A crossfade of two diverged terms (an input
// beyond ±√5 repeated into ±inf) would give NaN (inf - inf, or 0 x inf); it
// gives the dominant term instead: the faded-in one, which grows fastest,
// unless its weight is 0. Wherever the curve stays finite this is exactly the
// crossfade.
inline float applyTubeMorph(const TubeMorph& m, float x) {
    if (m.mode == 0) return x;
    float a = x;
    if (m.mode == 2) {
        for (int i = 0; i < 12; ++i) a = tubeCurve(a);
        return a;
    }
    for (int i = 0; i < m.repsPrev; ++i) a = tubeCurve(a);
    float b = a;
    for (int i = m.repsPrev; i < m.repsNext; ++i) b = tubeCurve(b);
    float y = m.w.wPrev * a + m.w.wNext * b;
    if (y != y && x == x) y = m.w.wNext > 0.0f ? b : a;
    return y;
}

// The morphing tube stage: amount 0 returns x, amount j (1..11) returns
// f^(j+1)(x), amounts between integers crossfade the two neighbours, amounts
// above 11 give f^12(x), a negative or NaN amount returns x.
inline float cleanvacuumtubemorphing_optimised(float sample, float amount) {
    return applyTubeMorph(makeTubeMorph(amount), sample);
}

}  // namespace velto
