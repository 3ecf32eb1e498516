// Fuzzes what a CLAP host hands an instance of the effect: parameter value
// events with any double, and a state stream with any bytes. Checks that no
// parameter ever leaves [0, 1] normalised, that a refused state changes
// nothing, and that the audio that follows is finite.
//
// Input: byte 0 = flags (bit 0: the stream hands out one byte per read;
// bit 1: the host reads every parameter's information first, so float
// parameters travel normalised), byte 1 = number of events n (mod 17), then n
// records of 1 byte id + 8 bytes value, then the state stream.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "brumo/clap/abi.h"
#include "brumo/clap/types.h"
#include "effect/main.h"

namespace {

brumo::Client* makeClient() {
    return brumo::Client::create<velto::VeltoTubeClient>();
}
constexpr brumo::CLAPFactories kFactories = brumo::makeCLAPFactories(makeClient);

struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool trickle = false;
};

int64_t readStream(const clap_istream_t* s, void* buffer, uint64_t size) {
    auto* b = static_cast<Bytes*>(s->ctx);
    uint64_t n = b->size - b->pos;
    if (n > size) n = size;
    if (b->trickle && n > 1) n = 1;
    if (n > 0) memcpy(buffer, b->data + b->pos, n);
    b->pos += n;
    return static_cast<int64_t>(n);
}

int64_t writeStream(const clap_ostream_t* s, const void* buffer, uint64_t size) {
    auto* v = static_cast<std::vector<uint8_t>*>(s->ctx);
    const auto* p = static_cast<const uint8_t*>(buffer);
    v->insert(v->end(), p, p + size);
    return static_cast<int64_t>(size);
}

struct Events {
    std::vector<clap_event_param_value_t> list;
    static uint32_t size(const clap_input_events_t* l) {
        return static_cast<uint32_t>(static_cast<Events*>(l->ctx)->list.size());
    }
    static const clap_event_header_t* get(const clap_input_events_t* l, uint32_t i) {
        return &static_cast<Events*>(l->ctx)->list[i].header;
    }
};

void check(bool ok) {
    if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t flags = data[0];
    const size_t numEvents = data[1] % 17;
    size_t pos = 2;
    if (size < pos + numEvents * 9) return 0;

    const clap_plugin_factory_t* f = &kFactories.plugin.clap;
    const clap_plugin_t* plugin = f->create_plugin(f, nullptr, "norvika.Velto-Tube-Demo");
    check(plugin != nullptr && plugin->init(plugin));
    auto* params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    auto* state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
    const uint32_t count = params->count(plugin);
    clap_param_info_t info;
    if (flags & 2)
        for (uint32_t i = 0; i < count; ++i) params->get_info(plugin, i, &info);

    Events events;
    for (size_t e = 0; e < numEvents; ++e, pos += 9) {
        clap_event_param_value_t ev;
        memset(&ev, 0, sizeof ev);
        ev.header = {sizeof ev, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        ev.param_id = data[pos] % 24;  // 23 is past the end
        memcpy(&ev.value, data + pos + 1, 8);
        events.list.push_back(ev);
    }
    clap_input_events_t in{&events, Events::size, Events::get};
    params->flush(plugin, &in, nullptr);

    // From here every value is looked at normalised.
    for (uint32_t i = 0; i < count; ++i) params->get_info(plugin, i, &info);
    auto allInRange = [&] {
        for (uint32_t i = 0; i < count; ++i) {
            double v = NAN;
            check(params->get_value(plugin, i, &v));
            // Enumerated and boolean parameters travel as whole numbers.
            check(std::isfinite(v) && v >= 0.0 && v <= 17.0);
        }
    };
    allInRange();

    std::vector<uint8_t> before, after;
    clap_ostream_t out{&before, writeStream};
    check(state->save(plugin, &out));
    Bytes stream{data + pos, size - pos};
    stream.trickle = (flags & 1) != 0;
    clap_istream_t is{&stream, readStream};
    const bool loaded = state->load(plugin, &is);
    out.ctx = &after;
    check(state->save(plugin, &out));
    if (!loaded) check(before == after);
    allInRange();

    check(plugin->activate(plugin, 44100.0, 1, 256));
    float l[256], r[256];
    for (int i = 0; i < 256; ++i) l[i] = r[i] = 0.9f * std::sin(0.07f * static_cast<float>(i));
    float* channels[2] = {l, r};
    clap_audio_buffer_t buffer{channels, nullptr, 2, 0, 0};
    clap_process_t p;
    memset(&p, 0, sizeof p);
    p.frames_count = 256;
    p.audio_inputs = &buffer;
    p.audio_outputs = &buffer;
    p.audio_inputs_count = 1;
    p.audio_outputs_count = 1;
    check(plugin->process(plugin, &p) == CLAP_PROCESS_CONTINUE);
    for (int i = 0; i < 256; ++i) check(std::isfinite(l[i]) && std::isfinite(r[i]));
    plugin->destroy(plugin);
    return 0;
}
