// Drives the built bundle the way an LV2 host does, through lilv: the ports
// the manifest declares, the run road at every block size, state saved from
// one instance and restored into another (also through its Turtle text), the
// factory preset, the state interface's answers to bad values, and the
// manifest's numbers under a comma locale. The effect's own client, run in
// process, is the reference for what the instance must output.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "effect/effect_test_support.h"
#include "lv2_test_support.h"

namespace {

// Sample rate for every instantiation, for the test signal's phase step and for the in-process
// reference render, so all three agree.
constexpr double kRate = 48000.0;
constexpr int kNumParams = 23;
// Port map as the manifest test checks it: 0..22 are the normalised parameter controls, 23 and 24
// audio in, 25 and 26 audio out, 27 the latency output and 28 the atom events input.
constexpr int kNumPorts = 29;
constexpr uint32_t kAudioIn = 23, kAudioOut = 25, kLatency = 27, kEvents = 28;

// URID map and unmap of the host, shared by every instance of a test.
struct UridMap {
    // ids maps a URI to its URID and uris holds the reverse, so URID n is uris[n - 1] and 0 is
    // never handed out.
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
    // Both features carry this object as their handle, so a UridMap must outlive every Instance
    // and lilv state that was given its map or unmap.
    LV2_URID_Map map{this, &UridMap::mapUri};
    LV2_URID_Unmap unmap{this, &UridMap::unmapUrid};
    static LV2_URID mapUri(LV2_URID_Map_Handle h, const char* uri) {
        auto* self = static_cast<UridMap*>(h);
        auto it = self->ids.find(uri);
        if (it != self->ids.end()) return it->second;
        self->uris.push_back(uri);
        // The new URID is the vector size after the push: the first URI maps to 1 and the second
        // to 2, and asking for the first again returns 1 from ids.
        return self->ids[uri] = LV2_URID(self->uris.size());
    }
    static const char* unmapUrid(LV2_URID_Unmap_Handle h, LV2_URID id) {
        auto* self = static_cast<UridMap*>(h);
        // Zero and any id never handed out unmap to null instead of indexing past the vector.
        return id >= 1 && id <= self->uris.size() ? self->uris[id - 1].c_str() : nullptr;
    }
    LV2_URID operator()(const char* uri) { return mapUri(this, uri); }
};

// Loads the built bundle into one lilv world and keeps the plug-in found there; the tests read
// ports, UIs, presets and state through it.
class World {
public:
    World() {
        // Keep the library loaded for the whole process: its descriptor table
        // lives in its globals and must stay reachable after lilv unloads it.
        library = dlopen(VELTO_LV2_BINARY, RTLD_NOW | RTLD_NODELETE);
        world = lilv_world_new();
        LilvNode* bundle = lilv_new_file_uri(world, nullptr, VELTO_LV2_BUNDLE "/");
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);
        const LilvPlugins* all = lilv_world_get_all_plugins(world);
        // Each pass overwrites plugin, so it ends as the last plug-in lilv lists, and it stays
        // null when the bundle declares none, which the first test reports.
        LILV_FOREACH(plugins, i, all) {
            plugin = lilv_plugins_get(all, i);
        }
    }
    ~World() {
        // The world is freed before dlclose, so lilv has released anything it opened from the
        // bundle before the handle is dropped.
        lilv_world_free(world);
        if (library) dlclose(library);
    }
    void* library = nullptr;
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
};

// Every test shares one world, built on first use; the pointer is never deleted, so the destructor
// does not run at exit.
World& world() {
    static World* w = new World();  // lives until exit, like a host's
    return *w;
}

// One plug-in instance with the buffers a host connects.
class Instance {
public:
    // offerOptions false leaves out the options feature, so the plug-in is told no block length.
    Instance(UridMap& urids, int32_t maxBlock, bool offerOptions = true) : urids(urids) {
        this->maxBlock = maxBlock;
        // The option's value points at the member maxBlock, not at the constructor argument, so it
        // stays readable for as long as the instance lives.
        options[0] = {LV2_OPTIONS_INSTANCE,
                      0,
                      urids(LV2_BUF_SIZE__maxBlockLength),
                      sizeof(int32_t),
                      urids(LV2_ATOM__Int),
                      &this->maxBlock};
        // An all-zero entry with a null value ends the options array.
        options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        mapFeature = {LV2_URID__map, &urids.map};
        unmapFeature = {LV2_URID__unmap, &urids.unmap};
        optionsFeature = {LV2_OPTIONS__options, options};
        // The array has four slots: map, unmap, the optional options entry, then the null that
        // ends it.
        int n = 0;
        features[n++] = &mapFeature;
        features[n++] = &unmapFeature;
        if (offerOptions) features[n++] = &optionsFeature;
        features[n] = nullptr;
        instance = lilv_plugin_instantiate(world().plugin, kRate, features);
        // On failure controls stays empty and nothing is connected, so callers must check instance
        // before touching either.
        if (instance == nullptr) return;
        // Sized for all 29 ports so the latency output can be indexed by its port number; the
        // audio and events slots are not used.
        controls.assign(kNumPorts, 0.0f);
        // Control inputs start at the manifest's defaults, as in a host.
        for (uint32_t p = 0; p < kNumParams; ++p) {
            const LilvPort* port = lilv_plugin_get_port_by_index(world().plugin, p);
            LilvNode* def = nullptr;
            // Only the default is asked for: the null min and max pointers tell lilv to skip them.
            lilv_port_get_range(world().plugin, port, &def, nullptr, nullptr);
            controls[p] = def ? lilv_node_as_float(def) : 0.0f;
            lilv_node_free(def);
            // Each control is connected to its element of controls, which is never resized
            // afterwards, so these pointers stay valid until the destructor.
            lilv_instance_connect_port(instance, p, &controls[p]);
        }
        lilv_instance_connect_port(instance, kLatency, &controls[kLatency]);
        // An empty sequence: its size covers only the body header, so every run sees no events.
        events.atom.size = sizeof(LV2_Atom_Sequence_Body);
        events.atom.type = urids(LV2_ATOM__Sequence);
        lilv_instance_connect_port(instance, kEvents, &events);
        // Activation comes after every control, latency and events port is connected, as a host
        // does it.
        lilv_instance_activate(instance);
    }
    ~Instance() {
        if (instance) {
            // Deactivation precedes free, as the LV2 lifecycle requires of an activated instance.
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
    }

    // Runs `frames` frames of a stereo signal, appending to `out`.
    void run(const float* left, const float* right, uint32_t frames, std::vector<float>& outL,
             std::vector<float>& outR) {
        // Inputs are copied and outputs start as NaN, so any frame the plug-in leaves unwritten
        // stays non-finite and the block-size test catches it.
        std::vector<float> inL(left, left + frames), inR(right, right + frames);
        std::vector<float> oL(frames, NAN), oR(frames, NAN);
        lilv_instance_connect_port(instance, kAudioIn, inL.data());
        lilv_instance_connect_port(instance, kAudioIn + 1, inR.data());
        lilv_instance_connect_port(instance, kAudioOut, oL.data());
        lilv_instance_connect_port(instance, kAudioOut + 1, oR.data());
        // The audio ports point at buffers local to this call, so they are valid only for this
        // run; direct lilv_instance_run calls must connect their own, as the allocation test does.
        lilv_instance_run(instance, frames);
        outL.insert(outL.end(), oL.begin(), oL.end());
        outR.insert(outR.end(), oR.begin(), oR.end());
    }

    // Null when the plug-in gives no state interface; the state test asserts against that.
    const LV2_State_Interface* stateInterface() {
        return static_cast<const LV2_State_Interface*>(
            lilv_instance_get_extension_data(instance, LV2_STATE__interface));
    }

    // lilv's port-value callbacks: ports by symbol ("p0".."p22").
    static const void* getPortValue(const char* symbol, void* self, uint32_t* size, uint32_t* type) {
        auto* me = static_cast<Instance*>(self);
        // For "p7" this yields 7; for a symbol such as "latency" atoi reads non-digits and gives
        // 0, which is why the first-letter check follows.
        const int p = atoi(symbol + 1);
        // Only the 23 parameter ports are saved: any other symbol returns null and lilv leaves it
        // out of the state.
        if (symbol[0] != 'p' || p < 0 || p >= kNumParams) return nullptr;
        *size = sizeof(float);
        *type = me->urids(LV2_ATOM__Float);
        return &me->controls[size_t(p)];
    }
    static void setPortValue(const char* symbol, void* self, const void* value, uint32_t size,
                             uint32_t type) {
        auto* me = static_cast<Instance*>(self);
        const int p = atoi(symbol + 1);
        if (symbol[0] != 'p' || p < 0 || p >= kNumParams) return;
        // Preset values come as whatever number type their Turtle literal has.
        float v = NAN;
        // Each accepted type must come with its matching size; for example an Int of size 4
        // holding 1 becomes 1.0f, while any other type or size leaves v as NaN.
        if (type == me->urids(LV2_ATOM__Float) && size == 4) v = *static_cast<const float*>(value);
        if (type == me->urids(LV2_ATOM__Double) && size == 8) v = float(*static_cast<const double*>(value));
        if (type == me->urids(LV2_ATOM__Int) && size == 4) v = float(*static_cast<const int32_t*>(value));
        if (type == me->urids(LV2_ATOM__Long) && size == 8) v = float(*static_cast<const int64_t*>(value));
        // In this void callback a failing ASSERT returns early, so the control keeps its old value
        // and the test is marked failed.
        ASSERT_FALSE(std::isnan(v)) << symbol << ": unexpected value type";
        me->controls[size_t(p)] = v;
    }

    UridMap& urids;
    int32_t maxBlock = 0;
    LV2_Options_Option options[2];
    LV2_Feature mapFeature, unmapFeature, optionsFeature;
    const LV2_Feature* features[4];
    LilvInstance* instance = nullptr;
    std::vector<float> controls;
    LV2_Atom_Sequence events{};
};

// A test signal: two sines with different levels per channel.
void makeSignal(size_t frames, std::vector<float>& left, std::vector<float>& right) {
    // The left channel is a 440 Hz sine at 0.5 and the right a 1250 Hz sine at 0.25, so a channel
    // swap or a mixed-up gain shows in the comparison.
    left.resize(frames);
    right.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        left[i] = float(0.5 * std::sin(2 * M_PI * 440.0 * double(i) / kRate));
        right[i] = float(0.25 * std::sin(2 * M_PI * 1250.0 * double(i) / kRate));
    }
}

// Renders the whole signal in blocks of the given sizes (cycled).
void render(Instance& inst, const std::vector<float>& left, const std::vector<float>& right,
            const std::vector<uint32_t>& blocks, std::vector<float>& outL, std::vector<float>& outR) {
    size_t at = 0;
    // The block list is used round-robin until the signal runs out; for example 1000 frames with
    // {300} run as 300, 300, 300 and then 100.
    for (size_t b = 0; at < left.size(); ++b) {
        uint32_t n = blocks[b % blocks.size()];
        // The last block is cut to what is left; a zero entry still calls run with 0 frames and
        // appends nothing.
        if (n > left.size() - at) n = uint32_t(left.size() - at);
        inst.run(&left[at], &right[at], n, outL, outR);
        at += n;
    }
}

std::string pluginUri() {
    return lilv_node_as_uri(lilv_plugin_get_uri(world().plugin));
}

TEST(LilvHost, BundleDeclaresTheEffectsPorts) {
    ASSERT_NE(world().plugin, nullptr) << "no plug-in in " VELTO_LV2_BUNDLE;
    const LilvPlugin* plugin = world().plugin;
    // Compares the last 15 characters, the unique-id hex and the fragment of the stereo
    // configuration.
    EXPECT_EQ(pluginUri().substr(pluginUri().size() - 15), "564C5444#stereo");
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), uint32_t(kNumPorts));

    // The effect's own client is the reference for names, count and defaults.
    std::unique_ptr<brumo::Client, ClientDeleter> client(makeEffectClient());
    ASSERT_EQ(client->numParams(), kNumParams);
    for (uint32_t p = 0; p < kNumParams; ++p) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
        LilvNode* name = lilv_port_get_name(plugin, port);
        LilvNode *def, *min, *max;
        lilv_port_get_range(plugin, port, &def, &min, &max);
        brumo::Parameter* param = client->param(int32_t(p));
        EXPECT_STREQ(lilv_node_as_string(name), param->name()) << p;
        EXPECT_EQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), "p" + std::to_string(p));
        // The default reads back as exactly the normalised default.
        EXPECT_EQ(lilv_node_as_float(def), float(param->getNormalizedDefault())) << p;
        // Every parameter port spans 0..1, because the ports carry normalised values.
        EXPECT_EQ(lilv_node_as_float(min), 0.0f);
        EXPECT_EQ(lilv_node_as_float(max), 1.0f);
        lilv_node_free(name);
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);
    }
    const struct {
        uint32_t index;
        const char* symbol;
    } others[] = {{23, "input_23"}, {24, "input_24"}, {25, "output_0"},
                  {26, "output_1"}, {27, "latency"},  {28, "lv2_events_in"}};
    for (const auto& o : others) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, o.index);
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), o.symbol);
    }
    EXPECT_EQ(lilv_plugin_get_latency_port_index(plugin), kLatency);
    // One UI: the X11 editor, in the plug-in's own library.
    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    ASSERT_NE(uis, nullptr);
    ASSERT_EQ(lilv_uis_size(uis), 1u);
    const LilvUI* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
    const std::string uiUri = lilv_node_as_uri(lilv_ui_get_uri(ui));
    // The UI URI is the plug-in URI up to its '#' plus "#ui", so ".../X#stereo" gives ".../X#ui".
    EXPECT_EQ(uiUri, pluginUri().substr(0, pluginUri().rfind('#')) + "#ui");
    LilvNode* x11 = lilv_new_uri(world().world, "http://lv2plug.in/ns/extensions/ui#X11UI");
    EXPECT_TRUE(lilv_ui_is_a(ui, x11));
    lilv_node_free(x11);
    // Ties the UI to the plug-in's own library, as the earlier comment states, by comparing the
    // two binary URIs.
    EXPECT_STREQ(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), lilv_node_as_uri(lilv_plugin_get_library_uri(plugin)));
    lilv_uis_free(uis);

    UridMap urids;
    Instance inst(urids, 512);
    ASSERT_NE(inst.instance, nullptr);
    std::vector<float> l(256, 0.1f), r(256, 0.1f), ol, orr;
    // Starting from -1 makes sure a reported 0 was written by run and is not left over from the
    // constructor.
    inst.controls[kLatency] = -1;
    inst.run(l.data(), r.data(), 256, ol, orr);
    EXPECT_EQ(inst.controls[kLatency], 0.0f);
}

// A host learns from the manifest which interfaces the UI's extension_data
// gives (checkers refuse a UI that gives one it does not declare): the UI's
// lv2:extensionData, as lilv reads the bundle, are exactly the interfaces
// the library's UI answers.
TEST(LilvHost, TheUIDeclaresTheInterfacesItGives) {
    ASSERT_NE(world().plugin, nullptr);
    using UIDescriptorAt = const LV2UI_Descriptor* (*)(uint32_t);
    // Looks the UI entry point up in the library World opened; index 0 is the only UI the manifest
    // lists.
    const auto descriptorAt = reinterpret_cast<UIDescriptorAt>(dlsym(world().library, "lv2ui_descriptor"));
    ASSERT_NE(descriptorAt, nullptr);
    const LV2UI_Descriptor* descriptor = descriptorAt(0);
    ASSERT_NE(descriptor, nullptr);

    LilvWorld* w = world().world;
    LilvNode* ui = lilv_new_uri(w, descriptor->URI);
    LilvNode* extensionData = lilv_new_uri(w, LV2_CORE__extensionData);
    const char* const interfaces[] = {LV2_UI__resize,  LV2_UI__idleInterface, LV2_UI__showInterface,
                                      LV2_UI__portMap, LV2_UI__portSubscribe, LV2_UI__touch,
                                      LV2_UI__requestValue, LV2_STATE__interface};
    for (const char* uri : interfaces) {
        LilvNode* node = lilv_new_uri(w, uri);
        // True only if the bundle holds the triple "ui lv2:extensionData interface" as lilv loaded
        // it.
        const bool declared = lilv_world_ask(w, ui, extensionData, node);
        const bool given = descriptor->extension_data(uri) != nullptr;
        EXPECT_EQ(declared, given) << uri << (given ? " is given but not declared" : " is declared but not given");
        lilv_node_free(node);
    }
    // Nor anything outside the table.
    LilvNodes* declared = lilv_world_find_nodes(w, ui, extensionData, nullptr);
    ASSERT_NE(declared, nullptr);
    // Guards against an empty query, which would let the loop below pass without checking
    // anything.
    EXPECT_GE(lilv_nodes_size(declared), 2u);
    LILV_FOREACH(nodes, i, declared) {
        const char* uri = lilv_node_as_uri(lilv_nodes_get(declared, i));
        EXPECT_NE(descriptor->extension_data(uri), nullptr) << uri << " is declared but not given";
    }
    lilv_nodes_free(declared);
    lilv_node_free(extensionData);
    lilv_node_free(ui);
}

TEST(LilvHost, MatchesTheEffectAtEveryBlockSize) {
    std::vector<float> left, right;
    makeSignal(48000, left, right);

    const struct {
        int32_t maxBlock;
        std::vector<uint32_t> blocks;
    } runs[] = {
        {4096, {1, 2, 3, 63, 64, 511, 512, 513, 1000, 1024, 2047, 4095, 4096}},
        {4096, {4096}},
        {256, {7, 4096, 300, 1}},  // longer than promised: buffers grow
        {512, {0, 512, 0, 513}},   // empty runs change nothing
    };
    for (const auto& run : runs) {
        UridMap urids;
        Instance inst(urids, run.maxBlock);
        ASSERT_NE(inst.instance, nullptr);
        std::vector<float> outL, outR;
        render(inst, left, right, run.blocks, outL, outR);
        // Reference: the effect's own client fed the same blocks, reset when a
        // block is longer than any before (the effect ramps its mix over the
        // first chunk, so its output depends on the chunk sizes).
        std::vector<float> refL, refR;
        renderWithEffectClient(left, right, kRate, run.maxBlock, run.blocks, refL, refR);
        ASSERT_EQ(outL.size(), refL.size());
        double maxDiff = 0;
        for (size_t i = 0; i < outL.size(); ++i) {
            // A NaN left by Instance::run marks an output frame the plug-in never wrote.
            ASSERT_TRUE(std::isfinite(outL[i]) && std::isfinite(outR[i])) << i;
            maxDiff = std::max(
                {maxDiff, std::fabs(double(outL[i]) - refL[i]), std::fabs(double(outR[i]) - refR[i])});
        }
        // Requires bit-identical output, not merely close output.
        EXPECT_EQ(maxDiff, 0.0) << "first block " << run.blocks[0] << ", max block " << run.maxBlock;
    }
}

// activate prepares the instance for the block length the host announced, so
// that the audio thread's first run (and every later one within that length)
// allocates nothing.
TEST(LilvHost, RunAfterActivateDoesNotAllocate) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Under a sanitizer the counter would see the sanitizer's own allocations, so the check is
    // skipped.
    GTEST_SKIP() << "the sanitizer owns the allocator";
#else
    for (int32_t maxBlock : {64, 512, 4096}) {
        UridMap urids;
        Instance inst(urids, maxBlock);  // instantiate, connect, activate
        ASSERT_NE(inst.instance, nullptr);
        std::vector<float> left, right;
        makeSignal(size_t(maxBlock), left, right);
        // These buffers stay connected for the whole loop, so each measured run touches no buffer
        // that run() would allocate.
        std::vector<float> outL(static_cast<size_t>(maxBlock)), outR(static_cast<size_t>(maxBlock));
        lilv_instance_connect_port(inst.instance, kAudioIn, left.data());
        lilv_instance_connect_port(inst.instance, kAudioIn + 1, right.data());
        lilv_instance_connect_port(inst.instance, kAudioOut, outL.data());
        lilv_instance_connect_port(inst.instance, kAudioOut + 1, outR.data());
        // For an announced 64 the runs are 64, 1 and 32 frames: a full block, the smallest one and
        // a partial one.
        for (uint32_t frames : {uint32_t(maxBlock), 1u, uint32_t(maxBlock) / 2}) {
            // The counter spans only the single lilv_instance_run call below.
            velto_test::AllocationCounter counter;
            lilv_instance_run(inst.instance, frames);
            EXPECT_EQ(counter.count(), 0) << frames << " frames, announced " << maxBlock;
        }
        EXPECT_TRUE(std::any_of(outL.begin(), outL.end(), [](float v) { return v != 0.0f; }));  // it ran
    }
#endif
}

TEST(LilvHost, StateMovesToASecondInstanceAlsoThroughTurtle) {
    UridMap urids;
    Instance a(urids, 512);
    ASSERT_NE(a.instance, nullptr);
    // Settings away from the defaults: every parameter a different value.
    for (int p = 0; p < kNumParams; ++p) a.controls[size_t(p)] = float(std::fmod(0.37 * (p + 1), 1.0));
    a.controls[20] = 0.0f;  // limiter off keeps the comparison simple
    std::vector<float> left, right, aL, aR;
    makeSignal(8192, left, right);
    // 8192 frames in 512-frame blocks is 16 runs, enough for the ramp and any state to settle into
    // aL and aR.
    render(a, left, right, {512}, aL, aR);

    // Port values come through getPortValue, so only p0..p22 are saved; the instance's features
    // let the plug-in's save map its key.
    LilvState* saved = lilv_state_new_from_instance(world().plugin, a.instance, &urids.map, nullptr, nullptr,
                                                    nullptr, nullptr, Instance::getPortValue, &a,
                                                    LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, a.features);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(lilv_state_get_num_properties(saved), 1u);  // the extra state

    // The same state after a trip through its Turtle text, as a session file.
    char* text =
        lilv_state_to_string(world().world, &urids.map, &urids.unmap, saved, "urn:velto:test-state", nullptr);
    ASSERT_NE(text, nullptr);
    // The Turtle text is parsed back into a new state, as a host does when it loads a session
    // file.
    LilvState* reloaded = lilv_state_new_from_string(world().world, &urids.map, text);
    lilv_free(text);
    ASSERT_NE(reloaded, nullptr);

    for (LilvState* state : {saved, reloaded}) {
        // A fresh instance for each state, so nothing is carried over from the previous restore.
        Instance b(urids, 512);
        ASSERT_NE(b.instance, nullptr);
        lilv_state_restore(state, b.instance, Instance::setPortValue, &b, 0, b.features);
        // The port values must match exactly, so the Turtle text has to keep every float bit.
        for (int p = 0; p < kNumParams; ++p) EXPECT_EQ(b.controls[size_t(p)], a.controls[size_t(p)]) << p;
        // Same parameters, same input from a fresh start: the same output.
        std::vector<float> bL, bR;
        render(b, left, right, {512}, bL, bR);
        EXPECT_EQ(bL, aL);
        EXPECT_EQ(bR, aR);
    }
    lilv_state_free(saved);
    lilv_state_free(reloaded);
}

TEST(LilvHost, FactoryPresetRestoresTheDefaults) {
    LilvWorld* w = world().world;
    LilvNode* presetClass = lilv_new_uri(w, LV2_PRESETS__Preset);
    LilvNodes* presets = lilv_plugin_get_related(world().plugin, presetClass);
    lilv_node_free(presetClass);
    // Only the factory preset is expected as a related preset resource.
    ASSERT_EQ(lilv_nodes_size(presets), 1u);
    const LilvNode* preset = lilv_nodes_get(presets, lilv_nodes_begin(presets));
    // The preset's own triples are loaded before lilv can build a state from it.
    lilv_world_load_resource(w, preset);

    UridMap urids;
    LilvState* state = lilv_state_new_from_world(w, &urids.map, preset);
    ASSERT_NE(state, nullptr);
    EXPECT_STREQ(lilv_state_get_label(state), "Default");

    Instance inst(urids, 512);
    // The constructor has just filled controls with the manifest defaults.
    const std::vector<float> defaults = inst.controls;
    // Setting every control to 0.5 first means the restore must write each port for the next check
    // to pass.
    for (int p = 0; p < kNumParams; ++p) inst.controls[size_t(p)] = 0.5f;
    lilv_state_restore(state, inst.instance, Instance::setPortValue, &inst, 0, inst.features);
    for (int p = 0; p < kNumParams; ++p) EXPECT_EQ(inst.controls[size_t(p)], defaults[size_t(p)]) << p;
    lilv_state_free(state);
    lilv_nodes_free(presets);
}

// A host's store and retrieve functions holding one value.
struct StateStore {
    bool has = false;
    uint32_t key = 0, type = 0, flags = 0;
    std::string value;
    static LV2_State_Status store(LV2_State_Handle h, uint32_t key, const void* value, size_t size,
                                  uint32_t type, uint32_t flags) {
        auto* s = static_cast<StateStore*>(h);
        s->has = true;
        s->key = key;
        s->type = type;
        s->flags = flags;
        // The size-based assign keeps embedded and trailing NULs, which the state tests compare
        // byte for byte.
        s->value.assign(static_cast<const char*>(value), size);
        return LV2_STATE_SUCCESS;
    }
    static const void* retrieve(LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type,
                                uint32_t* flags) {
        auto* s = static_cast<StateStore*>(h);
        // A missing or different key returns null, which the plug-in reports as
        // LV2_STATE_ERR_NO_PROPERTY.
        if (!s->has || key != s->key) return nullptr;
        *size = s->value.size();
        *type = s->type;
        *flags = s->flags;
        return s->value.data();
    }
};

TEST(LilvHost, StateInterfaceAnswers) {
    UridMap urids;
    Instance inst(urids, 512);
    const LV2_State_Interface* iface = inst.stateInterface();
    ASSERT_NE(iface, nullptr);
    // An unknown extension URI must yield null rather than some other interface.
    EXPECT_EQ(lilv_instance_get_extension_data(inst.instance, "urn:velto:nothing"), nullptr);

    StateStore saved;
    ASSERT_EQ(
        iface->save(lilv_instance_get_handle(inst.instance), StateStore::store, &saved, 0, inst.features),
        LV2_STATE_SUCCESS);
    // The effect has no extra state: empty base64 text and its NUL.
    EXPECT_EQ(saved.key, urids((pluginUri().substr(0, pluginUri().find('#')) + "#stateBinary").c_str()));
    EXPECT_EQ(saved.type, urids(LV2_ATOM__String));
    // A plain old data value that may move between machines, the flags a host needs to write it
    // into a portable preset or session.
    EXPECT_EQ(saved.flags, uint32_t(LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));
    EXPECT_EQ(saved.value, std::string(1, '\0'));

    const LV2_URID stringType = urids(LV2_ATOM__String), intType = urids(LV2_ATOM__Int);
    const struct {
        // Each case puts one stored value under the plug-in's key and sets the status restore must
        // give: a trailing NUL is optional, but empty text needs it, and the text must be whole
        // four-character base64 groups.
        const char* what;
        bool present;
        std::string value;
        LV2_URID type;
        LV2_State_Status status;
    } cases[] = {
        {"own saved state", true, std::string(1, '\0'), stringType, LV2_STATE_SUCCESS},
        {"empty text without NUL", true, "", stringType, LV2_STATE_ERR_BAD_TYPE},
        {"valid base64", true, std::string("AQID\0", 5), stringType, LV2_STATE_SUCCESS},
        {"valid base64 without NUL", true, "AQID", stringType, LV2_STATE_SUCCESS},
        {"bad length", true, std::string("AQI\0", 4), stringType, LV2_STATE_ERR_BAD_TYPE},
        {"bad character", true, std::string("AQ!D\0", 5), stringType, LV2_STATE_ERR_BAD_TYPE},
        {"inner NUL", true, std::string("AQ\0D\0", 5), stringType, LV2_STATE_ERR_BAD_TYPE},
        {"wrong type", true, std::string("AQID\0", 5), intType, LV2_STATE_ERR_BAD_TYPE},
        {"missing", false, "", stringType, LV2_STATE_ERR_NO_PROPERTY},
    };
    for (const auto& c : cases) {
        StateStore s;
        s.has = c.present;
        // Every case uses the key save produced, so only the value, type or presence differs.
        s.key = saved.key;
        s.type = c.type;
        s.value = c.value;
        EXPECT_EQ(iface->restore(lilv_instance_get_handle(inst.instance), StateStore::retrieve, &s, 0,
                                 inst.features),
                  c.status)
            << c.what;
    }
}

TEST(LilvHost, ManifestIsTheSameInACommaLocale) {
    const std::string dir = testTempDir("locale");
    // Builds a German locale, which writes 0.5 as "0,5", into the test's own directory.
    const std::string cmd = "localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
    // The test skips only if localedef failed and no compiled locale is left in the directory.
    if (std::system(cmd.c_str()) != 0 && !std::ifstream(dir + "/de_DE.UTF-8/LC_NUMERIC"))
        GTEST_SKIP() << "cannot build a comma locale here";
    // LOCPATH makes glibc look for locales in the test directory.
    setenv("LOCPATH", dir.c_str(), 1);
    ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    char probe[16];
    snprintf(probe, sizeof probe, "%g", 0.5);
    ASSERT_STREQ(probe, "0,5");  // the locale is really in force

    using Generate = int (*)(char*, int, const char*, int);
    auto generate = reinterpret_cast<Generate>(dlsym(world().library, "GenerateManifestFromClient"));
    ASSERT_NE(generate, nullptr);
    const char name[] = "libveltotube-demo.so";
    // The first call passes a null buffer of size 0 and returns only the length; the second writes
    // into a buffer of exactly that size.
    const int length = generate(nullptr, 0, name, int(strlen(name)));
    std::string text(size_t(length), '\0');
    ASSERT_EQ(generate(text.data(), length, name, int(strlen(name))), length);
    // Back to the C locale before the comparisons, so nothing else in the process runs under the
    // comma locale.
    setlocale(LC_ALL, "C");

    std::ifstream file(VELTO_LV2_BUNDLE "/manifest.ttl", std::ios::binary);
    std::stringstream built;
    built << file.rdbuf();
    EXPECT_EQ(text, built.str());
    // Even where both texts agree, no number may have been written with a decimal comma.
    EXPECT_EQ(text.find("0,"), std::string::npos);
}

TEST(LilvHost, ManifestGeneratorStaysInsideItsBuffer) {
    using Generate = int (*)(char*, int, const char*, int);
    auto generate = reinterpret_cast<Generate>(dlsym(world().library, "GenerateManifestFromClient"));
    ASSERT_NE(generate, nullptr);
    const int length = generate(nullptr, 0, "x.so", 4);
    ASSERT_GT(length, 1000);
    for (int size : {0, 1, 100, length - 1}) {
        // 64 guard bytes of '#' follow the buffer's nominal size.
        std::vector<char> buffer(size_t(size) + 64, '#');
        // The full length comes back whatever the buffer size, so a caller can size a second call
        // from the first.
        EXPECT_EQ(generate(buffer.data(), size, "x.so", 4), length);
        // No byte at or past the nominal size may change.
        for (size_t i = size_t(size); i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '#') << size;
        if (size > 0) {
            // Anything written starts from the first byte of the text, which opens with "@prefix".
            EXPECT_EQ(buffer[0], '@');
        }
    }
    // A missing file name gives empty binary IRIs (the plug-in's and the
    // UI's), not a crash.
    EXPECT_EQ(generate(nullptr, 0, nullptr, 5), length - 2 * 4);
    std::vector<char> negative(64, '#');
    // A negative size is treated as no room: the length comes back and nothing is written.
    EXPECT_EQ(generate(negative.data(), -5, "x.so", 4), length);
    EXPECT_EQ(negative[0], '#');
}

}  // namespace
