// Pins the LV2 binding with a client of its own: the descriptor table and
// URIs, the port layout, what `run` hands the client (parameters, audio,
// transport, MIDI) and what it refuses (NaN, non-finite transport, bad
// options, malformed sequences), MIDI output within the host's room, the
// state callbacks' statuses, and the manifest text.
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>
#include <xmmintrin.h>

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
#include "brumo/lv2/ttl.h"

using namespace brumo;

namespace {

// ---- A client that records what the binding hands it --------------------

struct Config {
    // Each entry becomes one descriptor in order: 0 mono, 1 stereo and 2 in1out2, the URI endings
    // the descriptor test expects.
    std::vector<LegalIO> ios{{1, 1}, {2, 2}, {1, 2}};
    bool receivesMIDI = true, sendsMIDI = true;
    PluginCategory category = PluginCategory::effectDynamics;
    // The quote and the newline exercise the manifest's string escaping.
    const char* name = "Test \"Plug\"\nName";
    std::vector<uint8_t> extraState;  // what saveState appends
    bool loadResult = true;
    // Cleared after the first processAudio sends it, so it is sent only once.
    std::vector<MidiMessage> toSend;  // sent by the first processAudio
} config;

// Reset by every Host constructor, so each instance starts with an empty record.
struct Record {
    std::vector<std::pair<int, float>> paramCalls;
    std::vector<int> resets;
    std::vector<int> chunks;
    std::vector<float> input0;  // samples of input 0 seen by processAudio
    TimeInfo lastTime;
    // The SSE control register as the client saw it, to check the binding's float mode.
    uint32_t mxcsr = 0;
    std::vector<MidiMessage> midiIn;
    std::vector<std::vector<uint8_t>> loads;
} record;

class TestClient : public Client {
public:
    PluginInfo buildPluginInfo() override {
        PluginInfo info;
        info.vendorName = "Vendor \\ Name";
        info.pluginName = config.name;
        info.pluginHomepage = "https://example.test/";
        // The literal is split so that the \x05 escape cannot swallow the hex digits of the
        // letters after it, and "\x05BC" is not read as one escape.
        info.pluginUniqueID = FourCC(
            "\x05"
            "BC"
            "\x7f");
        info.receivesMIDI = config.receivesMIDI;
        info.sendsMIDI = config.sendsMIDI;
        info.category = config.category;
        return info;
    }
    void buildLegalIO(Vec<LegalIO>& ios) override {
        for (const LegalIO& io : config.ios) ios.append(io);
    }
    void buildParameters(Vec<Parameter*>& params) override {
        // Default 25 of 0..100 normalises to 0.25, the value the manifest and the port-layout test
        // use.
        params.append(mallocNew<LinearFloatParameter>(0, "Amount", "%", 0.0, 100.0, 25.0));
        params.append(mallocNew<BoolParameter>(1, "Switch", true));
        // Default 1 of 0..3 normalises to 1/3; nonAutomatable shows up as the NonAutomable port
        // property in the manifest.
        params.append(mallocNew<LinearFloatParameter>(2, "Hidden", "", 0.0, 3.0, 1.0)->nonAutomatable());
    }
    void buildPresets(Vec<Preset*>& presets) override { presets.append(makeDefaultPreset()); }
    // The chunk limit: longer blocks reach processAudio in pieces of 256 at most.
    int32_t maxFramesInProcess() override { return 256; }
    void reset(double, int32_t maxFrames, int32_t, int32_t) override { record.resets.push_back(maxFrames); }
    void processAudio(const float* const* inputs, int32_t numInputs, float** outputs, int32_t numOutputs,
                      int32_t frames, TimeInfo time) override {
        record.chunks.push_back(frames);
        record.lastTime = time;
        record.mxcsr = _mm_getcsr();
        if (numInputs > 0) record.input0.insert(record.input0.end(), inputs[0], inputs[0] + frames);
        for (int c = 0; c < numOutputs; ++c)
            for (int i = 0; i < frames; ++i) outputs[c][i] = numInputs > 0 ? inputs[0][i] : 0.0f;
        // MIDI is drained only when the client declares it receives MIDI.
        if (info.receivesMIDI) {
            const Vec<MidiMessage>& in = getNextMidiMessages(frames);
            for (const MidiMessage& m : in) record.midiIn.push_back(m);
        }
        for (const MidiMessage& m : config.toSend) sendMIDIMessage(m);
        config.toSend.clear();
    }
    void setParameterFromHost(int32_t index, float v) override {
        record.paramCalls.push_back({index, v});
        // Records the call, then forwards it to the base class so the stored parameter value
        // follows.
        Client::setParameterFromHost(index, v);
    }
    void saveState(Vec<uint8_t>& chunk) override {
        for (uint8_t b : config.extraState) chunk.append(b);
    }
    bool loadState(const uint8_t* data, size_t size) override {
        record.loads.emplace_back(data, data + size);
        // Returns whatever the test set, so the binding's reaction to a refused load can be
        // checked.
        return config.loadResult;
    }
};

Client* makeTestClient() {
    return Client::create<TestClient>();
}

struct UridMap {
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map map{this, [](LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
                         auto* self = static_cast<UridMap*>(h);
                         auto it = self->ids.find(uri);
                         if (it != self->ids.end()) return it->second;
                         // Since C++17 the right-hand side is evaluated before ids[uri] inserts,
                         // so the first URI gets 1 and the second 2.
                         return self->ids[uri] = LV2_URID(self->ids.size() + 1);
                     }};
    LV2_URID operator()(const char* uri) { return map.map(this, uri); }
};

// One instance through the descriptor callbacks, as a host drives it.
struct Host {
    UridMap urids;
    const LV2_Descriptor* d;
    LV2_Handle h = nullptr;
    LV2_Feature mapFeature{LV2_URID__map, &urids.map};
    // Zeroed, so options[0] ends the list until a test fills it: by default the host offers an
    // empty options feature.
    LV2_Options_Option options[2] = {};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    const LV2_Feature* features[3] = {&mapFeature, &optionsFeature, nullptr};

    // Defaults to descriptor 1, the stereo configuration with two inputs and two outputs.
    explicit Host(uint32_t descriptor = 1) : d(lv2DescriptorAt(descriptor, makeTestClient)) { record = Record(); }
    // The bundle path is a placeholder the client never opens in these tests.
    void instantiate() { h = d->instantiate(d, 48000.0, "/bundle/", features); }
    ~Host() {
        if (h) d->cleanup(h);
    }
    // The handle is the LV2Client itself, so tests reach its methods through a cast.
    LV2Client* client() { return static_cast<LV2Client*>(h); }
};

TEST(Lv2Descriptors, OnePerChannelConfigurationWithItsUri) {
    const char* endings[] = {"#mono", "#stereo", "#in1out2"};
    for (uint32_t i = 0; i < 3; ++i) {
        const LV2_Descriptor* d = lv2DescriptorAt(i, makeTestClient);
        ASSERT_NE(d, nullptr);
        // The same pointer comes back, so the table is built once and reused.
        EXPECT_EQ(d, lv2DescriptorAt(i, makeTestClient));  // built once
        // A byte below 0x10 prints as a space and one digit.
        EXPECT_EQ(std::string(d->URI), std::string("https://example.test/ 542437F") + endings[i]);
        EXPECT_EQ(d->extension_data("urn:nothing"), nullptr);
        EXPECT_NE(d->extension_data(LV2_STATE__interface), nullptr);
    }
    // Only three configurations exist, so index 3 and the largest index both give null.
    EXPECT_EQ(lv2DescriptorAt(3, makeTestClient), nullptr);
    EXPECT_EQ(lv2DescriptorAt(0xFFFFFFFFu, makeTestClient), nullptr);
}

TEST(Lv2Instance, PortLayoutFollowsTheConfiguration) {
    // Descriptor 2: 3 parameters, 1 input (3), 2 outputs (4, 5), latency 6,
    // events in 7, events out 8.
    Host host(2);
    host.instantiate();
    // 0.25, 1 and 1/3 are the normalised defaults, so the first run calls no parameter setter;
    // latency starts at -1 so the write of 0 can be seen.
    float params[3] = {0.25f, 1.0f, 1.0f / 3.0f}, latency = -1;
    std::vector<float> in(64, 0.5f), out0(64), out1(64);
    for (uint32_t p = 0; p < 3; ++p) host.d->connect_port(host.h, p, &params[p]);
    host.d->connect_port(host.h, 3, in.data());
    host.d->connect_port(host.h, 4, out0.data());
    host.d->connect_port(host.h, 5, out1.data());
    host.d->connect_port(host.h, 6, &latency);
    host.d->connect_port(host.h, 99, nullptr);  // no such port: ignored
    host.d->activate(host.h);
    host.d->run(host.h, 64);
    // Both outputs equal the input because TestClient copies input 0 to every output.
    EXPECT_EQ(out0, in);
    EXPECT_EQ(out1, in);
    EXPECT_EQ(latency, 0.0f);
    EXPECT_TRUE(record.paramCalls.empty());  // ports at the current values

    // The instance is the client's way to the host; without the host's UI
    // features it asks nothing of it.
    LV2Client* instance = host.client();
    EXPECT_EQ(instance->getClient()->hostCommand, static_cast<IHostCommand*>(instance));
    EXPECT_EQ(instance->getPluginFormat(), PluginFormat::lv2);
    EXPECT_EQ(instance->getDAW(), dawUnknown);
    EXPECT_FALSE(instance->requestResize(640, 480));
    EXPECT_FALSE(instance->notifyResized());
    // These calls have nothing to check; they must simply not fail when the host gave no UI
    // features.
    instance->beginParamEdit(0);
    instance->paramAutomate(0, 0.5f);
    instance->endParamEdit(0);
}

TEST(Lv2Instance, BufferSizeOptionIsBelievedOnlyWhenSane) {
    UridMap names;  // URIDs are per host; each case builds its own
    const struct {
        const char* what;
        const char* type;
        uint32_t size;
        int64_t value;
        int expected;
    } cases[] = {
        {"int", LV2_ATOM__Int, 4, 1024, 1024},
        {"long", LV2_ATOM__Long, 8, 2048, 2048},
        {"float type", LV2_ATOM__Float, 4, 0x44800000, 512},
        {"int with wrong size", LV2_ATOM__Int, 8, 1024, 512},
        {"zero", LV2_ATOM__Int, 4, 0, 512},
        {"negative", LV2_ATOM__Int, 4, -64, 512},
        {"huge", LV2_ATOM__Int, 4, 1 << 30, 512},
    };
    // Each case uses a fresh host with its own URIDs; only a positive Int or Long of the right
    // size and within limits is believed, and anything else falls back to 512.
    for (const auto& c : cases) {
        Host host;
        // The value is kept in an int64; a 4-byte Int is read from its first four bytes, which on
        // this little-endian x86 target hold the low half.
        int64_t value = c.value;
        host.options[0] = {LV2_OPTIONS_INSTANCE, 0,     host.urids(LV2_BUF_SIZE__maxBlockLength), c.size,
                           host.urids(c.type),   &value};
        host.instantiate();
        EXPECT_EQ(host.client()->getMaxBufferSize(), c.expected) << c.what;
    }
    Host noOptions;
    // Removing the options feature ends the list after the map feature.
    noOptions.features[1] = nullptr;
    noOptions.instantiate();
    EXPECT_EQ(noOptions.client()->getMaxBufferSize(), 512);
}

TEST(Lv2Instance, RunHandsTheClientWhatTheHostMeant) {
    Host host;
    host.instantiate();
    float params[3] = {0.25f, 1.0f, 1.0f / 3.0f};
    for (uint32_t p = 0; p < 3; ++p) host.d->connect_port(host.h, p, &params[p]);
    std::vector<float> in(4096), out(4096);
    for (size_t i = 0; i < in.size(); ++i) in[i] = float(i + 1);
    host.d->connect_port(host.h, 3, in.data());
    host.d->connect_port(host.h, 5, out.data());  // input 4 and output 6 stay unconnected

    // 0x1F80 is the processor's default MXCSR: all exceptions masked, round to nearest, no
    // flush-to-zero.
    _mm_setcsr(0x1F80);
    host.d->run(host.h, 100);
    EXPECT_EQ(_mm_getcsr(), 0x1F80u);                 // the host's mode is back
    // The mask drops the six status flags; 0x9FC0 is 0x1F80 plus flush-to-zero (0x8000) and
    // denormals-are-zero (0x0040).
    EXPECT_EQ(record.mxcsr & 0xFFC0u, 0x9FC0u);       // the client ran with FTZ/DAZ
    EXPECT_EQ(record.resets, std::vector<int>{256});  // 512 lowered to the chunk limit
    // out[99] is input sample 100, copied through the client.
    EXPECT_EQ(out[99], 100.0f);

    // A longer block than promised grows the buffers and resets again; the
    // client still sees chunks of at most its limit.
    record.chunks.clear();
    host.d->run(host.h, 1500);
    EXPECT_EQ(record.resets.size(), 2u);
    // 1500 frames split at the 256-frame limit: five chunks of 256 make 1280, then one of 220.
    EXPECT_EQ(record.chunks, (std::vector<int>{256, 256, 256, 256, 256, 220}));
    EXPECT_EQ(host.client()->getMaxBufferSize(), 1500);
    EXPECT_EQ(out[1499], 1500.0f);

    // Parameters: clamped, NaN ignored, unchanged values cost no call.
    record.paramCalls.clear();
    params[0] = 1.5f;
    params[1] = NAN;
    params[2] = -INFINITY;
    host.d->run(host.h, 16);
    host.d->run(host.h, 16);
    // 1.5 is clamped to 1.0 and -inf to 0 for the hidden parameter; NaN leaves the switch as it
    // was, and the second, unchanged run adds no calls.
    EXPECT_EQ(record.paramCalls, (std::vector<std::pair<int, float>>{{0, 1.0f}, {2, 0.0f}}));

    // run(0) applies parameters and processes nothing.
    record.paramCalls.clear();
    record.chunks.clear();
    params[0] = 0.5f;
    host.d->run(host.h, 0);
    // 0.5 differs from the 1.0 set above, so exactly one call happens even though no audio is
    // processed.
    EXPECT_EQ(record.paramCalls.size(), 1u);
    EXPECT_TRUE(record.chunks.empty());

    // An input that is disconnected reads silence, not its last block.
    host.d->connect_port(host.h, 3, nullptr);
    record.input0.clear();
    host.d->run(host.h, 32);
    EXPECT_EQ(record.input0, std::vector<float>(32, 0.0f));

    // An activation resets again before the next block.
    host.d->activate(host.h);
    host.d->run(host.h, 8);
    // The third reset comes from activation, after the initial one and the one from the 1500-frame
    // run.
    EXPECT_EQ(record.resets.size(), 3u);
}

// Builds an events-input sequence with lv2's forge.
struct Events {
    alignas(8) uint8_t buffer[4096];
    LV2_Atom_Forge forge;
    LV2_Atom_Forge_Frame frame;
    Host& host;
    explicit Events(Host& h) : host(h) {
        lv2_atom_forge_init(&forge, &h.urids.map);
        lv2_atom_forge_set_buffer(&forge, buffer, sizeof buffer);
        // Unit 0 stamps events in audio frames.
        lv2_atom_forge_sequence_head(&forge, &frame, 0);
    }
    void midi(int64_t time, std::vector<uint8_t> bytes) {
        lv2_atom_forge_frame_time(&forge, time);
        lv2_atom_forge_atom(&forge, uint32_t(bytes.size()), host.urids(LV2_MIDI__MidiEvent));
        lv2_atom_forge_write(&forge, bytes.data(), uint32_t(bytes.size()));  // pads to 8
    }
    // A time:Position object; each entry is (key, atom type, value).
    void position(std::vector<std::tuple<const char*, const char*, double>> props) {
        LV2_Atom_Forge_Frame obj;
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &obj, 0, host.urids(LV2_TIME__Position));
        for (auto& [key, type, v] : props) {
            lv2_atom_forge_key(&forge, host.urids(key));
            if (!strcmp(type, LV2_ATOM__Double))
                lv2_atom_forge_double(&forge, v);
            else if (!strcmp(type, LV2_ATOM__Float))
                lv2_atom_forge_float(&forge, float(v));
            else if (!strcmp(type, LV2_ATOM__Long))
                lv2_atom_forge_long(&forge, int64_t(v));
            else if (!strcmp(type, LV2_ATOM__Int))
                lv2_atom_forge_int(&forge, int32_t(v));
            else
                lv2_atom_forge_bool(&forge, v != 0);
        }
        lv2_atom_forge_pop(&forge, &obj);
    }
    LV2_Atom_Sequence* done() {
        lv2_atom_forge_pop(&forge, &frame);
        // The sequence starts at the buffer's first byte, so its address is the buffer's.
        return reinterpret_cast<LV2_Atom_Sequence*>(buffer);
    }
};

TEST(Lv2Instance, TransportKeepsOnlyFiniteSaneValues) {
    Host host;
    host.instantiate();
    // 3 parameters + 2 inputs + 2 outputs + latency puts the events input at index 8.
    const uint32_t eventsIn = 3 + 2 + 2 + 1;
    const struct {
        const char* what;
        std::vector<std::tuple<const char*, const char*, double>> props;
        double tempo;
        int64_t position;  // of the block's first frame
        bool playing;
    } cases[] = {
        {"start", {}, 120.0, 0, true},
        {"all three",
         {{LV2_TIME__beatsPerMinute, LV2_ATOM__Double, 140.0},
          {LV2_TIME__frame, LV2_ATOM__Long, 96000},
          {LV2_TIME__speed, LV2_ATOM__Float, 0.0}},
         140.0,
         96000,
         false},
        {"float bpm, int frame",
         {{LV2_TIME__beatsPerMinute, LV2_ATOM__Float, 90.5},
          {LV2_TIME__frame, LV2_ATOM__Int, -10},
          {LV2_TIME__speed, LV2_ATOM__Double, 1.0}},
         90.5,
         -10,
         true},
        {"non-finite",
         {{LV2_TIME__beatsPerMinute, LV2_ATOM__Double, INFINITY},
          {LV2_TIME__frame, LV2_ATOM__Double, NAN},
          {LV2_TIME__speed, LV2_ATOM__Double, NAN}},
         90.5,
         -10 + 64,
         true},
        {"out of range",
         {{LV2_TIME__beatsPerMinute, LV2_ATOM__Double, -3.0}, {LV2_TIME__frame, LV2_ATOM__Double, 1e300}},
         90.5,
         -10 + 128,
         true},
        {"other type",
         {{LV2_TIME__beatsPerMinute, LV2_ATOM__Bool, 1}, {LV2_TIME__speed, LV2_ATOM__Bool, 0}},
         90.5,
         -10 + 192,
         true},
        {"last one wins",
         {{LV2_TIME__beatsPerMinute, LV2_ATOM__Double, 100.0},
          {LV2_TIME__beatsPerMinute, LV2_ATOM__Double, 101.0}},
         101.0,
         -10 + 256,
         true},
    };
    for (const auto& c : cases) {
        Events events(host);
        events.position(c.props);
        host.d->connect_port(host.h, eventsIn, events.done());
        host.d->run(host.h, 64);
        EXPECT_EQ(record.lastTime.tempo, c.tempo) << c.what;
        EXPECT_EQ(record.lastTime.timeInSamples, c.position) << c.what;
        EXPECT_EQ(record.lastTime.hostIsPlaying, c.playing) << c.what;
    }
}

TEST(Lv2Instance, MidiInAndOutWithinTheHostsRoom) {
    Host host;
    host.instantiate();
    const uint32_t eventsIn = 8, eventsOut = 9;
    Events events(host);
    // An event before the block start reaches the client at offset 0.
    events.midi(-5, {0x90, 60, 100});
    // A two-byte program change is kept, with data2 read as 0.
    events.midi(10, {0xC0, 5});
    events.midi(11, {0x90, 1, 2, 3});  // four bytes: ignored
    host.d->connect_port(host.h, eventsIn, events.done());

    alignas(8) uint8_t outBuffer[256];
    auto* out = reinterpret_cast<LV2_Atom_Sequence*>(outBuffer);
    out->atom.size = 50;  // room for one event of 24 bytes after the header
    host.d->connect_port(host.h, eventsOut, out);
    config.toSend = {{0, 0xF8, 0, 0}, {3, 0x80, 60, 0}, {4, 0xB0, 7, 100}};
    host.d->run(host.h, 64);

    ASSERT_EQ(record.midiIn.size(), 2u);
    EXPECT_EQ(record.midiIn[0].offset, 0);
    EXPECT_EQ(record.midiIn[0].status, 0x90);
    EXPECT_EQ(record.midiIn[1].offset, 10);
    EXPECT_EQ(record.midiIn[1].data1, 5);
    EXPECT_EQ(record.midiIn[1].data2, 0);

    // The clock message is skipped, the note-off fits, the controller not.
    EXPECT_EQ(out->atom.type, host.urids(LV2_ATOM__Sequence));
    // The sequence body is 8 bytes and one 24-byte event fits into 50; a second would need 8 + 24
    // + 24 = 56.
    ASSERT_EQ(out->atom.size, 32u);
    // The first event follows the 16-byte sequence header directly.
    const auto* ev = reinterpret_cast<const LV2_Atom_Event*>(out + 1);
    EXPECT_EQ(ev->time.frames, 3);
    EXPECT_EQ(ev->body.size, 3u);
    EXPECT_EQ(ev->body.type, host.urids(LV2_MIDI__MidiEvent));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(ev + 1)[0], 0x80);
}

// Each sequence ends inside its last event, whose header claims more bytes
// than the sequence holds. Read in place, the bytes past the end are the
// rest of a well-formed event, so a walk that reads on would hand the client
// a note or a tempo; read from a copy whose allocation ends with the
// sequence, the sanitizer build sees any read past it.
TEST(Lv2Instance, MalformedSequencesStopTheWalk) {
    Host host;
    host.instantiate();
    const struct {
        const char* what;
        bool position;  // a time:Position object, else a three-byte note
        uint32_t cut;   // bytes of the event's body beyond the sequence
    } cases[] = {
        {"a note whose last two bytes lie past the end", false, 2},
        {"a tempo whose value lies past the end", true, 8},
    };
    for (const auto& c : cases) {
        Events events(host);
        if (c.position)
            events.position({{LV2_TIME__beatsPerMinute, LV2_ATOM__Double, 123.0}});
        else
            events.midi(0, {0x90, 60, 100});
        LV2_Atom_Sequence* seq = events.done();
        const auto* ev = reinterpret_cast<const LV2_Atom_Event*>(seq + 1);
        // The size is set so the sequence ends c.cut bytes before the end of its first event's
        // body.
        seq->atom.size = uint32_t(sizeof(LV2_Atom_Sequence_Body) + sizeof(LV2_Atom_Event)) + ev->body.size - c.cut;
        const size_t bytes = sizeof(LV2_Atom) + seq->atom.size;
        // The copy is exactly as long as the sequence claims, so any read past its end leaves the
        // allocation.
        void* copy = malloc(bytes);
        memcpy(copy, seq, bytes);
        for (void* placed : {static_cast<void*>(seq), copy}) {
            record.midiIn.clear();
            record.lastTime = TimeInfo();
            host.d->connect_port(host.h, 8, placed);
            host.d->run(host.h, 16);
            EXPECT_TRUE(record.midiIn.empty()) << c.what;
            EXPECT_NE(record.lastTime.tempo, 123.0) << c.what;
        }
        // Disconnected before the copy is freed, so later runs do not read freed memory.
        host.d->connect_port(host.h, 8, nullptr);
        free(copy);
    }
    // A size that would wrap a 32-bit sum.
    alignas(8) uint8_t buffer[64] = {};
    auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(buffer);
    seq->atom.type = host.urids(LV2_ATOM__Sequence);
    // The size covers the body header and one event header, so the event's body has zero bytes
    // inside the sequence.
    seq->atom.size = 8 + 16;
    auto* ev = reinterpret_cast<LV2_Atom_Event*>(seq + 1);
    ev->body.type = host.urids(LV2_MIDI__MidiEvent);
    ev->body.size = 0xFFFFFFF0u;  // claims far more than the sequence holds
    host.d->connect_port(host.h, 8, seq);
    host.d->run(host.h, 16);
    EXPECT_TRUE(record.midiIn.empty());
}

// Host store holding one value.
struct Store {
    // Values are kept by key, with their type and flags, so several properties can be stored at
    // once.
    std::map<uint32_t, std::tuple<std::string, uint32_t, uint32_t>> values;
    static LV2_State_Status store(LV2_State_Handle h, uint32_t key, const void* v, size_t size, uint32_t type,
                                  uint32_t flags) {
        static_cast<Store*>(h)->values[key] = {std::string(static_cast<const char*>(v), size), type, flags};
        return LV2_STATE_SUCCESS;
    }
    static const void* retrieve(LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type,
                                uint32_t* flags) {
        auto& values = static_cast<Store*>(h)->values;
        auto it = values.find(key);
        if (it == values.end()) return nullptr;
        *size = std::get<0>(it->second).size();
        *type = std::get<1>(it->second);
        *flags = std::get<2>(it->second);
        return std::get<0>(it->second).data();
    }
};

TEST(Lv2State, SavesBase64AndRestoresOnlyWhatDecodes) {
    Host host;
    host.instantiate();
    const auto* iface = static_cast<const LV2_State_Interface*>(host.d->extension_data(LV2_STATE__interface));
    const LV2_URID key = host.urids("https://example.test/ 542437F#stateBinary");
    EXPECT_STREQ(host.client()->getStateBinaryURI(), "https://example.test/ 542437F#stateBinary");

    config.extraState = {1, 2, 3};
    Store store;
    ASSERT_EQ(iface->save(host.h, Store::store, &store, 0, nullptr), LV2_STATE_SUCCESS);
    config.extraState.clear();
    // Three extra bytes save as four base64 characters plus a NUL.
    EXPECT_EQ(std::get<0>(store.values[key]), std::string("AQID\0", 5));
    EXPECT_EQ(std::get<1>(store.values[key]), host.urids(LV2_ATOM__String));
    // 3 is LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE.
    EXPECT_EQ(std::get<2>(store.values[key]), 3u);

    record.loads.clear();
    EXPECT_EQ(iface->restore(host.h, Store::retrieve, &store, 0, nullptr), LV2_STATE_SUCCESS);
    ASSERT_EQ(record.loads.size(), 1u);
    EXPECT_EQ(record.loads[0], (std::vector<uint8_t>{1, 2, 3}));

    config.loadResult = false;
    // A client that refuses its bytes makes restore report a bad type.
    EXPECT_EQ(iface->restore(host.h, Store::retrieve, &store, 0, nullptr), LV2_STATE_ERR_BAD_TYPE);
    config.loadResult = true;

    // Refused before the client is asked: it must not see a half-decoded text.
    record.loads.clear();
    // "!" is not a base64 character, so restore refuses the text as a bad type.
    store.values[key] = {std::string("AQIDA!==\0", 9), host.urids(LV2_ATOM__String), 3};
    EXPECT_EQ(iface->restore(host.h, Store::retrieve, &store, 0, nullptr), LV2_STATE_ERR_BAD_TYPE);
    // A value of the wrong type is refused before it is decoded.
    store.values[key] = {"AQID", host.urids(LV2_ATOM__Int), 3};
    EXPECT_EQ(iface->restore(host.h, Store::retrieve, &store, 0, nullptr), LV2_STATE_ERR_BAD_TYPE);
    EXPECT_TRUE(record.loads.empty());

    // Empty extra state saves as one NUL and restores with success.
    Store empty;
    ASSERT_EQ(iface->save(host.h, Store::store, &empty, 0, nullptr), LV2_STATE_SUCCESS);
    EXPECT_EQ(std::get<0>(empty.values[key]), std::string(1, '\0'));
    EXPECT_EQ(iface->restore(host.h, Store::retrieve, &empty, 0, nullptr), LV2_STATE_SUCCESS);
    Store none;
    // A store without the key makes restore report the property as missing.
    EXPECT_EQ(iface->restore(host.h, Store::retrieve, &none, 0, nullptr), LV2_STATE_ERR_NO_PROPERTY);
}

// ---- Manifest text ---------------------------------------------------------

std::string manifest(const char* fileName = "lib.so") {
    // The first call measures and the second writes into a string of exactly that length, which
    // must report the same count.
    const int n = GenerateManifestFromClient_templated(nullptr, 0, fileName, int(strlen(fileName)), makeTestClient);
    std::string text(size_t(n), '\0');
    EXPECT_EQ(GenerateManifestFromClient_templated(text.data(), n, fileName, int(strlen(fileName)), makeTestClient),
              n);
    return text;
}

bool has(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

TEST(Lv2Manifest, EscapesNamesAndFileNames) {
    const std::string text = manifest("my lib\"x\".so");
    EXPECT_TRUE(has(text, "@prefix vendor: <https://example.test/542437F#>.\n\n\nvendor:stateBinary\n"));
    // The file name loses its space and quotes in the binary IRI.
    EXPECT_TRUE(has(text, "    lv2:binary <mylibx.so> ;\n"));
    EXPECT_TRUE(has(text, "    doap:name \"Test \\\"Plug\\\"\\nName\" ;\n"));
    EXPECT_TRUE(has(text, "    doap:maintainer [ foaf:name \"Vendor \\\\ Name\" ] ;\n"));
    EXPECT_TRUE(has(text, "vendor:mono\n    a lv2:Plugin, lv2:DynamicsPlugin ;\n"));
    EXPECT_TRUE(has(text, "        lv2:default 0.25 ;\n"));  // 25 of 0..100
    EXPECT_TRUE(has(text, "        lv2:default 1 ;\n"));
    // 1/3 as a double, printed with as many digits as a round trip needs.
    EXPECT_TRUE(has(text, "        lv2:default 0.3333333333333333 ;\n"));  // exact round trip
    EXPECT_TRUE(has(text,
                    "        lv2:maximum 1.0 ;\n        lv2:portProperty "
                    "<http://kxstudio.sf.net/ns/lv2ext/props#NonAutomable> ;\n    ] ,\n"));
    // The preset stores p2 as a float, so the text carries 1/3 rounded to float and printed as a
    // double, not the lv2:default above.
    EXPECT_TRUE(has(text, "            lv2:symbol \"p2\"; pset:value 0.3333333432674408 \n        ] ;\n"));
    EXPECT_TRUE(has(text, "        lv2:appliesTo vendor:mono , vendor:stereo , vendor:in1out2 . \n"));
    // This client builds no UI, so the manifest has no UI entry.
    EXPECT_FALSE(has(text, "ui:ui"));
    EXPECT_FALSE(has(text, "X11UI"));
    EXPECT_EQ(text.back(), '\n');
}

TEST(Lv2Manifest, PortListFollowsTheConfiguration) {
    // Sends MIDI: rsz prefix, events output after the events input.
    std::string text = manifest();
    EXPECT_TRUE(has(text, "@prefix rsz: <http://lv2plug.in/ns/ext/resize-port#>.\n"));
    EXPECT_TRUE(
        has(text,
            "        lv2:name \"Events Input\"\n    ] ,\n    [\n        a lv2:OutputPort, atom:AtomPort ;"));
    EXPECT_TRUE(has(text,
                    "        lv2:index 8;\n        lv2:symbol \"lv2_events_out\" ;\n        lv2:name "
                    "\"Events Output\" ;\n        rsz:minimumSize 2048 ;\n    ] .\n"));
    EXPECT_TRUE(has(text, "atom:supports <http://lv2plug.in/ns/ext/midi#MidiEvent>"));

    // No MIDI, no outputs, no class: no latency port, events input last.
    config.receivesMIDI = config.sendsMIDI = false;
    config.ios = {{2, 0}};
    config.category = PluginCategory(14);
    text = manifest();
    // Config is reset right after rendering so later tests start from the defaults.
    config = Config();
    EXPECT_FALSE(has(text, "rsz"));
    EXPECT_FALSE(has(text, "latency"));
    EXPECT_FALSE(has(text, "MidiEvent"));
    EXPECT_TRUE(has(text, "vendor:in2out0\n    a lv2:Plugin ;\n"));
    // With no outputs or latency port, port 4 is the second input, named by its index as in the
    // bundle.
    EXPECT_TRUE(has(text, "        lv2:symbol \"input_4\" ;\n        lv2:name \"Input4\" ;\n"));
    EXPECT_TRUE(has(text,
                    "        lv2:index 5;\n        lv2:symbol \"lv2_events_in\" ;\n"
                    "        lv2:name \"Events Input\"\n    ] .\n"));
}

TEST(Lv2Manifest, PresetExtraStateIsBase64) {
    config.extraState = {0xFB, 0xFF, 0x00, 0x10};
    const std::string text = manifest();
    config = Config();
    EXPECT_TRUE(has(text,
                    "        state:state [\n            vendor:stateBinary "
                    "\"\"\"+/8AEA==\"\"\"^^xsd:base64Binary ;\n        ] ;\n"));
}

TEST(Lv2Manifest, NumbersRoundTripExactly) {
    // Includes the smallest subnormal and the largest double below 1 that 16 digits can tell
    // apart.
    const double values[] = {0, 1, 0.25, 0.1, 1.0 / 3, 0.19952623149688797, 5e-324, 0.9999999999999999};
    for (double v : values) {
        String s;
        appendTurtleNumber(s, v);
        const std::string text(s.ptr(), s.length());
        EXPECT_EQ(strtod(text.c_str(), nullptr), v) << text;
        EXPECT_EQ(text.find(','), std::string::npos);
    }
    String s;
    appendTurtleNumber(s, NAN);
    // NaN is written as 0, so the manifest stays valid Turtle.
    EXPECT_EQ(std::string(s.ptr(), s.length()), "0");
}

}  // namespace
