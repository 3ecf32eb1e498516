// Small arithmetic pieces shared by the chain's source files (audio thread,
// no state). Internal to the effect.
#pragma once

#include <cfloat>

namespace velto {

// ln(10)/20 in single precision: dB to a natural exponent.
inline constexpr float kDbToExponent = 0.115129255f;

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
