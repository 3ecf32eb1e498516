// Pins the limiter's weighting filters by their measured gain: the 100 Hz
// high-pass removes DC and passes high frequencies, the shelf adds 1 dB.
#include "effect/lufs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace {

// Evaluates the biquad's response on the unit circle, z = e^(-j2πf/rate), with c holding b0, b1,
// b2, a1, a2 and a0 taken as 1, and returns its magnitude in dB.
double gainDb(const double* c, double hz, double rate) {
    const std::complex<double> z = std::polar(1.0, -2.0 * M_PI * hz / rate);
    const std::complex<double> h = (c[0] + c[1] * z + c[2] * z * z) / (1.0 + c[3] * z + c[4] * z * z);
    return 20.0 * std::log10(std::abs(h));
}

}  // namespace

TEST(LUFS, WeightingGains) {
    for (double rate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        velto::LUFS_structure l;
        l.initialize(rate, 64);
        EXPECT_EQ(l.scratch.length, 64u);
        EXPECT_LT(gainDb(l.highpassCoefficients, 1.0, rate), -60.0) << rate;
        // -3.0103 dB is half power, so 100 Hz is the high-pass corner at every rate.
        EXPECT_NEAR(gainDb(l.highpassCoefficients, 100.0, rate), -3.0103, 0.02) << rate;
        EXPECT_NEAR(gainDb(l.highpassCoefficients, 5000.0, rate), 0.0, 0.01) << rate;
        EXPECT_NEAR(gainDb(l.shelfCoefficients, 10.0, rate), 0.0, 0.01) << rate;
        EXPECT_NEAR(gainDb(l.shelfCoefficients, 0.45 * rate, rate), 1.0, 0.05) << rate;
        // Every coefficient must equal its own float rounding, so each is already a float value
        // stored in a double.
        for (double c : l.highpassCoefficients) EXPECT_EQ(c, static_cast<double>(static_cast<float>(c)));
        for (double c : l.shelfCoefficients) EXPECT_EQ(c, static_cast<double>(static_cast<float>(c)));
        l.release();
    }
}
