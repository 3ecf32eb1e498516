/*
 * Decimates one channel by keeping every f-th sample; a change of factor first redesigns the
 * stored half-rate low-pass coefficients.
 */
#include "effect/academic_downsampling_optimised.h"

#include <cstring>

#include "effect/academic_oversampling_optimised.h"

namespace velto {

void DownsamplingOpt::initialize(int, int, double sampleRate) {
    factor = 0;
    double c[5];
    designHalfRateLowpass(sampleRate, c);
    b0 = c[0], b1 = c[1], b2 = c[2], a1 = c[3], a2 = c[4];
}

void DownsamplingOpt::processBuffer(float* input, float* output, int count, int f, double sampleRate) {
    if (f != factor) {
        initialize(f, f, sampleRate);
        factor = f;
    }
    if (count <= 0) return;
    // Factor 1 or less copies unchanged; memmove tolerates overlap.
    if (f <= 1) {
        if (output != input) std::memmove(output, input, sizeof(float) * static_cast<size_t>(count));
        return;
    }
    // With f 4 and count 3, output gets input[0], input[4], input[8].
    for (int i = 0; i < count; ++i) output[i] = input[static_cast<size_t>(i) * f];
}

}  // namespace velto
