// `LV2Client`: the object behind one LV2 plug-in instance, and the client's
// `IHostCommand` towards the host.
//
// It owns the client, reads the host's features at instantiation, lays out
// the ports (parameters 0..P-1, audio inputs, audio outputs, latency when
// there are outputs, events input, events output), copies each input block
// into its own buffers (the client never processes in place), turns control
// ports, MIDI and transport objects into client calls, and writes MIDI
// output and the latency port. It does no signal processing of its own.
//
// Threads: construction, `instantiate`, `activate`, the state calls and
// destruction come from the host's main thread; `connect_port` and `run`
// from its audio thread, where nothing here locks, and nothing allocates
// unless the host passes a longer block than ever before (`activate` resets
// the client, so a run that follows it has nothing left to set up). The
// `IHostCommand` operations are called on the editor's event thread and
// only queue for the UI (lv2ui.h).
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstddef>
#include <cstdint>

#include "brumo/client/client.h"
#include "brumo/client/scratch.h"
#include "brumo/core/string.h"
#include "brumo/core/sync.h"
#include "brumo/core/vec.h"

namespace brumo {

/// The URIDs an instance maps at instantiation, in this order.
struct MappedURIs {
    LV2_URID atomDouble = 0;
    LV2_URID atomFloat = 0;
    LV2_URID atomInt = 0;
    LV2_URID atomLong = 0;
    LV2_URID atomBlank = 0;
    LV2_URID atomObject = 0;
    LV2_URID atomSequence = 0;
    LV2_URID atomString = 0;
    LV2_URID midiEvent = 0;
    LV2_URID timePosition = 0;
    LV2_URID timeFrame = 0;
    LV2_URID timeBeatsPerMinute = 0;
    LV2_URID timeSpeed = 0;
    LV2_URID stateBinary = 0;
};

class LV2UI;

class LV2Client final : public IHostCommand {
public:
    /// Scratch size without a usable `maxBlockLength` option from the host.
    static constexpr int kDefaultMaxBufferSize = 512;
    /// Largest `maxBlockLength` option believed; a larger or odd value falls
    /// back to the default and the buffers grow on the first longer block.
    static constexpr int kLargestOptionBlockLength = 1 << 16;

    /// Takes ownership of `client` and becomes its host command.
    LV2Client(Client* client, int legalIOIndex);
    ~LV2Client();
    LV2Client(const LV2Client&) = delete;
    LV2Client& operator=(const LV2Client&) = delete;

    // Main thread.
    void instantiate(const LV2_Descriptor* descriptor, double sampleRate, const char* bundlePath,
                     const LV2_Feature* const* features);
    void activate();

    // Audio thread.
    void connect_port(uint32_t port, void* data);
    void resizeScratchBuffers(int n);
    void run(uint32_t frames);

    // UI (lv2ui.cpp), host UI thread. openUI makes `newUI` the current UI
    // and, with a widget pointer, opens the editor into `parent`; false when
    // the editor could not be opened. closeUI closes the window of `which`
    // when it is the current UI; detachUI closes and lets go of the current.
    bool openUI(LV2UI* newUI, LV2UI_Widget* widget, void* parent);
    void closeUI(LV2UI* which);
    void detachUI();

    // IHostCommand, editor event thread: queued for the host's UI thread.
    void beginParamEdit(int32_t index) override;
    void paramAutomate(int32_t index, float normalized) override;
    void endParamEdit(int32_t index) override;
    bool requestResize(int32_t width, int32_t height) override;
    bool notifyResized() override;
    DAW getDAW() override;
    PluginFormat getPluginFormat() override;

    // State, main thread (see lv2_init.cpp for the callbacks).
    const char* getStateBinaryURI() const { return stateBinaryURI; }
    LV2_URID getStateBinaryURID() const { return uris.stateBinary; }
    LV2_URID getAtomStringURID() const { return uris.atomString; }
    /// The client's extra state as base64 text with a final NUL; `*length`
    /// counts the NUL. Valid until the next call.
    const char* getBase64EncodedStateZ(size_t* length);
    /// Decodes base64 text and hands the bytes to the client; empty text
    /// loads nothing and succeeds. Malformed text changes nothing.
    bool restoreStateBinaryBase64(const char* text, size_t length);

    Client* getClient() { return client; }
    int getMaxBufferSize() const { return maxBufferSize; }

private:
    void readEvents();
    void readTransport(const LV2_Atom_Object_Body* body, uint32_t size);
    void writeMidiOutput();

    Client* client = nullptr;
    int numInputs = 0;
    int numOutputs = 0;
    int maxBufferSize = 0;
    bool resetPending = false;
    int numParams = 0;
    Vec<float*> paramPorts;        // one per parameter, null until connected
    Vec<float> lastParamValues;    // one per parameter
    Vec<ScratchBuffer> inputScratch;
    Vec<ScratchBuffer> outputScratch;
    Vec<float*> inputPorts;        // host buffers, null until connected
    Vec<float*> inputPointers;     // what the client reads: the scratch buffers
    Vec<float*> outputPorts;       // host buffers, null until connected
    Vec<float*> outputPointers;    // what the client writes
    float* latencyPort = nullptr;
    LV2_Atom_Sequence* eventsInPort = nullptr;
    LV2_Atom_Sequence* eventsOutPort = nullptr;
    float sampleRate = 0;
    int latencySamples = 0;
    UncheckedMutex graphicsMutex;
    MappedURIs uris;
    int legalIOIndex = 0;
    LV2UI* ui = nullptr;  // the current UI, set only while the editor is closed
    TimeInfo timeInfo;
    Vec<uint8_t> stateBuffer;
    Vec<uint8_t> base64State;
    Vec<uint8_t> decodedState;
    char stateBinaryURI[256] = {};
};

}  // namespace brumo
