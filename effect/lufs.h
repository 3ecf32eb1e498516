// Loudness weighting of one channel for the limiter's detector: a 100 Hz
// high-pass followed by a +1 dB shelf at 1000 Hz, both designed against the
// host rate (though the limiter runs them on the oversampled stream) and both
// restarted at every limited chunk.
//
// Audio thread only. The scratch array is sized ahead by reserve() (from the
// client's reset) so that a limited chunk allocates nothing.
#pragma once

#include "effect/floatarray.h"

namespace velto {

struct LUFS_structure {
    double shelfState[4] = {0, 0, 0, 0};               // x1, x2, y1, y2
    double highpassState[4] = {0, 0, 0, 0};            // x1, x2, y1, y2
    double shelfCoefficients[5] = {0, 0, 0, 0, 0};     // b0, b1, b2, a1, a2
    double highpassCoefficients[5] = {0, 0, 0, 0, 0};  // b0, b1, b2, a1, a2
    FloatArray scratch;                                // high-pass output

    // Designs both filters for sampleRate, clears both states, makes room for
    // count samples in scratch (allocating only if reserve() was not enough).
    void initialize(double sampleRate, int count);

    // Makes room for count samples without a design; called off the steady
    // audio path.
    void reserve(int count) { scratch.reserve(count); }

    void release() { scratch.release(); }
};

}  // namespace velto
