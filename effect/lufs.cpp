/*
 * Designs one channel's two weighting filters for sampleRate as normalised second-order sections
 * (b0, b1, b2, a1, a2 divided by a0 and rounded through float), then clears their histories and
 * sizes the scratch array. Each call zeroes both filter states, so filtering restarts from
 * silence.
 */
#include "effect/lufs.h"

#include <cmath>

namespace velto {

void LUFS_structure::initialize(double sampleRate, int count) {
    // A = 10^(1/40), the square root of the shelf's linear gain: a 1 dB lift.
    const double A = static_cast<double>(std::pow(10.0L, 0.025L));
    {
        const double w = static_cast<double>((2.0L * M_PIl * 1000.0L) / static_cast<long double>(sampleRate));
        const double s = std::sin(w), c = std::cos(w);
        // Uses sin(w)/8; at 48 kHz, w ≈ 0.1309.
        const double beta = 2.0 * std::sqrt(A) * s * 0.125;
        const double a0 = ((A + 1.0) - (A - 1.0) * c) + beta;
        double* k = shelfCoefficients;
        k[0] = static_cast<float>(A * (((A + 1.0) + (A - 1.0) * c) + beta) / a0);
        k[1] = static_cast<float>(-2.0 * A * ((A - 1.0) + (A + 1.0) * c) / a0);
        k[2] = static_cast<float>(A * (((A + 1.0) + (A - 1.0) * c) - beta) / a0);
        k[3] = static_cast<float>(2.0 * ((A - 1.0) - (A + 1.0) * c) / a0);
        k[4] = static_cast<float>((((A + 1.0) - (A - 1.0) * c) - beta) / a0);
    }
    {
        const double w = static_cast<double>((2.0L * M_PIl * 100.0L) / static_cast<long double>(sampleRate));
        const double s = std::sin(w), c = std::cos(w);
        // alpha = sin(w)/√2 gives a quality factor of 1/√2, a maximally flat high-pass.
        const double alpha = s / std::sqrt(2.0);
        const double a0 = 1.0 + alpha;
        double* k = highpassCoefficients;
        k[0] = static_cast<float>((1.0 + c) / 2.0 / a0);
        k[1] = static_cast<float>(-(1.0 + c) / a0);
        k[2] = k[0];
        k[3] = static_cast<float>(-2.0 * c / a0);
        k[4] = static_cast<float>((1.0 - alpha) / a0);
    }
    for (int i = 0; i < 4; ++i) shelfState[i] = highpassState[i] = 0;
    scratch.resize(count);
}

}  // namespace velto
