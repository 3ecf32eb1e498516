// The FL Studio binding: the plug-in object the host talks to, and the
// client's way back to the host.
//
// `FLPCLient` derives from the interface's plug-in record (types.h) and
// translates the host's virtual calls into the `Client`: editor messages,
// presets, parameters in their normalised-integer and bit-pattern forms,
// names, renders of interleaved stereo, voices turned into MIDI notes, and
// the state stream ("BFL0", a 32-bit little-endian size, then the state
// chunk). `FLHostCommand` is the client's `IHostCommand`: every call goes to
// the host object with the plug-in's host tag first.
//
// These deliverables export no FL Studio entry point and nothing creates
// these objects: the binding is carried complete but unreachable. How the
// host would obtain one (and the information record it would read) is not
// part of it.
//
// Threads, as the host calls them:
// - audio thread: Eff_Render, Gen_Render, TriggerVoice, Voice_Release,
//   Voice_Kill, ProcessEvent, ProcessParam (also main thread);
// - main thread: Dispatcher, GetName, SaveRestoreState, DestroyObject;
// - any thread: MIDIIn (under the MIDI mutex; the list is emptied at every
//   render, into the client only when the plug-in takes MIDI).
// Values a message stores for the render (block size, rate, bypass, play
// state, mixing time, tick scale, tempo) are atomics. Editor messages (0, 5)
// run under the graphics mutex.
//
// Renders never overrun their four buffers of `blockSize` frames: a host
// length above the block size it announced is rendered in pieces of at
// most that many frames; when no buffer could be made (block size 0 or no
// memory) the render passes the source through (effect) or writes silence
// (generator).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "brumo/client/client.h"
#include "brumo/client/midi.h"
#include "brumo/core/sync.h"
#include "brumo/core/vec.h"
#include "brumo/flp/types.h"

namespace brumo {

class FLHostCommand : public IHostCommand {
public:
    FLHostCommand(TFruityPlugHost* host, intptr_t hostTag) noexcept : flHost(host), hostTag(hostTag) {}
    virtual ~FLHostCommand() = default;

    // ---- IHostCommand (editor thread) ----------------------------------
    void beginParamEdit(int32_t) override {}
    // Parameter-change notice with the float's bit pattern as the value.
    void paramAutomate(int32_t paramIndex, float normalized) override;
    void endParamEdit(int32_t) override {}
    bool requestResize(int32_t, int32_t) override { return false; }
    bool notifyResized() override;
    DAW getDAW() override { return 7; }  // FL Studio
    PluginFormat getPluginFormat() override { return PluginFormat::flStudio; }

    // ---- Messages of this interface ------------------------------------
    virtual void setNumPresets(int32_t numPresets);
    virtual void wantsMIDIInput();
    virtual void reportLatency(int32_t samples);
    virtual void disableIdleNotifications();
    virtual void enableMIDIOut();
    virtual void sendMIDIMessage(uint32_t message);
    // The song position in ticks as the host answers it (two doubles).
    virtual void getMixingTimeInTicks(double* first, double* second);

    TFruityPlugHost* flHost;
    intptr_t hostTag;
    double mixingTimeBuffer[2] = {__builtin_nan(""), __builtin_nan("")};

private:
    intptr_t dispatch(intptr_t message, intptr_t index, intptr_t value);
};

class FLPCLient final : public TFruityPlug {
public:
    static constexpr int32_t kMaxVoices = 100;

    // The initial image, allocating nothing (what destroyNoGC restores).
    FLPCLient() noexcept = default;
    // Wraps client (owned from here on) for the host; makes the host
    // command and hands it to the client.
    FLPCLient(Client* client, TFruityPlugHost* host, intptr_t hostTag) noexcept;
    ~FLPCLient() override;

    // ---- TFruityPlug, in slot order ------------------------------------
    // Destroys the client, then this object (it must come from mallocNew).
    void DestroyObject() override;
    intptr_t Dispatcher(intptr_t message, intptr_t index, intptr_t value) override;
    void Idle_Public() override {}
    void SaveRestoreState(IStream* stream, int32_t save) override;
    // name: 256 bytes, always zero-terminated within them; an index out of
    // range writes nothing.
    void GetName(int32_t section, int32_t index, int32_t value, char* name) override;
    int32_t ProcessEvent(int32_t event, int32_t eventValue, int32_t flags) override;
    int32_t ProcessParam(int32_t index, int32_t value, int32_t flags) override;
    void Eff_Render(PWAV32FS source, PWAV32FS destination, int32_t length) override;
    void Gen_Render(PWAV32FS destination, int32_t& length) override;
    TVoiceHandle TriggerVoice(TVoiceParams* voiceParams, intptr_t setTag) override;
    void Voice_Release(TVoiceHandle handle) override;
    void Voice_Kill(TVoiceHandle handle) override;
    int32_t Voice_ProcessEvent(TVoiceHandle handle, int32_t event, int32_t eventValue, int32_t flags) override;
    int32_t Voice_Render(TVoiceHandle, PWAV32FS, int32_t&) override { return 0; }
    void NewTick() override {}
    void MIDITick() override {}
    void MIDIIn(int32_t& message) override;
    void MsgIn(intptr_t) override {}
    int32_t OutputVoice_ProcessEvent(TOutVoiceHandle, int32_t, int32_t, int32_t) override { return 0; }
    void OutputVoice_Kill(TVoiceHandle) override {}

    // Resets the client when the block size or the rate changed since the
    // last reset; remakes the four buffers and reports the latency.
    void resetClientIfNeeded(int32_t numInputs, int32_t numOutputs);

    struct FloatBuffer {
        size_t length;
        float* data;
    };
    struct Voice {
        int32_t active;
        TVoiceParams* parameters;
        intptr_t hostTag;
        int32_t order;
        int32_t note;
    };

    Client* client = nullptr;
    TFruityPlugHost* flHost = nullptr;
    FLHostCommand* hostCommand = nullptr;
    UncheckedMutex graphicsMutex;
    std::atomic<int32_t> blockSize{512};
    int32_t lastResetBlockSize = 0;
    std::atomic<int32_t> flSampleRate{44100};
    int32_t lastResetSampleRate = 0;
    std::atomic<float> flTempo{120.0f};
    std::atomic<bool> hostPlaying{false};
    std::atomic<bool> bypassed{false};
    FloatBuffer buffers[4] = {};  // input left, input right, output left, output right
    int64_t samplePosition = 0;
    std::atomic<double> mixingTime{__builtin_nan("")};
    std::atomic<bool> mixingTimePending{false};
    std::atomic<float> tickScale{32.0f};
    Vec<MidiMessage> pendingMidi;
    UncheckedMutex midiMutex;
    Vec<uint8_t> stateBuffer;
    Voice voices[kMaxVoices] = {};
    int32_t freeVoices[kMaxVoices] = {};
    int32_t numFreeVoices = 0;
    int32_t voiceCounter = 0;

private:
    enum Buffer { inputLeft = 0, inputRight = 1, outputLeft = 2, outputRight = 3 };

    void showEditor(intptr_t parentWindow);
    void answerEditorSizeRange(int32_t* minMax, int32_t* steps);
    void applyPreset(intptr_t index);
    void render(PWAV32FS source, PWAV32FS destination, int32_t length);
    size_t bufferFrames() const;
    void queuePendingMidi();
    void sendMidiOutput();
    void releaseVoice(TVoiceHandle handle);
    void saveState(IStream* stream);
    void restoreState(IStream* stream);
};

}  // namespace brumo
