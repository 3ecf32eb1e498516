// Pins the resamplers: zero insertion and decimation, the design that
// reduces their filter to the identity, and that no sample value sticks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "effect/academic_downsampling_optimised.h"
#include "effect/academic_oversampling_optimised.h"

using namespace velto;

// With factor 4, upsampling places each input sample first in its group of four and zeros the
// other three. Decimation keeps the first sample of each group of four, so the stream 1 to 12
// gives 1, 5 and 9.
TEST(Oversampling, ZeroInsertionAndDecimation) {
    UpsamplingOpt up;
    DownsamplingOpt down;
    const float in[3] = {1, 2, 3};
    float fast[12];
    up.processBuffer(in, fast, 3, 4, 44100);
    const float expected[12] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(fast[i], expected[i]) << i;
    EXPECT_EQ(up.factor, 4);

    float stream[12];
    for (int i = 0; i < 12; ++i) stream[i] = static_cast<float>(i + 1);
    float out[3];
    down.processBuffer(stream, out, 3, 4, 44100);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(out[2], 9);
}

TEST(Oversampling, HalfRateDesignIsTheIdentity) {
    // With the coefficients rounded to float, (1 + 2z⁻¹ + z⁻²) / (1 + 2z⁻¹ + z⁻²).
    for (double rate : {22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 12345.0}) {
        // The five values are b0, b1, b2, a1, a2. The numerator equals the denominator, so the
        // filter passes its input unchanged at every rate, including 12345.
        double c[5];
        designHalfRateLowpass(rate, c);
        EXPECT_EQ(c[0], 1.0) << rate;
        EXPECT_EQ(c[1], 2.0) << rate;
        EXPECT_EQ(c[2], 1.0) << rate;
        EXPECT_EQ(c[3], 2.0) << rate;
        EXPECT_EQ(c[4], 1.0) << rate;
    }
}

TEST(Oversampling, RoundTripAndFactorChanges) {
    UpsamplingOpt up;
    DownsamplingOpt down;
    std::vector<float> in(512), fast(512 * 8), out(512);
    // The 1e30 spike at sample 100 checks that an extreme value also comes back exactly.
    for (int i = 0; i < 512; ++i) in[i] = std::sin(0.01f * i) * 3.0f + (i == 100 ? 1e30f : 0.0f);
    // The factor goes up, back down to 1 and jumps to 8. After each change the round trip must
    // still match the input exactly, and both resamplers must report the new factor.
    for (int factor : {1, 2, 4, 8, 2, 1, 8}) {
        up.processBuffer(in.data(), fast.data(), 512, factor, 48000);
        down.processBuffer(fast.data(), out.data(), 512, factor, 48000);
        EXPECT_EQ(up.factor, factor);
        EXPECT_EQ(down.factor, factor);
        for (int i = 0; i < 512; ++i) ASSERT_EQ(out[i], in[i]) << factor << " " << i;
    }
}

TEST(Oversampling, OneNaNSampleDoesNotSilenceTheChannel) {
    UpsamplingOpt up;
    DownsamplingOpt down;
    float in[4] = {0.5f, std::numeric_limits<float>::quiet_NaN(), 0.25f, -0.5f};
    float fast[16], out[4];
    up.processBuffer(in, fast, 4, 4, 44100);
    down.processBuffer(fast, out, 4, 4, 44100);
    // The NaN comes back at its own position, out[1].
    EXPECT_TRUE(std::isnan(out[1]));
    float later[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    up.processBuffer(later, fast, 4, 4, 44100);
    down.processBuffer(fast, out, 4, 4, 44100);
    // A later buffer returns bit for bit, so the NaN left nothing in either resampler's state.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], later[i]);
}
