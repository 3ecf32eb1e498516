// The FL Studio plug-in interface records, as far as this binding uses them.
//
// Written from the interface's published layout (x86-64, Itanium C++ ABI on
// this platform): a host object and a plug-in object that call each other
// through their virtual tables, a COM-style stream for state, and the level
// record of a voice. Only the data fields and virtual slots the binding
// touches are named; slots it never calls are kept as placeholders so that
// the ones after them stay in place. Message numbers are those of the
// interface.
//
// Threads: see brumo/flp/client.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brumo {

using TVoiceHandle = intptr_t;
using TOutVoiceHandle = intptr_t;

// Interleaved stereo frames: frame i is {left, right}.
using PWAV32FS = float (*)[2];

// Levels of a voice; pitch in hundredths of a semitone, volume 0..1 (may go
// above 1).
struct TLevelParams {
    float pan;    // offset 0
    float vol;    // offset 4
    float pitch;  // offset 8
    float fCut;
    float fRes;
};

struct TVoiceParams {
    TLevelParams initLevels;
    TLevelParams finalLevels;
};

// COM stream: IUnknown's three slots, then Read and Write. Results are
// HRESULTs (negative: failure).
class IStream {
public:
    virtual int32_t QueryInterface(const void* iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual int32_t Read(void* data, uint32_t size, uint32_t* bytesRead) = 0;
    virtual int32_t Write(const void* data, uint32_t size, uint32_t* bytesWritten) = 0;

protected:
    ~IStream() = default;  // released through Release, never deleted here
};

// The host object. Its first data field after the virtual-table pointer is
// its version number.
class TFruityPlugHost {
public:
    int32_t hostVersion;

    // Slot 1: messages to the host (sender = the plug-in's host tag).
    virtual intptr_t Dispatcher(intptr_t sender, intptr_t message, intptr_t index, intptr_t value) = 0;
    // Slot 2: a parameter changed on the plug-in's side.
    virtual void OnParamChanged(intptr_t sender, int32_t index, int32_t value) = 0;
    // Slots 3 to 9: not called by this binding.
    virtual void unusedSlot3() = 0;
    virtual void unusedSlot4() = 0;
    virtual void unusedSlot5() = 0;
    virtual void unusedSlot6() = 0;
    virtual void unusedSlot7() = 0;
    virtual void unusedSlot8() = 0;
    virtual void unusedSlot9() = 0;
    // Slot 10: a MIDI message out (status | data1 << 8 | data2 << 16).
    virtual void MIDIOut(intptr_t sender, intptr_t message) = 0;

protected:
    ~TFruityPlugHost() = default;  // owned by the host
};

// The plug-in object the host talks to, in the host's slot order; the
// destructor takes the last two slots.
class TFruityPlug {
public:
    intptr_t hostTag = 0;          // the host's own
    void* info = nullptr;          // the plug-in information record
    void* editorHandle = nullptr;  // native window of the open editor, or null
    int32_t monoAvailable = 0;

    virtual void DestroyObject() = 0;
    virtual intptr_t Dispatcher(intptr_t message, intptr_t index, intptr_t value) = 0;
    virtual void Idle_Public() = 0;
    virtual void SaveRestoreState(IStream* stream, int32_t save) = 0;
    virtual void GetName(int32_t section, int32_t index, int32_t value, char* name) = 0;
    virtual int32_t ProcessEvent(int32_t event, int32_t eventValue, int32_t flags) = 0;
    virtual int32_t ProcessParam(int32_t index, int32_t value, int32_t flags) = 0;
    virtual void Eff_Render(PWAV32FS source, PWAV32FS destination, int32_t length) = 0;
    virtual void Gen_Render(PWAV32FS destination, int32_t& length) = 0;
    virtual TVoiceHandle TriggerVoice(TVoiceParams* voiceParams, intptr_t setTag) = 0;
    virtual void Voice_Release(TVoiceHandle handle) = 0;
    virtual void Voice_Kill(TVoiceHandle handle) = 0;
    virtual int32_t Voice_ProcessEvent(TVoiceHandle handle, int32_t event, int32_t eventValue, int32_t flags) = 0;
    virtual int32_t Voice_Render(TVoiceHandle handle, PWAV32FS destination, int32_t& length) = 0;
    virtual void NewTick() = 0;
    virtual void MIDITick() = 0;
    virtual void MIDIIn(int32_t& message) = 0;
    virtual void MsgIn(intptr_t message) = 0;
    virtual int32_t OutputVoice_ProcessEvent(TOutVoiceHandle handle, int32_t event, int32_t eventValue,
                                             int32_t flags) = 0;
    virtual void OutputVoice_Kill(TVoiceHandle handle) = 0;
    virtual ~TFruityPlug() = default;
};

// Messages the host sends to the plug-in's Dispatcher.
namespace flPlugMessage {
constexpr intptr_t showEditor = 0;
constexpr intptr_t announcePresetsAndMIDI = 1;
constexpr intptr_t setBlockSize = 3;
constexpr intptr_t setSampleRate = 4;
constexpr intptr_t editorSizeRange = 5;
constexpr intptr_t setPreset = 9;
constexpr intptr_t setEnabled = 11;
constexpr intptr_t setPlaying = 12;
constexpr intptr_t songPositionChanged = 13;
constexpr intptr_t setTickScale = 20;
constexpr intptr_t isParameterInteger = 26;
constexpr intptr_t paramCountTimes8 = 49;  // answered with the number of parameters x 8
constexpr intptr_t answeredWithOne = 50;
}  // namespace flPlugMessage

// Messages the plug-in sends to the host's Dispatcher.
namespace flHostMessage {
constexpr intptr_t editorResized = 2;
constexpr intptr_t enableMIDIOut = 4;
constexpr intptr_t wantsMIDIInput = 5;
constexpr intptr_t setNumPresets = 9;
constexpr intptr_t disableIdleNotifications = 13;
constexpr intptr_t setLatency = 30;
constexpr intptr_t getMixingTime = 36;
constexpr intptr_t mixingTimeInTicks = -2147483644;  // index of getMixingTime
}  // namespace flHostMessage

// ProcessParam flags.
constexpr int32_t flParamUpdateValue = 1;     // set the value
constexpr int32_t flParamGetValue = 2;        // answer the value
constexpr int32_t flParamNormalizedInt = 0x20;  // the value is a normalised integer
constexpr int32_t flHostVersionWideNormalized = 0x14000000;  // from this version on, over 2^30 (else 2^16)

}  // namespace brumo
