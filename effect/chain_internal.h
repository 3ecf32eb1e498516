// Small arithmetic pieces shared by the chain's source files (audio thread,
// no state). Internal to the effect.
#pragma once

#include <cfloat>

#include "effect/main.h"

namespace velto {

// ln(10)/20 in single precision: dB to a natural exponent.
inline constexpr float kDbToExponent = 0.115129255f;

// One direct-form-I step in double with the grouping of the effect's
// filters: y = ((b1 x1 + b0 x) - a1 y1) + (b2 x2 - a2 y2).
inline double biquadStep(const BiquadCoefficients& c, BiquadState& s, double x) {
    const double y = ((c.b1 * s.x1 + c.b0 * x) - c.a1 * s.y1) + (c.b2 * s.x2 - c.a2 * s.y2);
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

// A double rounded to float; beyond the float range it stops at ±FLT_MAX
// instead of becoming infinite (the same float wherever the rounding is
// finite).
inline float toFloatBounded(double y) {
    if (y > FLT_MAX) return FLT_MAX;
    if (y < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(y);
}

// ±inf to ±FLT_MAX; every other value (NaN included) unchanged.
inline float boundFloat(float y) {
    if (y > FLT_MAX) return FLT_MAX;
    if (y < -FLT_MAX) return -FLT_MAX;
    return y;
}

}  // namespace velto
