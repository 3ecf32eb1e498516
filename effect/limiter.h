// The output limiter of the effect, run after the dry/wet mix on the two
// output channels upsampled again by the texture factor (the client owns the
// resamplers and hands the oversampled stream in and out).
//
// Each channel is weighted (100 Hz high-pass, +1 dB shelf), measured by a
// peak and a mean power envelope whose ratio (the crest factor) sets
// adaptive attack and release times, smoothed into a level, turned into a
// gain by a soft-knee gain computer and into a make-up gain, both low-passed
// at 150 Hz (designed against the host rate, so the corner lies at 150 Hz
// times the factor); the gains are applied and the result soft-clipped at
// 0.97. Detectors and weighting filters restart every chunk; only the two
// low-passes of each channel carry over.
//
// Threads: reserve, reset and release run where the client's reset and
// destructor run; everything else on the audio thread, which allocates
// nothing once reserve has made room for the largest chunk.
#pragma once

#include <cstddef>

#include "effect/biquad.h"
#include "effect/floatarray.h"
#include "effect/lufs.h"

namespace velto {

// Gain smoothing state of the limiter, one per channel.
struct LimiterChannel {
    float releaseCoefficient = 0;
    float attackCoefficient = 0;
    float smoothedPower = 0;
    double rate = 0;         // oversampled rate
    FloatArray gainScratch;  // smoothed gain sequence S
};

struct Limiter {
    // Read from the parameters once per chunk (the two constants never
    // change); detectorTime is set by reset.
    bool limiterOn = false;
    float limiterThreshold = -18;  // dB
    float limiterKnee = -48;
    float detectorTime = 200;

    LimiterChannel limiterLeft, limiterRight;
    // Work arrays of the oversampled chunk.
    FloatArray levelLeft, levelRight;
    FloatArray gainLeft, gainRight;  // dB
    FloatArray peakPower, meanPower, crestFactor;
    FloatArray makeupLeft, makeupRight;    // dB
    FloatArray attackTimes, releaseTimes;  // ms
    // Detector scratch of the left channel, so both channels can be analysed
    // side by side (the shared arrays above hold the right channel's).
    FloatArray leftPeakPower, leftMeanPower, leftCrestFactor, leftAttackTimes, leftReleaseTimes;
    FloatArray weightedLeft, weightedRight;
    float detectorAttack = 0;
    float detectorRelease = 0.02f;
    float attackMaxMs = 80;
    float releaseMaxMs = 200;
    BiquadState gainSmoothingLeft, gainSmoothingRight, makeupSmoothingLeft, makeupSmoothingRight;
    BiquadCoefficients gainSmoothingLowpass;
    LUFS_structure loudnessLeft, loudnessRight;  // weighting filters

    // ---- Off the audio path (the client's reset and destructor) ------------
    // Sizes the work arrays to `length` oversampled samples with room for
    // `room` (frees them for a room of 0), and makes room for `room` in the
    // gain and weighting scratch arrays.
    void reserve(size_t length, size_t room);
    // Clears the four smoothing states and the channel records' coefficients
    // and power; detectorTime := 200.
    void reset();
    void release();

    // ---- Audio thread -------------------------------------------------------
    // The work arrays to `length` samples, within the reserved room (a
    // texture change).
    void resize(size_t length);
    // Designs the gain-smoothing low-pass for the host rate.
    void prepare(double sampleRate);
    // Limits frames x factor oversampled samples of both channels in place.
    void process(float* left, float* right, int frames, int factor, double sampleRate);
};

}  // namespace velto
