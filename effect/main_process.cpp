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
    equaliser.prepare(static_cast<double>(oversampling) * sampleRate);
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
            if (tailFramesLeft <= 0 || isBelow(outputs[0], outputs[1], frames, kTailFloor))
                ringingOut = false;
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
    limiter.prepare(sampleRate);  // for every processed chunk, limiter on or off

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
    upsample(gl, gr, frames);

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

    if (equaliser.eqOn) {
        prepare_eq_filters();
        equaliser.process(ol, orr, n);
    }

    if (filterOn) {
        prepare_moog_filters();
        processLadderPair(moogLeft, moogRight, ol, orr, n, lpGain);
    }

    downsample(outL, outR, frames);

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

    // The limiter runs on the output upsampled again, by the same resamplers.
    if (limiter.limiterOn) {
        upsample(outL, outR, frames);
        limiter.process(ol, orr, frames, oversampling, sampleRate);
        downsample(outL, outR, frames);
    }
}

void VeltoTubeClient::upsample(const float* left, const float* right, int frames) {
    upLeft.processBuffer(left, oversampledLeft.data(), frames, oversampling, sampleRate);
    upRight.processBuffer(right, oversampledRight.data(), frames, oversampling, sampleRate);
}

void VeltoTubeClient::downsample(float* left, float* right, int frames) {
    downLeft.processBuffer(oversampledLeft.data(), left, frames, oversampling, sampleRate);
    downRight.processBuffer(oversampledRight.data(), right, frames, oversampling, sampleRate);
}

}  // namespace velto
