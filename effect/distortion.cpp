/*
 * Turns a tube amount into a prepared TubeMorph. A negative or NaN amount passes the sample, and
 * an amount above 11 applies a fixed twelve repetitions. Otherwise the integer part picks two
 * neighbouring repetition counts and the fractional part picks a smoothed crossfade position
 * between them.
 */
#include "effect/distortion.h"

namespace velto {

TubeMorph makeTubeMorph(float amount) {
    TubeMorph m{0, 0, 0, {1.0f, 0.0f}};
    if (!(amount >= 0.0f)) return m;  // negative or NaN: the sample passes
    if (amount > 11.0f) {
        m.mode = 2;
        return m;
    }
    int level;
    float r;
    if (amount < 1.0f) {
        level = 0;
        r = amount;
    } else if (amount >= 10.0f) {
        // Amounts from 10 up to 11 stay on level 10, with r up to 1.
        level = 10;
        r = amount - 10.0f;
    } else {
        level = static_cast<int>(amount);  // 1..9, amount in [level, level + 1)
        r = amount - static_cast<float>(level);
    }
    // t runs 0.5..1 as r runs 0..1; the quintic smoothstep 6t⁵ - 15t⁴ + 10t³ maps that to 0.5..1,
    // and 2·s - 1 gives a from 0 to 1.
    double t = static_cast<double>(r) * 0.5 + 0.5;
    float a = static_cast<float>((2.0 * ((6.0 * t - 15.0) * t + 10.0)) * (t * t * t) - 1.0);
    m.mode = 1;
    m.w = equalPowerWeights(a);
    // Level 0 fades from the sample itself to f²; level j fades f^(j+1) to f^(j+2), so amount 3.25
    // fades f⁴ to f⁵.
    if (level == 0) {
        m.repsPrev = 0;
        m.repsNext = 2;
    } else {
        m.repsPrev = level + 1;
        m.repsNext = level + 2;
    }
    return m;
}

}  // namespace velto
