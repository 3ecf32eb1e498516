// The signal chain of VeltoTubeClient (audio thread): silence bypass,
// parameter read, input gain, upsampling, soft clip, tube stage, tone stage,
// equaliser, ladder, decimation, mix and output gain, limiter, meter feed.
//
// Precision follows the effect's sound: samples are floats; filters run in
// double with coefficients rounded to float; the stages say where they use
// double. Nothing here allocates: reset() gave every array its room.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "effect/distortion.h"
#include "effect/fastmath.h"
#include "effect/main.h"

namespace velto {

namespace {

constexpr float kDbToExponent = 0.115129255f;

// One direct-form-I step in double with the grouping of the effect's filters.
inline double biquadStep(const BiquadCoefficients& c, BiquadState& s, double x) {
    const double y = ((c.b1 * s.x1 + c.b0 * x) - c.a1 * s.y1) + (c.b2 * s.x2 - c.a2 * s.y2);
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

// Runs one biquad over a channel pair in place; the channels have their own
// states and are independent, so they are stepped side by side.
void biquadPair(const BiquadCoefficients& c, BiquadState& sl, BiquadState& sr, float* l, float* r, int n) {
    for (int i = 0; i < n; ++i) {
        l[i] = static_cast<float>(biquadStep(c, sl, static_cast<double>(l[i])));
        r[i] = static_cast<float>(biquadStep(c, sr, static_cast<double>(r[i])));
    }
}

// A double rounded to float; beyond the float range it stops at ±FLT_MAX
// instead of becoming infinite (the same float wherever the rounding is
// finite).
inline float toFloatBounded(double y) {
    if (y > FLT_MAX) return FLT_MAX;
    if (y < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(y);
}

inline float boundFloat(float y) {
    if (y > FLT_MAX) return FLT_MAX;
    if (y < -FLT_MAX) return -FLT_MAX;
    return y;
}

BiquadCoefficients rounded(double b0, double b1, double b2, double a1, double a2) {
    return {static_cast<float>(b0), static_cast<float>(b1), static_cast<float>(b2), static_cast<float>(a1),
            static_cast<float>(a2)};
}

// w = 2π·f / fs with 2π·f in extended precision, rounded to double.
double angularFrequency(double hz, double fs) {
    return static_cast<double>((2.0L * M_PIl * static_cast<long double>(hz)) / static_cast<long double>(fs));
}

double bandAmplitude(float gainDb) {
    return static_cast<double>(std::pow(10.0L, static_cast<long double>(static_cast<double>(gainDb) / 40.0)));
}

// A band is run only when its rounded coefficients are finite and its poles
// lie inside the unit circle; a design at or beyond the Nyquist frequency is
// skipped like a 0 dB band (its state frozen) instead of running away.
bool isStable(const BiquadCoefficients& c) {
    const double v[5] = {c.b0, c.b1, c.b2, c.a1, c.a2};
    for (double x : v)
        if (!std::isfinite(x)) return false;
    return std::fabs(c.a2) < 1.0 && std::fabs(c.a1) < 1.0 + c.a2;
}

BiquadCoefficients lowShelf(float gainDb, double fs) {
    const double A = bandAmplitude(gainDb);
    const double w = angularFrequency(210.0, fs);
    const double s = std::sin(w), c = std::cos(w);
    const double beta = 2.0 * std::sqrt(A) * s / std::sqrt(2.0);
    const double a0 = ((A + 1.0) + (A - 1.0) * c) + beta;
    return rounded(A * (((A + 1.0) - (A - 1.0) * c) + beta) / a0, 2.0 * A * ((A - 1.0) - (A + 1.0) * c) / a0,
                   A * (((A + 1.0) - (A - 1.0) * c) - beta) / a0, -2.0 * ((A - 1.0) + (A + 1.0) * c) / a0,
                   (((A + 1.0) + (A - 1.0) * c) - beta) / a0);
}

BiquadCoefficients highShelf(float gainDb, double fs) {
    const double A = bandAmplitude(gainDb);
    const double w = angularFrequency(10000.0, fs);
    const double s = std::sin(w), c = std::cos(w);
    const double beta = 2.0 * std::sqrt(A) * s / std::sqrt(2.0);
    const double a0 = ((A + 1.0) - (A - 1.0) * c) + beta;
    return rounded(A * (((A + 1.0) + (A - 1.0) * c) + beta) / a0, -2.0 * A * ((A - 1.0) + (A + 1.0) * c) / a0,
                   A * (((A + 1.0) + (A - 1.0) * c) - beta) / a0, 2.0 * ((A - 1.0) - (A + 1.0) * c) / a0,
                   (((A + 1.0) - (A - 1.0) * c) - beta) / a0);
}

BiquadCoefficients peak(float gainDb, float centreHz, double fs) {
    const double A = bandAmplitude(gainDb);
    const double w = angularFrequency(static_cast<double>(centreHz), fs);
    const double s = std::sin(w), c = std::cos(w);
    const double alpha = s / std::sqrt(2.0);
    const double a0 = 1.0 + alpha / A;
    const double b1 = -2.0 * c / a0;
    return rounded((1.0 + alpha * A) / a0, b1, (1.0 - alpha * A) / a0, b1, (1.0 - alpha / A) / a0);
}

// 150 Hz low-pass of the limiter's gain smoothing, designed for the host rate.
BiquadCoefficients gainSmoothingDesign(double rate) {
    const double w = static_cast<double>((2.0L * M_PIl * 150.0L) / static_cast<long double>(rate));
    const double s = std::sin(w), c = std::cos(w);
    const double alpha = s / std::sqrt(2.0);
    const double b0 = (1.0 - c) / 2.0 / (1.0 + alpha);
    return rounded(b0, (1.0 - c) / (1.0 + alpha), b0, -2.0 * c / (1.0 + alpha), (1.0 - alpha) / (1.0 + alpha));
}

bool isSilent(const float* l, const float* r, int frames) {
    for (int i = 0; i < frames; ++i)
        if (!(l[i] == 0.0f) || !(r[i] == 0.0f)) return false;
    return true;
}

}  // namespace

void VeltoTubeClient::prepare_eq_filters() {
    const double fs = static_cast<double>(oversampling) * sampleRate;
    if (eqLowGain != 0.0f) eqLow = lowShelf(eqLowGain, fs);
    if (eqHighGain != 0.0f) eqHigh = highShelf(eqHighGain, fs);
    if (eqMidGain != 0.0f) eqMid = peak(eqMidGain, eqMidFrequency, fs);
}

void VeltoTubeClient::prepare_moog_filters() {
    moogLeft.prepare(sampleRate, lpCutoff, lpResonance, lpOversampling);
    moogRight.prepare(sampleRate, lpCutoff, lpResonance, lpOversampling);
}

void VeltoTubeClient::processAudio(const float* const* inputs, int32_t numInputs, float** outputs,
                                   int32_t numOutputs, int32_t frames, brumo::TimeInfo) {
    const bool usable = numInputs >= 2 && numOutputs >= 2 && frames > 0 && frames <= maxFrames;
    if (!usable || isSilent(inputs[0], inputs[1], frames)) {
        // Silent chunk: zeros out, nothing read, no state moves.
        for (int32_t c = 0; c < numOutputs; ++c)
            if (frames > 0) std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(frames));
        silentBlock = true;
    } else {
        silentBlock = false;
        processChain(inputs[0], inputs[1], outputs[0], outputs[1], frames);
    }

    // Meter feed: one try for the editor, never a wait. No editor exists in
    // this build, so there is nothing to feed yet.
    if (brumo::IGraphics* editor = tryAcquireGraphics()) {
        (void)editor;
        releaseGraphics();
    }
}

void VeltoTubeClient::processChain(const float* inL, const float* inR, float* outL, float* outR, int frames) {
    read_ui_parameters();
    gainSmoothingLowpass = gainSmoothingDesign(sampleRate);

    // Input gain; the dry signal of the mix. A product beyond the float
    // range stops at ±FLT_MAX.
    float* gl = gainedLeft.data();
    float* gr = gainedRight.data();
    float* level = inputLevel.data();
    for (int i = 0; i < frames; ++i) {
        const float l = boundFloat(inL[i] * inputGain);
        const float r = boundFloat(inR[i] * inputGain);
        gl[i] = l;
        gr[i] = r;
        level[i] = (std::fabs(l) + std::fabs(r)) * 0.5f;
    }

    const int n = frames * oversampling;
    float* ol = oversampledLeft.data();
    float* orr = oversampledRight.data();
    upLeft.processBuffer(gl, ol, frames, oversampling, sampleRate);
    upRight.processBuffer(gr, orr, frames, oversampling, sampleRate);

    // Soft clip; a long chunk uses the single-precision constants.
    const double t = n > 512 ? kChainClipThresholdLong : kChainClipThreshold;
    const double k = n > 512 ? kChainClipKneeLong : kChainClipKnee;
    softClipArray(ol, n, t, k);
    softClipArray(orr, n, t, k);

    if (badtripOn) {
        const TubeMorph m = makeTubeMorph(badtripAmount);
        applyTubeMorphArray(m, ol, n);
        applyTubeMorphArray(m, orr, n);
    }

    if (bassOn && trebleOn)
        tone.processBaxandall2(ol, ol, orr, orr, n, sampleRate);
    else if (trebleOn)
        tone.processBaxandall2_treble(ol, ol, orr, orr, n, sampleRate);
    else if (bassOn)
        tone.processBaxandall2_bass(ol, ol, orr, orr, n, sampleRate);
    else
        tone.processBaxandall2_original(ol, ol, orr, orr, n, sampleRate);

    if (eqOn) {
        prepare_eq_filters();
        if (eqLowGain != 0.0f && isStable(eqLow)) biquadPair(eqLow, eqLowLeft, eqLowRight, ol, orr, n);
        if (eqHighGain != 0.0f && isStable(eqHigh)) biquadPair(eqHigh, eqHighLeft, eqHighRight, ol, orr, n);
        if (eqMidGain != 0.0f && isStable(eqMid)) biquadPair(eqMid, eqMidLeft, eqMidRight, ol, orr, n);
    }

    if (filterOn) {
        prepare_moog_filters();
        processLadderPair(moogLeft, moogRight, ol, orr, n, lpGain);
    }

    downLeft.processBuffer(ol, outL, frames, oversampling, sampleRate);
    downRight.processBuffer(orr, outR, frames, oversampling, sampleRate);

    // Mix with the gains of the previous chunk, then compute the next ones.
    const float w = wetGain;
    const float d = dryGain;
    const EqualPowerWeights next = equalPowerWeights(mix);
    wetGain = next.wNext;
    dryGain = next.wPrev;
    for (int i = 0; i < frames; ++i) {
        outL[i] = boundFloat((outL[i] * w + gl[i] * d) * outputGain);
        outR[i] = boundFloat((outR[i] * w + gr[i] * d) * outputGain);
    }

    if (limiterOn) runLimiter(outL, outR, frames);
}

// ---------------------------------------------------------------------------
// Limiter
// ---------------------------------------------------------------------------
//
// Bounds: the detector works on squared samples in float. Where the literal
// arithmetic would overflow (samples beyond about 1.8e19) the powers stop at
// FLT_MAX, and where the gain and the make-up gain would multiply 0 by
// infinity the two are applied as one; everywhere else the values are the
// literal ones.

void VeltoTubeClient::limiterAnalyse(LUFS_structure& loudness, LimiterChannel& channel, const float* x,
                                     FloatArray& weighted, FloatArray& level, FloatArray& gain,
                                     FloatArray& makeup, BiquadState& gainState, BiquadState& makeupState, int n,
                                     double fastRate) {
    // Weighting: high-pass into scratch, then the shelf into weighted.
    loudness.initialize(sampleRate, n);
    {
        const BiquadCoefficients hp{loudness.highpassCoefficients[0], loudness.highpassCoefficients[1],
                                    loudness.highpassCoefficients[2], loudness.highpassCoefficients[3],
                                    loudness.highpassCoefficients[4]};
        const BiquadCoefficients sh{loudness.shelfCoefficients[0], loudness.shelfCoefficients[1],
                                    loudness.shelfCoefficients[2], loudness.shelfCoefficients[3],
                                    loudness.shelfCoefficients[4]};
        BiquadState hs, ss;
        float* scratch = loudness.scratch.data();
        float* kw = weighted.data();
        for (int i = 0; i < n; ++i) scratch[i] = toFloatBounded(biquadStep(hp, hs, static_cast<double>(x[i])));
        for (int i = 0; i < n; ++i) kw[i] = toFloatBounded(biquadStep(sh, ss, static_cast<double>(scratch[i])));
    }
    const float* kw = weighted.data();
    const float a = detectorAttack;
    const float rel = detectorRelease;
    channel.releaseCoefficient = rel;
    channel.attackCoefficient = a;
    channel.smoothedPower = 0;
    channel.rate = fastRate;

    float* peakP = peakPower.data();
    float* meanP = meanPower.data();
    float* crest = crestFactor.data();
    float* att = attackTimes.data();
    float* relT = releaseTimes.data();
    {
        const float k0 = boundFloat(kw[0] * kw[0]);
        peakP[0] = std::fmax((1.0f - a) * k0, k0);
        meanP[0] = (1.0f - a) * boundFloat(k0 + 1e-10f);
        for (int i = 1; i < n; ++i) {
            const float p = boundFloat(kw[i] * kw[i] + 1e-10f);
            const float cp = p > peakP[i - 1] ? a : rel;
            peakP[i] = boundFloat(std::fmax(cp * peakP[i - 1] + (1.0f - cp) * p, p));
            const float cm = p > meanP[i - 1] ? a : rel;
            meanP[i] = boundFloat(cm * meanP[i - 1] + (1.0f - cm) * p);
        }
    }
    for (int i = 0; i < n; ++i) {
        crest[i] = std::sqrt(peakP[i]) / std::sqrt(meanP[i] + 1e-10f);
        const float c2 = crest[i] * crest[i];
        att[i] = (2.0f * attackMaxMs) / c2;
        // A crest factor of 0 (a chunk whose first weighted sample is 0)
        // takes the attack branch; its release time is never used.
        relT[i] = c2 > 0.0f ? (2.0f * releaseMaxMs) / c2 - att[i] : 0.0f;
    }

    // Level follower with the adaptive times.
    float* lv = level.data();
    const double perMs = fastRate * 0.001;
    float smoothed = 0;
    for (int i = 0; i < n; ++i) {
        const float ac = static_cast<float>(std::exp(-0.9996723430813206 / (static_cast<double>(att[i]) * perMs)));
        const float rc = static_cast<float>(std::exp(-0.9996723430813206 / (static_cast<double>(relT[i]) * perMs)));
        channel.attackCoefficient = ac;
        channel.releaseCoefficient = rc;
        const float p = boundFloat(kw[i] * kw[i] + 1e-10f);
        const float c = smoothed < p ? ac : rc;
        smoothed = boundFloat(smoothed * c + (1.0f - c) * p);
        lv[i] = std::sqrt(smoothed);
    }
    channel.smoothedPower = smoothed;

    // Soft-knee gain computer (the linear level against dB constants).
    const float T = limiterThreshold;
    const float W = std::fabs(limiterKnee);
    const float thresholdLinear = std::exp(T * kDbToExponent);
    float* g = gain.data();
    for (int i = 0; i < n; ++i) {
        const float L = lv[i];
        const float gg = L - thresholdLinear;
        const float d = gg - T;
        float y;
        if (2.0f * d < -W)
            y = gg;
        else if (2.0f * std::fabs(d) <= W)
            y = gg - (d + W * 0.5f) * (d + W * 0.5f) / (W + W);
        else
            y = T;
        g[i] = y - (L + thresholdLinear);
    }

    // Smoothed gain sequence and make-up gain.
    float* S = channel.gainScratch.data();
    float* mk = makeup.data();
    const float m = T * (1.0f - 1.0f / limiterKnee) * 0.5f;
    S[0] = g[0];
    mk[0] = -(S[0] + m);
    for (int i = 1; i < n; ++i) {
        S[i] = S[i - 1] * a + (g[i] - m) * (1.0f - a);
        mk[i] = -(S[i] + m);
    }

    for (int i = 0; i < n; ++i) {
        g[i] = static_cast<float>(biquadStep(gainSmoothingLowpass, gainState, static_cast<double>(g[i])));
        mk[i] = static_cast<float>(biquadStep(gainSmoothingLowpass, makeupState, static_cast<double>(mk[i])));
    }
}

namespace {

inline float limitSample(float x, float g, float m) {
    float y = (std::exp(g * kDbToExponent) * x) * std::exp(m * kDbToExponent);
    if (y != y && x == x) {
        // 0 x inf: a gain far below and a make-up far above the float range.
        y = x == 0.0f ? 0.0f : x * std::exp((g + m) * kDbToExponent);
        if (y != y) y = 0.0f;
    }
    return softClip(y, kLimiterClipThreshold, kLimiterClipKnee);
}

}  // namespace

void VeltoTubeClient::runLimiter(float* outL, float* outR, int frames) {
    const int n = frames * oversampling;
    const double fs = static_cast<double>(oversampling) * sampleRate;
    float* ol = oversampledLeft.data();
    float* orr = oversampledRight.data();
    upLeft.processBuffer(outL, ol, frames, oversampling, sampleRate);
    upRight.processBuffer(outR, orr, frames, oversampling, sampleRate);

    limiterLeft.gainScratch.resize(static_cast<size_t>(n) > limiterLeft.gainScratch.length
                                       ? static_cast<size_t>(n)
                                       : limiterLeft.gainScratch.length);
    limiterRight.gainScratch.resize(static_cast<size_t>(n) > limiterRight.gainScratch.length
                                        ? static_cast<size_t>(n)
                                        : limiterRight.gainScratch.length);
    detectorAttack = static_cast<float>(
        std::exp(-1.0 / ((static_cast<double>(detectorTime) / sampleRate) * static_cast<double>(oversampling))));

    limiterAnalyse(loudnessLeft, limiterLeft, ol, weightedLeft, levelLeft, gainLeft, makeupLeft,
                   gainSmoothingLeft, makeupSmoothingLeft, n, fs);
    limiterAnalyse(loudnessRight, limiterRight, orr, weightedRight, levelRight, gainRight, makeupRight,
                   gainSmoothingRight, makeupSmoothingRight, n, fs);

    const float* gL = gainLeft.data();
    const float* mL = makeupLeft.data();
    const float* gR = gainRight.data();
    const float* mR = makeupRight.data();
    for (int i = 0; i < n; ++i) {
        ol[i] = limitSample(ol[i], gL[i], mL[i]);
        orr[i] = limitSample(orr[i], gR[i], mR[i]);
    }

    downLeft.processBuffer(ol, outL, frames, oversampling, sampleRate);
    downRight.processBuffer(orr, outR, frames, oversampling, sampleRate);
}

}  // namespace velto
