// Client: the format-independent plug-in, and the records that describe it.
//
// A plug-in derives from Client and overrides the build hooks (its
// information, channel configurations, parameters, presets), reset,
// processAudio and, when it has an editor, createGraphics. The bindings (LV2,
// CLAP) own the client and drive it through the host-facing operations below;
// they never split blocks or move MIDI themselves. The client does not talk
// to the host by itself: it reaches it only through the IHostCommand a
// binding hands it.
//
// Threads:
// - main/UI thread: construction, destruction, setHostCommand,
//   createGraphicsLazily, state save and load (PresetBank);
// - audio thread: processAudioFromHost, setParameterFromHost,
//   enqueueMIDIFromHost, takeMIDIFromUI and the plug-in's processAudio;
//   resetFromHost runs there (LV2) or on the main thread (CLAP activation),
//   never at the same time as processAudioFromHost;
// - editor event thread: sendMIDIMessagesFromUI, the parameters' edit calls
//   (which reach IHostCommand) and the IClient calls.
// The only lock the client itself takes is midiFromUIMutex. The editor is
// shared with the audio thread through the one-byte flag graphicsAvailable,
// which the audio thread only ever tries (see tryAcquireGraphics).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "brumo/client/daw.h"
#include "brumo/client/graphics.h"
#include "brumo/client/midi.h"
#include "brumo/core/nogc.h"
#include "brumo/core/sync.h"
#include "brumo/core/vec.h"

namespace brumo {

class Parameter;
class Preset;
class PresetBank;

// ---------------------------------------------------------------------------
// Description records (plain values, copied freely)
// ---------------------------------------------------------------------------

struct PluginVersion {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;

    // major << 16 | minor << 8 | patch: the form stored in the state chunk.
    constexpr uint32_t packed() const {
        return (static_cast<uint32_t>(major) << 16) | (static_cast<uint32_t>(minor) << 8) |
               static_cast<uint32_t>(patch);
    }
};

// Kind and name run together give the category's text ("effectDynamics").
enum class PluginCategory : int32_t {
    effectAnalysisAndMetering = 0,
    effectDelay = 1,
    effectDistortion = 2,
    effectDynamics = 3,
    effectEQ = 4,
    effectImaging = 5,
    effectModulation = 6,
    effectPitch = 7,
    effectReverb = 8,
    effectOther = 9,
    instrumentDrums = 10,
    instrumentSampler = 11,
    instrumentSynthesizer = 12,
    instrumentOther = 13,
};

// A four-character code (vendor or plug-in ID), not zero-terminated.
struct FourCC {
    char chars[4] = {0, 0, 0, 0};

    constexpr FourCC() = default;
    constexpr FourCC(const char (&text)[5]) : chars{text[0], text[1], text[2], text[3]} {}
    constexpr char operator[](int i) const { return chars[i]; }
};

// The plug-in's description. Texts point to static, zero-terminated text
// that lives as long as the process; the record owns nothing.
struct PluginInfo {
    const char* vendorName = "";
    FourCC vendorUniqueID;
    const char* vendorSupportEmail = "";
    const char* pluginName = "";
    const char* pluginHomepage = "";
    FourCC pluginUniqueID;
    PluginVersion publicVersion;
    bool hasGUI = false;
    bool isSynth = false;
    bool receivesMIDI = false;
    bool sendsMIDI = false;  // a plug-in that sends MIDI also receives it
    PluginCategory category = PluginCategory::effectOther;
    const char* vstIdentifier = "";          // prefix + ".vst." + pluginName
    const char* auIdentifier = "";           // prefix + ".audiounit." + pluginName
    const char* aaxIdentifier = "";          // prefix + ".aax." + pluginName
    const char* clapIdentifier = "";         // prefix + "." + pluginName
    const char* clapFactoryIdentifier = "";  // clapIdentifier + ".factory"
};

// One allowed channel configuration.
struct LegalIO {
    int32_t numInputs = 0;
    int32_t numOutputs = 0;
};

// The host's transport for one block, passed by value.
struct TimeInfo {
    double tempo = 120.0;       // beats per minute
    int64_t timeInSamples = 0;  // position of the block's first frame
    bool hostIsPlaying = false;
};

// ---------------------------------------------------------------------------
// Interfaces between client, bindings and editor
// ---------------------------------------------------------------------------

// What a binding gives the client to reach the host. beginParamEdit,
// paramAutomate and endParamEdit are called on the editor's event thread,
// in matching begin/end brackets; a binding must accept them there.
class IHostCommand {
public:
    virtual void beginParamEdit(int32_t paramIndex) = 0;
    virtual void paramAutomate(int32_t paramIndex, float normalized) = 0;
    virtual void endParamEdit(int32_t paramIndex) = 0;
    // True when the host accepted the editor size (window pixels).
    virtual bool requestResize(int32_t width, int32_t height) = 0;
    virtual bool notifyResized() = 0;
    virtual DAW getDAW() = 0;
    virtual PluginFormat getPluginFormat() = 0;

protected:
    ~IHostCommand() = default;  // never destroyed through this interface
};

// The client as the GUI toolkit sees it (editor thread).
class IClient {
public:
    virtual bool requestResize(int32_t width, int32_t height) = 0;
    virtual bool notifyResized() = 0;
    virtual DAW getDAW() = 0;
    virtual PluginFormat getPluginFormat() = 0;

protected:
    ~IClient() = default;
};

// ---------------------------------------------------------------------------
// Client
// ---------------------------------------------------------------------------

class Client;

// Makes a new client of a deliverable's class (Client::create), owned by the
// caller and released with destroyAndFree. Both bindings take one from the
// deliverable that links them: it names the plug-in they serve.
using ClientMaker = Client* (*)();

class Client : public IClient {
public:
    // Construction is two-phase, because C++ cannot reach a derived class's
    // overrides from the base constructor: the constructors run first (a
    // derived one may set up what its hooks need), then init() runs the
    // build hooks in a fixed order (information, channel configurations,
    // parameters, chunk limit, MIDI queues, default state, presets).
    // Client::create<T>() does both; every client is made through it.
    Client();
    virtual ~Client();

    // Makes a T (derived from Client) on the C heap and builds it. Release
    // it with destroyAndFree.
    template <class T, class... Args>
    static T* create(Args&&... args);

    // Runs the build hooks; once, right after construction.
    void init();

    // ---- Hooks a plug-in overrides -------------------------------------

    // Makes the editor (main/UI thread). Default: none.
    virtual IGraphics* createGraphics() { return nullptr; }
    // Prepares processing for blocks of at most maxFrames frames. Called
    // only by resetFromHost; maxFrames is at least 1 and never above a
    // non-zero maxFramesInProcess().
    virtual void reset(double sampleRate, int32_t maxFrames, int32_t numInputs, int32_t numOutputs) = 0;
    virtual int32_t latencySamples(double /*sampleRate*/) { return 0; }
    virtual float tailSizeInSeconds() { return 0.0f; }
    // Largest chunk processAudio accepts, 0 = any. Read once, by init().
    virtual int32_t maxFramesInProcess() { return 0; }
    // Processes one chunk (audio thread). frames never exceeds what the
    // last reset prepared for, nor a non-zero maxFramesInProcess().
    virtual void processAudio(const float* const* inputs, int32_t numInputs, float** outputs,
                              int32_t numOutputs, int32_t frames, TimeInfo timeInfo) = 0;
    // Appends the plug-in's extra state (main thread). Default: nothing.
    virtual void saveState(Vec<uint8_t>& /*chunk*/) {}
    // Restores the extra state from bytes that come from outside (a session
    // file, a host); must check every byte it reads. Default: accepts all.
    virtual bool loadState(const uint8_t* /*data*/, size_t /*size*/) { return true; }
    // Build hooks, called once each by init(), in this order: information,
    // channel configurations, parameters (appended to params, made with
    // mallocNew; the client owns them), presets (made with mallocNew; the
    // preset bank owns them).
    virtual PluginInfo buildPluginInfo() = 0;
    virtual void buildLegalIO(Vec<LegalIO>& legalIOs) = 0;
    virtual void buildParameters(Vec<Parameter*>& params) = 0;
    virtual void buildPresets(Vec<Preset*>& presets) = 0;

    // ---- Host-facing operations (bindings) -----------------------------

    // Audio thread: setFromHost of parameter index with the value widened
    // to double; an index outside the list is ignored.
    virtual void setParameterFromHost(int32_t index, float normalized);

    // Audio thread. Calls processAudio in chunks no larger than the chunk
    // limit (maxFramesInProcess, and never more than the last reset
    // prepared for), advancing timeInfo.timeInSamples and the channel
    // pointers in inputs and outputs (on return they point past the block).
    // With doNotSplit, or no chunk limit, a block that fits what the last
    // reset prepared for is passed whole and nothing is advanced. Before
    // the first reset nothing is processed and the outputs are cleared.
    void processAudioFromHost(float** inputs, int32_t numInputs, float** outputs, int32_t numOutputs,
                              int32_t frames, TimeInfo timeInfo, bool doNotSplit = false);

    // Empties both MIDI queues, then reset() with maxFrames raised to 1 and
    // lowered to a non-zero chunk limit.
    void resetFromHost(double sampleRate, int32_t maxFrames, int32_t numInputs, int32_t numOutputs);

    // Audio thread: a message from the host, offset relative to the start
    // of the current host buffer.
    void enqueueMIDIFromHost(MidiMessage message);

    // For processAudio: a message to send, offset relative to the current
    // chunk.
    void sendMIDIMessage(MidiMessage message);

    // Editor thread: queues messages for the audio thread (plug-ins that
    // send MIDI only; ignored otherwise).
    void sendMIDIMessagesFromUI(const MidiMessage* messages, size_t count);

    // Audio thread, before processAudioFromHost (plug-ins that send MIDI):
    // empties midiOutputForBuffer and moves the editor's messages into the
    // output queue.
    void takeMIDIFromUI();

    // For processAudio of a plug-in that receives MIDI: the host messages
    // due within the next frames frames, offsets relative to the chunk;
    // advances the input queue by frames. Valid until the next call.
    const Vec<MidiMessage>& getNextMidiMessages(int32_t frames);

    // Main thread, once, before any editor or parameter-edit traffic.
    void setHostCommand(IHostCommand* command);

    // Main/UI thread: makes the editor at the first call and keeps it until
    // the client is destroyed. Null when the plug-in has no editor.
    IGraphics* createGraphicsLazily();

    // ---- IClient (editor thread) ---------------------------------------
    bool requestResize(int32_t width, int32_t height) override;
    bool notifyResized() override;
    // Only once a host command is set.
    DAW getDAW() override;
    PluginFormat getPluginFormat() override;

    // ---- Editor access from the audio thread ---------------------------

    // One attempt, never waits: the editor when it exists and is free,
    // else null. A non-null result must be given back with
    // releaseGraphics() before the chunk ends.
    IGraphics* tryAcquireGraphics();
    void releaseGraphics();

    // ---- Read access ---------------------------------------------------

    int32_t numParams() const { return static_cast<int32_t>(params.length()); }
    // Null for an index outside the list.
    Parameter* param(int32_t index) const;
    // Frames the last reset prepared for; 0 before the first reset.
    int32_t preparedFrames() const { return _preparedFrames; }

    // Presets (preset.h)
    Preset* makeDefaultPreset();

    // ---- Fields (read directly by the bindings; written only here) -----

    IGraphics* graphics = nullptr;              // owned; made lazily
    std::atomic<uint8_t> graphicsAvailable{0};  // 1 = editor present and free
    IHostCommand* hostCommand = nullptr;        // not owned
    PluginInfo info;
    Vec<Parameter*> params;            // owned with its elements, index order
    PresetBank* presetBank = nullptr;  // owned
    Vec<LegalIO> legalIOs;
    int32_t maxInputs = 0;
    int32_t maxOutputs = 0;
    // The chunk limit read from maxFramesInProcess() (0 = none); a binding
    // may lower it through setHostCommand.
    int32_t _maxFramesInProcess = 0;
    MidiQueue midiInputQueue;
    MidiQueue midiOutputQueue;
    UncheckedMutex midiFromUIMutex;  // created only when info.sendsMIDI
    Vec<MidiMessage> midiFromUI;     // guarded by midiFromUIMutex
    // Output messages due within the current host buffer, offsets relative
    // to its start; read by the binding after processAudioFromHost.
    Vec<MidiMessage> midiOutputForBuffer;
    Vec<uint8_t> defaultState;  // extra state of a fresh instance

private:
    void moveDueOutput(int32_t frames, int32_t chunkStart);
    void clearOutputs(float** outputs, int32_t numOutputs, int32_t frames);

    int32_t _preparedFrames = 0;
    Vec<MidiMessage> midiInputForChunk;  // scratch of getNextMidiMessages
    bool initialised = false;
};

template <class T, class... Args>
T* Client::create(Args&&... args) {
    T* client = mallocNew<T>(std::forward<Args>(args)...);
    client->init();
    return client;
}

}  // namespace brumo
