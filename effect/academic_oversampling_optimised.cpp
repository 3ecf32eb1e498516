/*
 * Upsamples one channel by zero-stuffing: processBuffer puts each input sample at every f-th
 * output position and zeros the rest, or copies straight through when f is 1 or less. When f
 * differs from the stored factor, initialize first designs the half-rate low-pass into b0..a2, and
 * processBuffer then stores f itself. The coefficients are kept but not applied to the samples
 * here.
 */
#include "effect/academic_oversampling_optimised.h"

#include <cmath>
#include <cstring>

namespace velto {

void designHalfRateLowpass(double sampleRate, double c[5]) {
    double f0 = 0.5 * sampleRate;
    // 2π·f0 in extended precision, rounded to double, then over the rate: π.
    double twoPiF0 = static_cast<double>(2.0L * M_PIl * static_cast<long double>(f0));
    // Since f0 is half the rate, w is π at any rate; cos gives -1 and sin a tiny value, so b0 ≈ 1,
    // b1 ≈ 2, a1 ≈ 2 and a2 ≈ 1 after rounding.
    double w = twoPiF0 / sampleRate;
    double s = std::sin(w), cw = std::cos(w);
    double alpha = s / std::sqrt(2.0);
    double b0 = (1.0 - cw) / 2.0 / (1.0 + alpha);
    double b1 = (1.0 - cw) / (1.0 + alpha);
    double a1 = -2.0 * cw / (1.0 + alpha);
    double a2 = (1.0 - alpha) / (1.0 + alpha);
    c[0] = static_cast<float>(b0);
    c[1] = static_cast<float>(b1);
    c[2] = static_cast<float>(b0);
    c[3] = static_cast<float>(a1);
    c[4] = static_cast<float>(a2);
}

void UpsamplingOpt::initialize(int, int, double sampleRate) {
    factor = 0;
    double c[5];
    designHalfRateLowpass(sampleRate, c);
    b0 = c[0], b1 = c[1], b2 = c[2], a1 = c[3], a2 = c[4];
}

void UpsamplingOpt::processBuffer(const float* input, float* output, int count, int f, double sampleRate) {
    if (f != factor) {
        // initialize sets factor to 0, so the new factor must be stored after it returns.
        initialize(f, f, sampleRate);
        factor = f;
    }
    if (count <= 0) return;
    if (f <= 1) {
        std::memcpy(output, input, sizeof(float) * static_cast<size_t>(count));
        return;
    }
    // Clears all count·f outputs before scattering; count 3 with f 4 gives 12 samples, inputs at
    // 0, 4 and 8.
    std::memset(output, 0, sizeof(float) * static_cast<size_t>(count) * static_cast<size_t>(f));
    for (int i = 0; i < count; ++i) output[static_cast<size_t>(i) * f] = input[i];
}

}  // namespace velto
