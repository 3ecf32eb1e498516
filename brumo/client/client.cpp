#include "brumo/client/client.h"

#include <sched.h>

#include <cstring>

#include "brumo/client/params.h"
#include "brumo/client/preset.h"
#include "brumo/core/nogc.h"

namespace brumo {

Client::Client() = default;

void Client::init() {
    if (initialised) return;
    initialised = true;

    info = buildPluginInfo();
    buildLegalIO(legalIOs);
    buildParameters(params);
    for (Parameter* p : params) p->setClient(this);
    _maxFramesInProcess = maxFramesInProcess();
    if (_maxFramesInProcess < 0) _maxFramesInProcess = 0;  // a negative limit means none

    maxInputs = 0;
    maxOutputs = 0;
    for (const LegalIO& io : legalIOs) {
        if (io.numInputs > maxInputs) maxInputs = io.numInputs;
        if (io.numOutputs > maxOutputs) maxOutputs = io.numOutputs;
    }

    midiInputQueue.reset();
    midiOutputQueue.reset();
    if (info.sendsMIDI) midiFromUIMutex.lazyThreadSafeInitialization();

    saveState(defaultState);

    Vec<Preset*> presets;
    buildPresets(presets);
    presetBank = mallocNew<PresetBank>(this, presets);
}

Client::~Client() {
    if (graphics != nullptr) {
        // The audio thread may hold the editor for the rest of a chunk.
        for (;;) {
            uint8_t expected = 1;
            if (graphicsAvailable.compare_exchange_weak(expected, 0, std::memory_order_acquire)) break;
            sched_yield();  // the holder needs at most the rest of one chunk
        }
        destroyAndFree(graphics);
        graphics = nullptr;
    }
    destroyAndFree(presetBank);
    presetBank = nullptr;
    for (Parameter* p : params) destroyAndFree(p);
    midiFromUIMutex.destroy();
    // The Vec fields free their storage themselves.
}

// ---------------------------------------------------------------------------
// Audio thread
// ---------------------------------------------------------------------------

Parameter* Client::param(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= params.length()) return nullptr;
    return params[static_cast<size_t>(index)];
}

void Client::setParameterFromHost(int32_t index, float normalized) {
    if (Parameter* p = param(index)) p->setFromHost(static_cast<double>(normalized));
}

void Client::moveDueOutput(int32_t frames, int32_t chunkStart) {
    // The binding reads midiOutputForBuffer against the whole host buffer,
    // so a message due in a later chunk keeps that chunk's place in it.
    if (info.sendsMIDI) midiOutputQueue.moveDueMessages(frames, midiOutputForBuffer, chunkStart);
}

void Client::clearOutputs(float** outputs, int32_t numOutputs, int32_t frames) {
    for (int32_t c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr) std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(frames));
}

void Client::processAudioFromHost(float** inputs, int32_t numInputs, float** outputs, int32_t numOutputs,
                                  int32_t frames, TimeInfo timeInfo, bool doNotSplit) {
    if (frames < 0) return;
    if (_preparedFrames <= 0) {
        // No reset yet: the plug-in has no buffers to process into. Hand
        // back silence rather than whatever the host's buffers held.
        clearOutputs(outputs, numOutputs, frames);
        return;
    }

    // A block that fits what reset prepared for may go whole when the
    // plug-in takes any size or the caller asks for it.
    if ((_maxFramesInProcess == 0 || doNotSplit) && frames <= _preparedFrames) {
        processAudio(inputs, numInputs, outputs, numOutputs, frames, timeInfo);
        moveDueOutput(frames, 0);
        return;
    }

    int32_t remaining = frames;
    while (remaining > 0) {
        // The limit is read again before every chunk; a host that passes
        // more than it announced at reset is split further, so the
        // plug-in's buffers are never overrun.
        int32_t limit = _preparedFrames;
        if (_maxFramesInProcess > 0 && _maxFramesInProcess < limit) limit = _maxFramesInProcess;
        const int32_t chunk = remaining < limit ? remaining : limit;

        processAudio(inputs, numInputs, outputs, numOutputs, chunk, timeInfo);
        moveDueOutput(chunk, frames - remaining);

        for (int32_t c = 0; c < numInputs; ++c) inputs[c] += chunk;
        for (int32_t c = 0; c < numOutputs; ++c) outputs[c] += chunk;
        timeInfo.timeInSamples += chunk;
        remaining -= chunk;
    }
}

void Client::resetFromHost(double sampleRate, int32_t maxFrames, int32_t numInputs, int32_t numOutputs) {
    midiInputQueue.reset();
    midiOutputQueue.reset();
    if (maxFrames < 1) maxFrames = 1;
    const int32_t m =
        (_maxFramesInProcess != 0 && _maxFramesInProcess < maxFrames) ? _maxFramesInProcess : maxFrames;
    _preparedFrames = m;
    reset(sampleRate, m, numInputs, numOutputs);
}

// Wrapping addition: a queue that has run for 2^31 frames must not overflow.
static int32_t addFrames(int32_t offset, int32_t elapsed) {
    return static_cast<int32_t>(static_cast<uint32_t>(offset) + static_cast<uint32_t>(elapsed));
}

void Client::enqueueMIDIFromHost(MidiMessage message) {
    message.offset = addFrames(message.offset, midiInputQueue.framesElapsed);
    midiInputQueue.insertElement(message);
}

void Client::sendMIDIMessage(MidiMessage message) {
    message.offset = addFrames(message.offset, midiOutputQueue.framesElapsed);
    midiOutputQueue.insertElement(message);
}

void Client::takeMIDIFromUI() {
    if (!info.sendsMIDI) return;
    midiOutputForBuffer.clear();
    MutexLock lock(midiFromUIMutex);
    for (MidiMessage m : midiFromUI) {
        m.offset = addFrames(m.offset, midiOutputQueue.framesElapsed);
        midiOutputQueue.insertElement(m);
    }
    midiFromUI.clear();
}

const Vec<MidiMessage>& Client::getNextMidiMessages(int32_t frames) {
    midiInputForChunk.clear();
    if (frames > 0) midiInputQueue.moveDueMessages(frames, midiInputForChunk);
    return midiInputForChunk;
}

IGraphics* Client::tryAcquireGraphics() {
    uint8_t expected = 1;
    if (!graphicsAvailable.compare_exchange_strong(expected, 0, std::memory_order_acquire)) return nullptr;
    return graphics;
}

void Client::releaseGraphics() {
    graphicsAvailable.exchange(1, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// Editor thread
// ---------------------------------------------------------------------------

void Client::sendMIDIMessagesFromUI(const MidiMessage* messages, size_t count) {
    if (!info.sendsMIDI) return;  // no mutex was made: nobody would take them
    MutexLock lock(midiFromUIMutex);
    midiFromUI.append(messages, count);
}

bool Client::requestResize(int32_t width, int32_t height) {
    return hostCommand != nullptr && hostCommand->requestResize(width, height);
}

bool Client::notifyResized() {
    return hostCommand != nullptr && hostCommand->notifyResized();
}

DAW Client::getDAW() {
    return hostCommand != nullptr ? hostCommand->getDAW() : dawUnknown;
}

PluginFormat Client::getPluginFormat() {
    // Only asked once a host command is set; answer something harmless
    // rather than crash if a caller is early.
    return hostCommand != nullptr ? hostCommand->getPluginFormat() : PluginFormat::other;
}

// ---------------------------------------------------------------------------
// Main thread
// ---------------------------------------------------------------------------

void Client::setHostCommand(IHostCommand* command) {
    hostCommand = command;
    if (command != nullptr && command->getPluginFormat() == PluginFormat::other &&
        (_maxFramesInProcess == 0 || _maxFramesInProcess > 512))
        _maxFramesInProcess = 512;
}

IGraphics* Client::createGraphicsLazily() {
    if (graphics == nullptr) {
        graphics = createGraphics();
        if (graphics != nullptr) graphicsAvailable.exchange(1, std::memory_order_acq_rel);
    }
    return graphics;
}

}  // namespace brumo
