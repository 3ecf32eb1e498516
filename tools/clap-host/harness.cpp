// The test host (see harness.h).

#include "harness.h"

#include <dlfcn.h>

#include <cmath>

namespace clap_harness {

// ---------------------------------------------------------------------------
// PluginLibrary
// ---------------------------------------------------------------------------

PluginLibrary::PluginLibrary(const std::string& path) {
    // RTLD_NOW resolves every symbol at load, so missing symbols fail here; RTLD_LOCAL keeps the
    // plugin's symbols out of the global namespace.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* e = dlerror();
        // dlerror can return null, hence the fallback text.
        loadError = e != nullptr ? e : "dlopen failed";
        return;
    }
    entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
    if (entry == nullptr) {
        loadError = "no clap_entry";
        return;
    }
    // initialised records whether init succeeded, so the destructor calls deinit only then.
    initialised = entry->init(path.c_str());
    if (!initialised) loadError = "clap_entry.init failed";
}

PluginLibrary::~PluginLibrary() {
    // deinit runs before dlclose because its code lives in the library being unloaded.
    if (initialised) entry->deinit();
    if (handle != nullptr) dlclose(handle);
}

// entry is dereferenced unchecked, so this needs a library that loaded without error.
const clap_plugin_factory_t* PluginLibrary::pluginFactory() const {
    return static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

const clap_preset_discovery_factory_t* PluginLibrary::discoveryFactory() const {
    return static_cast<const clap_preset_discovery_factory_t*>(
        entry->get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID));
}

// ---------------------------------------------------------------------------
// FakeHost
// ---------------------------------------------------------------------------

FakeHost::FakeHost(std::string name) : hostName(std::move(name)) {
    // Zeroing first leaves every callback not set below as null.
    memset(&host, 0, sizeof host);
    host.clap_version = CLAP_VERSION_INIT;
    // host_data points back at this object so the static callbacks, which receive only the
    // clap_host_t, can reach its counters through self(h).
    host.host_data = this;
    host.name = hostName.c_str();
    host.vendor = "velto tests";
    host.url = "";
    host.version = "1";
    host.get_extension = getExtension;
    host.request_restart = [](const clap_host_t*) {};
    host.request_process = [](const clap_host_t*) {};
    host.request_callback = [](const clap_host_t*) {};

    // Counts rescans and keeps only the most recent flags.
    params.rescan = [](const clap_host_t* h, clap_param_rescan_flags flags) {
        self(h)->rescans++;
        self(h)->lastRescanFlags = flags;
    };
    params.clear = [](const clap_host_t*, clap_id, clap_param_clear_flags) {};
    params.request_flush = [](const clap_host_t* h) { self(h)->flushRequests++; };
    latency.changed = [](const clap_host_t* h) {
        self(h)->latencyChanged++;
        // Optional test hook, called after the counter is bumped.
        if (self(h)->onLatencyChanged) self(h)->onLatencyChanged();
    };
    tail.changed = [](const clap_host_t* h) {
        self(h)->tailChanged++;
        if (self(h)->onTailChanged) self(h)->onTailChanged();
    };
    presetLoad.on_error = [](const clap_host_t* h, uint32_t kind, const char* location, const char* key,
                             int32_t osError, const char* msg) {
        // Null strings from the plugin are stored as empty strings.
        self(h)->presetErrors.push_back(
            {kind, location ? location : "", key ? key : "", osError, msg ? msg : ""});
    };
    // Only request_resize and request_show are set; other gui callbacks stay null.
    memset(&gui, 0, sizeof gui);
    gui.request_resize = [](const clap_host_t* h, uint32_t width, uint32_t height) {
        {
            // Only the push happens under resizeMutex; the hook runs after the lock is released,
            // and the answer is whatever acceptResize holds.
            std::lock_guard<std::mutex> hold(self(h)->resizeMutex);
            self(h)->resizeRequests.emplace_back(width, height);
        }
        if (self(h)->onGuiRequest) self(h)->onGuiRequest();
        return self(h)->acceptResize;
    };
    gui.request_show = [](const clap_host_t* h) {
        self(h)->showRequests++;
        if (self(h)->onGuiRequest) self(h)->onGuiRequest();
        return true;
    };
    presetLoad.loaded = [](const clap_host_t* h, uint32_t kind, const char* location, const char* key) {
        self(h)->presetLoaded.push_back({kind, location ? location : "", key ? key : "", 0, ""});
    };
}

const void* FakeHost::getExtension(const clap_host_t* h, const char* id) {
    FakeHost* me = self(h);
    // Instance::init sets pluginInitCalled before calling plugin->init, so queries made during
    // init do not count as early.
    if (!me->pluginInitCalled) me->extensionQueriedBeforeInit = true;
    me->extensionQueries.push_back(id);
    const std::string ext = id;
    // Each extension is handed out only while its offer flag is set, letting tests hide it.
    if (ext == CLAP_EXT_PARAMS && me->offerParams) return &me->params;
    if (ext == CLAP_EXT_LATENCY && me->offerLatency) return &me->latency;
    if (ext == CLAP_EXT_TAIL && me->offerTail) return &me->tail;
    if (ext == CLAP_EXT_PRESET_LOAD && me->offerPresetLoad) return &me->presetLoad;
    if (ext == CLAP_EXT_GUI && me->offerGui) return &me->gui;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------

InputEvents::InputEvents() {
    list.ctx = this;
    list.size = [](const clap_input_events_t* l) {
        return static_cast<uint32_t>(static_cast<const InputEvents*>(l->ctx)->events.size());
    };
    list.get = [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
        const auto& e = static_cast<const InputEvents*>(l->ctx)->events;
        // Out-of-range or empty entries give null rather than an invalid pointer.
        if (i >= e.size() || e[i].empty()) return nullptr;
        return reinterpret_cast<const clap_event_header_t*>(e[i].data());
    };
}

OutputEvents::OutputEvents() {
    list.ctx = this;
    list.try_push = [](const clap_output_events_t* l, const clap_event_header_t* e) {
        auto* me = static_cast<OutputEvents*>(l->ctx);
        // Copies the whole event using its own header size and always reports success.
        std::vector<uint8_t> bytes(e->size);
        memcpy(bytes.data(), e, e->size);
        me->events.push_back(std::move(bytes));
        return true;
    };
}

static clap_event_header_t header(uint32_t size, uint16_t type, uint32_t time) {
    clap_event_header_t h;
    h.size = size;
    h.time = time;
    // Every event built here is in the core event space with no flags.
    h.space_id = CLAP_CORE_EVENT_SPACE_ID;
    h.type = type;
    h.flags = 0;
    return h;
}

clap_event_param_value_t paramValueEvent(clap_id id, double value, uint32_t time) {
    clap_event_param_value_t e;
    memset(&e, 0, sizeof e);
    e.header = header(sizeof e, CLAP_EVENT_PARAM_VALUE, time);
    e.param_id = id;
    // -1 in note id, port, channel and key addresses the value change to all of them.
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    return e;
}

clap_event_transport_t transportEvent(uint32_t flags, double tempo, double seconds) {
    clap_event_transport_t e;
    memset(&e, 0, sizeof e);
    e.header = header(sizeof e, CLAP_EVENT_TRANSPORT, 0);
    e.flags = flags;
    e.tempo = tempo;
    // CLAP positions are fixed-point; seconds are scaled by CLAP_SECTIME_FACTOR and truncated.
    e.song_pos_seconds = static_cast<clap_sectime>(seconds * static_cast<double>(CLAP_SECTIME_FACTOR));
    return e;
}

clap_event_note_t noteEvent(uint16_t type, int16_t channel, int16_t key, double velocity, uint32_t time) {
    clap_event_note_t e;
    memset(&e, 0, sizeof e);
    e.header = header(sizeof e, type, time);
    e.note_id = -1;
    e.port_index = 0;
    e.channel = channel;
    e.key = key;
    e.velocity = velocity;
    return e;
}

// ---------------------------------------------------------------------------
// Streams
// ---------------------------------------------------------------------------

MemoryOStream::MemoryOStream(Mode mode_, size_t at_) : mode(mode_), at(at_) {
    stream.ctx = this;
    stream.write = write;
}

int64_t MemoryOStream::write(const clap_ostream_t* s, const void* buffer, uint64_t size) {
    auto* me = static_cast<MemoryOStream*>(s->ctx);
    const bool faulty = me->mode == Mode::failAt || me->mode == Mode::zeroAt;
    // Fault modes: once `at` bytes are stored, failAt returns -1 and zeroAt returns 0. Example: at
    // = 10, 8 bytes stored, a 5-byte write stores 2 and returns 2, and the next write faults.
    if (faulty && me->data.size() >= me->at) return me->mode == Mode::failAt ? -1 : 0;
    uint64_t n = size;
    if (faulty && n > me->at - me->data.size()) n = me->at - me->data.size();  // the fault comes mid-stream
    // trickle accepts one byte per call, forcing the writer to loop.
    if (me->mode == Mode::trickle && n > 1) n = 1;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    me->data.insert(me->data.end(), bytes, bytes + n);
    // overreport claims one byte more than was stored.
    if (me->mode == Mode::overreport) return static_cast<int64_t>(n + 1);
    return static_cast<int64_t>(n);
}

MemoryIStream::MemoryIStream(std::vector<uint8_t> bytes_, Mode mode_, size_t at_)
    : bytes(std::move(bytes_)), mode(mode_), at(at_) {
    stream.ctx = this;
    stream.read = read;
}

int64_t MemoryIStream::read(const clap_istream_t* s, void* buffer, uint64_t size) {
    auto* me = static_cast<MemoryIStream*>(s->ctx);
    // Tracks the largest single request, whatever the mode.
    if (size > me->largestRequest) me->largestRequest = size;
    const bool faulty = me->mode == Mode::failAt || me->mode == Mode::zeroAt;
    if (faulty && me->position >= me->at) return me->mode == Mode::failAt ? -1 : 0;
    // Remaining bytes; at the end this is 0, the normal end-of-stream result.
    uint64_t n = me->bytes.size() - me->position;
    if (n > size) n = size;
    if (faulty && n > me->at - me->position) n = me->at - me->position;  // the fault comes mid-stream
    if (me->mode == Mode::trickle && n > 1) n = 1;
    if (n > 0) memcpy(buffer, me->bytes.data() + me->position, n);
    me->position += n;
    // overreport adds one only when bytes were copied, so end of stream still reads as 0.
    if (me->mode == Mode::overreport && n > 0) return static_cast<int64_t>(n + 1);
    return static_cast<int64_t>(n);
}

// ---------------------------------------------------------------------------
// Instance
// ---------------------------------------------------------------------------

Instance::Instance(const PluginLibrary& library, FakeHost& host_, const char* id) : host(host_) {
    const clap_plugin_factory_t* factory = library.pluginFactory();
    if (factory != nullptr) plugin = factory->create_plugin(factory, host.clap(), id);
    // emptyIn stands in when process gets no input events.
    emptyIn.ctx = nullptr;
    emptyIn.size = [](const clap_input_events_t*) { return 0u; };
    emptyIn.get = [](const clap_input_events_t*, uint32_t) -> const clap_event_header_t* { return nullptr; };
}

Instance::~Instance() {
    if (plugin != nullptr) plugin->destroy(plugin);
}

bool Instance::init() {
    // Set before plugin->init so the host can tell queries made during init from earlier ones.
    host.pluginInitCalled = true;
    if (!plugin->init(plugin)) return false;
    // Extensions are looked up after init; any the plugin lacks stays null.
    auto ext = [this](const char* id) { return plugin->get_extension(plugin, id); };
    params = static_cast<const clap_plugin_params_t*>(ext(CLAP_EXT_PARAMS));
    audioPorts = static_cast<const clap_plugin_audio_ports_t*>(ext(CLAP_EXT_AUDIO_PORTS));
    configurablePorts =
        static_cast<const clap_plugin_configurable_audio_ports_t*>(ext(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS));
    latency = static_cast<const clap_plugin_latency_t*>(ext(CLAP_EXT_LATENCY));
    state = static_cast<const clap_plugin_state_t*>(ext(CLAP_EXT_STATE));
    presetLoad = static_cast<const clap_plugin_preset_load_t*>(ext(CLAP_EXT_PRESET_LOAD));
    return true;
}

bool Instance::activate(double rate, uint32_t maxFrames) {
    // Minimum block size 1; start_processing runs only if activate succeeded.
    return plugin->activate(plugin, rate, 1, maxFrames) && plugin->start_processing(plugin);
}

clap_process_status Instance::process(float* const* in, float* const* out, uint32_t frames,
                                      const clap_input_events_t* inEvents,
                                      const clap_output_events_t* outEvents,
                                      const clap_event_transport_t* transport) {
    clap_audio_buffer_t inputs;
    // One stereo 32-bit input and output port, other buffer fields zeroed.
    memset(&inputs, 0, sizeof inputs);
    inputs.data32 = const_cast<float**>(in);
    inputs.channel_count = 2;
    clap_audio_buffer_t outputs;
    memset(&outputs, 0, sizeof outputs);
    outputs.data32 = const_cast<float**>(out);
    outputs.channel_count = 2;
    clap_process_t p;
    memset(&p, 0, sizeof p);
    // -1 means the steady time is unknown.
    p.steady_time = -1;
    p.frames_count = frames;
    p.transport = transport;
    p.audio_inputs = &inputs;
    p.audio_outputs = &outputs;
    p.audio_inputs_count = 1;
    p.audio_outputs_count = 1;
    p.in_events = inEvents != nullptr ? inEvents : &emptyIn;
    p.out_events = outEvents;
    return plugin->process(plugin, &p);
}

double Instance::value(clap_id id) const {
    double v = NAN;
    // A failed lookup returns NaN.
    if (!params->get_value(plugin, id, &v)) return NAN;
    return v;
}

// ---------------------------------------------------------------------------
// Signals
// ---------------------------------------------------------------------------

std::vector<std::vector<float>> sine(size_t frames, double hz, double rate, float amplitude) {
    std::vector<std::vector<float>> s(2, std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i) {
        const float v =
            amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
        // Both channels carry the same signal.
        s[0][i] = v;
        s[1][i] = v;
    }
    return s;
}

double rmsDb(const std::vector<float>& channel, size_t from) {
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = from; i < channel.size(); ++i, ++n) sum += static_cast<double>(channel[i]) * channel[i];
    // No samples or pure silence gives -infinity instead of a log of zero.
    if (n == 0 || sum <= 0.0) return -INFINITY;
    return 10.0 * std::log10(sum / static_cast<double>(n));
}

}  // namespace clap_harness
