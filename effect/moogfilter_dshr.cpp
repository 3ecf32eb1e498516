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
    for (int i = 0; i < kMoogTableSize; ++i) tanhTable[i] = std::tanh(static_cast<float>(i) * 0.001f - 3.0f);
    cutoff = static_cast<float>(hostRate);
    coefficient = 0;
    resonance = 0.70710677f;
    for (float& s : stages) s = 0;
    delayedLast = 0;
    for (int i = 0; i < kMoogFirTaps; ++i) firCoefficients[i] = kFir[i];
    for (float& h : firHistory) h = 0;
    firPos = kMoogHistoryRoom - kMoogFirTaps;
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

namespace {

__attribute__((always_inline)) inline float lookup(const float* table, float v) {
    if (v >= 3.0f) return 0.99f;
    if (v <= -3.0f) return -0.99f;
    if (v != v) return table[3000];  // the centre: keeps the index inside the table
    const float p = (v + 3.0f) * 1000.0f;
    const int i = static_cast<int>(p);
    // Just below 3, p rounds up to the last entry exactly; it has no
    // neighbour to step towards.
    if (i >= kMoogTableSize - 1) return table[kMoogTableSize - 1];
    const float f = p - static_cast<float>(i);
    // For f = 0 this is table[i] + 0 x d = table[i], the un-interpolated entry.
    return table[i] + f * (table[i + 1] - table[i]);
}

__attribute__((always_inline)) inline float runSample(Moogfilter& m, float x) {
    const int n = m.oversampling;
    if (n <= 0) return x;
    const float g = m.coefficient;
    const float r = m.resonance;
    const float* table = m.tanhTable;
    float s0 = m.stages[0], s1 = m.stages[1], s2 = m.stages[2], s3 = m.stages[3];
    float delayed = m.delayedLast;
    int pos = m.firPos;
    float* h = m.firHistory;
    for (int j = 0; j < n; ++j) {
        const float v = j == 0 ? x : 0.0f;
        const float t0 = lookup(table, s0);
        const float t1 = lookup(table, s1);
        const float t2 = lookup(table, s2);
        const float t3 = lookup(table, s3);
        const float u = (delayed + s3) * -0.5f * r + v;
        const float tu = lookup(table, u);
        delayed = s3;
        s0 = s0 + g * (tu - t0);
        s1 = s1 + g * (t0 - t1);
        s2 = s2 + g * (t1 - t2);
        s3 = s3 + g * (t2 - t3);
        if (pos == 0) {
            for (int k = kMoogFirTaps - 2; k >= 0; --k) h[kMoogHistoryRoom - kMoogFirTaps + 1 + k] = h[k];
            pos = kMoogHistoryRoom - kMoogFirTaps + 1;
        }
        h[--pos] = s3;
    }
    m.stages[0] = s0;
    m.stages[1] = s1;
    m.stages[2] = s2;
    m.stages[3] = s3;
    m.delayedLast = delayed;
    m.firPos = pos;
    // Only the last sub-step's output is returned, so only it is computed.
    const float* c = m.firCoefficients;
    float y = c[0] * h[pos];
    for (int k = 1; k < kMoogFirTaps; ++k) y = y + c[k] * h[pos + k];
    return y;
}

}  // namespace

float Moogfilter::tanhLookup(float v) const {
    return lookup(tanhTable, v);
}

float Moogfilter::processSampleLPF_optimized(float x) {
    return runSample(*this, x);
}

void processLadderPair(Moogfilter& left, Moogfilter& right, float* l, float* r, int n, float gain) {
    for (int i = 0; i < n; ++i) {
        l[i] = runSample(left, l[i]) * gain;
        r[i] = runSample(right, r[i]) * gain;
    }
}

}  // namespace velto
