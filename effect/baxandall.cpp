/*
 * Runs the two-band tone stage on a stereo pair. Each public process call derives gains from the
 * voicings and redesigns the low-pass sections against the host rate. It then hands the buffers to
 * a runTone instance for its band combination. runTone works in passes of up to 256 samples: per
 * sample it takes the sine, runs the filters of the bank the toggle selects and flips the toggle.
 * After each pass it saturates the band arrays (except in the original variant), sums them and
 * passes the sums to clipArcsineToFloat for output. Filter state and the toggle persist across
 * calls until reset.
 */
#include "effect/baxandall.h"

#include <algorithm>
#include <cmath>

#include "effect/distortion.h"
#include "effect/fastmath.h"

namespace velto {

namespace {

// One sample through a section (transposed direct form II).
inline double lowpassStep(BiquadSection& f, double s) {
    // The output uses the state from the previous sample; z1 and z2 then carry the feedback into
    // the next sample of this same section.
    double y = f.b0 * s + f.z1;
    f.z1 = (f.b1 * s - f.a1 * y) + f.z2;
    f.z2 = f.b2 * s - f.a2 * y;
    return y;
}

// sin of a sample; the zeros between the upsampled input positions skip the
// call (sin(±0) is ±0 exactly).
inline double sineOf(float x) {
    return x == 0.0f ? static_cast<double>(x) : std::sin(static_cast<double>(x));
}

// Which bands a runTone instance computes; original computes both but sums them without
// saturation.
enum class Bands { both, treble, bass, original };

// Samples per pass: the filters run first (serial in time), then the
// memoryless saturation, clipping and arcsine run over the pass.
constexpr int kPass = 256;

struct Voicing {
    double trebleGain = 0;  // gT
    double bassGain = 0;    // gB
};

template <Bands B>
void runTone(BaxandAll& t, float* leftIn, float* leftOut, float* rightIn, float* rightOut, int count,
             const Voicing& v) {
    // Treble is skipped only for Bands::bass and bass only for Bands::treble, so both and original
    // run all four filters per channel.
    constexpr bool kTreble = B != Bands::bass;
    constexpr bool kBass = B != Bands::treble;
    // Morphs depend only on the amounts, so they are prepared once per call rather than per
    // sample.
    const TubeMorph trebleMorph = makeTubeMorph(t.trebleAmount);
    const TubeMorph bassMorph = makeTubeMorph(t.bassAmount);

    // Band values per sample of the pass: [0] left, [1] right.
    alignas(32) float trebleBand[2][kPass];
    alignas(32) float bassBand[2][kPass];
    alignas(32) double sum[2][kPass];

    for (int start = 0; start < count; start += kPass) {
        // The last pass may be short: count 600 gives 256, 256 and 88; a count of 0 or less runs
        // no pass.
        const int n = std::min(kPass, count - start);
        for (int i = 0; i < n; ++i) {
            const double sL = sineOf(leftIn[start + i]);
            const double sR = sineOf(rightIn[start + i]);
            // Each sample reads then flips the toggle, so successive samples alternate banks, left
            // and right share a bank, and the alternation carries across calls.
            const bool a = t.bankToggle;
            t.bankToggle = !t.bankToggle;
            double trebleL = 0, trebleR = 0, bassL = 0, bassR = 0;
            if (kTreble) {
                // The treble band is the sine minus its low-passed part, scaled by the treble
                // gain.
                trebleL = (sL - lowpassStep(a ? t.trebleLeftA : t.trebleLeftB, sL)) * v.trebleGain;
                trebleR = (sR - lowpassStep(a ? t.trebleRightA : t.trebleRightB, sR)) * v.trebleGain;
            }
            if (kBass) {
                bassL = lowpassStep(a ? t.bassLeftA : t.bassLeftB, sL) * v.bassGain;
                bassR = lowpassStep(a ? t.bassRightA : t.bassRightB, sR) * v.bassGain;
            }
            // The unsaturated variant keeps the sum in double, with no rounding of the bands to
            // float.
            if (B == Bands::original) {
                sum[0][i] = bassL + trebleL;
                sum[1][i] = bassR + trebleR;
            } else {
                // Bands are rounded to float here because the saturation runs on float arrays.
                trebleBand[0][i] = static_cast<float>(trebleL);
                trebleBand[1][i] = static_cast<float>(trebleR);
                bassBand[0][i] = static_cast<float>(bassL);
                bassBand[1][i] = static_cast<float>(bassR);
            }
        }
        if (B != Bands::original) {
            for (int c = 0; c < 2; ++c) {
                // Saturation runs in place over the n samples of this pass, one channel at a time,
                // before the bands are summed.
                if (kTreble) applyTubeMorphArray(trebleMorph, trebleBand[c], n);
                if (kBass) applyTubeMorphArray(bassMorph, bassBand[c], n);
                for (int i = 0; i < n; ++i) {
                    float s;
                    if (B == Bands::both)
                        s = trebleBand[c][i] + bassBand[c][i];
                    else if (B == Bands::treble)
                        s = trebleBand[c][i];
                    else
                        s = bassBand[c][i];
                    sum[c][i] = static_cast<double>(s);
                }
            }
        }
        // Every input of the pass is read in the first loop before any output is written, which
        // lets input and output arrays be the same.
        clipArcsineToFloat(sum[0], leftOut + start, n);
        clipArcsineToFloat(sum[1], rightOut + start, n);
    }
}

}  // namespace

void BaxandAll::reset() {
    trebleVoicing = 0.5f;
    bassVoicing = 0.5f;
    for (BiquadSection* s : {&trebleLeftA, &trebleLeftB, &bassLeftA, &bassLeftB, &trebleRightA, &trebleRightB,
                             &bassRightA, &bassRightB}) {
        *s = BiquadSection{};
    }
    // With the toggle false, the first sample after a reset is served by bank B.
    bankToggle = false;
}

namespace {

float trebleVoicingGain(float voicing) {
    // Voicing 0..1 maps to -15..+15 dB: 0.5 gives gain 1, 1 gives about 5.62.
    return std::pow(10.0f, (30.0f * voicing - 15.0f) / 20.0f);
}

void designTreble(BaxandAll& t, double sampleRate, float gT) {
    // Corner in cycles per host sample, capped at 0.45 to stay below Nyquist; at 44100 Hz with gT
    // 1 it is 0.1.
    double corner = std::min(0.45, 4410.0 * static_cast<double>(gT) / sampleRate);
    for (BiquadSection* s : {&t.trebleLeftA, &t.trebleLeftB, &t.trebleRightA, &t.trebleRightB})
        s->designLowpass(corner, 0.4);
}

void designBass(BaxandAll& t, double sampleRate, double gC) {
    // gC is the reciprocal of gB, so raising the bass voicing lowers the bass corner; at voicing
    // 0.5 and 44100 Hz the corner is 0.2.
    double corner = std::min(0.45, 8820.0 * gC / sampleRate);
    for (BiquadSection* s : {&t.bassLeftA, &t.bassLeftB, &t.bassRightA, &t.bassRightB})
        s->designLowpass(corner, 0.2);
}

}  // namespace

void BaxandAll::processBaxandall2(float* leftIn, float* leftOut, float* rightIn, float* rightOut, int count,
                                  double sampleRate) {
    const float gT = trebleVoicingGain(trebleVoicing);
    const float e = 30.0f * bassVoicing - 15.0f;
    const float gB = std::pow(10.0f, e / 20.0f);
    const float gC = std::pow(10.0f, e / -20.0f);
    designTreble(*this, sampleRate, gT);
    designBass(*this, sampleRate, gC);
    runTone<Bands::both>(*this, leftIn, leftOut, rightIn, rightOut, count, {gT, gB});
}

void BaxandAll::processBaxandall2_treble(float* leftIn, float* leftOut, float* rightIn, float* rightOut,
                                         int count, double sampleRate) {
    const float gT = trebleVoicingGain(trebleVoicing);
    designTreble(*this, sampleRate, gT);
    // Bass filters are neither designed nor run here, so their state stays as it was.
    runTone<Bands::treble>(*this, leftIn, leftOut, rightIn, rightOut, count, {gT, 0.0});
}

void BaxandAll::processBaxandall2_bass(float* leftIn, float* leftOut, float* rightIn, float* rightOut,
                                       int count, double sampleRate) {
    const float e = 30.0f * bassVoicing - 15.0f;
    const float gB = std::pow(10.0f, e / 20.0f);
    const float gC = std::pow(10.0f, e / -20.0f);
    designBass(*this, sampleRate, gC);
    runTone<Bands::bass>(*this, leftIn, leftOut, rightIn, rightOut, count, {0.0, gB});
}

void BaxandAll::processBaxandall2_original(float* leftIn, float* leftOut, float* rightIn, float* rightOut,
                                           int count, double sampleRate) {
    const float gT = trebleVoicingGain(trebleVoicing);
    const float e = 30.0f * bassVoicing - 15.0f;
    const float gB = std::pow(10.0f, e / 20.0f);
    // Only this variant computes gC in double; the others round it to float, so the bass corner
    // can differ in its last bits.
    const double gC = std::pow(10.0, static_cast<double>(e) / -20.0);
    designTreble(*this, sampleRate, gT);
    designBass(*this, sampleRate, gC);
    runTone<Bands::original>(*this, leftIn, leftOut, rightIn, rightOut, count, {gT, gB});
}

}  // namespace velto
