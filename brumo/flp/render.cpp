// Renders of the FL Studio plug-in object (see client.h).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "brumo/core/fpcontrol.h"
#include "brumo/flp/client.h"

namespace brumo {

void FLPCLient::resetClientIfNeeded(int32_t numInputs, int32_t numOutputs) {
    const int32_t frames = blockSize.load(std::memory_order_relaxed);
    const int32_t rate = flSampleRate.load(std::memory_order_relaxed);
    if (frames == lastResetBlockSize && rate == lastResetSampleRate) return;
    client->resetFromHost(double(rate), frames, numInputs, numOutputs);
    lastResetBlockSize = frames;
    lastResetSampleRate = rate;
    for (FloatBuffer& b : buffers) {
        if (frames <= 0) {
            free(b.data);
            b = {0, nullptr};
            continue;
        }
        void* grown = realloc(b.data, sizeof(float) * size_t(frames));
        if (grown == nullptr) {
            // Without memory the buffer stays empty and renders pass through.
            free(b.data);
            b = {0, nullptr};
        } else {
            b = {size_t(frames), static_cast<float*>(grown)};
        }
    }
    hostCommand->reportLatency(client->latencySamples(double(rate)));
}

size_t FLPCLient::bufferFrames() const {
    size_t frames = buffers[0].length;
    for (const FloatBuffer& b : buffers)
        if (b.length < frames) frames = b.length;
    return frames;
}

void FLPCLient::queuePendingMidi() {
    MutexLock lock(midiMutex);
    // Emptied at every render, also when the plug-in takes no MIDI, so that
    // a host sending MIDI to such a plug-in does not grow the list forever.
    if (client->info.receivesMIDI || client->info.sendsMIDI)
        for (const MidiMessage& m : pendingMidi) client->enqueueMIDIFromHost(m);
    pendingMidi.clear();
}

void FLPCLient::sendMidiOutput() {
    for (const MidiMessage& m : client->midiOutputForBuffer) {
        const uint32_t kind = uint32_t(m.status) >> 4;
        if (kind == 8 || kind == 9 || kind == 10 || kind == 11 || kind == 14)
            hostCommand->sendMIDIMessage(uint32_t(m.status) | uint32_t(m.data1) << 8 | uint32_t(m.data2) << 16);
        else if (kind == 12 || kind == 13)
            hostCommand->sendMIDIMessage(uint32_t(m.status) | uint32_t(m.data1) << 8);
    }
}

// source null: a generator (no inputs).
void FLPCLient::render(PWAV32FS source, PWAV32FS destination, int32_t length) {
    queuePendingMidi();

    bool pending = true;
    if (mixingTimePending.compare_exchange_strong(pending, false)) {
        const double ticks = double(tickScale.load()) * mixingTime.load();
        // A position the host cannot mean (NaN, beyond 64 bits) is not taken.
        if (std::isfinite(ticks) && std::fabs(ticks) < 9.2e18) samplePosition = int64_t(ticks);
    }
    TimeInfo timeInfo{double(flTempo.load()), samplePosition, hostPlaying.load()};
    if (client->info.sendsMIDI) client->takeMIDIFromUI();

    const size_t frames = size_t(length);
    const size_t piece = bufferFrames();
    if (bypassed.load() || piece == 0) {
        if (source != nullptr)
            memmove(destination, source, sizeof(float) * 2 * frames);
        else
            memset(destination, 0, sizeof(float) * 2 * frames);
    } else {
        // Pieces no longer than the buffers: a host may pass more frames
        // than the block size it announced. In place is fine: a piece is
        // read whole before it is written.
        for (size_t start = 0; start < frames; start += piece) {
            const size_t n = frames - start < piece ? frames - start : piece;
            float* inL = buffers[inputLeft].data;
            float* inR = buffers[inputRight].data;
            float* outL = buffers[outputLeft].data;
            float* outR = buffers[outputRight].data;
            if (source != nullptr) {
                for (size_t i = 0; i < n; ++i) {
                    inL[i] = source[start + i][0];
                    inR[i] = source[start + i][1];
                }
                memcpy(outL, inL, sizeof(float) * n);
                memcpy(outR, inR, sizeof(float) * n);
            } else {
                memset(outL, 0, sizeof(float) * n);
                memset(outR, 0, sizeof(float) * n);
            }
            float* inputs[2] = {inL, inR};
            float* outputs[2] = {outL, outR};
            client->processAudioFromHost(inputs, source != nullptr ? 2 : 0, outputs, 2, int32_t(n), timeInfo, false);
            for (size_t i = 0; i < n; ++i) {
                destination[start + i][0] = outL[i];
                destination[start + i][1] = outR[i];
            }
            timeInfo.timeInSamples += int64_t(n);
        }
    }

    if (client->info.sendsMIDI) sendMidiOutput();
    samplePosition += length;
}

void FLPCLient::Eff_Render(PWAV32FS source, PWAV32FS destination, int32_t length) {
    FPEnvironmentGuard guard;
    resetClientIfNeeded(2, 2);
    if (length <= 0 || source == nullptr || destination == nullptr) return;
    render(source, destination, length);
}

void FLPCLient::Gen_Render(PWAV32FS destination, int32_t& length) {
    FPEnvironmentGuard guard;
    resetClientIfNeeded(0, 2);
    if (length <= 0 || destination == nullptr) return;
    render(nullptr, destination, length);
}

}  // namespace brumo
