// The limiter (see limiter.h).
//
// The stages run as passes over the chunk: the recurrences (weighting and
// envelopes, level, gain smoothing) with the two channels side by side, the
// memoryless ones (crest factor and times, gain computer) four samples at a
// time with SSE. Each value is computed exactly as the stage-by-stage passes
// of one channel after the other compute it.
//
// Bounds: where the literal arithmetic would overflow (samples beyond about
// 1.8e19) the powers stop at FLT_MAX, and where the gain and the make-up gain
// would multiply 0 by infinity the two are applied as one; everywhere else
// the values are the literal ones.
#include "effect/limiter.h"

#include <immintrin.h>

#include <cmath>
#include <initializer_list>

#include "effect/chain_internal.h"
#include "effect/distortion.h"

namespace velto {

namespace {

// The work arrays sized with the oversampled chunk.
struct WorkArrays {
    FloatArray* arrays[18];
    FloatArray* const* begin() const { return arrays; }
    FloatArray* const* end() const { return arrays + 18; }
};

WorkArrays workArraysOf(Limiter& l) {
    return {{&l.weightedLeft, &l.weightedRight, &l.levelLeft, &l.levelRight, &l.gainLeft, &l.gainRight,
             &l.peakPower, &l.meanPower, &l.crestFactor, &l.makeupLeft, &l.makeupRight, &l.attackTimes,
             &l.releaseTimes, &l.leftPeakPower, &l.leftMeanPower, &l.leftCrestFactor, &l.leftAttackTimes,
             &l.leftReleaseTimes}};
}

// Weighting coefficients of a channel as biquads.
BiquadCoefficients highpassOf(const LUFS_structure& l) {
    const double* c = l.highpassCoefficients;
    return {c[0], c[1], c[2], c[3], c[4]};
}

BiquadCoefficients shelfOf(const LUFS_structure& l) {
    const double* c = l.shelfCoefficients;
    return {c[0], c[1], c[2], c[3], c[4]};
}

// Work arrays of one channel's analysis within a chunk.
struct Arrays {
    float* scratch;   // high-pass output
    float* weighted;  // weighted samples k
    float* peak;
    float* mean;
    float* crest;
    float* attack;   // ms
    float* release;  // ms
    float* level;
    float* gain;
    float* makeup;
    float* sequence;  // smoothed gain sequence S
};

struct Constants {
    float attack;     // detector attack coefficient
    float release;    // detector release coefficient
    float attack2;    // 2 x attack scale, ms
    float release2;   // 2 x release scale, ms
    double perMs;     // oversampled samples per ms
    float threshold;  // dB
    float knee;       // |knee value|
    float thresholdLinear;
    float makeupOffset;  // m
};

inline float coefficientFor(float timeMs, double perMs) {
    return static_cast<float>(std::exp(-0.9996723430813206 / (static_cast<double>(timeMs) * perMs)));
}

// std::fmax without the library call: the other value where one is NaN,
// else the larger (the second of two equal ones).
inline float maxOf(float a, float b) {
    return (a > b || b != b) ? a : b;
}

inline float powerOf(float w) {
    return boundFloat(w * w + 1e-10f);
}

// Weighting and the two power envelopes (serial in time; the channels side
// by side).
void weightAndDetect(const float* const x[2], const BiquadCoefficients& hp, const BiquadCoefficients& sh,
                     const Constants& k, Arrays* a, int n) {
    BiquadState hs[2], ss[2];
    float peak[2] = {0, 0}, mean[2] = {0, 0};
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < 2; ++c) {
            const float h = toFloatBounded(biquadStep(hp, hs[c], static_cast<double>(x[c][i])));
            a[c].scratch[i] = h;
            const float w = toFloatBounded(biquadStep(sh, ss[c], static_cast<double>(h)));
            a[c].weighted[i] = w;
            if (i == 0) {
                const float w2 = boundFloat(w * w);
                peak[c] = maxOf((1.0f - k.attack) * w2, w2);
                mean[c] = (1.0f - k.attack) * boundFloat(w2 + 1e-10f);
            } else {
                const float p = powerOf(w);
                const float cp = p > peak[c] ? k.attack : k.release;
                peak[c] = boundFloat(maxOf(cp * peak[c] + (1.0f - cp) * p, p));
                const float cm = p > mean[c] ? k.attack : k.release;
                mean[c] = boundFloat(cm * mean[c] + (1.0f - cm) * p);
            }
            a[c].peak[i] = peak[c];
            a[c].mean[i] = mean[c];
        }
    }
}

// Crest factor and adaptive times: memoryless, four samples at a time.
void adaptiveTimes(const Constants& k, const Arrays& a, int n) {
    int i = 0;
    const __m128 tiny = _mm_set1_ps(1e-10f), zero = _mm_setzero_ps();
    const __m128 attack2 = _mm_set1_ps(k.attack2), release2 = _mm_set1_ps(k.release2);
    for (; i + 4 <= n; i += 4) {
        const __m128 crest = _mm_div_ps(_mm_sqrt_ps(_mm_loadu_ps(a.peak + i)),
                                        _mm_sqrt_ps(_mm_add_ps(_mm_loadu_ps(a.mean + i), tiny)));
        const __m128 c2 = _mm_mul_ps(crest, crest);
        const __m128 att = _mm_div_ps(attack2, c2);
        const __m128 rel = _mm_and_ps(_mm_cmpgt_ps(c2, zero), _mm_sub_ps(_mm_div_ps(release2, c2), att));
        _mm_storeu_ps(a.crest + i, crest);
        _mm_storeu_ps(a.attack + i, att);
        _mm_storeu_ps(a.release + i, rel);
    }
    for (; i < n; ++i) {
        const float crest = std::sqrt(a.peak[i]) / std::sqrt(a.mean[i] + 1e-10f);
        const float c2 = crest * crest;
        a.crest[i] = crest;
        a.attack[i] = k.attack2 / c2;
        // A crest factor of 0 (a first weighted sample of exactly 0) takes
        // the attack branch of the level; its release time is never used.
        a.release[i] = c2 > 0.0f ? k.release2 / c2 - a.attack[i] : 0.0f;
    }
}

// Level follower (serial in time; the channels side by side). Only the
// coefficient the comparison picks is computed.
void followLevel(const Constants& k, Arrays* a, float smoothed[2], int n) {
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < 2; ++c) {
            const float p = powerOf(a[c].weighted[i]);
            const float t = smoothed[c] < p ? a[c].attack[i] : a[c].release[i];
            const float coefficient = coefficientFor(t, k.perMs);
            smoothed[c] = boundFloat(smoothed[c] * coefficient + (1.0f - coefficient) * p);
            a[c].level[i] = std::sqrt(smoothed[c]);
        }
    }
}

// Soft-knee gain computer, the linear level against the dB constants:
// memoryless, four samples at a time.
void computeGain(const Constants& k, const Arrays& a, int n) {
    const float T = k.threshold, W = k.knee, t = k.thresholdLinear;
    int i = 0;
    const __m128 vt = _mm_set1_ps(t), vT = _mm_set1_ps(T), vW = _mm_set1_ps(W),
                 vHalfW = _mm_set1_ps(W * 0.5f);
    const __m128 vNegW = _mm_set1_ps(-W), vTwoW = _mm_set1_ps(W + W), two = _mm_set1_ps(2.0f);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    for (; i + 4 <= n; i += 4) {
        const __m128 L = _mm_loadu_ps(a.level + i);
        const __m128 g = _mm_sub_ps(L, vt);
        const __m128 d = _mm_sub_ps(g, vT);
        const __m128 e = _mm_add_ps(d, vHalfW);
        const __m128 knee = _mm_sub_ps(g, _mm_div_ps(_mm_mul_ps(e, e), vTwoW));
        const __m128 below = _mm_cmplt_ps(_mm_mul_ps(two, d), vNegW);
        const __m128 inKnee = _mm_cmple_ps(_mm_mul_ps(two, _mm_and_ps(d, absMask)), vW);
        __m128 y = _mm_or_ps(_mm_and_ps(inKnee, knee), _mm_andnot_ps(inKnee, vT));
        y = _mm_or_ps(_mm_and_ps(below, g), _mm_andnot_ps(below, y));
        _mm_storeu_ps(a.gain + i, _mm_sub_ps(y, _mm_add_ps(L, vt)));
    }
    for (; i < n; ++i) {
        const float L = a.level[i];
        const float g = L - t;
        const float d = g - T;
        float y;
        if (2.0f * d < -W)
            y = g;
        else if (2.0f * std::fabs(d) <= W)
            y = g - (d + W * 0.5f) * (d + W * 0.5f) / (W + W);
        else
            y = T;
        a.gain[i] = y - (L + t);
    }
}

// Smoothed gain sequence, make-up gain and the 150 Hz smoothing of both
// (serial in time; the channels side by side).
void smoothGains(const Constants& k, const BiquadCoefficients& lp, Arrays* a, BiquadState* gainStates[2],
                 BiquadState* makeupStates[2], int n) {
    const float m = k.makeupOffset;
    float S[2] = {0, 0};
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < 2; ++c) {
            const float g = a[c].gain[i];
            S[c] = i == 0 ? g : S[c] * k.attack + (g - m) * (1.0f - k.attack);
            a[c].sequence[i] = S[c];
            const float makeup = -(S[c] + m);
            a[c].gain[i] = static_cast<float>(biquadStep(lp, *gainStates[c], static_cast<double>(g)));
            a[c].makeup[i] =
                static_cast<float>(biquadStep(lp, *makeupStates[c], static_cast<double>(makeup)));
        }
    }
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

void Limiter::reserve(size_t length, size_t room) {
    for (FloatArray* a : workArraysOf(*this)) resizeOrFree(*a, length, room);
    resizeOrFree(limiterLeft.gainScratch, limiterLeft.gainScratch.length, room);
    resizeOrFree(limiterRight.gainScratch, limiterRight.gainScratch.length, room);
    loudnessLeft.reserve(static_cast<int>(room));
    loudnessRight.reserve(static_cast<int>(room));
}

void Limiter::resize(size_t length) {
    for (FloatArray* a : workArraysOf(*this)) a->resize(length);  // within the room reserved by reset
}

void Limiter::reset() {
    detectorTime = 200;
    for (BiquadState* s :
         {&gainSmoothingLeft, &gainSmoothingRight, &makeupSmoothingLeft, &makeupSmoothingRight})
        *s = BiquadState{};
    for (LimiterChannel* c : {&limiterLeft, &limiterRight})
        c->releaseCoefficient = c->attackCoefficient = c->smoothedPower = 0;
}

void Limiter::release() {
    for (FloatArray* a : workArraysOf(*this)) a->release();
    limiterLeft.gainScratch.release();
    limiterRight.gainScratch.release();
    loudnessLeft.release();
    loudnessRight.release();
}

void Limiter::prepare(double sampleRate) {
    gainSmoothingLowpass = gainSmoothingDesign(sampleRate);
}

void Limiter::process(float* left, float* right, int frames, int factor, double sampleRate) {
    const int n = frames * factor;
    const double fs = static_cast<double>(factor) * sampleRate;

    // Room was reserved by reset for the largest factor: no allocation here.
    loudnessLeft.initialize(sampleRate, n);
    loudnessRight.initialize(sampleRate, n);
    for (LimiterChannel* c : {&limiterLeft, &limiterRight})
        if (c->gainScratch.length < static_cast<size_t>(n)) c->gainScratch.resize(static_cast<size_t>(n));

    detectorAttack = static_cast<float>(
        std::exp(-1.0 / ((static_cast<double>(detectorTime) / sampleRate) * static_cast<double>(factor))));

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

    // The right channel's detector values go to the shared arrays (where the
    // left-then-right passes leave them), the left one's to its own scratch.
    Arrays arrays[2] = {
        {loudnessLeft.scratch.data(), weightedLeft.data(), leftPeakPower.data(), leftMeanPower.data(),
         leftCrestFactor.data(), leftAttackTimes.data(), leftReleaseTimes.data(), levelLeft.data(),
         gainLeft.data(), makeupLeft.data(), limiterLeft.gainScratch.data()},
        {loudnessRight.scratch.data(), weightedRight.data(), peakPower.data(), meanPower.data(),
         crestFactor.data(), attackTimes.data(), releaseTimes.data(), levelRight.data(), gainRight.data(),
         makeupRight.data(), limiterRight.gainScratch.data()}};
    const float* const x[2] = {left, right};
    float smoothed[2] = {0, 0};
    BiquadState* gainStates[2] = {&gainSmoothingLeft, &gainSmoothingRight};
    BiquadState* makeupStates[2] = {&makeupSmoothingLeft, &makeupSmoothingRight};
    if (n > 0) {
        weightAndDetect(x, highpassOf(loudnessLeft), shelfOf(loudnessLeft), k, arrays, n);
        adaptiveTimes(k, arrays[0], n);
        adaptiveTimes(k, arrays[1], n);
        followLevel(k, arrays, smoothed, n);
        computeGain(k, arrays[0], n);
        computeGain(k, arrays[1], n);
        smoothGains(k, gainSmoothingLowpass, arrays, gainStates, makeupStates, n);
    }
    // The channel records as the per-sample updates leave them.
    LimiterChannel* channels[2] = {&limiterLeft, &limiterRight};
    for (int c = 0; c < 2; ++c) {
        LimiterChannel& ch = *channels[c];
        ch.releaseCoefficient = n > 0 ? coefficientFor(arrays[c].release[n - 1], k.perMs) : detectorRelease;
        ch.attackCoefficient = n > 0 ? coefficientFor(arrays[c].attack[n - 1], k.perMs) : detectorAttack;
        ch.smoothedPower = smoothed[c];
        ch.rate = fs;
    }

    const float* gL = gainLeft.data();
    const float* mL = makeupLeft.data();
    const float* gR = gainRight.data();
    const float* mR = makeupRight.data();
    for (int i = 0; i < n; ++i) {
        left[i] = limitSample(left[i], gL[i], mL[i]);
        right[i] = limitSample(right[i], gR[i], mR[i]);
    }
}

}  // namespace velto
