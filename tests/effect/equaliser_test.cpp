// Pins the equaliser's designs by their measured gains (shelf plateaus, peak
// centre), their rounding to float, the skipping of 0 dB bands, and their
// stability at every host rate and texture.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "effect_test_support.h"

using namespace velto;
using velto_test::Effect;

namespace {

double gainDb(const BiquadCoefficients& c, double hz, double fs) {
    const std::complex<double> z = std::polar(1.0, -2.0 * M_PI * hz / fs);
    const std::complex<double> h = (c.b0 + c.b1 * z + c.b2 * z * z) / (1.0 + c.a1 * z + c.a2 * z * z);
    return 20.0 * std::log10(std::abs(h));
}

bool roundedToFloat(const BiquadCoefficients& c) {
    for (double v : {c.b0, c.b1, c.b2, c.a1, c.a2})
        if (v != static_cast<double>(static_cast<float>(v))) return false;
    return true;
}

double poleRadius(const BiquadCoefficients& c) {
    const std::complex<double> d = std::sqrt(std::complex<double>(c.a1 * c.a1 - 4.0 * c.a2, 0.0));
    return std::max(std::abs((-c.a1 + d) / 2.0), std::abs((-c.a1 - d) / 2.0));
}

}  // namespace

TEST(Equaliser, DesignedGains) {
    Effect e;
    VeltoTubeClient& c = *e.client;
    e.reset(44100, 512);
    c.sampleRate = 44100;
    c.oversampling = 4;
    const double fs = 4 * 44100.0;
    c.equaliser.eqLowGain = 12;
    c.equaliser.eqHighGain = -12;
    c.equaliser.eqMidGain = -12;
    c.equaliser.eqMidFrequency = 2200;
    c.prepare_eq_filters();
    EXPECT_TRUE(roundedToFloat(c.equaliser.eqLow));
    EXPECT_TRUE(roundedToFloat(c.equaliser.eqHigh));
    EXPECT_TRUE(roundedToFloat(c.equaliser.eqMid));
    // A constant settles to 10^(12/20) = 3.98107 times itself on the low
    // shelf (within 0.1 %: the coefficients rounded to float move the
    // plateau of a corner this far below the rate) and passes the high
    // shelf unchanged.
    EXPECT_NEAR(std::pow(10.0, gainDb(c.equaliser.eqLow, 0.0, fs) / 20.0), 3.98107, 0.004);
    EXPECT_NEAR(gainDb(c.equaliser.eqLow, fs * 0.45, fs), 0.0, 0.05);
    EXPECT_NEAR(gainDb(c.equaliser.eqHigh, 0.0, fs), 0.0, 1e-4);
    EXPECT_NEAR(gainDb(c.equaliser.eqHigh, 60000.0, fs), -12.0, 0.3);
    // The peak's centre (at the fast rate) is cut to 0.25119 of its amplitude.
    EXPECT_NEAR(std::pow(10.0, gainDb(c.equaliser.eqMid, 2200.0, fs) / 20.0), 0.25119, 1e-4);
}

TEST(Equaliser, ZeroGainBandsAreSkipped) {
    Effect e;
    VeltoTubeClient& c = *e.client;
    e.reset(48000, 512);
    c.sampleRate = 48000;
    c.equaliser.eqLowGain = c.equaliser.eqHighGain = c.equaliser.eqMidGain = 0;
    c.equaliser.eqLow = c.equaliser.eqHigh = c.equaliser.eqMid = BiquadCoefficients{9, 9, 9, 9, 9};
    c.prepare_eq_filters();
    EXPECT_EQ(c.equaliser.eqLow.b0, 9);
    EXPECT_EQ(c.equaliser.eqHigh.a2, 9);
    EXPECT_EQ(c.equaliser.eqMid.b1, 9);

    // Through the whole chain: the equaliser switched on with three 0 dB
    // bands gives the output of the equaliser switched off.
    Effect on, off;
    on.setPlain(paramEqOn, 1);
    for (Effect* x : {&on, &off}) x->reset(48000, 512);
    velto_test::Signal in = velto_test::Signal::noise(2048, 0.9f, 5);
    EXPECT_TRUE(on.process(in, 512).sameBits(off.process(in, 512)));
}

TEST(Equaliser, StableEverywhere) {
    // Every host rate and texture, both ends of every range.
    Effect e;
    VeltoTubeClient& c = *e.client;
    for (double rate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        for (int factor : {1, 2, 4, 8}) {
            for (float gain : {-12.0f, -0.5f, 0.5f, 12.0f}) {
                for (float centre : {300.0f, 2200.0f, 8200.0f}) {
                    c.sampleRate = rate;
                    c.oversampling = factor;
                    c.equaliser.eqLowGain = c.equaliser.eqHighGain = c.equaliser.eqMidGain = gain;
                    c.equaliser.eqMidFrequency = centre;
                    c.prepare_eq_filters();
                    for (const BiquadCoefficients* b : {&c.equaliser.eqLow, &c.equaliser.eqHigh, &c.equaliser.eqMid})
                        ASSERT_LT(poleRadius(*b), 1.0)
                            << rate << " " << factor << " " << gain << " " << centre;
                }
            }
        }
    }
}

TEST(Equaliser, TextureChangesTheDigitalCentre) {
    Effect e;
    VeltoTubeClient& c = *e.client;
    c.sampleRate = 44100;
    c.equaliser.eqMidGain = -12;
    c.equaliser.eqMidFrequency = 2200;
    c.oversampling = 1;
    c.prepare_eq_filters();
    const BiquadCoefficients x1 = c.equaliser.eqMid;
    c.oversampling = 8;
    c.prepare_eq_filters();
    EXPECT_NE(x1.b1, c.equaliser.eqMid.b1);
    EXPECT_NEAR(gainDb(x1, 2200.0, 44100.0), -12.0, 0.01);
    EXPECT_NEAR(gainDb(c.equaliser.eqMid, 2200.0, 8 * 44100.0), -12.0, 0.01);
}

TEST(Equaliser, BandAboveNyquistIsSkipped) {
    // At a host rate below the supported ones, "RAW_X0" puts the 10 kHz high
    // shelf and an 8200 Hz peak above the Nyquist frequency, where their
    // designs run away; such a band is then skipped like a 0 dB band instead
    // of filling the output with infinities. Each runaway band is also
    // checked alone, next to silent bands or a stable low shelf: a band's
    // own design decides whether it runs.
    struct Case {
        double rate;
        double lowDb, highDb, midDb;
    } cases[] = {{16000, 0, 12, 12}, {11025, 0, 12, 12}, {16000, 0, 0, 12},
                 {16000, 0, 12, 0},  {16000, 6, 0, 12}};
    for (const Case& c : cases) {
        Effect e;
        e.setPlain(paramTextureLevels, 0);
        e.setPlain(paramEqOn, 1);
        e.setPlain(paramLowGain, c.lowDb);
        e.setPlain(paramHighGain, c.highDb);
        e.setPlain(paramMidGain, c.midDb);
        e.setPlain(paramMidFrequency, 8200);
        e.reset(c.rate, 512);
        velto_test::Signal out = e.process(velto_test::Signal::noise(48000, 1.0f, 3), 512);
        for (size_t i = 0; i < out.left.size(); ++i)
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i]))
                << c.rate << " " << c.lowDb << " " << c.highDb << " " << c.midDb << " " << i;
        for (size_t i = 40000; i < out.left.size(); ++i)
            ASSERT_LT(std::fabs(out.left[i]), 10.0f)
                << c.rate << " " << c.lowDb << " " << c.highDb << " " << c.midDb << " " << i;
    }
}
