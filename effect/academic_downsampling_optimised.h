// Decimator of one channel from the oversampled rate back to the host rate:
// keeps every factor-th sample, with no anti-alias filter. Its half-rate
// low-pass reduces to the identity once its coefficients are rounded (see
// academic_oversampling_optimised.h), so it is designed but not run.
//
// Audio thread only (the owning client's processing).
#pragma once

namespace velto {

struct DownsamplingOpt {
    int factor = 0;  // factor of the last design; 0 until the first call
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

    void initialize(int factor, int second, double sampleRate);

    // Reads count * factor samples of input, writes count samples:
    // output[i] = input[factor * i].
    void processBuffer(float* input, float* output, int count, int factor, double sampleRate);
};

}  // namespace velto
