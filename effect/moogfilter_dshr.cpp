#include "effect/moogfilter_dshr.h"

#include <algorithm>
#include <cmath>

namespace velto {

namespace {

constexpr float kFir[kMoogFirTaps] = {0.00401230529f, -2.19517853e-18f, -0.0233215243f, -2.19517853e-18f,
                                      0.0716025233f,  -2.19517853e-18f, 0.39761135f,    0.282377511f,
                                      0.0716025233f,  -0.0334765054f,   -0.0233215243f, -2.19517853e-18f,
                                      0.00401230529f};

}  // namespace

void Moogfilter::reset(double hostRate) {
    for (int i = 0; i < kMoogTableSize; ++i)
        tanhTable[i] = std::tanh(static_cast<float>(i) * 0.001f - 3.0f);
    cutoff = static_cast<float>(hostRate);
    coefficient = 0;
    resonance = 0.70710677f;
    for (float& s : stages) s = 0;
    delayedLast = 0;
    for (int i = 0; i < kMoogFirTaps; ++i) {
        firCoefficients[i] = kFir[i];
        firHistory[i] = 0;
    }
}

float moogCoefficient(float cutoffHz, int subSteps, double hostRate) {
    const float t = static_cast<float>(static_cast<double>(0.63661975f * cutoffHz) /
                                       (static_cast<double>(subSteps) * hostRate));
    const float c3 = 0.33333334f, c5 = 0.13333334f, c7 = 0.053968254f;
    const float t4 = t * t * t * t;
    const float t6 = t * t * t * t * t * t;
    const float T = ((t * c3 * t * t + t) + t * c5 * t4) + t * c7 * t6;
    const float u = -2.0f * T;
    const float e = 1.0f + u + u * 0.5f * u + u * 0.16666667f * u * u + u * 0.041666668f * u * u * u;
    return 1.0f - e;
}

void Moogfilter::prepare(double hostRate, float cutoffHz, float resonanceValue, int subSteps) {
    sampleRate = hostRate;
    cutoff = std::max(20.0f, cutoffHz);
    coefficient = moogCoefficient(cutoff, oversampling, sampleRate);
    resonance = std::max(0.0f, std::min(5.0f, resonanceValue));
    oversampling = subSteps;
}

float Moogfilter::tanhLookup(float v) const {
    if (v >= 3.0f) return 0.99f;
    if (v <= -3.0f) return -0.99f;
    if (v != v) return tanhTable[3000];  // the centre: keeps the index inside the table
    const float p = (v + 3.0f) * 1000.0f;
    const int i = static_cast<int>(p);
    const float f = p - static_cast<float>(i);
    if (f > 0.0f) return tanhTable[i] + f * (tanhTable[i + 1] - tanhTable[i]);
    return tanhTable[i];
}

float Moogfilter::processSampleLPF_optimized(float x) {
    const int n = oversampling;
    if (n <= 0) return x;
    const float g = coefficient;
    const float r = resonance;
    float y = 0;
    for (int j = 0; j < n; ++j) {
        const float v = j == 0 ? x : 0.0f;
        const float t0 = tanhLookup(stages[0]);
        const float t1 = tanhLookup(stages[1]);
        const float t2 = tanhLookup(stages[2]);
        const float t3 = tanhLookup(stages[3]);
        const float u = (delayedLast + stages[3]) * -0.5f * r + v;
        const float tu = tanhLookup(u);
        delayedLast = stages[3];
        stages[0] = stages[0] + g * (tu - t0);
        stages[1] = stages[1] + g * (t0 - t1);
        stages[2] = stages[2] + g * (t1 - t2);
        stages[3] = stages[3] + g * (t2 - t3);
        for (int k = kMoogFirTaps - 1; k > 0; --k) firHistory[k] = firHistory[k - 1];
        firHistory[0] = stages[3];
        if (j == n - 1) {
            // Only the last sub-step's output is returned.
            y = firCoefficients[0] * firHistory[0];
            for (int k = 1; k < kMoogFirTaps; ++k) y = y + firCoefficients[k] * firHistory[k];
        }
    }
    return y;
}

}  // namespace velto
