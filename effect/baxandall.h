// Two-band tone and saturation stage of the effect, run on the oversampled
// signal of both channels.
//
// Works on the sine of each sample: a second-order low-pass at the bass
// corner gives the bass band, the sine minus a low-pass at the treble corner
// gives the treble band. Each band is scaled, saturated by the tube morph at
// its own amount (when its switch is on), summed, soft-clipped at 0.999 and
// brought back with the arcsine, so an output never exceeds π/2 in magnitude.
// The filters come in two banks that serve alternate samples of the fast
// stream. Corners are designed against the host rate (not the oversampled
// one) at every call, so voicing and rate changes need no reset.
//
// Audio thread only. Input and output arrays may be the same.
#pragma once

#include "effect/biquad.h"

namespace velto {

struct BaxandAll {
    float trebleVoicing = 0.5f;  // 0.5, or 29/48 with the exciter
    float bassVoicing = 0.5f;
    float bassAmount = 0;    // tube amount of the bass band, 0..8
    float trebleAmount = 0;  // tube amount of the treble band, 0..6

    // Treble and bass low-passes of each channel, banks A and B.
    BiquadSection trebleLeftA, trebleLeftB, bassLeftA, bassLeftB;
    BiquadSection trebleRightA, trebleRightB, bassRightA, bassRightB;
    bool bankToggle = false;  // bank A serves a sample when true

    // Both voicings to 0.5, every section's state and the toggle to 0; the
    // amounts keep their values.
    void reset();

    // Both bands, each saturated.
    void processBaxandall2(float* leftIn, float* leftOut, float* rightIn, float* rightOut, int count,
                           double sampleRate);
    // Treble band only, saturated.
    void processBaxandall2_treble(float* leftIn, float* leftOut, float* rightIn, float* rightOut, int count,
                                  double sampleRate);
    // Bass band only, saturated.
    void processBaxandall2_bass(float* leftIn, float* leftOut, float* rightIn, float* rightOut, int count,
                                double sampleRate);
    // Both bands, no saturation.
    void processBaxandall2_original(float* leftIn, float* leftOut, float* rightIn, float* rightOut, int count,
                                    double sampleRate);
};

}  // namespace velto
