// Pins the whole chain without the limiter (which has its own literal test)
// against a plain transcription of its definition written here from scratch:
// parameters set through their own maps as a host sets them and read back as
// meant, input gain, zero insertion, soft clip, tube morph, tone
// stage, equaliser designs and filters, ladder, decimation, mix and output
// gain, in that order, chunk after chunk, bit for bit. The settings change
// between runs of chunks, so the one-chunk lag of "Mix", the delayed ladder
// coefficient after an "LP Mode" change and texture changes are covered too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "effect_test_support.h"

using namespace velto;
using velto_test::Effect;
using velto_test::Signal;

namespace {

// ---- Memoryless pieces -------------------------------------------------------

float clip(float x, double t, double k) {
    // Past threshold t, the magnitude rises as t + k·tanh((|x|−t)/k) and never reaches t + k. With
    // t = 0.707 and k = 0.293, an input of 1.0 gives 0.707 + 0.293·tanh(1) ≈ 0.92815. Below t the
    // float comes back untouched.
    const double d = x;
    if (d > 0 && std::fabs(d) >= t) return static_cast<float>(t + k * std::tanh((std::fabs(d) - t) / k));
    if (d < 0 && std::fabs(d) >= t) return static_cast<float>(-t - k * std::tanh((std::fabs(d) - t) / k));
    return x;
}

// a = 0 gives (1, 0) and a = 1 gives (0, 1). In between, p = a(1−a) lifts both weights before
// squaring; at a = 0.5, g ≈ 0.33866 and both weights are about 0.70335.
std::pair<float, float> weights(float a) {  // (faded out, faded in)
    const float p = a * (1.0f - a);
    const float g = static_cast<float>((1.4186 * p + 1.0) * p);
    const float prev = 1.0f - a + g, next = a + g;
    return {prev * prev, next * next};
}

// Each pass maps x to 1.5x·(1 − x²/3); 1 is a fixed point, and 0.5 becomes 0.6875 after one pass.
float curve(float x, int times) {
    for (int i = 0; i < times; ++i) {
        const float u = (x * 3.0f) * 0.5f;
        const float v = (x * x) / 3.0f;
        x = (1.0f - v) * u;
    }
    return x;
}

// The integer part of amount picks a pair of curves, and the fraction sets how far to blend
// between them. Amount 3.6 gives k = 3, r ≈ 0.6, t = 0.8 and a ≈ 0.884: mostly curve(x, 5) with
// some curve(x, 4). Below 0 or NaN, x passes unchanged; above 11 it goes through twelve passes.
float morph(float x, float amount) {
    int k = -1;
    float r = 0;
    if (amount >= 0.0f && amount < 1.0f) {
        k = 0;
        r = amount;
    }
    for (int j = 1; j <= 9; ++j)
        if (k < 0 && amount >= static_cast<float>(j) && amount < static_cast<float>(j + 1)) {
            k = j;
            r = amount - static_cast<float>(j);
        }
    // The top range includes 11 itself.
    if (k < 0 && amount >= 10.0f && amount <= 11.0f) {
        k = 10;
        r = amount - 10.0f;
    }
    if (k < 0) return amount > 11.0f ? curve(x, 12) : x;
    // t runs over [0.5, 1), where the polynomial rises from 0 toward 1, so a fraction of 0 gives
    // pure curve(x, k+1), or x itself for k = 0.
    const double t = r * 0.5 + 0.5;
    const float a = static_cast<float>(2.0 * ((6.0 * t - 15.0) * t + 10.0) * (t * t * t) - 1.0);
    const auto [wp, wn] = weights(a);
    if (k == 0) return wp * x + wn * curve(x, 2);
    return wp * curve(x, k + 1) + wn * curve(x, k + 2);
}

// ---- Filters -----------------------------------------------------------------

struct Df1 {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    float step(const double* c, float in) {
        const double x = in;
        const double y = ((c[1] * x1 + c[0] * x) - c[3] * y1) + (c[2] * x2 - c[4] * y2);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return static_cast<float>(y);
    }
};

// The same lowpass design and step as the tone stage, with DC gain 1.
struct Tdf2 {
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
    void design(double cutoff, double q) {
        const double K = std::tan(M_PI * cutoff);
        const double norm = 1.0 / ((K / q + 1.0) + K * K);
        b0 = K * K * norm;
        b1 = 2.0 * b0;
        b2 = b0;
        a1 = (K * K - 1.0) * 2.0 * norm;
        a2 = ((1.0 - K / q) + K * K) * norm;
    }
    double step(double s) {
        const double y = b0 * s + z1;
        z1 = b1 * s - a1 * y + z2;
        z2 = b2 * s - a2 * y;
        return y;
    }
};

// Each coefficient is rounded to float and kept as a double, so the equaliser filters run on
// float-precision coefficients.
void store(double* c, double b0, double b1, double b2, double a1, double a2) {
    const double v[5] = {b0, b1, b2, a1, a2};
    for (int i = 0; i < 5; ++i) c[i] = static_cast<float>(v[i]);
}

// 2π·hz/fs is taken in long double and rounded to double once, at the end.
double omega(long double hz, double fs) {
    return static_cast<double>(2.0L * 3.141592653589793238462643383279502884L * hz / fs);
}

struct Ladder {
    // tanh is sampled every 0.001 over [−3, 3], which gives 6001 points.
    float table[6001];
    float s[4] = {0, 0, 0, 0}, delayed = 0, hist[13] = {};
    float g = 0, r = 0.70710677f;
    int steps = 2;
    Ladder() {
        for (int i = 0; i < 6001; ++i) table[i] = std::tanh(static_cast<float>(i) * 0.001f - 3.0f);
    }
    // Saturates to ±0.99 at or past ±3, and otherwise interpolates linearly; v = 0.0005 gives p =
    // 3000.5, halfway between tanh(0) and tanh(0.001). When p lands exactly on an index, including
    // 6000, no neighbour is read.
    float look(float v) const {
        if (v >= 3.0f) return 0.99f;
        if (v <= -3.0f) return -0.99f;
        const float p = (v + 3.0f) * 1000.0f;
        const int i = static_cast<int>(p);
        const float f = p - static_cast<float>(i);
        return f > 0.0f ? table[i] + f * (table[i + 1] - table[i]) : table[i];
    }
    // t is computed from the step count left by the previous call, before steps is updated. So
    // after an "LP Mode" change, the first chunk runs the new number of steps with a coefficient
    // built for the old one.
    void prepare(double rate, float cutoff, float resonance, int newSteps) {
        cutoff = std::max(20.0f, cutoff);
        const float t = static_cast<float>(static_cast<double>(0.63661975f * cutoff) / (steps * rate));
        const float T = ((t * 0.33333334f * t * t + t) + t * 0.13333334f * (t * t * t * t)) +
                        t * 0.053968254f * (t * t * t * t * t * t);
        const float u = -2.0f * T;
        // g = 1 − (1 + u + u²/2 + u³/6 + u⁴/24) with u = −2T; this order of terms fixes the float
        // rounding.
        g = 1.0f - (1.0f + u + u * 0.5f * u + u * 0.16666667f * u * u + u * 0.041666668f * u * u * u);
        // Resonance is clamped to [0, 5].
        r = std::max(0.0f, std::min(5.0f, resonance));
        steps = newSteps;
    }
    // Each sample takes `steps` sub-steps. The input enters only on the first; the feedback mixes
    // the previous and current last stage; the output is a 13-tap weighting of the last stage's
    // history after the final sub-step.
    float run(float x) {
        static const float c[13] = {0.00401230529f, -2.19517853e-18f, -0.0233215243f, -2.19517853e-18f,
                                    0.0716025233f,  -2.19517853e-18f, 0.39761135f,    0.282377511f,
                                    0.0716025233f,  -0.0334765054f,   -0.0233215243f, -2.19517853e-18f,
                                    0.00401230529f};
        float y = 0;
        for (int j = 0; j < steps; ++j) {
            const float t0 = look(s[0]), t1 = look(s[1]), t2 = look(s[2]), t3 = look(s[3]);
            const float tu = look((delayed + s[3]) * -0.5f * r + (j == 0 ? x : 0.0f));
            delayed = s[3];
            s[0] = s[0] + g * (tu - t0);
            s[1] = s[1] + g * (t0 - t1);
            s[2] = s[2] + g * (t1 - t2);
            s[3] = s[3] + g * (t2 - t3);
            // hist holds the last stage's 13 most recent values, newest at index 0, kept across
            // sub-steps and samples.
            for (int k = 12; k > 0; --k) hist[k] = hist[k - 1];
            hist[0] = s[3];
            y = c[0] * hist[0];
            for (int k = 1; k < 13; ++k) y = y + c[k] * hist[k];
        }
        return y;
    }
};

// ---- Parameters as a host sets them ------------------------------------------

// Each parameter's map from its plain value to the host's normalised value,
// and its default, written from the definition. The test sets parameters
// through these maps, as a host's automation does, and the reference checks
// that the client reads back the plain value meant, so that a fault in a
// parameter's range or map shows here too.
enum class Map { linear, log, gain, choice, toggle };
struct ParamDef {
    Map map;
    double min, max, def;  // gains: min unused, max in dB, shape 2
};
// Entries are indexed by the client's parameter constants such as paramMix, so their order must
// follow those constants.
const ParamDef kParams[] = {
    {Map::choice, 0, 17, 0},       {Map::gain, 0, 24, -4},        {Map::choice, 0, 3, 2},
    {Map::toggle, 0, 1, 1},        {Map::linear, 0, 100, 20},     {Map::toggle, 0, 1, 1},
    {Map::linear, 0, 100, 20},     {Map::toggle, 0, 1, 0},        {Map::linear, 0, 100, 15},
    {Map::toggle, 0, 1, 0},        {Map::toggle, 0, 1, 0},        {Map::linear, -12, 12, 0},
    {Map::log, 300, 8200, 2200},   {Map::linear, -12, 12, 0},     {Map::linear, -12, 12, 0},
    {Map::toggle, 0, 1, 0},        {Map::choice, 0, 1, 1},        {Map::linear, 300, 12050, 12050},
    {Map::linear, double(0.01f), 3, 2}, {Map::gain, 0, 48, 32},   {Map::toggle, 0, 1, 0},
    {Map::linear, 0, 100, 80},     {Map::gain, 0, 12, 0},
};
constexpr int kNumParams = int(sizeof kParams / sizeof kParams[0]);

// The default mid frequency 2200 on the 300 to 8200 log map gives ln(7.333)/ln(27.333) ≈ 0.6023.
// The input gain default of −4 with max 24 gives √(10^(−1.4)) ≈ 0.1995. Minus infinity maps to 0.
double normalizedOf(const ParamDef& d, double plain) {
    switch (d.map) {
        case Map::linear:
        case Map::choice:
        case Map::toggle: return (plain - d.min) / (d.max - d.min);
        case Map::log: return std::log(plain / d.min) / std::log(d.max / d.min);
        case Map::gain: return std::isinf(plain) ? 0.0 : std::sqrt(std::pow(10.0, (plain - d.max) / 20.0));
    }
    return 0.0;
}

// The plain values the test has set, as the reference expects to read them.
struct Meant {
    double plain[kNumParams];
    Meant() {
        // Starts at each default, which is what the client holds before anything is set.
        for (int i = 0; i < kNumParams; ++i) plain[i] = kParams[i].def;
    }
    void set(Effect& e, int index, double v) {
        // The plain value is recorded before sending, and the reference later checks the client
        // against it.
        plain[index] = v;
        e.client->param(index)->setFromHost(normalizedOf(kParams[index], v));
    }
};

// ---- The chain ---------------------------------------------------------------

struct Chain {
    double rate;
    // lastTexture starts at 4, outside 0..3, so the first chunk always compares unequal and
    // applies the texture it reads; a texture outside 0..3 leaves oversampling as it was.
    int oversampling = 4, lastTexture = 4;
    // The first chunk is fully wet whatever "Mix" says, since the weights computed in a chunk
    // apply only to the next.
    float wet = 1, dry = 0;
    Tdf2 treble[2][2], bass[2][2];  // [channel][bank A, B]
    bool toggle = false;
    bool ringing = false;  // silence is processed while the chain rings out
    int tailLeft = 0;
    // Coefficients and filter states persist across chunks; a band at 0 gain keeps both as they
    // were and is skipped.
    double eqCoefficients[3][5] = {};
    Df1 eqStates[3][2];  // low, high, mid; left, right
    Ladder ladders[2];

    Meant meant;

    explicit Chain(double r) : rate(r) {}

    // The values are read through the client (the chain uses them to the
    // last bit), after checking that the client holds what was meant.
    void process(const brumo::Client& client, const float* inL, const float* inR, float* outL, float* outR,
                 int frames) {
        // Exact equality passes first; otherwise a relative tolerance of 1e-9 applies, which is
        // absolute below magnitude 1.
        auto check = [&](int i, double got) {
            const double want = meant.plain[i];
            if (got == want) return;
            EXPECT_NEAR(got, want, 1e-9 * std::max(1.0, std::fabs(want))) << "parameter " << i;
        };
        auto v = [&](int i) {
            // v, b and e read float, bool and integer parameters, casting each to the class its
            // accessor names.
            const double x = static_cast<brumo::FloatParameter*>(client.param(i))->value();
            check(i, x);
            return x;
        };
        auto b = [&](int i) {
            const bool x = static_cast<brumo::BoolParameter*>(client.param(i))->value();
            check(i, x ? 1.0 : 0.0);
            return x;
        };
        auto e = [&](int i) {
            const int x = static_cast<brumo::IntegerParameter*>(client.param(i))->value();
            check(i, double(x));
            return x;
        };
        // A chunk is silent only if every sample of both channels is exactly 0.
        bool silent = true;
        for (int i = 0; i < frames; ++i) silent = silent && inL[i] == 0.0f && inR[i] == 0.0f;
        // Silence with nothing ringing yields zeros without reading parameters or touching any
        // state, the mix weights included.
        if (silent && !ringing) {
            std::fill(outL, outL + frames, 0.0f);
            std::fill(outR, outR + frames, 0.0f);
            return;
        }
        const float inputGain = std::exp(static_cast<float>(v(paramInputGain)) * 0.115129255f);
        const float outputGain = std::exp(static_cast<float>(v(paramOutputGain)) * 0.115129255f);
        const int texture = e(paramTextureLevels);
        // Texture is applied only when it changes; values 0 to 3 give factors 1, 2, 4 and 8.
        if (texture != lastTexture) {
            if (texture >= 0 && texture <= 3) oversampling = 1 << texture;
            lastTexture = texture;
        }
        const bool trebleOn = b(paramTrebleOn), bassOn = b(paramBassOn);
        const float bassAmount = static_cast<float>(v(paramBassAmount)) * 0.08f;
        const float trebleAmount = static_cast<float>(v(paramTrebleAmount)) * 0.06f;
        const bool badtripOn = b(paramBadtripOn);
        // Badtrip is capped at 99 before scaling, so its amount tops out at 5.94; at 100, bass
        // reaches 8 and treble 6.
        const float badtripAmount = std::min(99.0f, static_cast<float>(v(paramBadtripAmount))) * 0.06f;
        const float voicing = b(paramExciter) ? 0.6041667f : 0.5f;
        const bool filterOn = b(paramFilterOn);
        const float lpCutoff = static_cast<float>(v(paramLpCutoff));
        const float lpResonance = static_cast<float>(v(paramLpResonance));
        const float lpGain = std::exp(static_cast<float>(v(paramLpGain)) * 0.115129255f);
        // "LP Mode" 0 selects four sub-steps, and anything else selects two.
        const int lpSteps = e(paramLpMode) == 0 ? 4 : 2;
        const bool eqOn = b(paramEqOn);
        // The order is low, high, mid, matching eqCoefficients and eqStates.
        const float eqGains[3] = {static_cast<float>(v(paramLowGain)), static_cast<float>(v(paramHighGain)),
                                  static_cast<float>(v(paramMidGain))};
        const float midHz = static_cast<float>(v(paramMidFrequency));
        const float mix = static_cast<float>(v(paramMix)) / 100.0f;

        const int L = oversampling, n = frames * L;
        std::vector<float> gained[2] = {std::vector<float>(frames), std::vector<float>(frames)};
        std::vector<float> fast[2] = {std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)};
        // Zero insertion: frame i lands at fast index i·L, and the L−1 slots after it stay 0.
        for (int i = 0; i < frames; ++i) {
            gained[0][i] = inL[i] * inputGain;
            gained[1][i] = inR[i] * inputGain;
            fast[0][i * L] = gained[0][i];
            fast[1][i * L] = gained[1][i];
        }
        for (auto& ch : fast)
            for (float& x : ch) {
                // The branches differ only slightly in their constants and are chosen by the
                // fast-rate length. 128 frames at factor 4 give n = 512 and the first branch; 500
                // frames at factor 8 give 4000 and the second.
                x = n <= 512 ? clip(x, 0.707, 1.0 - 0.707) : clip(x, 0.7070000171661377, 0.2929999828338623);
                // morph runs after the clip on every fast-rate sample, zeros included.
                if (badtripOn) x = morph(x, badtripAmount);
            }

        // Tone stage, against the host rate.
        const float gT = std::pow(10.0f, (30.0f * voicing - 15.0f) / 20.0f);
        const float eB = 30.0f * voicing - 15.0f;
        const float gB = std::pow(10.0f, eB / 20.0f);
        // With neither band on, both bands run and are summed without morph, and gC is raised in
        // double rather than float.
        const bool original = !trebleOn && !bassOn;
        const double gC = original ? std::pow(10.0, static_cast<double>(eB) / -20.0)
                                   : static_cast<double>(std::pow(10.0f, eB / -20.0f));
        const bool useTreble = trebleOn || original, useBass = bassOn || original;
        // The filters are redesigned each chunk against the host rate, although they step at the
        // fast rate; the 0.45 cap keeps the corner below half the rate.
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 2; ++k) {
                if (useTreble) treble[c][k].design(std::min(0.45, 4410.0 * gT / rate), 0.4);
                if (useBass) bass[c][k].design(std::min(0.45, 8820.0 * gC / rate), 0.2);
            }
        for (int i = 0; i < n; ++i) {
            const double s[2] = {std::sin(static_cast<double>(fast[0][i])),
                                 std::sin(static_cast<double>(fast[1][i]))};
            // The bank toggle persists across chunks, so an odd n changes which bank the next
            // chunk starts on.
            const int bank = toggle ? 0 : 1;
            toggle = !toggle;
            for (int c = 0; c < 2; ++c) {
                const double tr = useTreble ? (s[c] - treble[c][bank].step(s[c])) * gT : 0.0;
                const double bs = useBass ? bass[c][bank].step(s[c]) * gB : 0.0;
                double sum;
                if (original)
                    sum = bs + tr;
                else if (trebleOn && bassOn)
                    sum = morph(static_cast<float>(tr), trebleAmount) +
                          morph(static_cast<float>(bs), bassAmount);
                else if (trebleOn)
                    sum = morph(static_cast<float>(tr), trebleAmount);
                else
                    sum = morph(static_cast<float>(bs), bassAmount);
                // Clips at 0.999 with a knee of 0.001 before asin.
                double y = sum;
                if (sum > 0 && std::fabs(sum) >= 0.999)
                    y = 0.999 + (1.0 - 0.999) * std::tanh((sum - 0.999) / (1.0 - 0.999));
                if (sum < 0 && std::fabs(sum) >= 0.999)
                    y = -0.999 - (1.0 - 0.999) * std::tanh((-sum - 0.999) / (1.0 - 0.999));
                fast[c][i] = static_cast<float>(std::asin(y));
            }
        }

        // Equaliser, designed for the fast rate.
        if (eqOn) {
            // Designs use the fast rate, so the same corner gives different coefficients at each
            // texture.
            const double fs = L * rate;
            for (int band = 0; band < 3; ++band) {
                if (eqGains[band] == 0.0f) continue;
                // A = 10^(gain/40), computed in long double from the float gain; 6 dB gives A ≈
                // 1.4125.
                const double A = static_cast<double>(
                    std::pow(10.0L, static_cast<long double>(static_cast<double>(eqGains[band]) / 40.0)));
                double* k = eqCoefficients[band];
                if (band == 2) {
                    // The mid band is a peaking section at midHz, with alpha = sin w / √2 and a0 =
                    // 1 + alpha/A.
                    const double w = omega(static_cast<long double>(midHz), fs);
                    const double sn = std::sin(w), cs = std::cos(w), alpha = sn / std::sqrt(2.0);
                    const double a0 = 1.0 + alpha / A;
                    store(k, (1.0 + alpha * A) / a0, -2.0 * cs / a0, (1.0 - alpha * A) / a0, -2.0 * cs / a0,
                          (1.0 - alpha / A) / a0);
                    continue;
                }
                // Band 0 is a low shelf at 210 Hz and band 1 a high shelf at 10 kHz, both with
                // beta = 2√A·sin w/√2.
                const double w = omega(band == 0 ? 210.0L : 10000.0L, fs);
                const double sn = std::sin(w), cs = std::cos(w),
                             beta = 2.0 * std::sqrt(A) * sn / std::sqrt(2.0);
                if (band == 0) {
                    const double a0 = (A + 1) + (A - 1) * cs + beta;
                    store(k, A * ((A + 1) - (A - 1) * cs + beta) / a0, 2 * A * ((A - 1) - (A + 1) * cs) / a0,
                          A * ((A + 1) - (A - 1) * cs - beta) / a0, -2 * ((A - 1) + (A + 1) * cs) / a0,
                          ((A + 1) + (A - 1) * cs - beta) / a0);
                } else {
                    const double a0 = (A + 1) - (A - 1) * cs + beta;
                    store(k, A * ((A + 1) + (A - 1) * cs + beta) / a0, -2 * A * ((A - 1) + (A + 1) * cs) / a0,
                          A * ((A + 1) + (A - 1) * cs - beta) / a0, 2 * ((A - 1) - (A + 1) * cs) / a0,
                          ((A + 1) - (A - 1) * cs - beta) / a0);
                }
            }
            // Bands run in the order low, high, mid over each channel's whole fast buffer.
            for (int band = 0; band < 3; ++band) {
                if (eqGains[band] == 0.0f) continue;
                for (int c = 0; c < 2; ++c)
                    for (float& x : fast[c]) x = eqStates[band][c].step(eqCoefficients[band], x);
            }
        }

        if (filterOn) {
            for (int c = 0; c < 2; ++c) {
                // The ladder is prepared each chunk, so a parameter change reaches it at the next
                // chunk, subject to the step-count lag.
                ladders[c].prepare(rate, lpCutoff, lpResonance, lpSteps);
                for (float& x : fast[c]) x = ladders[c].run(x) * lpGain;
            }
        }

        // This chunk uses the weights from the previous chunk; the ones computed from this chunk's
        // "Mix" are stored for the next.
        const float w = wet, d = dry;
        // weights returns (faded out, faded in), that is (dry, wet); mix 1 gives (0, 1), and mix
        // 0.5 gives about 0.70335 each.
        const auto [nextDry, nextWet] = weights(mix);
        wet = nextWet;
        dry = nextDry;
        for (int i = 0; i < frames; ++i) {
            // Decimation keeps only fast sample i·L, and the dry path is the gained input, not the
            // raw input.
            outL[i] = (fast[0][i * L] * w + gained[0][i] * d) * outputGain;
            outR[i] = (fast[1][i * L] * w + gained[1][i] * d) * outputGain;
        }

        // Silence after sound rings out until a whole chunk stays below
        // -120 dBFS or the 0.8 s tail has passed.
        if (!silent) {
            // A sounding chunk rearms the tail. At 44100 Hz, 0.8f widened to double and times the
            // rate is just over 35280, so tailLeft is 35281.
            ringing = true;
            tailLeft = static_cast<int>(std::ceil(static_cast<double>(0.8f) * rate));
            return;
        }
        // Silent chunks count the tail down by their length.
        tailLeft -= frames;
        bool below = true;
        for (int i = 0; i < frames; ++i) below = below && std::fabs(outL[i]) < 1e-6f && std::fabs(outR[i]) < 1e-6f;
        // Either a chunk below 1e-6 on both channels or an exhausted tail stops the ringing; the
        // output of this silent chunk has been computed either way.
        if (tailLeft <= 0 || below) ringing = false;
    }
};

// A parameter index and the plain value to set it to.
struct Step {
    int param;
    double value;
};

}  // namespace

TEST(VeltoTubeChain, EqualsLiteralDefinition) {
    struct Case {
        const char* name;
        std::vector<Step> settings;  // before the first chunk
        std::vector<Step> changes;   // applied after every third chunk, in turn
        double rate;
        int block;
        float amplitude;
    };
    // Everything switched on, shared by two cases.
    const std::vector<Step> allOn = {{paramBadtripOn, 1}, {paramBadtripAmount, 60}, {paramExciter, 1},
                                     {paramEqOn, 1},      {paramLowGain, 6},        {paramMidGain, -4},
                                     {paramHighGain, 3},  {paramFilterOn, 1},       {paramLpCutoff, 5000}};
    const Case cases[] = {
        {"defaults, texture changes",
         {},
         {{paramTextureLevels, 0}, {paramTextureLevels, 1}, {paramTextureLevels, 3}},
         44100,
         512,
         0.9f},
        {"all on, LP mode and mix change",
         allOn,
         {{paramLpMode, 0}, {paramMix, 25}, {paramLpMode, 1}, {paramMix, 100}, {paramTextureLevels, 3}},
         48000,
         256,
         1.3f},
        {"all on, long chunks",
         allOn,
         {{paramTextureLevels, 3}, {paramMidFrequency, 7000}},
         96000,
         500,
         2.0f},
        {"treble only, hot",
         {{paramBassOn, 0}, {paramInputGain, 18}, {paramTrebleAmount, 100}},
         {{paramExciter, 1}, {paramTextureLevels, 1}},
         22050,
         333,
         1.0f},
        {"bass only",
         {{paramTrebleOn, 0}, {paramBassAmount, 73}},
         {{paramExciter, 1}, {paramTextureLevels, 0}},
         192000,
         512,
         0.7f},
        {"no bands saturated, EQ extremes",
         {{paramTrebleOn, 0},
          {paramBassOn, 0},
          {paramEqOn, 1},
          {paramLowGain, -12},
          {paramHighGain, 12},
          {paramMidGain, 12},
          {paramMidFrequency, 300}},
         {{paramExciter, 1}, {paramLowGain, 0}, {paramTextureLevels, 3}},
         44100,
         128,
         1.1f},
        {"badtrip amounts, resonant ladder",
         {{paramBadtripOn, 1},
          {paramBadtripAmount, 100},
          {paramFilterOn, 1},
          {paramLpResonance, 3},
          {paramLpCutoff, 300},
          {paramLpGain, 48},
          {paramMix, 50}},
         {{paramBadtripAmount, 0}, {paramBadtripAmount, 33.3}, {paramLpMode, 0}},
         44100,
         64,
         2.5f},
    };
    for (const Case& c : cases) {
        Effect e;
        Chain ref(c.rate);
        // Initial settings go in before reset, as a host sends them at load.
        for (const Step& s : c.settings) ref.meant.set(e, s.param, s.value);
        e.reset(c.rate, c.block);
        // Three chunks per stage: the first stage runs on the settings, then each change gets
        // three chunks, so two changes give nine chunks.
        const int chunks = 3 * static_cast<int>(c.changes.size() + 1);
        // One noise signal serves all chunks, seeded 7 and scaled by the case's amplitude.
        Signal in = Signal::noise(static_cast<size_t>(c.block) * chunks, c.amplitude, 7);
        // A silent chunk in the middle: the chain rings out through it.
        std::fill(in.left.begin() + c.block * 4, in.left.begin() + c.block * 5, 0.0f);
        // The right channel gets the same silent chunk, so the chunk is fully silent and the chain
        // can only ring out through it.
        std::fill(in.right.begin() + c.block * 4, in.right.begin() + c.block * 5, 0.0f);
        std::vector<float> gotL(c.block), gotR(c.block), refL(c.block), refR(c.block);
        for (int k = 0; k < chunks; ++k) {
            // Change k/3 − 1 is applied before chunks 3, 6, 9 and so on, so chunk 3 is the first
            // to run with the first change.
            if (k > 0 && k % 3 == 0) ref.meant.set(e, c.changes[k / 3 - 1].param, c.changes[k / 3 - 1].value);
            float* const l = in.left.data() + k * c.block;
            float* const r = in.right.data() + k * c.block;
            float* ins[2] = {l, r};  // the call moves these pointers
            float* outs[2] = {gotL.data(), gotR.data()};
            e.client->processAudioFromHost(ins, 2, outs, 2, c.block, brumo::TimeInfo{});
            // The reference runs after the client on the same chunk and reads the client's current
            // parameter values.
            ref.process(*e.client, l, r, refL.data(), refR.data(), c.block);
            for (int i = 0; i < c.block; ++i) {
                // Outputs must match bit for bit, not within a tolerance.
                ASSERT_EQ(gotL[i], refL[i]) << c.name << ": chunk " << k << " frame " << i;
                ASSERT_EQ(gotR[i], refR[i]) << c.name << ": chunk " << k << " frame " << i;
            }
        }
    }
}
