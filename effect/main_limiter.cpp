// The limiter of VeltoTubeClient (audio thread), run on the two output
// channels of a non-silent chunk after the mix when "Limiter on/off" is on.
//
// Each channel is upsampled again, weighted (100 Hz high-pass, +1 dB shelf),
// measured by a peak and a mean power envelope whose ratio (the crest factor)
// sets adaptive attack and release times, smoothed into a level, turned into
// a gain by a soft-knee gain computer and into a make-up gain, both low-passed
// at 150 Hz; the gains are applied, the result soft-clipped at 0.97 and
// decimated. Detectors and weighting filters restart every chunk; only the
// two low-passes carry over.
//
// Every stage of the analysis is causal, so the stages run fused sample by
// sample, the two channels side by side; each value is computed exactly as
// the stage-by-stage passes over whole arrays compute it. The shared detector
// arrays end up holding the right channel's values, as after the left-then-
// right passes.
//
// Bounds: where the literal arithmetic would overflow (samples beyond about
// 1.8e19) the powers stop at FLT_MAX, and where the gain and the make-up gain
// would multiply 0 by infinity the two are applied as one; everywhere else
// the values are the literal ones.
#include <cmath>

#include "effect/chain_internal.h"
#include "effect/distortion.h"
#include "effect/main.h"

namespace velto {

namespace {

// Weighting coefficients of a channel as biquads.
BiquadCoefficients highpassOf(const LUFS_structure& l) {
    const double* c = l.highpassCoefficients;
    return {c[0], c[1], c[2], c[3], c[4]};
}

BiquadCoefficients shelfOf(const LUFS_structure& l) {
    const double* c = l.shelfCoefficients;
    return {c[0], c[1], c[2], c[3], c[4]};
}

// Running state of one channel's analysis within a chunk.
struct Analysis {
    BiquadCoefficients highpass, shelf;
    BiquadState highpassState, shelfState;
    float* scratch;   // high-pass output
    float* weighted;  // weighted samples k
    float* level;
    float* gain;
    float* makeup;
    float* sequence;  // smoothed gain sequence S
    BiquadState* gainState;
    BiquadState* makeupState;
    float peak = 0, mean = 0, smoothed = 0, lastS = 0;
    float attackTime = 0, releaseTime = 0;  // of the latest sample, ms
};

// Constants of one chunk.
struct Constants {
    float attack;      // detector attack coefficient
    float release;     // detector release coefficient
    float attack2;     // 2 x attack scale, ms
    float release2;    // 2 x release scale, ms
    double perMs;      // oversampled samples per ms
    float threshold;   // dB
    float knee;        // |knee value|
    float thresholdLinear;
    float makeupOffset;  // m
    BiquadCoefficients smoothing;
};

// Detector arrays written for the record (the right channel's values).
struct Record {
    float* peak;
    float* mean;
    float* crest;
    float* attack;
    float* release;
};

inline float coefficientFor(float timeMs, double perMs) {
    return static_cast<float>(std::exp(-0.9996723430813206 / (static_cast<double>(timeMs) * perMs)));
}

// One sample of one channel's analysis.
template <bool kFirst, bool kRecord>
inline void analyseSample(Analysis& s, const Constants& k, int i, float x, const Record& record) {
    const float hp = toFloatBounded(biquadStep(s.highpass, s.highpassState, static_cast<double>(x)));
    s.scratch[i] = hp;
    const float w = toFloatBounded(biquadStep(s.shelf, s.shelfState, static_cast<double>(hp)));
    s.weighted[i] = w;

    const float p = boundFloat(w * w + 1e-10f);
    if (kFirst) {
        const float w2 = boundFloat(w * w);
        s.peak = std::fmax((1.0f - k.attack) * w2, w2);
        s.mean = (1.0f - k.attack) * boundFloat(w2 + 1e-10f);
    } else {
        const float cp = p > s.peak ? k.attack : k.release;
        s.peak = boundFloat(std::fmax(cp * s.peak + (1.0f - cp) * p, p));
        const float cm = p > s.mean ? k.attack : k.release;
        s.mean = boundFloat(cm * s.mean + (1.0f - cm) * p);
    }
    const float crest = std::sqrt(s.peak) / std::sqrt(s.mean + 1e-10f);
    const float c2 = crest * crest;
    s.attackTime = k.attack2 / c2;
    // A crest factor of 0 (a first weighted sample of exactly 0) takes the
    // attack branch below; its release time is never used.
    s.releaseTime = c2 > 0.0f ? k.release2 / c2 - s.attackTime : 0.0f;
    if (kRecord) {
        record.peak[i] = s.peak;
        record.mean[i] = s.mean;
        record.crest[i] = crest;
        record.attack[i] = s.attackTime;
        record.release[i] = s.releaseTime;
    }

    // Level: only the coefficient the comparison picks is needed.
    const float c = s.smoothed < p ? coefficientFor(s.attackTime, k.perMs) : coefficientFor(s.releaseTime, k.perMs);
    s.smoothed = boundFloat(s.smoothed * c + (1.0f - c) * p);
    const float L = std::sqrt(s.smoothed);
    s.level[i] = L;

    // Soft-knee gain computer: the linear level against the dB constants.
    const float T = k.threshold, W = k.knee;
    const float g = L - k.thresholdLinear;
    const float d = g - T;
    float y;
    if (2.0f * d < -W)
        y = g;
    else if (2.0f * std::fabs(d) <= W)
        y = g - (d + W * 0.5f) * (d + W * 0.5f) / (W + W);
    else
        y = T;
    const float gain = y - (L + k.thresholdLinear);

    const float S = kFirst ? gain : s.lastS * k.attack + (gain - k.makeupOffset) * (1.0f - k.attack);
    s.lastS = S;
    s.sequence[i] = S;
    const float makeup = -(S + k.makeupOffset);

    s.gain[i] = static_cast<float>(biquadStep(k.smoothing, *s.gainState, static_cast<double>(gain)));
    s.makeup[i] = static_cast<float>(biquadStep(k.smoothing, *s.makeupState, static_cast<double>(makeup)));
}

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

    // Room was reserved by reset for the largest factor: no allocation here.
    loudnessLeft.initialize(sampleRate, n);
    loudnessRight.initialize(sampleRate, n);
    for (LimiterChannel* c : {&limiterLeft, &limiterRight})
        if (c->gainScratch.length < static_cast<size_t>(n)) c->gainScratch.resize(static_cast<size_t>(n));

    detectorAttack = static_cast<float>(
        std::exp(-1.0 / ((static_cast<double>(detectorTime) / sampleRate) * static_cast<double>(oversampling))));

    Constants k;
    k.attack = detectorAttack;
    k.release = detectorRelease;
    k.attack2 = 2.0f * attackMaxMs;
    k.release2 = 2.0f * releaseMaxMs;
    k.perMs = fs * 0.001;
    k.threshold = limiterThreshold;
    k.knee = std::fabs(limiterKnee);
    k.thresholdLinear = std::exp(limiterThreshold * kDbToExponent);
    k.makeupOffset = limiterThreshold * (1.0f - 1.0f / limiterKnee) * 0.5f;
    k.smoothing = gainSmoothingLowpass;

    Analysis left{highpassOf(loudnessLeft), shelfOf(loudnessLeft), {}, {}, loudnessLeft.scratch.data(),
                  weightedLeft.data(), levelLeft.data(), gainLeft.data(), makeupLeft.data(),
                  limiterLeft.gainScratch.data(), &gainSmoothingLeft, &makeupSmoothingLeft};
    Analysis right{highpassOf(loudnessRight), shelfOf(loudnessRight), {}, {}, loudnessRight.scratch.data(),
                   weightedRight.data(), levelRight.data(), gainRight.data(), makeupRight.data(),
                   limiterRight.gainScratch.data(), &gainSmoothingRight, &makeupSmoothingRight};
    const Record record{peakPower.data(), meanPower.data(), crestFactor.data(), attackTimes.data(),
                        releaseTimes.data()};

    if (n > 0) {
        analyseSample<true, false>(left, k, 0, ol[0], record);
        analyseSample<true, true>(right, k, 0, orr[0], record);
        for (int i = 1; i < n; ++i) {
            analyseSample<false, false>(left, k, i, ol[i], record);
            analyseSample<false, true>(right, k, i, orr[i], record);
        }
    }
    // The channel records as the per-sample updates leave them.
    limiterLeft.releaseCoefficient = n > 0 ? coefficientFor(left.releaseTime, k.perMs) : detectorRelease;
    limiterLeft.attackCoefficient = n > 0 ? coefficientFor(left.attackTime, k.perMs) : detectorAttack;
    limiterLeft.smoothedPower = left.smoothed;
    limiterLeft.rate = fs;
    limiterRight.releaseCoefficient = n > 0 ? coefficientFor(right.releaseTime, k.perMs) : detectorRelease;
    limiterRight.attackCoefficient = n > 0 ? coefficientFor(right.attackTime, k.perMs) : detectorAttack;
    limiterRight.smoothedPower = right.smoothed;
    limiterRight.rate = fs;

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
