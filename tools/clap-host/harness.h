// A small CLAP host for tests and the demo: loads a built .clap with dlopen,
// offers the host side of the extensions the plug-in uses (recording every
// call), and builds event lists and state streams, including broken ones.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "brumo/clap/abi.h"

namespace clap_harness {

// The loaded library and its entry record.
class PluginLibrary {
public:
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    bool ok() const { return entry != nullptr && initialised; }
    const std::string& error() const { return loadError; }

    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* pluginFactory() const;
    const clap_preset_discovery_factory_t* discoveryFactory() const;

private:
    void* handle = nullptr;
    bool initialised = false;
    std::string loadError;
};

// The host side: one clap_host_t whose extensions record what the plug-in
// asks of them.
class FakeHost {
public:
    explicit FakeHost(std::string name = "velto test host");
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    const clap_host_t* clap() const { return &host; }

    // Which extensions the host offers.
    bool offerParams = true;
    bool offerLatency = true;
    bool offerTail = true;
    bool offerPresetLoad = true;
    bool offerGui = false;

    // Set by the test right before it calls the plug-in's init: CLAP forbids
    // the plug-in to query host extensions earlier.
    bool pluginInitCalled = false;
    bool extensionQueriedBeforeInit = false;
    std::vector<std::string> extensionQueries;

    int rescans = 0;
    uint32_t lastRescanFlags = 0;
    std::atomic<int> flushRequests{0};  // request_flush may come from any thread
    int latencyChanged = 0;
    int tailChanged = 0;
    // Called after the counts above grow (a host may, for example, activate
    // the plug-in again from there).
    std::function<void()> onLatencyChanged;
    std::function<void()> onTailChanged;
    struct PresetCall {
        uint32_t kind;
        std::string location;
        std::string key;
        int32_t osError;
        std::string message;
    };
    std::vector<PresetCall> presetLoaded;
    std::vector<PresetCall> presetErrors;
    // The GUI's request_resize, which an editor makes from its own thread:
    // read it through resizeRequestsSoFar while the editor is open.
    std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;
    std::vector<std::pair<uint32_t, uint32_t>> resizeRequestsSoFar() const {
        std::lock_guard<std::mutex> hold(resizeMutex);
        return resizeRequests;
    }
    bool acceptResize = true;         // request_resize's answer
    std::atomic<int> showRequests{0};  // the GUI's request_show
    // Called from request_resize and request_show, on the plug-in's thread
    // that asked, after the request is recorded: a host may call back into
    // the plug-in's GUI from there.
    std::function<void()> onGuiRequest;

private:
    static FakeHost* self(const clap_host_t* h) { return static_cast<FakeHost*>(h->host_data); }
    static const void* getExtension(const clap_host_t* h, const char* id);

    mutable std::mutex resizeMutex;
    std::string hostName;
    clap_host_t host;
    clap_host_params_t params;
    clap_host_latency_t latency;
    clap_host_tail_t tail;
    clap_host_preset_load_t presetLoad;
    clap_host_gui_t gui;
};

// Input events: any records appended in order.
class InputEvents {
public:
    InputEvents();
    template <class T>
    void add(const T& event) {
        std::vector<uint8_t> bytes(sizeof(T));
        memcpy(bytes.data(), &event, sizeof(T));
        events.push_back(std::move(bytes));
    }
    void addNull() { events.emplace_back(); }
    const clap_input_events_t* clap() const { return &list; }

private:
    std::vector<std::vector<uint8_t>> events;
    clap_input_events_t list;
};

// Output events: copies of what the plug-in pushes.
class OutputEvents {
public:
    OutputEvents();
    const clap_output_events_t* clap() const { return &list; }
    std::vector<std::vector<uint8_t>> events;
    const clap_event_header_t* header(size_t i) const {
        return reinterpret_cast<const clap_event_header_t*>(events[i].data());
    }

private:
    clap_output_events_t list;
};

clap_event_param_value_t paramValueEvent(clap_id id, double value, uint32_t time = 0);
clap_event_transport_t transportEvent(uint32_t flags, double tempo, double seconds);
clap_event_note_t noteEvent(uint16_t type, int16_t channel, int16_t key, double velocity, uint32_t time = 0);

// Output stream into memory; can be told to fail.
class MemoryOStream {
public:
    enum class Mode { normal, failAt, zeroAt, overreport, trickle };
    explicit MemoryOStream(Mode mode = Mode::normal, size_t at = 0);
    const clap_ostream_t* clap() const { return &stream; }
    std::vector<uint8_t> data;

private:
    static int64_t write(const clap_ostream_t* s, const void* buffer, uint64_t size);
    Mode mode;
    size_t at;
    clap_ostream_t stream;
};

// Input stream over bytes, with the faults a careless host produces.
class MemoryIStream {
public:
    enum class Mode {
        normal,      // hands out as much as asked
        trickle,     // one byte per call
        failAt,      // -1 once `at` bytes were read
        zeroAt,      // 0 (end) once `at` bytes were read
        overreport,  // claims one byte more than asked
    };
    explicit MemoryIStream(std::vector<uint8_t> bytes, Mode mode = Mode::normal, size_t at = 0);
    const clap_istream_t* clap() const { return &stream; }
    uint64_t largestRequest = 0;  // largest size the plug-in asked for at once
    size_t position = 0;

private:
    static int64_t read(const clap_istream_t* s, void* buffer, uint64_t size);
    std::vector<uint8_t> bytes;
    Mode mode;
    size_t at;
    clap_istream_t stream;
};

// One plug-in instance with its extensions looked up.
class Instance {
public:
    Instance(const PluginLibrary& library, FakeHost& host, const char* id = "norvika.Velto-Tube-Demo");
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool created() const { return plugin != nullptr; }
    bool init();
    bool activate(double rate = 48000.0, uint32_t maxFrames = 4096);

    // Processes `frames` stereo frames from in to out (which may be the same
    // memory) with optional events.
    clap_process_status process(float* const* in, float* const* out, uint32_t frames,
                                const clap_input_events_t* inEvents = nullptr,
                                const clap_output_events_t* outEvents = nullptr,
                                const clap_event_transport_t* transport = nullptr);

    double value(clap_id id) const;

    const clap_plugin_t* plugin = nullptr;
    FakeHost& host;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_audio_ports_t* audioPorts = nullptr;
    const clap_plugin_configurable_audio_ports_t* configurablePorts = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_preset_load_t* presetLoad = nullptr;
    clap_input_events_t emptyIn;
};

// Stereo test signal: a sine of `hz` at `amplitude`, per channel.
std::vector<std::vector<float>> sine(size_t frames, double hz, double rate, float amplitude);
// Root-mean-square level in dBFS of a channel.
double rmsDb(const std::vector<float>& channel, size_t from = 0);

}  // namespace clap_harness
