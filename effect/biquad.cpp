// Designs of the effect's second-order filters (see biquad.h).
#include "effect/biquad.h"

#include <cmath>

namespace velto {

namespace {

// w = 2π·f / fs with 2π·f in extended precision, rounded to double.
double angularFrequency(double hz, double fs) {
    return static_cast<double>((2.0L * M_PIl * static_cast<long double>(hz)) / static_cast<long double>(fs));
}

double bandAmplitude(float gainDb) {
    return static_cast<double>(std::pow(10.0L, static_cast<long double>(static_cast<double>(gainDb) / 40.0)));
}

}  // namespace

BiquadCoefficients roundedBiquad(double b0, double b1, double b2, double a1, double a2) {
    return {static_cast<float>(b0), static_cast<float>(b1), static_cast<float>(b2), static_cast<float>(a1),
            static_cast<float>(a2)};
}

// A band is run only when its rounded coefficients are finite and its poles
// lie inside the unit circle; a design at or beyond the Nyquist frequency is
// skipped like a 0 dB band (its state frozen) instead of running away.
bool isStable(const BiquadCoefficients& c) {
    const double v[5] = {c.b0, c.b1, c.b2, c.a1, c.a2};
    for (double x : v)
        if (!std::isfinite(x)) return false;
    return std::fabs(c.a2) < 1.0 && std::fabs(c.a1) < 1.0 + c.a2;
}

BiquadCoefficients lowShelf(float gainDb, double fs) {
    const double A = bandAmplitude(gainDb);
    const double w = angularFrequency(210.0, fs);
    const double s = std::sin(w), c = std::cos(w);
    const double beta = 2.0 * std::sqrt(A) * s / std::sqrt(2.0);
    const double a0 = ((A + 1.0) + (A - 1.0) * c) + beta;
    return roundedBiquad(A * (((A + 1.0) - (A - 1.0) * c) + beta) / a0, 2.0 * A * ((A - 1.0) - (A + 1.0) * c) / a0,
                   A * (((A + 1.0) - (A - 1.0) * c) - beta) / a0, -2.0 * ((A - 1.0) + (A + 1.0) * c) / a0,
                   (((A + 1.0) + (A - 1.0) * c) - beta) / a0);
}

BiquadCoefficients highShelf(float gainDb, double fs) {
    const double A = bandAmplitude(gainDb);
    const double w = angularFrequency(10000.0, fs);
    const double s = std::sin(w), c = std::cos(w);
    const double beta = 2.0 * std::sqrt(A) * s / std::sqrt(2.0);
    const double a0 = ((A + 1.0) - (A - 1.0) * c) + beta;
    return roundedBiquad(A * (((A + 1.0) + (A - 1.0) * c) + beta) / a0, -2.0 * A * ((A - 1.0) + (A + 1.0) * c) / a0,
                   A * (((A + 1.0) + (A - 1.0) * c) - beta) / a0, 2.0 * ((A - 1.0) - (A + 1.0) * c) / a0,
                   (((A + 1.0) - (A - 1.0) * c) - beta) / a0);
}

BiquadCoefficients peak(float gainDb, float centreHz, double fs) {
    const double A = bandAmplitude(gainDb);
    const double w = angularFrequency(static_cast<double>(centreHz), fs);
    const double s = std::sin(w), c = std::cos(w);
    const double alpha = s / std::sqrt(2.0);
    const double a0 = 1.0 + alpha / A;
    const double b1 = -2.0 * c / a0;
    return roundedBiquad((1.0 + alpha * A) / a0, b1, (1.0 - alpha * A) / a0, b1, (1.0 - alpha / A) / a0);
}

// 150 Hz low-pass of the limiter's gain smoothing, designed for the host rate.
BiquadCoefficients gainSmoothingDesign(double rate) {
    const double w = static_cast<double>((2.0L * M_PIl * 150.0L) / static_cast<long double>(rate));
    const double s = std::sin(w), c = std::cos(w);
    const double alpha = s / std::sqrt(2.0);
    const double b0 = (1.0 - c) / 2.0 / (1.0 + alpha);
    return roundedBiquad(b0, (1.0 - c) / (1.0 + alpha), b0, -2.0 * c / (1.0 + alpha),
                   (1.0 - alpha) / (1.0 + alpha));
}

void BiquadSection::designLowpass(double cutoffCycles, double quality) {
    cutoff = cutoffCycles;
    q = quality;
    double K = std::tan(M_PI * cutoff);
    double K2 = K * K;
    double norm = 1.0 / ((K / q + 1.0) + K2);
    b0 = K2 * norm;
    b1 = 2.0 * b0;
    b2 = b0;
    a1 = (K2 - 1.0) * 2.0 * norm;
    a2 = ((1.0 - K / q) + K2) * norm;
}

}  // namespace velto
