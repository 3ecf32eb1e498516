// Feeds an instance what a host controls, from fuzz input: the events-input
// sequence (MIDI and transport objects, any types and sizes inside the
// buffer the host sized), the state value handed to restore, and the
// buffer-size option. Nothing may read outside the host's buffers, and the
// client must only see sane values.
//
// Input: byte 0 picks the road (0 events, 1 state, 2 option); byte 1 the
// block length; the rest is the host's data. URIDs are small numbers so
// that fuzzed type fields hit the mapped ones.
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "brumo/client/client.h"
#include "brumo/client/params.h"
#include "brumo/client/preset.h"
#include "brumo/lv2/lv2_init.h"
#include "brumo/lv2/lv2client.h"

using namespace brumo;

namespace {

class FuzzClient : public Client {
public:
    PluginInfo buildPluginInfo() override {
        PluginInfo info;
        info.pluginHomepage = "https://example.test/";
        info.pluginUniqueID = FourCC("Fuzz");
        info.receivesMIDI = true;
        info.sendsMIDI = true;
        return info;
    }
    void buildLegalIO(Vec<LegalIO>& ios) override { ios.append(LegalIO{2, 2}); }
    void buildParameters(Vec<Parameter*>& params) override {
        params.append(mallocNew<LinearFloatParameter>(0, "Amount", "%", 0.0, 100.0, 25.0));
    }
    void buildPresets(Vec<Preset*>& presets) override { presets.append(makeDefaultPreset()); }
    int32_t maxFramesInProcess() override { return 64; }
    void reset(double, int32_t, int32_t, int32_t) override {}
    void processAudio(const float* const* inputs, int32_t, float** outputs, int32_t, int32_t frames,
                      TimeInfo time) override {
        if (!std::isfinite(time.tempo) || time.tempo <= 0) abort();
        for (const MidiMessage& m : getNextMidiMessages(frames)) {
            if (m.offset < 0) abort();
            sendMIDIMessage(m);  // echo: exercises the output sequence
        }
        for (int c = 0; c < 2; ++c) memcpy(outputs[c], inputs[c], sizeof(float) * size_t(frames));
    }
};

LV2_URID mapUri(LV2_URID_Map_Handle h, const char* uri) {
    auto* ids = static_cast<std::map<std::string, LV2_URID>*>(h);
    auto it = ids->find(uri);
    if (it != ids->end()) return it->second;
    return (*ids)[uri] = LV2_URID(ids->size() + 1);
}

Client* makeFuzzClient() {
    return Client::create<FuzzClient>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int road = data[0] % 3;
    const uint32_t frames = data[1];
    data += 2;
    size -= 2;

    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map map{&ids, mapUri};
    // Map every URI an instance asks for first, in a fixed order.
    const LV2_Descriptor* d = lv2DescriptorAt(0, makeFuzzClient);
    LV2_Feature mapFeature{LV2_URID__map, &map};
    std::vector<uint8_t> optionValue(data, data + size);
    LV2_Options_Option options[2] = {};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    if (road == 2 && size >= 2) {
        // key, type and size from the input; the value is the rest.
        options[0] = {LV2_OPTIONS_INSTANCE,   0,
                      LV2_URID(data[0] % 24), uint32_t(size - 2),
                      LV2_URID(data[1] % 24), optionValue.data() + 2};
    }
    const LV2_Feature* features[] = {&mapFeature, &optionsFeature, nullptr};
    LV2_Handle h = d->instantiate(d, 48000.0, "/", features);

    std::vector<float> in(4096, 0.25f), out0(4096), out1(4096);
    d->connect_port(h, 1, in.data());
    d->connect_port(h, 2, in.data());
    d->connect_port(h, 3, out0.data());
    d->connect_port(h, 4, out1.data());

    if (road == 0) {
        // The host's sequence: header, then exactly the fuzz bytes as body.
        std::vector<uint64_t> buffer(2 + (size + 7) / 8);
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(buffer.data());
        seq->atom.size = uint32_t(sizeof(LV2_Atom_Sequence_Body) + size);
        seq->atom.type = mapUri(&ids, LV2_ATOM__Sequence);
        memcpy(seq + 1, data, size);
        std::vector<uint64_t> outBuffer(64);
        auto* outSeq = reinterpret_cast<LV2_Atom_Sequence*>(outBuffer.data());
        outSeq->atom.size = uint32_t(outBuffer.size() * 8 - sizeof(LV2_Atom));
        d->connect_port(h, 6, seq);  // port 5 is the latency output
        d->connect_port(h, 7, outSeq);
        d->run(h, frames);
        if (outSeq->atom.size > outBuffer.size() * 8 - sizeof(LV2_Atom)) abort();
    } else if (road == 1) {
        const auto* iface = static_cast<const LV2_State_Interface*>(d->extension_data(LV2_STATE__interface));
        struct Value {
            const uint8_t* bytes;
            size_t size;
            LV2_URID type;
        } value{data, size, mapUri(&ids, LV2_ATOM__String)};
        auto retrieve = [](LV2_State_Handle handle, uint32_t, size_t* s, uint32_t* type,
                           uint32_t* flags) -> const void* {
            auto* v = static_cast<Value*>(handle);
            *s = v->size;
            *type = v->type;
            *flags = LV2_STATE_IS_POD;
            return v->bytes;
        };
        const LV2_State_Status status = iface->restore(h, retrieve, &value, 0, nullptr);
        if (status != LV2_STATE_SUCCESS && status != LV2_STATE_ERR_BAD_TYPE) abort();
    } else {
        const int maxBuffer = static_cast<LV2Client*>(h)->getMaxBufferSize();
        if (maxBuffer < 1 || maxBuffer > LV2Client::kLargestOptionBlockLength) abort();
        d->run(h, frames);
    }
    d->cleanup(h);
    return 0;
}
