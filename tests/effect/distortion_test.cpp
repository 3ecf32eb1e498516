// Pins the memoryless saturation pieces against their published values and
// the bounded form of the tube morph where the repeated curve diverges.
#include "effect/distortion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "effect/fastmath.h"

using namespace velto;

// Below the chain threshold the curve is the identity, so 0.5, 0.707, 0 and -0.3 come back
// unchanged; above it the output bends toward 1, and -1 mirrors +1 because the curve is odd.
TEST(SoftClip, ChainThresholdTable) {
    struct Case {
        float in, out;
    };
    const Case cases[] = {{0.5f, 0.5f},        {0.707f, 0.707f},    {0.8f, 0.79699779f},
                          {1.0f, 0.93014711f}, {2.0f, 0.99991393f}, {-1.0f, -0.93014711f},
                          {0.0f, 0.0f},        {-0.3f, -0.3f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(softClip(c.in, kChainClipThreshold, kChainClipKnee), c.out) << c.in;
    // At x = 1 the knee argument is (1 - 0.707) / 0.293 = 1, so the result is 0.707 + 0.293 *
    // tanh(1) ≈ 0.707 + 0.2231 = 0.9301, the same value as the table row for 1.0. It is computed
    // in double and rounded once, and the clipper must match that bit for bit.
    EXPECT_EQ(softClip(1.0f, kChainClipThreshold, kChainClipKnee),
              static_cast<float>(0.707 + (1.0 - 0.707) * std::tanh((1.0 - 0.707) / (1.0 - 0.707))));
    // NaN is passed through rather than clamped.
    EXPECT_TRUE(std::isnan(softClip(std::nanf(""), kChainClipThreshold, kChainClipKnee)));
    // tanh of infinity is 1, so an infinite input lands exactly on threshold + knee, 0.707 + 0.293
    // = 1.
    EXPECT_EQ(softClip(std::numeric_limits<float>::infinity(), kChainClipThreshold, kChainClipKnee), 1.0f);
    EXPECT_EQ(softClip(-std::numeric_limits<float>::infinity(), kChainClipThreshold, kChainClipKnee), -1.0f);
}

// The limiter threshold lies above 0.5, since 0.5 comes back exactly.
TEST(SoftClip, LimiterMember) {
    EXPECT_FLOAT_EQ(softClip(1.0f, kLimiterClipThreshold, kLimiterClipKnee), 0.99284782f);
    EXPECT_EQ(softClip(0.5f, kLimiterClipThreshold, kLimiterClipKnee), 0.5f);
    // The exact doubles pin how each knee is rounded. 0.29300000000000004 is what 1.0 - 0.707
    // gives in double, the same expression the threshold-table test uses. The Long pair is built
    // from 0.707f widened to double.
    EXPECT_EQ(kLimiterClipKnee, 0.030000000000000027);
    EXPECT_EQ(kToneClipKnee, 0.0010000000000000009);
    EXPECT_EQ(kChainClipKnee, 0.29300000000000004);
    EXPECT_EQ(kChainClipThresholdLong, 0.7070000171661377);
    EXPECT_EQ(kChainClipKneeLong, 0.2929999828338623);
}

// The ends hand all weight to one side. At the midpoint both weights are equal, but their squares
// sum to about 0.989, so these rows pin the implementation's own values and not exactly cos and
// sin.
TEST(EqualPowerWeights, MixLaw) {
    struct Case {
        float a, prev, next;
    };
    const Case cases[] = {{0.0f, 1.0f, 0.0f},
                          {0.25f, 0.97490472f, 0.23753209f},
                          {0.5f, 0.70335478f, 0.70335478f},
                          {0.8f, 0.15706648f, 0.99264598f},
                          {1.0f, 0.0f, 1.0f}};
    for (const Case& c : cases) {
        const EqualPowerWeights w = equalPowerWeights(c.a);
        EXPECT_FLOAT_EQ(w.wPrev, c.prev) << c.a;
        EXPECT_FLOAT_EQ(w.wNext, c.next) << c.a;
    }
}

// The pinned values are those of 1.5x - 0.5x³. For example, 0.75 - 0.0625 = 0.6875. Dyadic inputs
// give exact results, hence EXPECT_EQ.
TEST(TubeCurve, Values) {
    EXPECT_EQ(tubeCurve(0.5f), 0.6875f);
    // Each further pass pushes 0.5 closer to 1: 0.6875, then 0.8688, then 0.9753.
    EXPECT_FLOAT_EQ(tubeCurve(tubeCurve(0.5f)), 0.86877441f);
    EXPECT_FLOAT_EQ(tubeCurve(tubeCurve(tubeCurve(0.5f))), 0.97529966f);
    EXPECT_EQ(tubeCurve(0.25f), 0.3671875f);
    // 1 and -1 map onto themselves up to the rounding of 1 - 1/3.
    EXPECT_FLOAT_EQ(tubeCurve(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(tubeCurve(-1.0f), -1.0f);
    EXPECT_EQ(tubeCurve(0.0f), 0.0f);
}

namespace {

// Applies the curve k times; k = 0 returns x untouched.
float iterate(float x, int k) {
    for (int i = 0; i < k; ++i) x = tubeCurve(x);
    return x;
}

// The morph exactly as defined, without the divergence bound.
float literalMorph(float x, float amount) {
    // The negated comparison sends both negative amounts and NaN to the identity.
    if (!(amount >= 0.0f)) return x;
    if (amount > 11.0f) return iterate(x, 12);
    // Truncation chooses the level: amounts below 1 use level 0, amounts of 10 and above use level
    // 10. So 5.94 gives level 5 with r = 0.94, and 11 gives level 10 with r = 1.
    int level = amount < 1.0f ? 0 : (amount >= 10.0f ? 10 : static_cast<int>(amount));
    float r = amount - static_cast<float>(level);
    // Maps r in [0, 1] onto t in [0.5, 1]. The smootherstep below then yields a in [0, 1]: t = 0.5
    // gives a = 0, and t = 1 gives a = 1.
    double t = r * 0.5 + 0.5;
    // For amount 0.5: r = 0.5, t = 0.75, smootherstep ≈ 0.8965, a ≈ 0.793. The weights are about
    // 0.168 and 0.991, the values the makeTubeMorph(0.5) test pins.
    float a = static_cast<float>(2.0 * ((6.0 * t - 15.0) * t + 10.0) * (t * t * t) - 1.0);
    EqualPowerWeights w = equalPowerWeights(a);
    // Level 0 blends the dry input with two passes. As amount nears 1, a nears 1, so the result
    // meets level 1 at r = 0, which is iterate(x, 2).
    if (level == 0) {
        return w.wPrev * x + w.wNext * iterate(x, 2);
    }
    // At an integer level the weights are {1, 0}, so amount j gives j + 1 passes. At 11, a = 1
    // gives 12 passes, which joins the branch for amounts above 11.
    return w.wPrev * iterate(x, level + 1) + w.wNext * iterate(x, level + 2);
}

}  // namespace

TEST(TubeMorph, PublishedValues) {
    EXPECT_EQ(cleanvacuumtubemorphing_optimised(0.5f, 0.0f), 0.5f);
    EXPECT_FLOAT_EQ(cleanvacuumtubemorphing_optimised(0.5f, 1.0f), 0.86877441f);
    // Amount 0.5 gives a ≈ 0.793, so the next term dominates.
    const TubeMorph half = makeTubeMorph(0.5f);
    EXPECT_FLOAT_EQ(half.w.wPrev, 0.16763625f);
    EXPECT_FLOAT_EQ(half.w.wNext, 0.99076456f);
    // Negative and NaN amounts leave the sample as it is.
    EXPECT_EQ(cleanvacuumtubemorphing_optimised(0.5f, -1.0f), 0.5f);
    EXPECT_EQ(cleanvacuumtubemorphing_optimised(0.5f, std::nanf("")), 0.5f);
    EXPECT_EQ(cleanvacuumtubemorphing_optimised(0.3f, 12.0f), iterate(0.3f, 12));
    // Integer amounts give exactly j + 1 passes, because their crossfade weight on the next term
    // is zero.
    for (int j = 1; j <= 11; ++j)
        EXPECT_EQ(cleanvacuumtubemorphing_optimised(0.3f, static_cast<float>(j)), iterate(0.3f, j + 1)) << j;
}

// The grid stays just inside ±√5 (2.2360 < 2.23607), where every repeated curve is finite, and
// requires bit-exact agreement with the literal definition. The float step accumulates, so points
// are not exact multiples of 0.0007.
TEST(TubeMorph, EqualsDefinitionWhereFinite) {
    const float amounts[] = {0.0f, 0.3f, 0.99f, 1.0f, 1.2f,  1.6f,  2.5f,  5.94f,
                             6.0f, 7.7f, 8.0f,  9.5f, 10.0f, 10.7f, 11.0f, 11.5f};
    for (float amount : amounts) {
        // ASSERT stops at the first mismatch instead of flooding the log across thousands of
        // points.
        for (float x = -2.2360f; x <= 2.2360f; x += 0.0007f) {
            ASSERT_EQ(cleanvacuumtubemorphing_optimised(x, amount), literalMorph(x, amount))
                << x << " " << amount;
        }
    }
}

TEST(TubeMorph, DivergedCurveGivesNoNaN) {
    // Beyond ±√5 the repeated curve runs to ±inf; the crossfade of two
    // infinities is replaced by the dominant term, which the tone stage's
    // clipper then bounds.
    const float amounts[] = {0.0f, 0.5f, 1.0f, 1.5f, 3.0f, 6.0f, 8.0f, 10.5f, 11.0f, 12.0f};
    for (float amount : amounts) {
        // 3.4e38 is near the float maximum, so even the first cubic overflows.
        for (float x : {2.24f, 2.5f, 2.9f, 3.0f, 10.0f, 1e20f, 3.4e38f}) {
            for (float s : {x, -x}) {
                const float y = cleanvacuumtubemorphing_optimised(s, amount);
                ASSERT_FALSE(std::isnan(y)) << s << " " << amount;
                const float lit = literalMorph(s, amount);
                // Only where the literal form gives NaN (inf - inf or 0 * inf) may the two differ;
                // everywhere else they must agree bit for bit.
                if (!std::isnan(lit)) {
                    ASSERT_EQ(y, lit) << s << " " << amount;
                }
            }
        }
    }
    // A NaN sample is not masked, only NaN made from infinities.
    EXPECT_TRUE(std::isnan(cleanvacuumtubemorphing_optimised(std::nanf(""), 3.0f)));
}

// 4099 is odd, so it leaves a remainder after any power-of-two block size, and the array forms'
// tail handling is compared too.
TEST(FastMath, ArrayFormsEqualTheSampleForms) {
    uint32_t seed = 7;
    auto next = [&] {
        // This linear congruential step wraps mod 2^32. The top 24 bits divided by 2^24 give a
        // value in [0, 1), so the samples fall in [-3, 3).
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    const int n = 4099;
    std::vector<float> x(n), y(n);
    for (float amount : {0.0f, 0.4f, 1.2f, 1.6f, 5.94f, 8.0f, 12.0f}) {
        for (int i = 0; i < n; ++i) x[i] = y[i] = (next() - 0.5f) * 6.0f;
        const TubeMorph m = makeTubeMorph(amount);
        applyTubeMorphArray(m, y.data(), n);
        for (int i = 0; i < n; ++i) ASSERT_EQ(y[i], cleanvacuumtubemorphing_optimised(x[i], amount)) << i;
    }
    // Three samples in four are zero, so runs of zeros mix with values in [-2.5, 2.5).
    for (int i = 0; i < n; ++i) x[i] = y[i] = (i % 4) ? 0.0f : (next() - 0.5f) * 5.0f;
    softClipArray(y.data(), n, kChainClipThreshold, kChainClipKnee);
    for (int i = 0; i < n; ++i) ASSERT_EQ(y[i], softClip(x[i], kChainClipThreshold, kChainClipKnee)) << i;

    std::vector<double> v(n);
    // The values span [-1.1, 1.1), so some exceed the arcsine domain before clipping. Fixed slots
    // then add signed zeros, values at and near 1, and 0.5 with its next double up.
    for (int i = 0; i < n; ++i) v[i] = (next() - 0.5) * 2.2;
    v[0] = 0.0;
    v[1] = -0.0;
    v[2] = 0.999;
    v[3] = 1.0;
    v[4] = -1.0;
    v[5] = 0.5;
    v[6] = std::nextafter(0.5, 1.0);
    clipArcsineToFloat(v.data(), y.data(), n);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(y[i], static_cast<float>(std::asin(softClipD(v[i], kToneClipThreshold, kToneClipKnee))))
            << i;
}

TEST(FastMath, ClippedArcsineOfZerosAndEdges) {
    const double cases[] = {0.0, -0.0, 1e-300, -1e-300, 0.5, -0.5, 0.998, 0.999, -0.999, 1.0, 7.0, -7.0, NAN};
    // n is a constant expression, so out is an ordinary array.
    const int n = static_cast<int>(sizeof cases / sizeof cases[0]);
    float out[n];
    clipArcsineToFloat(cases, out, n);
    for (int i = 0; i < n; ++i) {
        const float expected =
            static_cast<float>(std::asin(softClipD(cases[i], kToneClipThreshold, kToneClipKnee)));
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(out[i]));
        } else {
            EXPECT_EQ(out[i], expected) << cases[i];
            // Signed zeros and -1e-300, which rounds to -0 in float, must keep their sign bit.
            EXPECT_EQ(std::signbit(out[i]), std::signbit(expected)) << cases[i];
        }
    }
    // Case 9 is 1.0. Clipping keeps its arcsine strictly below π/2 in float.
    EXPECT_LT(std::fabs(out[9]), static_cast<float>(M_PI / 2));
}
