// Four-stage nonlinear ladder low-pass with resonance, one per channel.
//
// Runs `oversampling` sub-steps (4 for "CLEAN", 2 for "DIRTY") per sample it
// is given: the sample enters at the first sub-step and zeros at the others,
// every stage saturates through a tabulated hyperbolic tangent (clipped to
// ±0.99 beyond ±3), the feedback takes half the resonance times the mean of
// the last stage's current and previous sub-step values, and a 13-tap FIR
// over the sub-step outputs gives one output per sample.
//
// The stage states only ever move towards a saturated value, so they stay
// bounded; a NaN reaching the table lookup reads as the table's centre (tanh 0),
// which keeps one NaN sample from entering the states.
//
// Audio thread only; prepare() is called by the client before each chunk.
#pragma once

namespace velto {

inline constexpr int kMoogTableSize = 6001;
inline constexpr int kMoogFirTaps = 13;
// Room of the output history: the newest output is written one place lower
// each sub-step, and the 12 before it are moved up only when the bottom is
// reached, instead of shifting 13 values every sub-step.
inline constexpr int kMoogHistoryRoom = 64;

struct Moogfilter {
    float cutoff = 0;       // Hz, at least 20 after preparation
    float coefficient = 0;  // stage coefficient g
    float resonance = 0;    // clamped to [0, 5]
    double sampleRate = 0;  // host rate
    float stages[4] = {0, 0, 0, 0};
    float delayedLast = 0;  // last stage of the previous sub-step
    float tanhTable[kMoogTableSize] = {};
    // The table as (entry i, entry i + 1 - entry i) pairs, so a lookup reads
    // one place and does not subtract; the step after the last entry is 0.
    // Filled by reset from tanhTable.
    float tanhSteps[2 * kMoogTableSize] = {};
    float firCoefficients[kMoogFirTaps] = {};
    // The latest 13 ladder outputs, newest first, start at firHistory[firPos].
    float firHistory[kMoogHistoryRoom] = {};
    int firPos = kMoogHistoryRoom - kMoogFirTaps;
    int oversampling = 2;  // sub-steps per sample

    // Fills the table and the FIR, sets cutoff to the host rate, coefficient
    // 0, resonance 0.70710677 and every state to 0; keeps `oversampling`.
    void reset(double hostRate);

    // Sets rate, cutoff, coefficient and resonance, then the sub-step count:
    // the coefficient uses the count from before this call.
    void prepare(double hostRate, float cutoffHz, float resonanceValue, int subSteps);

    float tanhLookup(float v) const;
    float processSampleLPF_optimized(float x);

    // The k-th latest output (k = 0 is the newest).
    float history(int k) const { return firHistory[firPos + k]; }
};

// x[i] := left.processSampleLPF_optimized(x[i]) * gain and the same for the
// right channel, both channels side by side.
void processLadderPair(Moogfilter& left, Moogfilter& right, float* l, float* r, int n, float gain);

// Stage coefficient g for a cutoff (Hz, already at least 20), sub-step count
// and host rate: a series for 1 - e^(-2 tan t).
float moogCoefficient(float cutoffHz, int subSteps, double hostRate);

}  // namespace velto
