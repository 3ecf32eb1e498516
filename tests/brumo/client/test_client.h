// A small plug-in used by the client tests, benchmark and fuzz target: two
// parameters of each kind, two presets, a few bytes of extra state, and a
// processAudio that records what it was handed.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "brumo/client/client.h"
#include "brumo/client/params.h"
#include "brumo/client/preset.h"

namespace testing_client {

using namespace brumo;

// One entry per processAudio call while recording is on. The two pointers are the host's first
// input and first output channel, kept only as addresses, or null when there are no channels.
struct ChunkCall {
    int32_t frames;
    int64_t timeInSamples;
    const float* firstInput;
    float* firstOutput;
};

// Settings for makeTestClient(). The default legalIOs holds a single pair {2, 2}.
struct Options {
    int32_t maxFramesInProcess = 512;
    bool sendsMIDI = false;
    std::vector<LegalIO> legalIOs = {{2, 2}};
    bool record = true;  // off for the benchmark
};

// Three labels for the "Mode" EnumParameter, which is built with count 3 and default index 1.
inline const char* const modeLabels[] = {"Soft", "Hard", "Fold"};

class TestClient : public Client {
public:
    explicit TestClient(Options options) : options(std::move(options)) {}

    // Extra state: a marker byte 'X' followed by the payload. loadState
    // accepts that or nothing at all, and refuses anything else.
    std::vector<uint8_t> extraState = {1, 2, 3};
    // One entry per accepted non-empty load, holding the bytes after the 'X' marker.
    // loadStateCalls counts every call, refused ones included.
    std::vector<std::vector<uint8_t>> loadedStates;
    int loadStateCalls = 0;

    Options options;
    // Each build hook pushes its own name, so tests can pin the order in which the Client calls
    // them. loadState, reset and processAudio push nothing.
    std::vector<std::string> hookOrder;
    std::vector<ChunkCall> chunks;
    // The arguments of one reset call, kept in call order in resets.
    struct ResetCall {
        double sampleRate;
        int32_t maxFrames, numInputs, numOutputs;
    };
    std::vector<ResetCall> resets;

    // Sent from inside processAudio: (chunk index, message).
    std::vector<std::pair<size_t, MidiMessage>> toSend;

    // receivesMIDI mirrors sendsMIDI, so one option switches MIDI on in both directions.
    PluginInfo buildPluginInfo() override {
        hookOrder.push_back("info");
        PluginInfo info;
        info.vendorName = "Test Vendor";
        info.vendorUniqueID = "Tstv";
        info.pluginName = "Test Plugin";
        info.pluginUniqueID = "TstP";
        info.publicVersion = {1, 2, 0};
        info.sendsMIDI = options.sendsMIDI;
        info.receivesMIDI = options.sendsMIDI;
        info.category = PluginCategory::effectDynamics;
        return info;
    }

    void buildLegalIO(Vec<LegalIO>& ios) override {
        hookOrder.push_back("legalIO");
        for (const LegalIO& io : options.legalIOs) ios.append(io);
    }

    // The ids 0..7 equal the append positions. buildPresets relies on that order: its eight values
    // are matched to these parameters by index.
    void buildParameters(Vec<Parameter*>& p) override {
        hookOrder.push_back("parameters");
        p.append(mallocNew<BoolParameter>(0, "Enabled", true));
        p.append(mallocNew<BoolParameter>(1, "Boost", false));
        p.append(mallocNew<EnumParameter>(2, "Mode", modeLabels, 3, 1));
        p.append(mallocNew<IntegerParameter>(3, "Steps", "", 0, 10, 4));
        p.append(mallocNew<LinearFloatParameter>(4, "Mix", "%", 0.0, 100.0, 80.0));
        p.append(mallocNew<LogFloatParameter>(5, "Cutoff", "Hz", 20.0, 20000.0, 1000.0));
        p.append(mallocNew<GainParameter>(6, "Gain", 24.0, -4.0, 2.0));
        p.append(mallocNew<LinearFloatParameter>(7, "Depth", "", -1.0, 1.0, 0.0));
    }

    int32_t maxFramesInProcess() override {
        hookOrder.push_back("maxFrames");
        return options.maxFramesInProcess;
    }

    // Writes the format loadState accepts. With the default extraState that is four bytes: 'X', 1,
    // 2, 3.
    void saveState(Vec<uint8_t>& v) override {
        hookOrder.push_back("saveState");
        v.append(uint8_t('X'));
        v.append(extraState.data(), extraState.size());
    }

    // size is checked before data[0] is read, so an empty chunk is accepted and records nothing. A
    // lone "X" records an empty vector.
    bool loadState(const uint8_t* data, size_t size) override {
        ++loadStateCalls;
        if (size == 0) return true;
        if (data[0] != 'X') return false;
        loadedStates.emplace_back(data + 1, data + size);
        return true;
    }

    // The "Loud" values are already normalised and follow the buildParameters order. Its state
    // bytes 'X', 9, 8 make loadState record {9, 8} when that preset is applied.
    void buildPresets(Vec<Preset*>& presets) override {
        hookOrder.push_back("presets");
        presets.append(makeDefaultPreset());
        const float values[8] = {0.0f, 1.0f, 1.0f, 0.5f, 0.25f, 0.75f, 0.5f, 1.0f};
        const uint8_t state[] = {'X', 9, 8};
        presets.append(mallocNew<Preset>("Loud", values, 8, state, sizeof state));
    }

    void reset(double sampleRate, int32_t maxFrames, int32_t numInputs, int32_t numOutputs) override {
        resets.push_back({sampleRate, maxFrames, numInputs, numOutputs});
    }

    // With record off, the call returns before any queued MIDI is sent.
    void processAudio(const float* const* inputs, int32_t numInputs, float** outputs, int32_t numOutputs,
                      int32_t frames, TimeInfo timeInfo) override {
        if (!options.record) return;
        // chunks.size() is the index of the current call, counting from 0, because the record is
        // appended only afterwards. A message queued for chunk 0 therefore goes out during the
        // first call.
        for (auto& [chunk, m] : toSend)
            if (chunk == chunks.size()) sendMIDIMessage(m);
        chunks.push_back({frames, timeInfo.timeInSamples, numInputs > 0 ? inputs[0] : nullptr,
                          numOutputs > 0 ? outputs[0] : nullptr});
    }
};

// Objects made here are released with destroyAndFree, as the fuzz target does.
inline TestClient* makeTestClient(Options options = {}) {
    return Client::create<TestClient>(std::move(options));
}

}  // namespace testing_client
