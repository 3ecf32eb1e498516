// Pins the limiter against a literal transcription of its definition, run on
// the output of an identical instance without the limiter (the limiter
// changes nothing before it), and its published gain-computer values.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "effect/distortion.h"
#include "effect/lufs.h"
#include "effect_test_support.h"

using namespace velto;
using velto_test::Effect;
using velto_test::Signal;

namespace {

constexpr float kDb = 0.115129255f;

struct Df1 {
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double step(double x) {
        double y = ((b1 * x1 + b0 * x) - a1 * y1) + (b2 * x2 - a2 * y2);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

float bound(float v) {
    return v > FLT_MAX ? FLT_MAX : (v < -FLT_MAX ? -FLT_MAX : v);
}

// One channel's analysis, step by step as defined (with the overflow bounds
// of the product, which only act beyond 1e19).
struct ChannelRef {
    Df1 gainLp, makeupLp;
    void analyse(const std::vector<float>& x, double rate, int factor, float a, std::vector<float>& gain,
                 std::vector<float>& makeup) {
        const int n = static_cast<int>(x.size());
        LUFS_structure l;
        l.initialize(rate, n);
        Df1 hp{l.highpassCoefficients[0], l.highpassCoefficients[1], l.highpassCoefficients[2],
               l.highpassCoefficients[3], l.highpassCoefficients[4]};
        Df1 sh{l.shelfCoefficients[0], l.shelfCoefficients[1], l.shelfCoefficients[2], l.shelfCoefficients[3],
               l.shelfCoefficients[4]};
        l.release();
        std::vector<float> k(n), hpOut(n), peak(n), mean(n), crest(n), att(n), rel(n), level(n), S(n);
        for (int i = 0; i < n; ++i) hpOut[i] = static_cast<float>(hp.step(x[i]));
        for (int i = 0; i < n; ++i) k[i] = static_cast<float>(sh.step(hpOut[i]));
        const float release = 0.02f;
        peak[0] = std::max((1 - a) * (k[0] * k[0]), k[0] * k[0]);
        mean[0] = (1 - a) * (k[0] * k[0] + 1e-10f);
        for (int i = 1; i < n; ++i) {
            float p = bound(k[i] * k[i] + 1e-10f);
            float c = p > peak[i - 1] ? a : release;
            peak[i] = std::max(c * peak[i - 1] + (1 - c) * p, p);
            c = p > mean[i - 1] ? a : release;
            mean[i] = c * mean[i - 1] + (1 - c) * p;
        }
        const double fs = factor * rate;
        float smoothed = 0;
        for (int i = 0; i < n; ++i) {
            crest[i] = std::sqrt(peak[i]) / std::sqrt(mean[i] + 1e-10f);
            att[i] = (2 * 80.0f) / (crest[i] * crest[i]);
            rel[i] = (2 * 200.0f) / (crest[i] * crest[i]) - att[i];
            float ac = static_cast<float>(std::exp(-0.9996723430813206 / (att[i] * (fs * 0.001))));
            float rc = static_cast<float>(std::exp(-0.9996723430813206 / (rel[i] * (fs * 0.001))));
            float p = k[i] * k[i] + 1e-10f;
            float c = smoothed < p ? ac : rc;
            smoothed = smoothed * c + (1 - c) * p;
            level[i] = std::sqrt(smoothed);
        }
        const float T = -18, W = 48, t = std::exp(T * kDb);
        for (int i = 0; i < n; ++i) {
            float L = level[i], g = L - t, d = g - T, y;
            if (2 * d < -W)
                y = g;
            else if (2 * std::fabs(d) <= W)
                y = g - (d + W * 0.5f) * (d + W * 0.5f) / (W + W);
            else
                y = T;
            gain[i] = y - (L + t);
        }
        const float m = T * (1 - 1 / -48.0f) * 0.5f;
        S[0] = gain[0];
        for (int i = 1; i < n; ++i) S[i] = S[i - 1] * a + (gain[i] - m) * (1 - a);
        for (int i = 0; i < n; ++i) makeup[i] = -(S[i] + m);
        for (int i = 0; i < n; ++i) gain[i] = static_cast<float>(gainLp.step(gain[i]));
        for (int i = 0; i < n; ++i) makeup[i] = static_cast<float>(makeupLp.step(makeup[i]));
    }
};

struct LimiterRef {
    ChannelRef left, right;
    double rate;
    explicit LimiterRef(double r) : rate(r) {
        const double w = static_cast<double>((2.0L * M_PIl * 150.0L) / static_cast<long double>(r));
        const double s = std::sin(w), c = std::cos(w), alpha = s / std::sqrt(2.0);
        const double b0 = static_cast<float>((1 - c) / 2 / (1 + alpha));
        Df1 lp{b0, static_cast<float>((1 - c) / (1 + alpha)), b0, static_cast<float>(-2 * c / (1 + alpha)),
               static_cast<float>((1 - alpha) / (1 + alpha))};
        left.gainLp = left.makeupLp = right.gainLp = right.makeupLp = lp;
    }
    // Limits one chunk of both channels in place.
    void run(float* l, float* r, int frames, int factor) {
        const int n = frames * factor;
        std::vector<float> ul(n, 0.0f), ur(n, 0.0f);
        for (int i = 0; i < frames; ++i) {
            ul[i * factor] = l[i];
            ur[i * factor] = r[i];
        }
        const float a = static_cast<float>(std::exp(-1.0 / ((200.0 / rate) * factor)));
        std::vector<float> gl(n), ml(n), gr(n), mr(n);
        left.analyse(ul, rate, factor, a, gl, ml);
        right.analyse(ur, rate, factor, a, gr, mr);
        for (int i = 0; i < n; ++i) {
            ul[i] =
                softClip((std::exp(gl[i] * kDb) * ul[i]) * std::exp(ml[i] * kDb), 0.97, 0.030000000000000027);
            ur[i] =
                softClip((std::exp(gr[i] * kDb) * ur[i]) * std::exp(mr[i] * kDb), 0.97, 0.030000000000000027);
        }
        for (int i = 0; i < frames; ++i) {
            l[i] = ul[i * factor];
            r[i] = ur[i * factor];
        }
    }
};

}  // namespace

TEST(Limiter, EqualsLiteralDefinition) {
    for (int texture = 0; texture < 4; ++texture) {
        for (double rate : {44100.0, 48000.0}) {
            Effect plain, limited;
            for (Effect* e : {&plain, &limited}) {
                e->setPlain(paramTextureLevels, texture);
                e->reset(rate, 512);
            }
            limited.setPlain(paramLimiterOn, 1);
            LimiterRef ref(rate);
            const int factor = 1 << texture;
            // Quiet, hot, a first sample of exactly 0, and short chunks. The
            // adaptive times are computed four samples at a time with a
            // scalar tail for the rest of a chunk, which chunks of 7 reach at
            // factors 1 and 2. The detectors follow the power almost at once,
            // so the crest factor stays 1 (and both times at their base
            // values) until the power nears the 1e-10 floor: only a signal
            // near -100 dBFS shows a fault in those times. The gain computer
            // leaves its knee for the flat branch only above a level of
            // about 6.1, which the +24 dB rows reach; the level starts from
            // 0 in each chunk, so only a long chunk (511 frames: a scalar
            // tail at factors 1 and 2) gets there in the scalar tail too.
            struct Row {
                double inputDb, outputDb;
                float amplitude;
                int block;
            };
            for (const Row& row : {Row{12, 6, 0.05f, 512}, Row{12, 6, 1.5f, 512}, Row{12, 6, 0.8f, 100},
                                   Row{12, 6, 3.0f, 7}, Row{12, 6, 1e-5f, 7}, Row{24, 12, 8.0f, 512},
                                   Row{24, 12, 8.0f, 511}}) {
                for (Effect* e : {&plain, &limited}) {
                    e->setPlain(paramInputGain, row.inputDb);
                    e->setPlain(paramOutputGain, row.outputDb);
                }
                Signal in = Signal::noise(1024, row.amplitude, texture * 10 + row.block);
                in.left[0] = 0.0f;
                Signal expected = plain.process(in, row.block);
                for (size_t start = 0; start < expected.left.size(); start += row.block) {
                    const int n = static_cast<int>(std::min<size_t>(row.block, expected.left.size() - start));
                    ref.run(expected.left.data() + start, expected.right.data() + start, n, factor);
                }
                Signal got = limited.process(in, row.block);
                for (size_t i = 0; i < got.left.size(); ++i) {
                    ASSERT_EQ(got.left[i], expected.left[i])
                        << texture << " " << rate << " " << row.inputDb << " " << row.amplitude << " " << i;
                    ASSERT_EQ(got.right[i], expected.right[i])
                        << texture << " " << rate << " " << row.inputDb << " " << row.amplitude << " " << i;
                }
            }
        }
    }
}

TEST(Limiter, GainComputerValues) {
    // Level 0, 0.5 and 1 give -18.516794, -18.955587 and -19.399588 dB; the
    // knee branch holds up to 6.1258925.
    const float T = -18, W = 48, t = std::exp(T * kDb);
    EXPECT_FLOAT_EQ(t, 0.12589253f);
    struct Case {
        float level, gain;
    };
    for (Case c : {Case{0.0f, -18.516794f}, Case{0.5f, -18.955587f}, Case{1.0f, -19.399588f}}) {
        const float g = c.level - t, d = g - T;
        ASSERT_LE(2 * std::fabs(d), W);
        const float y = g - (d + W * 0.5f) * (d + W * 0.5f) / (W + W);
        EXPECT_FLOAT_EQ(y - (c.level + t), c.gain) << c.level;
    }
    EXPECT_EQ(-18.0f * (1 - 1 / -48.0f) * 0.5f, -9.1875f);
    EXPECT_EQ(static_cast<float>(std::exp(-1.0 / ((200.0 / 48000.0) * 1))), 0.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(std::exp(-1.0 / ((200.0 / 44100.0) * 4))), 1.1468766e-24f);
}
