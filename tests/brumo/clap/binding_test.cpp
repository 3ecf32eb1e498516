// The CLAP binding around small test clients, for what the effect's own
// deliverable cannot show: layouts other than one stereo pair, transport and
// notes as the client receives them, the editor's queued events, the feature
// words of other clients, and host identification.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "brumo/clap/client.h"
#include "brumo/clap/types.h"
#include "brumo/client/params.h"
#include "brumo/client/preset.h"
#include "brumo/core/nogc.h"
#include "harness.h"

using namespace brumo;
using namespace clap_harness;

namespace {

// Settings that TestClient's overrides read each time they are called; SetUp restores the defaults
// before every test, so a test changes fields before it creates a client or Plugin, and changes
// the latency and tail fields between activations.
struct Config {
    bool isSynth = false;
    // The order matters: a configuration request list that is empty selects the first layout here,
    // one input and one output, as the configuration test expects.
    std::vector<LegalIO> layouts = {{1, 1}, {2, 2}};
    PluginCategory category = PluginCategory::effectOther;
    bool receivesMIDI = true;
    bool sendsMIDI = false;
    // The client truncates the rate to whole kilohertz before multiplying: at 44100 Hz with 2 this
    // gives 44 * 2 = 88 samples, not 88.2.
    int32_t latencyPerKHz = 0;  // latency in samples per 1000 Hz of sample rate
    float tailSeconds = 0.0f;
};

// What the test clients' processAudio saw.
struct Seen {
    // One record is appended per processAudio call, holding the block length, the transport the
    // binding handed over and the MIDI messages queued for that block.
    int32_t frames;
    TimeInfo time;
    std::vector<MidiMessage> midi;
};

// Shared by every TestClient the factory makes, which is how a test shapes a client it cannot
// construct itself.
Config g_config;

// A client whose info, layouts, latency and tail come from g_config and whose processing records
// what it receives, so the tests can check the binding from both sides.
class TestClient : public Client {
public:
    PluginInfo buildPluginInfo() override {
        PluginInfo info;
        info.vendorName = "Test vendor";
        info.pluginName = "Binding test";
        info.pluginHomepage = "https://example.invalid/binding";
        info.publicVersion = {3, 4, 5};
        info.isSynth = g_config.isSynth;
        info.receivesMIDI = g_config.receivesMIDI;
        info.sendsMIDI = g_config.sendsMIDI;
        info.category = g_config.category;
        info.clapIdentifier = "test.Binding";
        info.clapFactoryIdentifier = "test.Binding.factory";
        return info;
    }
    // Copies the configured layouts in order; an empty list gives a client with no layouts, which
    // the feature-word cases use.
    void buildLegalIO(Vec<LegalIO>& v) override {
        for (const LegalIO& io : g_config.layouts) v.append(io);
    }
    // Ids 0 to 6 equal the indexes the tests pass to param(), get_info and text_to_value, so the
    // order of these appends must not change.
    void buildParameters(Vec<Parameter*>& p) override {
        // Static storage, so the names stay valid for as long as the program runs.
        static const char* const kModes[] = {"A", "B", "C", "D"};
        p.append(mallocNew<BoolParameter>(0, "Switch", true));
        p.append(mallocNew<EnumParameter>(1, "Mode", kModes, 4, 1));
        p.append(mallocNew<LinearFloatParameter>(2, "Amount", "%", 0.0, 100.0, 50.0));
        p.append(mallocNew<GainParameter>(3, "Level", 12.0, 0.0, 2.0));
        p.append(mallocNew<IntegerParameter>(4, "Steps", "st", -5, 5, 0));
        p.append(mallocNew<LogFloatParameter>(5, "Frequency", "hz", 20.0, 20000.0, 1000.0));
        p.append(mallocNew<PowFloatParameter>(6, "Time", "ms", 1.0, 500.0, 50.0, 3.0));
    }
    // Preset 0 is the default preset and preset 1 is "Second"; its seven normalised values follow
    // parameter order, so Amount gets 0.25, which is 25 on its 0 to 100 range, as the preset-load
    // test reads back.
    void buildPresets(Vec<Preset*>& p) override {
        p.append(makeDefaultPreset());
        const float values[] = {0.0f, 1.0f, 0.25f, 0.5f, 1.0f, 0.5f, 0.5f};
        p.append(mallocNew<Preset>("Second", values, 7, nullptr, 0));
    }
    int32_t latencySamples(double sampleRate) override {
        return static_cast<int32_t>(sampleRate / 1000.0) * g_config.latencyPerKHz;
    }
    float tailSizeInSeconds() override { return g_config.tailSeconds; }
    // Records the channel counts the binding activates with, so the mono test can see that a
    // configuration reached the client; both stay at -1 until the first activation.
    void reset(double, int32_t, int32_t numInputs, int32_t numOutputs) override {
        channelsIn = numInputs;
        channelsOut = numOutputs;
    }
    // Checks nothing itself: it logs its inputs into seen, optionally emits MIDI, and writes
    // outputs the tests can predict.
    void processAudio(const float* const* inputs, int32_t numInputs, float** outputs, int32_t numOutputs,
                      int32_t frames, TimeInfo timeInfo) override {
        Seen s{frames, timeInfo, {}};
        // Copies the block's messages out, since the tests read them after process returns.
        const Vec<MidiMessage>& midi = getNextMidiMessages(frames);
        for (const MidiMessage& m : midi) s.midi.push_back(m);
        seen.push_back(s);
        // In this block the first field of each message is the frame offset, which the host later
        // sees as the event time: 3 and 5 in the MIDI output test.
        if (info.sendsMIDI) {
            // A note, a program change (its second data byte is not sent)
            // and a clock tick (not a channel message: not sent).
            sendMIDIMessage({3, 0x91, 60, 100});
            sendMIDIMessage({5, 0xC2, 7, 77});
            sendMIDIMessage({6, 0xF8, 0, 0});
        }
        // Output c is half of input c, and is zeroed where no input c exists; because Plugin
        // processes in place, a channel holding 0.25 reads back 0.125.
        for (int32_t c = 0; c < numOutputs; ++c)
            for (int32_t i = 0; i < frames; ++i) outputs[c][i] = c < numInputs ? 0.5f * inputs[c][i] : 0.0f;
    }

    // Grows by one entry per successful block; tests index it from the first block or read back().
    std::vector<Seen> seen;
    // -1 marks that reset has not yet run.
    int32_t channelsIn = -1, channelsOut = -1;
};

// Used both by the factories below and directly by the feature-word test, which frees the result
// with destroyAndFree.
Client* makeTestClient() {
    return Client::create<TestClient>();
}

// Built at compile time from makeTestClient; Plugin uses its plugin factory the way a host would.
constexpr CLAPFactories kFactories = makeCLAPFactories(makeTestClient);

// A test instance created through the factory, as a host would.
struct Plugin {
    // Creates the instance with the factory for the "test.Binding" id, initialises it and then
    // looks up the parameter, audio-port and configurable-port extensions; the host must outlive
    // this object, which is why each test declares its FakeHost first.
    explicit Plugin(FakeHost& host) : host(host) {
        const clap_plugin_factory_t* f = &kFactories.plugin.clap;
        plugin = f->create_plugin(f, host.clap(), "test.Binding");
        EXPECT_NE(plugin, nullptr);
        host.pluginInitCalled = true;
        EXPECT_TRUE(plugin->init(plugin));
        // The tests dereference these pointers without a null check, relying on the binding to
        // offer all three extensions.
        params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
        ports = static_cast<const clap_plugin_audio_ports_t*>(
            plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS));
        conf = static_cast<const clap_plugin_configurable_audio_ports_t*>(
            plugin->get_extension(plugin, CLAP_EXT_CONFIGURABLE_AUDIO_PORTS));
    }
    ~Plugin() { plugin->destroy(plugin); }

    // The static_cast holds because every instance this factory makes is a TestClient.
    TestClient& client() { return static_cast<TestClient&>(CLAPClient::fromPlugin(plugin)->getClient()); }

    // Runs one block on freshly filled buffers; the in and out lists and the transport are passed
    // through unchanged, with null meaning the host supplied none.
    clap_process_status process(uint32_t channels, uint32_t frames, const clap_input_events_t* in = nullptr,
                                const clap_output_events_t* out = nullptr,
                                const clap_event_transport_t* transport = nullptr) {
        // Each channel holds its own level (0.25, 0.5, ...), so a binding
        // that mixes up channels shows in what comes back.
        buffers.clear();
        // Channel c holds 0.25 * (c + 1): 0.25, 0.5, 0.75 for three channels.
        for (uint32_t c = 0; c < channels; ++c) buffers.emplace_back(frames, 0.25f * float(c + 1));
        pointers.clear();
        for (auto& b : buffers) pointers.push_back(b.data());
        clap_audio_buffer_t ins, outs;
        memset(&ins, 0, sizeof ins);
        memset(&outs, 0, sizeof outs);
        ins.data32 = pointers.data();
        ins.channel_count = channels;
        // The output bus copies the input bus, so both point at the same channel arrays and the
        // client's results overwrite buffers, where the tests read them.
        outs = ins;  // in place
        clap_process_t p;
        // Zeroing leaves steady time and every other unused field at zero.
        memset(&p, 0, sizeof p);
        p.frames_count = frames;
        p.transport = transport;
        p.audio_inputs = &ins;
        p.audio_outputs = &outs;
        p.audio_inputs_count = 1;
        p.audio_outputs_count = 1;
        p.in_events = in;
        p.out_events = out;
        // The binding answers CLAP_PROCESS_ERROR when the channel count does not match the active
        // layout, as the mono and queued-event tests check.
        return plugin->process(plugin, &p);
    }

    FakeHost& host;
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_audio_ports_t* ports = nullptr;
    const clap_plugin_configurable_audio_ports_t* conf = nullptr;
    // Kept as members so the results stay readable after process returns; each call clears and
    // refills them, which also makes earlier pointers stale.
    std::vector<std::vector<float>> buffers;
    std::vector<float*> pointers;
};

// Resets g_config so no setting leaks from one test into the next.
class ClapBinding : public ::testing::Test {
protected:
    void SetUp() override { g_config = Config{}; }
};

// Only port 0 is asked about; the test clients have a single audio port in each direction.
uint32_t channels(Plugin& p, bool isInput) {
    clap_audio_port_info_t info;
    EXPECT_TRUE(p.ports->get(p.plugin, 0, isInput, &info));
    return info.channel_count;
}

// ---------------------------------------------------------------------------
// Descriptor features
// ---------------------------------------------------------------------------

TEST_F(ClapBinding, FeatureWordsFollowKindLayoutsAndCategory) {
    // Each case lists the kind, the layouts, the category and the exact feature words in order;
    // per these cases a one-in, two-out effect layout and an instrument's two-in, two-out layout
    // add neither "mono" nor "stereo", while zero-input instrument layouts and equal effect
    // layouts do.
    struct Case {
        bool isSynth;
        std::vector<LegalIO> layouts;
        PluginCategory category;
        std::vector<std::string> words;
    } cases[] = {
        {false, {{2, 2}}, PluginCategory::effectDynamics, {"audio-effect", "stereo", "compressor"}},
        {false, {{2, 2}, {1, 1}}, PluginCategory::effectOther, {"audio-effect", "mono", "stereo"}},
        {false, {{1, 2}}, PluginCategory::effectReverb, {"audio-effect", "reverb"}},
        {false, {}, PluginCategory::effectImaging, {"audio-effect", "utility"}},
        {true,
         {{0, 2}, {0, 1}},
         PluginCategory::instrumentSynthesizer,
         {"instrument", "mono", "stereo", "synthesizer"}},
        {true, {{2, 2}}, PluginCategory::instrumentOther, {"instrument"}},
        {true, {{0, 2}}, PluginCategory::instrumentDrums, {"instrument", "stereo", "drum-machine"}},
        {false, {{1, 1}}, PluginCategory::effectPitch, {"audio-effect", "mono", "pitch-correction"}},
    };
    for (const Case& c : cases) {
        g_config.isSynth = c.isSynth;
        g_config.layouts = c.layouts;
        g_config.category = c.category;
        // Created directly rather than through the factory, since only the client's feature
        // computation is under test.
        Client* client = makeTestClient();
        // Eight slots are enough: the longest expected list has four words plus the null
        // terminator checked below.
        const char* words[8];
        const int n = clapFeaturesOf(*client, words);
        std::vector<std::string> got(words, words + n);
        // clapFeaturesOf returns the count and also terminates the list with a null, as a
        // descriptor's feature array needs.
        EXPECT_EQ(words[n], nullptr);
        EXPECT_EQ(got, c.words) << static_cast<int>(c.category);
        destroyAndFree(client);
    }
}

// ---------------------------------------------------------------------------
// Configurable ports with two layouts
// ---------------------------------------------------------------------------

TEST_F(ClapBinding, ConfigurationPicksTheLayoutThatSatisfiesEveryRequest) {
    using Req = clap_audio_port_configuration_request_t;
    // A request names direction, port index and channel count; a refused list leaves the ports as
    // a new instance reports them, two in and two out in the third case, and a request on port 3
    // in the fifth case does not stop the stereo layout from being chosen.
    struct Case {
        std::vector<Req> requests;
        bool ok;
        uint32_t in, out;
    } cases[] = {
        {{{true, 0, 1, nullptr, nullptr}}, true, 1, 1},
        {{{true, 0, 2, nullptr, nullptr}, {false, 0, 2, nullptr, nullptr}}, true, 2, 2},
        {{{true, 0, 1, nullptr, nullptr}, {false, 0, 2, nullptr, nullptr}}, false, 2, 2},
        {{}, true, 1, 1},  // the first layout
        {{{false, 3, 0, nullptr, nullptr}, {false, 0, 2, nullptr, nullptr}}, true, 2, 2},
    };
    // A fresh host and instance per case, so one case's configuration cannot carry into the next.
    for (const Case& c : cases) {
        FakeHost host;
        Plugin p(host);
        // An empty list travels as a null pointer with a count of zero, as a host may send it.
        const Req* requests = c.requests.empty() ? nullptr : c.requests.data();
        const uint32_t n = static_cast<uint32_t>(c.requests.size());
        EXPECT_EQ(p.conf->apply_configuration(p.plugin, requests, n), c.ok);
        EXPECT_EQ(channels(p, true), c.in);
        EXPECT_EQ(channels(p, false), c.out);
    }
}

// Configures mono, checks that activation hands the client one channel each way, and then that
// going back to stereo is refused while active but accepted after deactivation.
TEST_F(ClapBinding, MonoConfigurationProcessesMonoBuffers) {
    FakeHost host;
    Plugin p(host);
    const clap_audio_port_configuration_request_t mono{true, 0, 1, nullptr, nullptr};
    ASSERT_TRUE(p.conf->apply_configuration(p.plugin, &mono, 1));
    ASSERT_TRUE(p.plugin->activate(p.plugin, 48000, 1, 128));
    EXPECT_EQ(p.client().channelsIn, 1);
    EXPECT_EQ(p.client().channelsOut, 1);
    // Two channels no longer match the mono layout, so the block fails; one channel turns 0.25
    // into 0.125.
    EXPECT_EQ(p.process(2, 64), CLAP_PROCESS_ERROR);
    EXPECT_EQ(p.process(1, 64), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(p.buffers[0][10], 0.125f);
    // No reconfiguration while active; after deactivation it works again.
    const clap_audio_port_configuration_request_t stereo{true, 0, 2, nullptr, nullptr};
    EXPECT_FALSE(p.conf->apply_configuration(p.plugin, &stereo, 1));
    p.plugin->deactivate(p.plugin);
    EXPECT_TRUE(p.conf->apply_configuration(p.plugin, &stereo, 1));
    ASSERT_TRUE(p.plugin->activate(p.plugin, 48000, 1, 128));
    // Channel 0 goes from 0.25 to 0.125 and channel 1 from 0.5 to 0.25, which shows the channels
    // were not swapped.
    EXPECT_EQ(p.process(2, 64), CLAP_PROCESS_CONTINUE);
    // The client halves each input into its own output, in place.
    EXPECT_EQ(p.buffers[0], std::vector<float>(64, 0.125f));
    EXPECT_EQ(p.buffers[1], std::vector<float>(64, 0.25f));
}

// Each case sets the MIDI flags and the expected number of note ports in each direction; with
// neither flag the extension is not offered at all.
TEST_F(ClapBinding, NotePortsFollowTheMidiFlags) {
    struct Case {
        bool receives, sends;
        uint32_t in, out;
    } cases[] = {{false, false, 0, 0}, {true, false, 1, 0}, {true, true, 1, 1}};
    for (const Case& c : cases) {
        g_config.receivesMIDI = c.receives;
        g_config.sendsMIDI = c.sends;
        FakeHost host;
        Plugin p(host);
        const auto* notes =
            static_cast<const clap_plugin_note_ports_t*>(p.plugin->get_extension(p.plugin, CLAP_EXT_NOTE_PORTS));
        if (c.in + c.out == 0) {
            EXPECT_EQ(notes, nullptr);
            continue;
        }
        ASSERT_NE(notes, nullptr);
        for (bool isInput : {true, false}) {
            const uint32_t count = isInput ? c.in : c.out;
            EXPECT_EQ(notes->count(p.plugin, isInput), count);
            clap_note_port_info_t info;
            // Filling with a non-zero byte pattern makes any field the binding fails to write show
            // up as a mismatch.
            memset(&info, 0x5A, sizeof info);
            // Index 0 exists only in a direction that has a port; index 1 never exists, as the
            // check below confirms.
            EXPECT_EQ(notes->get(p.plugin, 0, isInput, &info), count == 1);
            if (count == 1) {
                EXPECT_EQ(info.id, 0u);
                EXPECT_EQ(info.supported_dialects, static_cast<uint32_t>(CLAP_NOTE_DIALECT_MIDI));
                EXPECT_EQ(info.preferred_dialect, static_cast<uint32_t>(CLAP_NOTE_DIALECT_MIDI));
                EXPECT_STREQ(info.name, "Events");
            }
            EXPECT_FALSE(notes->get(p.plugin, 1, isInput, &info));
        }
    }
}

// ---------------------------------------------------------------------------
// Transport, notes, MIDI
// ---------------------------------------------------------------------------

TEST_F(ClapBinding, TransportReachesTheClient) {
    FakeHost host;
    Plugin p(host);
    // Activates at 48000 Hz, so a position in seconds becomes samples by multiplying by 48000.
    ASSERT_TRUE(p.plugin->activate(p.plugin, 48000, 1, 4096));
    auto& seen = p.client().seen;

    // Tempo 133 and a position of 2.0 seconds, which at 48000 Hz is 96000 samples.
    const auto playing = transportEvent(
        CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_IS_PLAYING, 133.0,
        2.0);
    ASSERT_EQ(p.process(2, 100, nullptr, nullptr, &playing), CLAP_PROCESS_CONTINUE);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].time.timeInSamples, 96000);
    EXPECT_EQ(seen[0].time.tempo, 133.0);
    EXPECT_TRUE(seen[0].time.hostIsPlaying);

    // Without transport: the position advances, tempo and play state stay.
    ASSERT_EQ(p.process(2, 50), CLAP_PROCESS_CONTINUE);
    // With no transport the position moves on by the previous block's 100 frames: 96000 + 100 =
    // 96100.
    EXPECT_EQ(seen.back().time.timeInSamples, 96100);
    EXPECT_EQ(seen.back().time.tempo, 133.0);
    EXPECT_TRUE(seen.back().time.hostIsPlaying);

    // A transport event in the list; no tempo flag keeps the tempo; the play
    // state is always written.
    InputEvents events;
    events.add(transportEvent(CLAP_TRANSPORT_HAS_SECONDS_TIMELINE, 90.0, 0.5));
    ASSERT_EQ(p.process(2, 10, events.clap()), CLAP_PROCESS_CONTINUE);
    // 0.5 seconds at 48000 Hz gives 24000; tempo 90 is dropped because the tempo flag is absent,
    // and the missing playing flag turns play off.
    EXPECT_EQ(seen.back().time.timeInSamples, 24000);
    EXPECT_EQ(seen.back().time.tempo, 133.0);
    EXPECT_FALSE(seen.back().time.hostIsPlaying);
}

// Note events become note-on or note-off messages at their event time; velocity 0.001 gives 1
// rather than 0, 1.5 is clamped to 127, 0.5 gives 64, channel -1 maps to channel 0, and a note-off
// carries velocity 0.
TEST_F(ClapBinding, NotesBecomeMidiMessages) {
    FakeHost host;
    Plugin p(host);
    ASSERT_TRUE(p.plugin->activate(p.plugin, 48000, 1, 512));
    InputEvents events;
    events.add(noteEvent(CLAP_EVENT_NOTE_ON, 0, 60, 0.001, 1));
    events.add(noteEvent(CLAP_EVENT_NOTE_ON, -1, 61, 1.5, 2));
    events.add(noteEvent(CLAP_EVENT_NOTE_ON, 15, 62, 0.5, 3));
    events.add(noteEvent(CLAP_EVENT_NOTE_OFF, 2, 60, 0.9, 4));
    events.add(noteEvent(CLAP_EVENT_NOTE_ON, 16, 63, 0.5, 5));    // ignored: no channel 16
    events.add(noteEvent(CLAP_EVENT_NOTE_ON, -2, 63, 0.5, 5));    // ignored
    events.add(noteEvent(CLAP_EVENT_NOTE_ON, 0, -1, 0.5, 5));     // ignored: any key
    events.add(noteEvent(CLAP_EVENT_NOTE_ON, 0, 128, 0.5, 5));    // ignored: not a MIDI key
    events.add(noteEvent(CLAP_EVENT_NOTE_CHOKE, 0, 60, 0.5, 5));  // ignored kind
    clap_event_midi_t midi;
    memset(&midi, 0, sizeof midi);
    // Size, time 6, core space, MIDI type and no flags; the three raw bytes reach the client as
    // they are.
    midi.header = {sizeof midi, 6, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    midi.data[0] = 0xB3;
    midi.data[1] = 7;
    midi.data[2] = 99;
    events.add(midi);
    ASSERT_EQ(p.process(2, 64, events.clap()), CLAP_PROCESS_CONTINUE);
    // at(0) picks the only block processed, and throws rather than reading past the end if no
    // block was recorded.
    const auto& m = p.client().seen.at(0).midi;
    struct Expect {
        int32_t offset;
        uint8_t status, data1, data2;
    } expected[] = {
        {1, 0x90, 60, 1}, {2, 0x90, 61, 127}, {3, 0x9F, 62, 64}, {4, 0x82, 60, 0}, {6, 0xB3, 7, 99}};
    ASSERT_EQ(m.size(), std::size(expected));
    for (size_t i = 0; i < m.size(); ++i) {
        EXPECT_EQ(m[i].offset, expected[i].offset) << i;
        EXPECT_EQ(m[i].status, expected[i].status) << i;
        EXPECT_EQ(m[i].data1, expected[i].data1) << i;
        EXPECT_EQ(m[i].data2, expected[i].data2) << i;
    }
}

// ---------------------------------------------------------------------------
// Editor events queued for the host
// ---------------------------------------------------------------------------

TEST_F(ClapBinding, EditorEditsReachTheHostAtTheNextFlushInOrder) {
    FakeHost host;
    Plugin p(host);
    Client& client = p.client();
    auto* amount = static_cast<FloatParameter*>(client.param(2));
    amount->beginParamEdit();
    amount->setFromGUINormalized(0.3);
    amount->setFromGUINormalized(0.4);
    // The value argument is not trusted: the event carries the live value.
    client.hostCommand->paramAutomate(2, 0.99f);
    amount->endParamEdit();
    client.hostCommand->beginParamEdit(7);  // no such parameter: nothing
    // Five requests: the begin, two value changes, the automate call and the end; the call for id
    // 7 adds none.
    EXPECT_EQ(host.flushRequests, 5);

    OutputEvents out;
    p.params->flush(p.plugin, nullptr, out.clap());
    ASSERT_EQ(out.events.size(), 5u);
    const uint16_t types[] = {CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_VALUE,
                              CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_GESTURE_END};
    // Amount spans 0 to 100, so normalised 0.3 and 0.4 go out as 30 and 40; the automate event
    // also reads 40, not 0.99.
    const double values[] = {0, 30.0, 40.0, 40.0, 0};  // plain: the host has not read the info
    for (size_t i = 0; i < 5; ++i) {
        const clap_event_header_t* h = out.header(i);
        EXPECT_EQ(h->type, types[i]) << i;
        EXPECT_EQ(h->time, 0u) << i;
        EXPECT_EQ(h->space_id, CLAP_CORE_EVENT_SPACE_ID);
        EXPECT_EQ(h->flags, 0u);
        if (h->type == CLAP_EVENT_PARAM_VALUE) {
            const auto* v = reinterpret_cast<const clap_event_param_value_t*>(h);
            // 56 and 20 are the byte sizes of the value and gesture event structures that the
            // header must state.
            EXPECT_EQ(h->size, 56u);
            EXPECT_EQ(v->param_id, 2u);
            EXPECT_NEAR(v->value, values[i], 1e-9) << i;
            EXPECT_EQ(v->note_id, -1);
            EXPECT_EQ(v->key, -1);
            EXPECT_EQ(v->channel, -1);
            EXPECT_EQ(v->port_index, -1);
            EXPECT_EQ(v->cookie, nullptr);
        } else {
            EXPECT_EQ(h->size, 20u);
            EXPECT_EQ(reinterpret_cast<const clap_event_param_gesture_t*>(h)->param_id, 2u);
        }
    }
    // Emptied: the next flush has nothing.
    OutputEvents again;
    p.params->flush(p.plugin, nullptr, again.clap());
    EXPECT_TRUE(again.events.empty());

    // Once the host has read the information, values go normalised.
    clap_param_info_t info;
    // After get_info has been called for this id, the same 0.6 goes out normalised instead of as
    // 60.
    ASSERT_TRUE(p.params->get_info(p.plugin, 2, &info));
    amount->setFromGUINormalized(0.6);
    OutputEvents normalised;
    p.params->flush(p.plugin, nullptr, normalised.clap());
    ASSERT_EQ(normalised.events.size(), 1u);
    EXPECT_NEAR(reinterpret_cast<const clap_event_param_value_t*>(normalised.header(0))->value, 0.6, 1e-12);
}

// Without the host's parameter extension no flush can be asked for, so queued events leave through
// process; a failing block must keep them for a later one.
TEST_F(ClapBinding, QueuedEventsWaitForAProcessThatSucceeds) {
    FakeHost host;
    host.offerParams = false;  // no flush requests possible: process delivers
    Plugin p(host);
    ASSERT_TRUE(p.plugin->activate(p.plugin, 48000, 1, 256));
    Client& client = p.client();
    client.param(0)->beginParamEdit();
    static_cast<BoolParameter*>(client.param(0))->setPlainFromGUI(false);
    client.param(0)->endParamEdit();
    OutputEvents out;
    // Three channels do not match the stereo layout: the block fails and pushes nothing.
    EXPECT_EQ(p.process(3, 32, nullptr, out.clap()), CLAP_PROCESS_ERROR);
    EXPECT_TRUE(out.events.empty());
    EXPECT_EQ(p.process(2, 32, nullptr, out.clap()), CLAP_PROCESS_CONTINUE);
    ASSERT_EQ(out.events.size(), 3u);
    // The switch set to false goes out as plain 0 between its begin and end gestures.
    EXPECT_EQ(reinterpret_cast<const clap_event_param_value_t*>(out.header(1))->value, 0.0);
}

// Nothing is lost while no usable output list is given: a null list, or one whose try_push is
// null, leaves the queue as it is.
TEST_F(ClapBinding, QueuedEventsWaitForAHostThatTakesThem) {
    // A call without an output list (or with one that cannot take events)
    // has nowhere to put them: they wait for the next call that has one.
    FakeHost host;
    host.offerParams = false;
    Plugin p(host);
    ASSERT_TRUE(p.plugin->activate(p.plugin, 48000, 1, 256));
    Client& client = p.client();
    client.param(0)->beginParamEdit();
    static_cast<BoolParameter*>(client.param(0))->setPlainFromGUI(false);
    client.param(0)->endParamEdit();

    EXPECT_EQ(p.process(2, 32, nullptr, nullptr), CLAP_PROCESS_CONTINUE);
    p.params->flush(p.plugin, nullptr, nullptr);
    // Both the context and try_push are null, so this list can accept nothing.
    clap_output_events_t cannotPush{nullptr, nullptr};
    p.params->flush(p.plugin, nullptr, &cannotPush);
    EXPECT_EQ(p.process(2, 32, nullptr, &cannotPush), CLAP_PROCESS_CONTINUE);

    OutputEvents out;
    EXPECT_EQ(p.process(2, 32, nullptr, out.clap()), CLAP_PROCESS_CONTINUE);
    ASSERT_EQ(out.events.size(), 3u);
    EXPECT_EQ(out.header(0)->type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(out.header(1)->type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(out.header(2)->type, CLAP_EVENT_PARAM_GESTURE_END);
}

// Each block's MIDI is pushed in that block and then forgotten, so later flushes and blocks carry
// no repeats; only channel messages go out, and a program change has its second byte sent as 0.
TEST_F(ClapBinding, MidiOutputReachesTheHostOnce) {
    g_config.sendsMIDI = true;
    FakeHost host;
    Plugin p(host);
    ASSERT_TRUE(p.plugin->activate(p.plugin, 48000, 1, 256));
    struct Expect {
        uint32_t time;
        uint8_t data[3];
    } expected[] = {{3, {0x91, 60, 100}}, {5, {0xC2, 7, 0}}};
    auto check = [&](const OutputEvents& out) {
        ASSERT_EQ(out.events.size(), std::size(expected));
        for (size_t i = 0; i < out.events.size(); ++i) {
            const auto* m = reinterpret_cast<const clap_event_midi_t*>(out.header(i));
            // 24 is the byte size of the MIDI event structure; port 0 is the only note output.
            EXPECT_EQ(m->header.size, 24u);
            EXPECT_EQ(m->header.type, CLAP_EVENT_MIDI);
            EXPECT_EQ(m->header.time, expected[i].time) << i;
            EXPECT_EQ(m->port_index, 0u);
            EXPECT_EQ(std::vector<uint8_t>(m->data, m->data + 3),
                      std::vector<uint8_t>(expected[i].data, expected[i].data + 3))
                << i;
        }
    };
    OutputEvents first;
    ASSERT_EQ(p.process(2, 64, nullptr, first.clap()), CLAP_PROCESS_CONTINUE);
    check(first);
    // A flush between blocks has no new MIDI: the block's messages were sent.
    OutputEvents flushed;
    p.params->flush(p.plugin, nullptr, flushed.clap());
    EXPECT_TRUE(flushed.events.empty());
    OutputEvents second;
    ASSERT_EQ(p.process(2, 64, nullptr, second.clap()), CLAP_PROCESS_CONTINUE);
    check(second);
}

// Runs 300 gestures on a second thread while this thread keeps processing; every gesture must
// reach the host as an unbroken begin, value, end triple, whatever the timing.
TEST_F(ClapBinding, EditorEditsWhileTheAudioThreadProcesses) {
    FakeHost host;
    Plugin p(host);
    ASSERT_TRUE(p.plugin->activate(p.plugin, 48000, 1, 64));
    Client& client = p.client();
    auto* amount = static_cast<FloatParameter*>(client.param(2));
    constexpr int kEdits = 300;
    std::atomic<bool> done{false};
    std::thread editor([&] {
        for (int i = 0; i < kEdits; ++i) {
            amount->beginParamEdit();
            amount->setFromGUINormalized((i % 100) / 100.0);
            amount->endParamEdit();
        }
        done = true;
    });
    // The same list gathers the events of every block, so it ends up holding everything pushed
    // across the whole loop.
    OutputEvents out;
    while (!done.load()) ASSERT_EQ(p.process(2, 64, nullptr, out.clap()), CLAP_PROCESS_CONTINUE);
    editor.join();
    // One more block after join collects edits queued after the last block in the loop.
    ASSERT_EQ(p.process(2, 64, nullptr, out.clap()), CLAP_PROCESS_CONTINUE);
    ASSERT_EQ(out.events.size(), 3u * kEdits);
    for (size_t i = 0; i < out.events.size(); i += 3) {
        EXPECT_EQ(out.header(i)->type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
        EXPECT_EQ(out.header(i + 1)->type, CLAP_EVENT_PARAM_VALUE);
        EXPECT_EQ(out.header(i + 2)->type, CLAP_EVENT_PARAM_GESTURE_END);
    }
}

// ---------------------------------------------------------------------------
// Integer parameters and presets of a bigger bank
// ---------------------------------------------------------------------------

TEST_F(ClapBinding, IntegerParametersTravelAsWholeNumbers) {
    FakeHost host;
    Plugin p(host);
    clap_param_info_t info;
    ASSERT_TRUE(p.params->get_info(p.plugin, 4, &info));
    EXPECT_EQ(info.flags, static_cast<uint32_t>(CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE |
                                                CLAP_PARAM_REQUIRES_PROCESS));
    EXPECT_EQ(info.min_value, -5.0);
    EXPECT_EQ(info.max_value, 5.0);
    struct Case {
        const char* text;
        double value;
    } cases[] = {{"3", 3}, {"-2.9", -2}, {"0x2", 2}, {"17", 5}, {"-99", -5}, {" +4 st", 4}};
    for (const Case& c : cases) {
        double v = NAN;
        ASSERT_TRUE(p.params->text_to_value(p.plugin, 4, c.text, &v)) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    char text[32];
    // -3.7 is shown as "-3 st": truncated toward zero, with the unit appended after a space.
    ASSERT_TRUE(p.params->value_to_text(p.plugin, 4, -3.7, text, sizeof text));
    EXPECT_STREQ(text, "-3 st");
}

// What a user types into a host's field for each kind of parameter: a
// number is taken with or without the unit; a text in which no number is
// found (for switches and menus: no name the parameter knows) is refused
// and leaves the output alone, whether the host reads the value plain or
// normalised.
TEST_F(ClapBinding, TextsWithoutANumberAreRefusedForEveryKind) {
    FakeHost host;
    Plugin p(host);
    struct Case {
        clap_id id;
        const char* text;
        double plain;  // what the host is given before get_info
    };
    const Case taken[] = {
        {0, "yes", 1},    {0, "no", 0},       {1, "C", 2},     {1, "A", 0},        {2, "25", 25},
        {2, "25 %", 25},  {2, "25%", 25},     {2, " .5", 0.5}, {2, "inf", 100},    {2, "-0", 0},
        {3, "-6", -6},    {3, "-6.0 dB", -6}, {3, "+3dB", 3},  {3, "1e1", 10},     {4, "3 st", 3},
        {4, "-2", -2},    {4, "0x2", 2},      {4, "2.9st", 2}, {5, "440 hz", 440}, {5, "440hz", 440},
        {5, "1e3", 1000}, {6, "100 ms", 100}, {6, "100", 100}, {6, "\t7ms", 7},
    };
    for (const Case& c : taken) {
        double out = NAN;
        ASSERT_TRUE(p.params->text_to_value(p.plugin, c.id, c.text, &out)) << c.id << " '" << c.text << "'";
        EXPECT_NEAR(out, c.plain, 1e-9 * (1 + std::fabs(c.plain))) << c.id << " '" << c.text << "'";
    }

    const char* const refused[] = {"garbage", "",  "dB", "hz",  "--", "%",   "st", "ms",
                                   " ",       "+", "-.", ".e5", "x1", "Yes", "c",  "e3"};
    // The -1234 sentinel shows that a refused text leaves the output untouched.
    auto expectRefused = [&](const char* when) {
        for (clap_id id = 0; id < p.params->count(p.plugin); ++id) {
            for (const char* text : refused) {
                double out = -1234;
                EXPECT_FALSE(p.params->text_to_value(p.plugin, id, text, &out))
                    << when << id << " '" << text << "'";
                EXPECT_EQ(out, -1234) << when << id << " '" << text << "'";
            }
        }
    };
    expectRefused("plain: ");
    clap_param_info_t info;
    // get_info on every id moves all parameters to normalised values for the second pass.
    for (clap_id id = 0; id < p.params->count(p.plugin); ++id)
        ASSERT_TRUE(p.params->get_info(p.plugin, id, &info));
    expectRefused("normalised: ");
    // Floats now travel normalised; the unit still may or may not be there.
    double out = NAN;
    ASSERT_TRUE(p.params->text_to_value(p.plugin, 2, "25 %", &out));
    EXPECT_NEAR(out, 0.25, 1e-12);
    // On the 20 to 20000 Hz log scale the midpoint is the geometric mean, sqrt(20 * 20000) =
    // 632.456, so the text maps to 0.5.
    ASSERT_TRUE(p.params->text_to_value(p.plugin, 5, "632.456hz", &out));
    EXPECT_NEAR(out, 0.5, 1e-6);
}

// A plug-in location with the preset's index as text selects that preset; "1" loads "Second",
// whose Amount reads back as 25, while "2" is past the two presets and is refused.
TEST_F(ClapBinding, PresetLoadAppliesTheChosenPreset) {
    FakeHost host;
    Plugin p(host);
    const auto* load = static_cast<const clap_plugin_preset_load_t*>(
        p.plugin->get_extension(p.plugin, CLAP_EXT_PRESET_LOAD));
    ASSERT_TRUE(load->from_location(p.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "1"));
    EXPECT_EQ(p.client().presetBank->currentPreset, 1);
    double v = NAN;
    ASSERT_TRUE(p.params->get_value(p.plugin, 2, &v));
    EXPECT_NEAR(v, 25.0, 1e-4);
    EXPECT_FALSE(load->from_location(p.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "2"));
    EXPECT_EQ(host.rescans, 1);
}

// Latency and tail are reported only when they differ from what the host was
// last told (at first: no latency, and the declared tail), once per change,
// even to a host that answers `changed` by activating the plug-in again.
TEST_F(ClapBinding, LatencyAndTailAreReportedOnceWhenTheyChange) {
    g_config.latencyPerKHz = 2;
    g_config.tailSeconds = 1.5f;
    FakeHost host;
    Plugin p(host);
    const auto* latency =
        static_cast<const clap_plugin_latency_t*>(p.plugin->get_extension(p.plugin, CLAP_EXT_LATENCY));
    double rate = 48000.0;
    int nested = 0;
    // The host answers each change by reactivating at the current rate; since nothing differs
    // then, the nested activation must not report again, which nested counts.
    auto reactivate = [&] {
        if (++nested > 8) return;  // a recursion shows as counts, not as a crash
        p.plugin->deactivate(p.plugin);
        EXPECT_TRUE(p.plugin->activate(p.plugin, rate, 1, 256));
    };
    host.onLatencyChanged = reactivate;
    host.onTailChanged = reactivate;

    struct Step {
        double rate;
        float tail;
        int latencyChanged, tailChanged, nested;  // totals after the step
    } steps[] = {
        {48000.0, 1.5f, 1, 0, 1},  // 96 samples: new; the declared tail is not
        {48000.0, 1.5f, 1, 0, 1},  // nothing new
        {96000.0, 1.5f, 2, 0, 2},
        {96000.0, 0.25f, 2, 1, 3},
        {44100.0, 0.25f, 3, 1, 4},
    };
    for (const Step& s : steps) {
        rate = s.rate;
        g_config.tailSeconds = s.tail;
        p.plugin->deactivate(p.plugin);
        ASSERT_TRUE(p.plugin->activate(p.plugin, s.rate, 1, 256));
        // The binding reports the same truncated product the client computes: 44100 gives 44 * 2 =
        // 88.
        EXPECT_EQ(latency->get(p.plugin), static_cast<uint32_t>(s.rate / 1000.0) * 2u) << s.rate;
        EXPECT_EQ(host.latencyChanged, s.latencyChanged) << s.rate << " " << s.tail;
        EXPECT_EQ(host.tailChanged, s.tailChanged) << s.rate << " " << s.tail;
        EXPECT_EQ(nested, s.nested) << s.rate << " " << s.tail;
        EXPECT_EQ(p.process(2, 64), CLAP_PROCESS_CONTINUE);
    }
}

// ---------------------------------------------------------------------------
// Host identification
// ---------------------------------------------------------------------------

TEST_F(ClapBinding, HostNamesAreRecognised) {
    struct Case {
        std::string name;
        DAW daw;
    } cases[] = {
        {"REAPER", 1},
        {"Cubase Nuendo bundle", 3},
        {"Nuendo", 4},
        {"Ableton Live 12", 9},
        {"Deliverance", 9},  // "live" anywhere
        {"Bitwig Studio", 0},
        {"", 0},
        {"VST3PluginTestHost", 28},
        {"my vsthost", 27},
        {"clap-validator", 30},
        {"Clap-Info", 31},
        {"Ardour 8", 29},
        {std::string(121, 'x') + "reaper", 1},  // 127 characters: still seen
        {std::string(122, 'x') + "reaper", 0},  // cut at 127: not seen
    };
    for (const Case& c : cases) {
        FakeHost host(c.name);
        Plugin p(host);
        IHostCommand* command = p.client().hostCommand;
        EXPECT_EQ(command->getDAW(), c.daw) << c.name;
        EXPECT_EQ(command->getPluginFormat(), PluginFormat::clap);
        EXPECT_FALSE(command->notifyResized());
        // Without the host's GUI extension a resize has no destination and is refused.
        EXPECT_FALSE(command->requestResize(100, 100));  // the host offers no GUI extension
    }
    EXPECT_EQ(identifyDAW("presonus studio one"), 26);

    // With the host's GUI extension, size requests reach it unless negative.
    FakeHost withGui;
    withGui.offerGui = true;
    Plugin p(withGui);
    IHostCommand* command = p.client().hostCommand;
    EXPECT_TRUE(command->requestResize(640, 480));
    EXPECT_TRUE(command->requestResize(0, 0));
    EXPECT_FALSE(command->requestResize(-1, 480));
    EXPECT_FALSE(command->requestResize(640, -2));
    EXPECT_EQ(withGui.resizeRequests, (std::vector<std::pair<uint32_t, uint32_t>>{{640, 480}, {0, 0}}));
    // A null name is taken as an unknown host, 0, rather than failing.
    EXPECT_EQ(identifyDAW(nullptr), 0);
}

}  // namespace
