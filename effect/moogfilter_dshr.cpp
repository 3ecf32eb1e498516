#include "effect/moogfilter_dshr.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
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
    for (int i = 0; i < kMoogTableSize; ++i) {
        tanhSteps[2 * i] = tanhTable[i];
        tanhSteps[2 * i + 1] = i + 1 < kMoogTableSize ? tanhTable[i + 1] - tanhTable[i] : 0.0f;
    }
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

// Four lookups at once from the step table (lane k is lookup(table, v[k])):
// inside (-3, 3) each lane does lookup()'s arithmetic (entry + fraction x
// step; a fraction of 0 adds 0) with one read and no subtraction; a vector
// with a lane outside (the clipped ends, NaN) takes lookup() lane by lane,
// behind one well-predicted test.
__attribute__((always_inline)) inline __m128 lookup4(const float* steps, const float* table, __m128 v) {
    const __m128 three = _mm_set1_ps(3.0f);
    const __m128 magnitude = _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
    if (__builtin_expect(_mm_movemask_ps(_mm_cmplt_ps(magnitude, three)) != 15, 0)) {
        alignas(16) float x[4];
        _mm_store_ps(x, v);
        return _mm_setr_ps(lookup(table, x[0]), lookup(table, x[1]), lookup(table, x[2]), lookup(table, x[3]));
    }
    const __m128 p = _mm_mul_ps(_mm_add_ps(v, three), _mm_set1_ps(1000.0f));
    const __m128i i = _mm_cvttps_epi32(p);
    const __m128 f = _mm_sub_ps(p, _mm_cvtepi32_ps(i));
    const uint64_t i01 = static_cast<uint64_t>(_mm_cvtsi128_si64(i));
    const uint64_t i23 = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(i, i)));
    const auto pair = [steps](uint64_t k) {
        return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(steps + 2 * k)));
    };
    const __m128 q01 = _mm_movelh_ps(pair(i01 & 0xffffffffu), pair(i01 >> 32));  // e0 d0 e1 d1
    const __m128 q23 = _mm_movelh_ps(pair(i23 & 0xffffffffu), pair(i23 >> 32));  // e2 d2 e3 d3
    const __m128 entry = _mm_shuffle_ps(q01, q23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 step = _mm_shuffle_ps(q01, q23, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm_add_ps(entry, _mm_mul_ps(f, step));
}

// Both ladders over a block with a fixed sub-step count, in lock step: each
// SSE lane holds one value of one channel and does exactly that value's
// scalar arithmetic. Lanes: a = (s0, s1), b = (s2, s3), the feedback u and
// the delayed last stage in the low half; each pair is (left, right).
//
// Beyond the lookups and the four updates a sub-step only forms the feedback
// and stores the last stage: the input is added at the first sub-step alone
// (adding 0 later changes nothing: u + 0 differs from u only for u = -0,
// which looks up as +0), and the FIR runs once per sample, at the last.
// The two outputs' histories run interleaved here and are written back to
// each ladder at the end of the block. Both ladders' tables are the same
// (reset fills them from constants), so the left one serves both.
template <int N>
void runPair(Moogfilter& left, Moogfilter& right, float* l, float* r, int n, float gain) {
    const float* steps = left.tanhSteps;
    const float* table = left.tanhTable;
    __m128 a = _mm_setr_ps(left.stages[0], right.stages[0], left.stages[1], right.stages[1]);
    __m128 b = _mm_setr_ps(left.stages[2], right.stages[2], left.stages[3], right.stages[3]);
    __m128 delayed = _mm_setr_ps(left.delayedLast, right.delayedLast, left.delayedLast, right.delayedLast);
    const __m128 g = _mm_setr_ps(left.coefficient, right.coefficient, left.coefficient, right.coefficient);
    // The feedback as (delayed + s3) x (-0.5 r), one product fewer on the
    // feedback path than ((delayed + s3) x -0.5) x r: the two round to the
    // same float whenever the result is a normal number (halving is exact
    // there), and where they could differ the result is below 2^-125 and
    // reads from the table exactly as 0 does (u + 3 rounds to 3), which is
    // all the feedback is used for.
    const __m128 feedback = _mm_mul_ps(_mm_set1_ps(-0.5f), _mm_setr_ps(left.resonance, right.resonance,
                                                                        left.resonance, right.resonance));
    __m128 fir[kMoogFirTaps];
    for (int k = 0; k < kMoogFirTaps; ++k)
        fir[k] = _mm_setr_ps(left.firCoefficients[k], right.firCoefficients[k], 0.0f, 0.0f);

    // Interleaved history: (left, right) of the k-th latest output at
    // 2 (pos + k); written one place lower each sub-step, the 12 before it
    // moved up when the bottom is reached.
    alignas(16) float hist[2 * kMoogHistoryRoom];
    constexpr int kTop = kMoogHistoryRoom - kMoogFirTaps;
    int pos = kTop;
    for (int k = 0; k < kMoogFirTaps; ++k) {
        hist[2 * (pos + k)] = left.history(k);
        hist[2 * (pos + k) + 1] = right.history(k);
    }

    const auto subStep = [&](const __m128* input) __attribute__((always_inline)) {
        const __m128 s3 = _mm_movehl_ps(b, b);  // (s3, s3)
        __m128 u = _mm_mul_ps(_mm_add_ps(delayed, s3), feedback);
        if (input) u = _mm_add_ps(u, *input);
        const __m128 ta = lookup4(steps, table, a);
        const __m128 tb = lookup4(steps, table, b);
        const __m128 tu = lookup4(steps, table, u);
        delayed = s3;
        const __m128 driveA = _mm_movelh_ps(tu, ta);                          // (tu, t0)
        const __m128 driveB = _mm_shuffle_ps(ta, tb, _MM_SHUFFLE(1, 0, 3, 2));  // (t1, t2)
        a = _mm_add_ps(a, _mm_mul_ps(g, _mm_sub_ps(driveA, ta)));
        b = _mm_add_ps(b, _mm_mul_ps(g, _mm_sub_ps(driveB, tb)));
        if (__builtin_expect(pos == 0, 0)) {
            for (int k = 2 * (kMoogFirTaps - 1) - 1; k >= 0; --k) hist[2 * (kTop + 1) + k] = hist[k];
            pos = kTop + 1;
        }
        --pos;
        _mm_storeh_pi(reinterpret_cast<__m64*>(hist + 2 * pos), b);
    };

    for (int i = 0; i < n; ++i) {
        const __m128 x = _mm_setr_ps(l[i], r[i], l[i], r[i]);
        subStep(&x);
        for (int j = 1; j < N; ++j) subStep(nullptr);
        const auto at = [&](int k) {
            return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(hist + 2 * (pos + k))));
        };
        __m128 y = _mm_mul_ps(fir[0], at(0));
        for (int k = 1; k < kMoogFirTaps; ++k) y = _mm_add_ps(y, _mm_mul_ps(fir[k], at(k)));
        y = _mm_mul_ps(y, _mm_set1_ps(gain));
        l[i] = _mm_cvtss_f32(y);
        r[i] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
    }

    alignas(16) float sa[4], sb[4], d[4];
    _mm_store_ps(sa, a);
    _mm_store_ps(sb, b);
    _mm_store_ps(d, delayed);
    Moogfilter* m[2] = {&left, &right};
    for (int c = 0; c < 2; ++c) {
        m[c]->stages[0] = sa[c];
        m[c]->stages[1] = sa[2 + c];
        m[c]->stages[2] = sb[c];
        m[c]->stages[3] = sb[2 + c];
        m[c]->delayedLast = d[c];
        m[c]->firPos = kTop;
        for (int k = 0; k < kMoogFirTaps; ++k) m[c]->firHistory[kTop + k] = hist[2 * (pos + k) + c];
    }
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
    if (left.oversampling == right.oversampling) {
        if (left.oversampling == 4) return runPair<4>(left, right, l, r, n, gain);
        if (left.oversampling == 2) return runPair<2>(left, right, l, r, n, gain);
    }
    for (int i = 0; i < n; ++i) {
        l[i] = runSample(left, l[i]) * gain;
        r[i] = runSample(right, r[i]) * gain;
    }
}

}  // namespace velto
