// The signal chain of VeltoTubeClient (audio thread): silence bypass,
// parameter read, input gain, upsampling, soft clip, tube stage, tone stage,
// equaliser, ladder, decimation, mix and output gain, limiter, meter feed.
//
// Precision follows the effect's sound: samples are floats; filters run in
// double with coefficients rounded to float; the stages say where they use
// double. Nothing here allocates: reset() gave every array its room.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "effect/chain_internal.h"
#include "effect/distortion.h"
#include "effect/editor/gui.h"
#include "effect/fastmath.h"
#include "effect/main.h"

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

BiquadCoefficients rounded(double b0, double b1, double b2, double a1, double a2) {
    return {static_cast<float>(b0), static_cast<float>(b1), static_cast<float>(b2), static_cast<float>(a1),
            static_cast<float>(a2)};
}

// w = 2π·f / fs with 2π·f in extended precision, rounded to double.
double angularFrequency(double hz, double fs) {
    return static_cast<double>((2.0L * M_PIl * static_cast<long double>(hz)) / static_cast<long double>(fs));
}

double bandAmplitude(float gainDb) {
    return static_cast<double>(std::pow(10.0L, static_cast<long double>(static_cast<double>(gainDb) / 40.0)));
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
    return rounded(A * (((A + 1.0) - (A - 1.0) * c) + beta) / a0, 2.0 * A * ((A - 1.0) - (A + 1.0) * c) / a0,
                   A * (((A + 1.0) - (A - 1.0) * c) - beta) / a0, -2.0 * ((A - 1.0) + (A + 1.0) * c) / a0,
                   (((A + 1.0) + (A - 1.0) * c) - beta) / a0);
}

BiquadCoefficients highShelf(float gainDb, double fs) {
    const double A = bandAmplitude(gainDb);
    const double w = angularFrequency(10000.0, fs);
    const double s = std::sin(w), c = std::cos(w);
    const double beta = 2.0 * std::sqrt(A) * s / std::sqrt(2.0);
    const double a0 = ((A + 1.0) - (A - 1.0) * c) + beta;
    return rounded(A * (((A + 1.0) + (A - 1.0) * c) + beta) / a0, -2.0 * A * ((A - 1.0) + (A + 1.0) * c) / a0,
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
    return rounded((1.0 + alpha * A) / a0, b1, (1.0 - alpha * A) / a0, b1, (1.0 - alpha / A) / a0);
}

// 150 Hz low-pass of the limiter's gain smoothing, designed for the host rate.
BiquadCoefficients gainSmoothingDesign(double rate) {
    const double w = static_cast<double>((2.0L * M_PIl * 150.0L) / static_cast<long double>(rate));
    const double s = std::sin(w), c = std::cos(w);
    const double alpha = s / std::sqrt(2.0);
    const double b0 = (1.0 - c) / 2.0 / (1.0 + alpha);
    return rounded(b0, (1.0 - c) / (1.0 + alpha), b0, -2.0 * c / (1.0 + alpha),
                   (1.0 - alpha) / (1.0 + alpha));
}

// -120 dBFS: a ringing chain whose whole chunk stays below this has died out.
constexpr float kTailFloor = 1e-6f;

// Whether every sample of both channels is below `floor` in magnitude (a NaN
// is not).
bool isBelow(const float* l, const float* r, int frames, float floor) {
    for (int i = 0; i < frames; ++i)
        if (!(std::fabs(l[i]) < floor) || !(std::fabs(r[i]) < floor)) return false;
    return true;
}

bool isSilent(const float* l, const float* r, int frames) {
    for (int i = 0; i < frames; ++i)
        if (!(l[i] == 0.0f) || !(r[i] == 0.0f)) return false;
    return true;
}

}  // namespace

void VeltoTubeClient::prepare_eq_filters() {
    const double fs = static_cast<double>(oversampling) * sampleRate;
    if (eqLowGain != 0.0f) eqLow = lowShelf(eqLowGain, fs);
    if (eqHighGain != 0.0f) eqHigh = highShelf(eqHighGain, fs);
    if (eqMidGain != 0.0f) eqMid = peak(eqMidGain, eqMidFrequency, fs);
}

void VeltoTubeClient::prepare_moog_filters() {
    moogLeft.prepare(sampleRate, lpCutoff, lpResonance, lpOversampling);
    moogRight.prepare(sampleRate, lpCutoff, lpResonance, lpOversampling);
}

void VeltoTubeClient::processAudio(const float* const* inputs, int32_t numInputs, float** outputs,
                                   int32_t numOutputs, int32_t frames, brumo::TimeInfo) {
    const bool usable = numInputs >= 2 && numOutputs >= 2 && frames > 0 && frames <= maxFrames;
    const bool silentInput = !usable || isSilent(inputs[0], inputs[1], frames);
    if (usable && (!silentInput || ringingOut)) {
        // Silence right after sound is processed like sound, so that what the
        // chain still rings with (ladder, filters, limiter gains) fades out
        // instead of stopping dead at a chunk boundary. The bypass returns
        // after a whole chunk below kTailFloor, or after the declared tail.
        silentBlock = false;
        processChain(inputs[0], inputs[1], outputs[0], outputs[1], frames);
        if (!silentInput) {
            ringingOut = true;
            tailFramesLeft = tailFrames;
        } else {
            tailFramesLeft -= frames;
            if (tailFramesLeft <= 0 || isBelow(outputs[0], outputs[1], frames, kTailFloor)) ringingOut = false;
        }
    } else {
        // Silent chunk with nothing left ringing: zeros out, nothing read, no
        // state moves.
        for (int32_t c = 0; c < numOutputs; ++c)
            if (frames > 0) std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(frames));
        silentBlock = true;
    }

    // Meter feed: one try for the editor, never a wait. While this thread
    // holds the editor flag the client cannot destroy the editor.
    if (brumo::IGraphics* editor = tryAcquireGraphics()) {
        if (!silentBlock) {
            if (auto* gui = dynamic_cast<VeltoTubeGUI*>(editor)) {
                const float rate = static_cast<float>(sampleRate);
                gui->sendinputBargraphLinearValueToUI(inputLevel.data(), frames, rate);
                gui->sendoutputBargraphLinearValueToUI(outputs[0], frames, rate);
            }
        }
        releaseGraphics();
    }
}

void VeltoTubeClient::processChain(const float* inL, const float* inR, float* outL, float* outR, int frames) {
    read_ui_parameters();
    gainSmoothingLowpass = gainSmoothingDesign(sampleRate);

    // Input gain; the dry signal of the mix. A product beyond the float
    // range stops at ±FLT_MAX.
    float* gl = gainedLeft.data();
    float* gr = gainedRight.data();
    float* level = inputLevel.data();
    for (int i = 0; i < frames; ++i) {
        const float l = boundFloat(inL[i] * inputGain);
        const float r = boundFloat(inR[i] * inputGain);
        gl[i] = l;
        gr[i] = r;
        level[i] = (std::fabs(l) + std::fabs(r)) * 0.5f;
    }

    const int n = frames * oversampling;
    float* ol = oversampledLeft.data();
    float* orr = oversampledRight.data();
    upLeft.processBuffer(gl, ol, frames, oversampling, sampleRate);
    upRight.processBuffer(gr, orr, frames, oversampling, sampleRate);

    // Soft clip; a long chunk uses the single-precision constants.
    const double t = n > 512 ? kChainClipThresholdLong : kChainClipThreshold;
    const double k = n > 512 ? kChainClipKneeLong : kChainClipKnee;
    softClipArray(ol, n, t, k);
    softClipArray(orr, n, t, k);

    if (badtripOn) {
        const TubeMorph m = makeTubeMorph(badtripAmount);
        applyTubeMorphArray(m, ol, n);
        applyTubeMorphArray(m, orr, n);
    }

    if (bassOn && trebleOn)
        tone.processBaxandall2(ol, ol, orr, orr, n, sampleRate);
    else if (trebleOn)
        tone.processBaxandall2_treble(ol, ol, orr, orr, n, sampleRate);
    else if (bassOn)
        tone.processBaxandall2_bass(ol, ol, orr, orr, n, sampleRate);
    else
        tone.processBaxandall2_original(ol, ol, orr, orr, n, sampleRate);

    if (eqOn) {
        prepare_eq_filters();
        EqBand bands[3];
        int count = 0;
        if (eqLowGain != 0.0f && isStable(eqLow)) bands[count++] = {&eqLow, &eqLowLeft, &eqLowRight};
        if (eqHighGain != 0.0f && isStable(eqHigh)) bands[count++] = {&eqHigh, &eqHighLeft, &eqHighRight};
        if (eqMidGain != 0.0f && isStable(eqMid)) bands[count++] = {&eqMid, &eqMidLeft, &eqMidRight};
        eqCascade(bands, count, ol, orr, n);
    }

    if (filterOn) {
        prepare_moog_filters();
        processLadderPair(moogLeft, moogRight, ol, orr, n, lpGain);
    }

    downLeft.processBuffer(ol, outL, frames, oversampling, sampleRate);
    downRight.processBuffer(orr, outR, frames, oversampling, sampleRate);

    // Mix with the gains of the previous chunk, then compute the next ones.
    const float w = wetGain;
    const float d = dryGain;
    const EqualPowerWeights next = equalPowerWeights(mix);
    wetGain = next.wNext;
    dryGain = next.wPrev;
    // Each step stops at ±FLT_MAX where it would overflow (a dry gain just
    // above 1 times an input at the float limit), so that an output gain of
    // 0 still gives 0.
    for (int i = 0; i < frames; ++i) {
        outL[i] = boundFloat(boundFloat(outL[i] * w + gl[i] * d) * outputGain);
        outR[i] = boundFloat(boundFloat(outR[i] * w + gr[i] * d) * outputGain);
    }

    if (limiterOn) runLimiter(outL, outR, frames);
}

}  // namespace velto
