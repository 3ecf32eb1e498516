// Pins the ladder: its table lookup, its coefficient series against the
// published values, its sub-step and FIR behaviour, and its bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "effect/moogfilter_dshr.h"

using velto::Moogfilter;

namespace {

std::unique_ptr<Moogfilter> makeLadder(double rate) {
    auto m = std::make_unique<Moogfilter>();
    m->reset(rate);
    return m;
}

}  // namespace

TEST(Moogfilter, TableLookup) {
    auto m = makeLadder(44100);
    // Entry 3000 is tanh(3000 x 0.001f - 3) in float: 2.4e-7, not quite 0.
    EXPECT_EQ(m->tanhLookup(0.0f), m->tanhTable[3000]);
    EXPECT_NEAR(m->tanhLookup(0.0f), 0.0f, 3e-7);
    EXPECT_EQ(m->tanhLookup(3.0f), 0.99f);
    EXPECT_EQ(m->tanhLookup(-7.0f), -0.99f);
    EXPECT_NEAR(m->tanhLookup(2.9999f), 0.99505f, 1e-5);
    EXPECT_NEAR(m->tanhLookup(0.5f), std::tanh(0.5f), 1e-6);
    // A NaN reads as the table's centre instead of indexing outside it.
    EXPECT_EQ(m->tanhLookup(std::numeric_limits<float>::quiet_NaN()), m->tanhTable[3000]);
    EXPECT_EQ(m->tanhLookup(std::numeric_limits<float>::infinity()), 0.99f);
    // Interpolation between entries 3500 and 3501; an exact entry.
    const float v = 0.5005f;
    const float p = (v + 3.0f) * 1000.0f;
    const int i = static_cast<int>(p);
    const float f = p - static_cast<float>(i);
    EXPECT_EQ(m->tanhLookup(v), m->tanhTable[i] + f * (m->tanhTable[i + 1] - m->tanhTable[i]));
    const float exact = 3700.0f / 1000.0f - 3.0f;
    const float pe = (exact + 3.0f) * 1000.0f;
    if (pe == static_cast<float>(static_cast<int>(pe))) {
        EXPECT_EQ(m->tanhLookup(exact), m->tanhTable[static_cast<int>(pe)]);
    }
}

TEST(Moogfilter, LookupReadsOnlyItsTable) {
    // Near the table's ends the lookup equals its definition computed
    // literally: entry i plus the fraction of the step to entry i + 1 when
    // the fraction is above 0, entry i alone otherwise. Just below 3,
    // (v + 3) x 1000 rounds to 6000 exactly, the last entry, and entry 6001
    // does not exist: the float behind the table (the FIR's first tap) is
    // made infinite here, so a read of it shows as NaN.
    auto m = makeLadder(48000);
    m->firCoefficients[0] = std::numeric_limits<float>::infinity();
    const float justBelow3 = std::nextafter(3.0f, 0.0f);
    const float cases[] = {justBelow3, std::nextafter(justBelow3, 0.0f), 2.9995f, -std::nextafter(3.0f, 0.0f),
                           -2.9995f,   std::nextafter(-3.0f, 0.0f)};
    for (float v : cases) {
        const float p = (v + 3.0f) * 1000.0f;
        const int i = static_cast<int>(p);
        ASSERT_GE(i, 0);
        ASSERT_LE(i, 6000);
        const float f = p - static_cast<float>(i);
        const float expected =
            f > 0.0f ? m->tanhTable[i] + f * (m->tanhTable[i + 1] - m->tanhTable[i]) : m->tanhTable[i];
        EXPECT_EQ(m->tanhLookup(v), expected) << v;
    }
    EXPECT_EQ(static_cast<int>((justBelow3 + 3.0f) * 1000.0f), 6000);

    // The same argument reaching the ladder's first stage through its input
    // (the poisoned tap makes the output itself meaningless here).
    m->prepare(48000, 12050, 0.0f, 2);
    m->processSampleLPF_optimized(justBelow3);
    for (float s : m->stages) EXPECT_TRUE(std::isfinite(s));
}

TEST(Moogfilter, CoefficientSeries) {
    struct Case {
        float cutoff;
        int subSteps;
        float expected;
    };
    const Case cases[] = {{12050, 2, 0.16003078f}, {12050, 4, 0.083351016f}, {1000, 2, 0.014332354f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(velto::moogCoefficient(c.cutoff, c.subSteps, 44100.0), c.expected) << c.cutoff;
}

TEST(Moogfilter, PrepareClampsAndDelaysTheSubStepCount) {
    auto m = makeLadder(44100);
    m->prepare(44100, 5.0f, 7.0f, 4);
    EXPECT_EQ(m->cutoff, 20.0f);
    EXPECT_EQ(m->resonance, 5.0f);
    // The coefficient used the count from before the call (2), the count
    // itself changed at once.
    EXPECT_EQ(m->coefficient, velto::moogCoefficient(20.0f, 2, 44100.0));
    EXPECT_EQ(m->oversampling, 4);
    m->prepare(44100, 12050.0f, -1.0f, 4);
    EXPECT_EQ(m->coefficient, velto::moogCoefficient(12050.0f, 4, 44100.0));
    EXPECT_EQ(m->resonance, 0.0f);
}

TEST(Moogfilter, SilenceStaysSilent) {
    auto m = makeLadder(48000);
    m->prepare(48000, 1000, 3.0f, 2);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(m->processSampleLPF_optimized(0.0f), 0.0f);
}

TEST(Moogfilter, MatchesStepByStepDefinition) {
    // A literal transcription: 13-entry history shifted every sub-step, FIR
    // evaluated every sub-step, the last one returned.
    auto m = makeLadder(44100);
    auto ref = makeLadder(44100);
    for (Moogfilter* f : {m.get(), ref.get()}) f->prepare(44100, 2500, 2.5f, 4);
    float hist[13] = {};
    uint32_t seed = 1;
    for (int s = 0; s < 4000; ++s) {
        seed = seed * 1664525u + 1013904223u;
        const float x = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 4.0f;
        float y = 0;
        for (int j = 0; j < ref->oversampling; ++j) {
            const float v = j == 0 ? x : 0.0f;
            float t[4];
            for (int q = 0; q < 4; ++q) t[q] = ref->tanhLookup(ref->stages[q]);
            const float u = (ref->delayedLast + ref->stages[3]) * -0.5f * ref->resonance + v;
            const float tu = ref->tanhLookup(u);
            ref->delayedLast = ref->stages[3];
            ref->stages[0] += ref->coefficient * (tu - t[0]);
            ref->stages[1] += ref->coefficient * (t[0] - t[1]);
            ref->stages[2] += ref->coefficient * (t[1] - t[2]);
            ref->stages[3] += ref->coefficient * (t[2] - t[3]);
            for (int k = 12; k > 0; --k) hist[k] = hist[k - 1];
            hist[0] = ref->stages[3];
            y = ref->firCoefficients[0] * hist[0];
            for (int k = 1; k < 13; ++k) y = y + ref->firCoefficients[k] * hist[k];
        }
        ASSERT_EQ(m->processSampleLPF_optimized(x), y) << s;
        for (int k = 0; k < 13; ++k) ASSERT_EQ(m->history(k), hist[k]) << s;
    }
}

TEST(Moogfilter, StatesStayBoundedAndNaNDoesNotStick) {
    auto m = makeLadder(22050);
    m->prepare(22050, 12050, 5.0f, 4);
    m->prepare(22050, 12050, 5.0f, 4);
    for (int i = 0; i < 20000; ++i) {
        const float x = (i % 7 == 0) ? 1e30f : ((i % 3) ? -50.0f : 50.0f);
        const float y = m->processSampleLPF_optimized(x);
        ASSERT_TRUE(std::isfinite(y));
        for (float s : m->stages) ASSERT_LT(std::fabs(s), 4.0f);
    }
    EXPECT_TRUE(std::isfinite(m->processSampleLPF_optimized(std::numeric_limits<float>::quiet_NaN())));
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(std::isfinite(m->processSampleLPF_optimized(0.1f)));
}
