// The three-band equaliser of the effect: a low shelf at 210 Hz, a high
// shelf at 10 kHz and a peak at "Mid. Freq.", run on the oversampled stream
// and designed against the oversampled rate. A band whose gain is 0 dB is
// neither designed nor run (its state stays as it was); a band whose design
// is not stable (a centre at or beyond the Nyquist frequency) is skipped the
// same way.
//
// Audio thread only.
#pragma once

#include "effect/biquad.h"

namespace velto {

struct Equaliser {
    // Read from the parameters once per chunk.
    bool eqOn = false;
    float eqLowGain = 0;       // dB
    float eqMidFrequency = 0;  // Hz
    float eqMidGain = 0;       // dB
    float eqHighGain = 0;      // dB

    BiquadState eqLowLeft, eqLowRight, eqHighLeft, eqHighRight, eqMidLeft, eqMidRight;
    BiquadCoefficients eqLow, eqHigh, eqMid;

    // Designs the bands whose gain is not 0 for the rate fs.
    void prepare(double fs);
    // Runs the bands in order low, high, mid over both channels in place.
    void process(float* left, float* right, int n);
    // Clears the filter states.
    void reset();
};

}  // namespace velto
