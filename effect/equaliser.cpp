// The three-band equaliser (see equaliser.h).
#include "effect/equaliser.h"

#include <initializer_list>

namespace velto {

namespace {

// The active equaliser bands, in order, over both channels in place. Each
// sample passes band after band (rounded to float between them) exactly as
// band-by-band passes over the whole array would; running them side by side
// only lets the independent recurrences overlap.
struct EqBand {
    const BiquadCoefficients* c;
    BiquadState* left;
    BiquadState* right;
};

void eqCascade(const EqBand* bands, int count, float* l, float* r, int n) {
    for (int i = 0; i < n; ++i) {
        float x = l[i], y = r[i];
        for (int b = 0; b < count; ++b) {
            x = static_cast<float>(biquadStep(*bands[b].c, *bands[b].left, static_cast<double>(x)));
            y = static_cast<float>(biquadStep(*bands[b].c, *bands[b].right, static_cast<double>(y)));
        }
        l[i] = x;
        r[i] = y;
    }
}

}  // namespace

void Equaliser::prepare(double fs) {
    if (eqLowGain != 0.0f) eqLow = lowShelf(eqLowGain, fs);
    if (eqHighGain != 0.0f) eqHigh = highShelf(eqHighGain, fs);
    if (eqMidGain != 0.0f) eqMid = peak(eqMidGain, eqMidFrequency, fs);
}

void Equaliser::process(float* left, float* right, int n) {
    EqBand bands[3];
    int count = 0;
    if (eqLowGain != 0.0f && isStable(eqLow)) bands[count++] = {&eqLow, &eqLowLeft, &eqLowRight};
    if (eqHighGain != 0.0f && isStable(eqHigh)) bands[count++] = {&eqHigh, &eqHighLeft, &eqHighRight};
    if (eqMidGain != 0.0f && isStable(eqMid)) bands[count++] = {&eqMid, &eqMidLeft, &eqMidRight};
    eqCascade(bands, count, left, right, n);
}

void Equaliser::reset() {
    for (BiquadState* s : {&eqLowLeft, &eqLowRight, &eqHighLeft, &eqHighRight, &eqMidLeft, &eqMidRight})
        *s = BiquadState{};
}

}  // namespace velto
