// A stand-in FL Studio host whose virtual slots record their calls, a
// stream over a byte vector, an editor that records what it was asked, and
// a client that records what each chunk was handed (time, inputs, MIDI) and
// doubles its inputs into its outputs (a generator writes 0.5).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "brumo/client/test_client.h"
#include "brumo/flp/client.h"

namespace flp_testing {

using namespace brumo;
using testing_client::Options;
using testing_client::TestClient;

// One recorded call to the fake host: the slot it arrived through, the sender tag the plug-in
// passed, and up to three arguments.
struct HostCall {
    int slot;  // 1-based slot of the host's table
    intptr_t tag, a, b, c;
};

class FakeHost : public TFruityPlugHost {
public:
    // Stores the version in the host's base field. The plug-in reads it, as the ProcessParam cases
    // for 0x13FFFFFF and 0x14000000 show.
    explicit FakeHost(int32_t version) { hostVersion = version; }

    // Records every dispatcher call as slot 1 and answers 0. Only message 36 with index
    // -2147483644 writes back: it fills the two doubles at value from mixingTicks, which is how
    // tests set the song position and the mixing time.
    intptr_t Dispatcher(intptr_t sender, intptr_t message, intptr_t index, intptr_t value) override {
        calls.push_back({1, sender, message, index, value});
        if (message == 36 && index == -2147483644) {
            double* buffer = reinterpret_cast<double*>(value);
            buffer[0] = mixingTicks[0];
            buffer[1] = mixingTicks[1];
        }
        return 0;
    }
    // Parameter notifications are recorded as slot 2, with the index and value in a and b.
    void OnParamChanged(intptr_t sender, int32_t index, int32_t value) override {
        calls.push_back({2, sender, index, value, 0});
    }
    // These slots only count their calls, so a test can check that the plug-in never reached them.
    void unusedSlot3() override { unused(); }
    void unusedSlot4() override { unused(); }
    void unusedSlot5() override { unused(); }
    void unusedSlot6() override { unused(); }
    void unusedSlot7() override { unused(); }
    void unusedSlot8() override { unused(); }
    void unusedSlot9() override { unused(); }
    // MIDI output is slot 10 and carries the packed message in a.
    void MIDIOut(intptr_t sender, intptr_t message) override { calls.push_back({10, sender, message, 0, 0}); }

    // Calls of one slot as (a, b, c).
    std::vector<std::vector<intptr_t>> callsTo(int slot) const {
        // Drops the slot and the sender tag, keeping each call's three arguments in arrival order.
        std::vector<std::vector<intptr_t>> out;
        for (const HostCall& c : calls)
            if (c.slot == slot) out.push_back({c.a, c.b, c.c});
        return out;
    }

    std::vector<HostCall> calls;
    // Handed back by the dispatcher's mixing-time request; both start at 0.
    double mixingTicks[2] = {0, 0};
    int unusedCalls = 0;

private:
    void unused() { ++unusedCalls; }
};

// A stream over a byte vector: writes append, and reads consume from position.
class FakeStream : public IStream {
public:
    // The test owns the object, so reference counts are constant and no other interface is
    // offered.
    int32_t QueryInterface(const void*, void**) override { return -1; }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    int32_t Read(void* data, uint32_t size, uint32_t* bytesRead) override {
        // Every call is counted, even a failing one.
        ++reads;
        // A failing read copies nothing and leaves position where it was.
        if (failReads) return int32_t(0x80004005u);  // E_FAIL
        // A read near the end copies only what remains. Asking for 8 with 5 left copies 5, moves
        // position by 5 and answers 1.
        const size_t n = std::min<size_t>(size, bytes.size() - position);
        if (n > 0) memcpy(data, bytes.data() + position, n);
        position += n;
        if (bytesRead != nullptr) *bytesRead = uint32_t(n);
        return n == size ? 0 : 1;  // S_OK, or S_FALSE when short
    }
    int32_t Write(const void* data, uint32_t size, uint32_t* bytesWritten) override {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        if (bytesWritten != nullptr) *bytesWritten = size;
        return 0;
    }

    std::vector<uint8_t> bytes;
    size_t position = 0;
    int reads = 0;
    bool failReads = false;
};

// What the fake editor was asked: its calls in order, the last parent given to openUI, and how
// many editors were destroyed.
struct EditorLog {
    std::vector<std::string> calls;
    void* parent = nullptr;
    int destroyed = 0;
};

class RecordingGraphics : public IGraphics {
public:
    explicit RecordingGraphics(EditorLog* log) : log(log) {}
    // Counts destruction so a test can tell closing the editor from deleting it.
    ~RecordingGraphics() override { ++log->destroyed; }
    // Records whether the backend was autodetect and which parent was given. Returns the address
    // of window as the native handle the plug-in keeps.
    void* openUI(void* parentInfo, void*, IClient*, GraphicsBackend backend) override {
        log->calls.push_back(backend == GraphicsBackend::autodetect ? "openUI auto" : "openUI other");
        log->parent = parentInfo;
        return &window;
    }
    void closeUI() override { log->calls.push_back("closeUI"); }
    void getGUISize(int32_t*, int32_t*) override {}
    void getDesiredGUISize(int32_t*, int32_t*) override {}
    bool isResizeable() override { return true; }
    bool isResizeableHorizontally() override { return true; }
    bool isResizeableVertically() override { return true; }
    void getMaxSmallerValidSize(int32_t*, int32_t*) override {}
    // Valid sizes: 300 x 200 to 1800 x 1200.
    void getNearestValidSize(int32_t* w, int32_t* h) override {
        *w = std::clamp(*w, 300, 1800);
        *h = std::clamp(*h, 200, 1200);
    }
    bool nativeWindowResize(int32_t, int32_t) override { return true; }
    bool isAspectRatioPreserved() override { return false; }
    void getPreservedAspectRatio(int32_t*, int32_t*) override {}

    EditorLog* log;
    char window = 0;
};

// Test-side options laid over the base client options.
struct FLOptions {
    Options base;
    EditorLog* editor = nullptr;  // non-null: the plug-in has an editor
    bool longTexts = false;       // a ninth parameter and a third preset with long texts
};

// Longer than the 256 bytes GetName may write, so the text has to be cut.
inline const std::string longName(300, 'n');
inline const std::string longLabel(250, 'u');

class FLTestClient : public TestClient {
public:
    explicit FLTestClient(FLOptions options) : TestClient(options.base), flOptions(options) {}

    // The plug-in reports an editor exactly when the options name an editor log.
    PluginInfo buildPluginInfo() override {
        PluginInfo i = TestClient::buildPluginInfo();
        i.hasGUI = flOptions.editor != nullptr;
        return i;
    }
    // The long-text parameter is appended as index 8, a linear float from 0 to 1 starting at 0.5.
    void buildParameters(Vec<Parameter*>& p) override {
        TestClient::buildParameters(p);
        if (flOptions.longTexts)
            p.append(mallocNew<LinearFloatParameter>(8, longName.c_str(), longLabel.c_str(), 0.0, 1.0, 0.5));
    }
    void buildPresets(Vec<Preset*>& presets) override {
        TestClient::buildPresets(presets);
        if (flOptions.longTexts) presets.append(mallocNew<Preset>(longName.c_str(), nullptr, 0, nullptr, 0));
    }
    IGraphics* createGraphics() override {
        return flOptions.editor != nullptr ? mallocNew<RecordingGraphics>(flOptions.editor) : nullptr;
    }
    // Latency is one millisecond of samples, truncated: 44100 Hz gives 44, and 96000 Hz gives 96.
    int32_t latencySamples(double sampleRate) override { return int32_t(sampleRate / 1000.0); }

    void processAudio(const float* const* inputs, int32_t numInputs, float** outputs, int32_t numOutputs,
                      int32_t frames, TimeInfo timeInfo) override {
        // The base client runs first, and the loop below overwrites its output.
        TestClient::processAudio(inputs, numInputs, outputs, numOutputs, frames, timeInfo);
        times.push_back(timeInfo);
        inputCounts.push_back(numInputs);
        // Takes the MIDI messages due within this chunk's frames, so midiIn shows what each render
        // delivered.
        const Vec<MidiMessage>& due = getNextMidiMessages(frames);
        midiIn.insert(midiIn.end(), due.begin(), due.end());
        // Output channels with a matching input get twice that input. Any others, as in a
        // generator with no inputs, get 0.5.
        for (int32_t c = 0; c < numOutputs; ++c)
            for (int32_t i = 0; i < frames; ++i) outputs[c][i] = numInputs > c ? 2.0f * inputs[c][i] : 0.5f;
    }

    FLOptions flOptions;
    std::vector<TimeInfo> times;
    std::vector<int32_t> inputCounts;
    std::vector<MidiMessage> midiIn;
};

// The tag handed to the plug-in at creation; every host call is expected to carry it back.
constexpr intptr_t kHostTag = 0x5EED;

// A plug-in object over a new FLTestClient, made as a host would get it.
struct Plugin {
    // Each Plugin owns a fresh fake host and client. The default host version is 0x14000000.
    explicit Plugin(FLOptions options = {}, int32_t hostVersion = 0x14000000) : host(hostVersion) {
        client = Client::create<FLTestClient>(options);
        plug = mallocNew<FLPCLient>(client, &host, kHostTag);
    }
    ~Plugin() {
        // A test that destroys the plug-in itself sets plug to null, so it is not destroyed twice.
        if (plug != nullptr) plug->DestroyObject();
    }
    // Copying would give two owners that both destroy the same plug-in.
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    FakeHost host;
    FLTestClient* client;
    FLPCLient* plug;
};

// Floats cross the host interface as 32-bit integers. memcpy moves the bits without a numeric
// conversion.
inline int32_t bitsOf(float f) {
    int32_t b;
    memcpy(&b, &f, sizeof b);
    return b;
}

inline float floatOf(int32_t b) {
    float f;
    memcpy(&f, &b, sizeof f);
    return f;
}

}  // namespace flp_testing
