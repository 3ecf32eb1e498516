// The effect's second-order filters, in one place: the two forms it runs
// and the designs it uses.
//
// - `BiquadState` / `BiquadCoefficients` / `biquadStep`: direct form I in
//   double with coefficients rounded to single precision (equaliser bands,
//   limiter weighting and gain smoothing).
// - `BiquadSection`: a low-pass section in transposed direct form II, all
//   doubles (the tone stage's bass and treble corners).
//
// No state of its own; audio thread wherever a stage runs them.
#pragma once

namespace velto {

// Direct-form-I state of a biquad run in double: x1, x2, y1, y2.
struct BiquadState {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

// Biquad coefficients rounded to single precision, stored as double.
struct BiquadCoefficients {
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// One direct-form-I step in double with the grouping of the effect's
// filters: y = ((b1 x1 + b0 x) - a1 y1) + (b2 x2 - a2 y2).
inline double biquadStep(const BiquadCoefficients& c, BiquadState& s, double x) {
    const double y = ((c.b1 * s.x1 + c.b0 * x) - c.a1 * s.y1) + (c.b2 * s.x2 - c.a2 * s.y2);
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

// Coefficients rounded to single precision.
BiquadCoefficients roundedBiquad(double b0, double b1, double b2, double a1, double a2);

// Whether the rounded coefficients are finite and the poles lie inside the
// unit circle.
bool isStable(const BiquadCoefficients& c);

// The equaliser's designs at rate fs (gains in dB): a low shelf at 210 Hz, a
// high shelf at 10 kHz and a peak at centreHz.
BiquadCoefficients lowShelf(float gainDb, double fs);
BiquadCoefficients highShelf(float gainDb, double fs);
BiquadCoefficients peak(float gainDb, float centreHz, double fs);

// The limiter's 150 Hz gain-smoothing low-pass at rate fs.
BiquadCoefficients gainSmoothingDesign(double fs);

// One low-pass section in transposed direct form II; all doubles.
struct BiquadSection {
    double cutoff = 0;  // cycles per sample of the host rate
    double q = 0;
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;

    void designLowpass(double cutoffCycles, double quality);
};

}  // namespace velto
