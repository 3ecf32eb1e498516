// Pins the tone stage: a literal per-sample transcription of its definition
// gives the same bits for every band variant and voicing; settled constants
// and the corner frequencies of both voicings; the π/2 output bound.
#include "effect/baxandall.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "effect/distortion.h"

using namespace velto;

namespace {

// Picks which processing entry runs: both bands, treble only, bass only, or the plain sum of both
// bands without the tube morph.
enum Variant { kBoth, kTreble, kBass, kOriginal };

// Literal transcription, one sample at a time.
struct Reference {
    // A lowpass biquad designed through tan(π·cutoff), with cutoff as a fraction of the sample
    // rate, stepped in transposed direct form II. Its DC gain is 1, since b0+b1+b2 = 4K²·norm =
    // 1+a1+a2. For cutoff 0.1 and q 0.4, K ≈ 0.32492, norm ≈ 0.52141 and b0 ≈ 0.05505.
    struct Section {
        double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
        void design(double cutoff, double q) {
            double K = std::tan(M_PI * cutoff);
            double norm = 1.0 / ((K / q + 1.0) + K * K);
            b0 = K * K * norm;
            b1 = 2.0 * b0;
            b2 = b0;
            a1 = (K * K - 1.0) * 2.0 * norm;
            a2 = ((1.0 - K / q) + K * K) * norm;
        }
        double step(double s) {
            double y = b0 * s + z1;
            z1 = b1 * s - a1 * y + z2;
            z2 = b2 * s - a2 * y;
            return y;
        }
    };
    Section treble[2][2], bass[2][2];  // [channel][bank A = 0, B = 1]
    // Starts false, so the first sample uses bank B.
    bool toggle = false;

    void run(Variant v, float voicing, float trebleAmount, float bassAmount, float* l, float* r, int n,
             double rate) {
        // The band gains depend only on voicing. At 0.5 the exponent is 0 and gT = gB = 1; at
        // 0.6041667 it is 3.125, giving gT ≈ 1.4330 and gC ≈ 0.69783.
        float gT = std::pow(10.0f, (30.0f * voicing - 15.0f) / 20.0f);
        float e = 30.0f * voicing - 15.0f;
        float gB = std::pow(10.0f, e / 20.0f);
        // The original variant raises in double and the others in float, so the reference follows
        // each rounding path to match bit for bit.
        double gC = v == kOriginal ? std::pow(10.0, static_cast<double>(e) / -20.0)
                                   : static_cast<double>(std::pow(10.0f, e / -20.0f));
        // The 0.45 cap keeps tan away from its pole at half the rate. With the exciter at 22050
        // Hz, the 6319.6 Hz treble corner is 0.2866 of the rate and stays under the cap.
        double tc = std::min(0.45, 4410.0 * gT / rate), bc = std::min(0.45, 8820.0 * gC / rate);
        for (auto& ch : treble)
            for (auto& s : ch) s.design(tc, 0.4);
        for (auto& ch : bass)
            for (auto& s : ch) s.design(bc, 0.2);
        for (int i = 0; i < n; ++i) {
            float* io[2] = {l + i, r + i};
            double s[2] = {std::sin(static_cast<double>(*io[0])), std::sin(static_cast<double>(*io[1]))};
            // Banks alternate on each sample, so each bank's filter state advances only on every
            // other sample.
            int bank = toggle ? 0 : 1;
            toggle = !toggle;
            for (int c = 0; c < 2; ++c) {
                double tr = 0, bs = 0;
                // The input minus its lowpass leaves the high part, which is scaled by gT.
                if (v != kBass) tr = (s[c] - treble[c][bank].step(s[c])) * gT;
                if (v != kTreble) bs = bass[c][bank].step(s[c]) * gB;
                double sum;
                // The sum then goes through softClipD and asin, as the processor does; asin of an
                // argument in [-1, 1] lies within ±π/2, which OutputBoundAndReset checks.
                if (v == kOriginal)
                    sum = bs + tr;
                else if (v == kBoth)
                    sum = cleanvacuumtubemorphing_optimised(static_cast<float>(tr), trebleAmount) +
                          cleanvacuumtubemorphing_optimised(static_cast<float>(bs), bassAmount);
                else if (v == kTreble)
                    sum = cleanvacuumtubemorphing_optimised(static_cast<float>(tr), trebleAmount);
                else
                    sum = cleanvacuumtubemorphing_optimised(static_cast<float>(bs), bassAmount);
                *io[c] = static_cast<float>(std::asin(softClipD(sum, 0.999, 1.0 - 0.999)));
            }
        }
    }
};

// Each call processes in place, with the same buffers passed as input and output.
void runVariant(BaxandAll& t, Variant v, float* l, float* r, int n, double rate) {
    switch (v) {
        case kBoth:
            t.processBaxandall2(l, l, r, r, n, rate);
            break;
        case kTreble:
            t.processBaxandall2_treble(l, l, r, r, n, rate);
            break;
        case kBass:
            t.processBaxandall2_bass(l, l, r, r, n, rate);
            break;
        case kOriginal:
            t.processBaxandall2_original(l, l, r, r, n, rate);
            break;
    }
}

struct Rng {
    uint32_t s;
    float next() {
        // A linear congruential step on 32 bits; the top 24 bits divided by 2^24 give [0, 1),
        // which is then shifted to [-0.5, 0.5).
        s = s * 1664525u + 1013904223u;
        return static_cast<float>(s >> 8) / 16777216.0f - 0.5f;
    }
};

}  // namespace

TEST(Baxandall, EqualsLiteralDefinition) {
    for (Variant v : {kBoth, kTreble, kBass, kOriginal}) {
        for (float voicing : {0.5f, 0.6041667f}) {
            for (double rate : {22050.0, 44100.0, 192000.0}) {
                auto t = std::make_unique<BaxandAll>();
                t->reset();
                t->trebleVoicing = t->bassVoicing = voicing;
                // The treble amount is 4.3, except 1.2 for bass only.
                t->trebleAmount = 1.2f + (v == kBass ? 0.0f : 3.1f);
                t->bassAmount = 1.6f;
                Reference ref;
                // The seed differs per variant and rate; for example, kBass at 44100 gives 44300.
                Rng rng{static_cast<uint32_t>(v * 100 + rate)};
                // Odd chunk sizes such as 17 and 1 check that filter state and the bank toggle
                // carry across chunk edges in both implementations, since ref lives across all
                // chunks.
                for (int chunk : {512, 2048, 17, 4096, 1}) {
                    std::vector<float> l(chunk), r(chunk), rl, rr;
                    for (int i = 0; i < chunk; ++i) {
                        // Zero-stuffed as in the chain, hot enough to clip and
                        // to drive the treble band beyond √5 with the exciter.
                        l[i] = (i % 4) ? 0.0f : rng.next() * 2.8f;
                        // Left spans ±1.4 and right ±0.25.
                        r[i] = (i % 4) ? 0.0f : rng.next() * 0.5f;
                    }
                    rl = l;
                    rr = r;
                    runVariant(*t, v, l.data(), r.data(), chunk, rate);
                    ref.run(v, voicing, t->trebleAmount, t->bassAmount, rl.data(), rr.data(), chunk, rate);
                    for (int i = 0; i < chunk; ++i) {
                        // A NaN in the reference is skipped there, but the processor's output must
                        // still be finite.
                        if (std::isnan(rl[i])) {
                            // Only where the literal tube curve diverged.
                            ASSERT_TRUE(std::isfinite(l[i]));
                            continue;
                        }
                        ASSERT_EQ(l[i], rl[i]) << v << " " << voicing << " " << rate << " " << i;
                        ASSERT_EQ(r[i], rr[i]) << v << " " << voicing << " " << rate << " " << i;
                    }
                }
            }
        }
    }
}

// Runs four 4096-sample buffers of a constant through each case and checks the settled last
// sample.
TEST(Baxandall, SettledConstants) {
    struct Case {
        Variant v;
        float amount;
        float c;
        float expected;  // NaN: c itself
    };
    // kTreble expects 0, since the high part of a constant dies out. For kOriginal at voicing 0.5,
    // the bass lowpass passes the constant with gain 1, sin(c) stays under 0.999, and asin returns
    // c.
    const Case cases[] = {{kOriginal, 0.0f, 0.4f, NAN},
                          {kOriginal, 0.0f, -0.9f, NAN},
                          {kTreble, 1.0f, 0.4f, 0.0f},
                          {kBass, 0.0f, 0.4f, NAN},
                          {kBass, 0.0f, -0.7f, NAN}};
    for (const Case& c : cases) {
        auto t = std::make_unique<BaxandAll>();
        t->reset();
        t->bassAmount = c.amount;
        t->trebleAmount = c.amount;
        std::vector<float> l(4096), r(4096);
        for (int rep = 0; rep < 4; ++rep) {
            std::fill(l.begin(), l.end(), c.c);
            std::fill(r.begin(), r.end(), c.c);
            runVariant(*t, c.v, l.data(), r.data(), 4096, 44100);
        }
        const float expected = std::isnan(c.expected) ? c.c : c.expected;
        EXPECT_NEAR(l.back(), expected, 2e-6) << c.v << " " << c.c;
        // Both channels get the same input, so they must agree.
        EXPECT_EQ(l.back(), r.back());
    }
}

// After one call, the stored cutoffs hold each corner as a fraction of the rate. Times the rate,
// this is 4410 and 8820 Hz at voicing 0.5, and 4410·1.4330 ≈ 6319.6 and 8820·0.69783 ≈ 6154.9 with
// the exciter, whatever the rate.
TEST(Baxandall, CornersOfBothVoicings) {
    for (double rate : {22050.0, 44100.0, 96000.0}) {
        auto t = std::make_unique<BaxandAll>();
        t->reset();
        float x[2] = {0, 0}, y[2] = {0, 0};
        // Two frames are enough for the designs to be computed.
        t->processBaxandall2(x, x, y, y, 2, rate);
        EXPECT_NEAR(t->trebleLeftA.cutoff * rate, 4410.0, 1e-6);
        EXPECT_NEAR(t->bassRightB.cutoff * rate, 8820.0, 1e-6);
        t->trebleVoicing = t->bassVoicing = 0.6041667f;
        t->processBaxandall2(x, x, y, y, 2, rate);
        EXPECT_NEAR(t->trebleLeftA.cutoff * rate, 6319.6, 0.1) << rate;
        EXPECT_NEAR(t->bassRightB.cutoff * rate, 6154.9, 0.1) << rate;
    }
}

TEST(Baxandall, OutputBoundAndReset) {
    auto t = std::make_unique<BaxandAll>();
    t->reset();
    t->trebleVoicing = t->bassVoicing = 0.6041667f;
    t->trebleAmount = 6.0f;
    t->bassAmount = 8.0f;
    Rng rng{3};
    std::vector<float> l(4096), r(4096);
    for (int rep = 0; rep < 20; ++rep) {
        for (int i = 0; i < 4096; ++i) {
            l[i] = rng.next() * 3.0f;
            // The right channel runs up to ±50, far past the range where sin is monotonic, to
            // stress the bound.
            r[i] = rng.next() * 100.0f;
        }
        t->processBaxandall2(l.data(), l.data(), r.data(), r.data(), 4096, 192000);
        for (int i = 0; i < 4096; ++i) {
            ASSERT_LE(std::fabs(l[i]), static_cast<float>(M_PI / 2)) << i;
            ASSERT_LE(std::fabs(r[i]), static_cast<float>(M_PI / 2)) << i;
        }
    }
    // reset restores the voicing to 0.5 and clears the bank toggle and filter state, but leaves
    // the amounts as set.
    t->reset();
    EXPECT_EQ(t->trebleVoicing, 0.5f);
    EXPECT_FALSE(t->bankToggle);
    EXPECT_EQ(t->trebleLeftA.z1, 0.0);
    EXPECT_EQ(t->bassRightB.z2, 0.0);
    EXPECT_EQ(t->trebleAmount, 6.0f);  // amounts are kept
}
