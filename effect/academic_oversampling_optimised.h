// Upsampler of one channel from the host rate to the oversampled rate.
//
// Each input sample lands on every factor-th position of the fast stream and
// the positions between are zeros; there is no anti-alias filter and no gain
// compensation. The second-order low-pass that the upsampler designs at half
// the host rate reduces, once its coefficients are rounded to single precision,
// to b = (1, 2, 1), a = (2, 1): a filter whose output equals its input. It is
// therefore designed (so the coefficients can be checked) but not run, which
// also means no filter state exists through which one NaN sample could
// silence the channel for good.
//
// Audio thread only (the owning client's processing).
#pragma once

namespace velto {

// Coefficients b0, b1, b2, a1, a2 of the half-rate low-pass used by both
// resamplers, each rounded to single precision and stored as double.
void designHalfRateLowpass(double sampleRate, double coefficients[5]);

struct UpsamplingOpt {
    int factor = 0;  // factor of the last design; 0 until the first call
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

    // Designs the filter for sampleRate; the second argument is ignored. The
    // factor field is left at 0 for the caller to store.
    void initialize(int factor, int second, double sampleRate);

    // Writes count * factor samples: input[i] at output[factor * i], zeros
    // between. factor is 1, 2, 4, 8 or 16.
    void processBuffer(const float* input, float* output, int count, int factor, double sampleRate);
};

}  // namespace velto
