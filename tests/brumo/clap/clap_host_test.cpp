// The built veltotube-demo.clap as a host sees it: loaded with dlopen and
// driven only through the CLAP ABI (entry, factories, descriptor, every
// parameter, process, events, state streams good and hostile, preset load,
// preset discovery, ports, latency).

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"

using namespace clap_harness;

// Counting allocations: the executable's malloc family takes the place of the
// C library's for the whole process, the loaded plug-in included. Not with
// the sanitizers, which bring their own.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define VELTO_COUNT_ALLOCATIONS 1
#include <atomic>
extern "C" {
// These are the C library's own allocator entry points; the replacements below forward to them so
// the real allocation still happens, while a call to malloc from inside malloc would land back in
// the wrapper and never return.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}
namespace {
// The gate is off by default, so allocations made by the test framework, the harness and plug-in
// setup are not counted; a test opens it only around the code it measures and closes it before
// checking the count.
std::atomic<bool> g_countAllocations{false};
// Number of malloc-family calls seen while the gate was open. It is atomic because the wrappers
// serve the whole process and may be entered from any thread.
std::atomic<int> g_allocations{0};
// Each wrapper calls this once per call. The relaxed load keeps the cost of every allocation small
// when counting is off, and the increment happens only while the gate is open.
void countAllocation() {
    if (g_countAllocations.load(std::memory_order_relaxed)) g_allocations.fetch_add(1);
}
}  // namespace
extern "C" {
// Definitions with C linkage in the executable sit ahead of the C library in the global symbol
// lookup, so calls from the dlopened plug-in resolve here too; each wrapper counts, then forwards
// unchanged.
void* malloc(size_t size) noexcept {
    countAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
    countAllocation();
    return __libc_calloc(count, size);
}
// A realloc counts as one event whatever it does, growing, shrinking or acting as malloc on a null
// pointer, because any of these may reach the allocator.
void* realloc(void* p, size_t size) noexcept {
    countAllocation();
    return __libc_realloc(p, size);
}
// Aligned requests made through memalign are counted the same way as plain ones.
void* memalign(size_t alignment, size_t size) noexcept {
    countAllocation();
    return __libc_memalign(alignment, size);
}
// Freeing null does nothing in the allocator and is not counted. Any other free is counted, so a
// release on the audio thread fails the steady-state test just as an allocation would.
void free(void* p) noexcept {
    if (p != nullptr) countAllocation();
    __libc_free(p);
}
}
#endif

namespace {

// The factory compares requested ids against this string exactly; the near misses in
// CreateRefusesOtherIds each differ from it by one character or a blank.
const char* const kPluginId = "norvika.Velto-Tube-Demo";

// The library is loaded once for the suite and shared. Each test builds its own instances, each
// with its own FakeHost, so counters such as rescans and extension queries always start from zero.
class ClapHost : public ::testing::Test {
protected:
    // One load serves every test, so the entry pointer compared in the dlvsym test and the
    // factories used elsewhere all come from this single mapping.
    static void SetUpTestSuite() { library = new PluginLibrary(VELTO_CLAP_PATH); }
    // Runs after every test has finished, so all instances, which are held in test-scoped objects,
    // are already destroyed when the library goes away.
    static void TearDownTestSuite() {
        delete library;
        library = nullptr;
    }
    // A failed load stops each test here with the loader's message, instead of letting the test go
    // on to dereference a null entry or factory.
    void SetUp() override { ASSERT_TRUE(library->ok()) << library->error(); }

    // A created and initialised instance.
    std::unique_ptr<Instance> make(FakeHost& host) {
        // Failures are reported with EXPECT, so the instance is still returned; init is tried only
        // after creation succeeded, because there is no plugin to call otherwise.
        auto instance = std::make_unique<Instance>(*library, host);
        EXPECT_TRUE(instance->created());
        if (instance->created()) {
            EXPECT_TRUE(instance->init());
        }
        return instance;
    }

    // Raw pointer set in SetUpTestSuite and reset to null after deletion in TearDownTestSuite.
    static PluginLibrary* library;
};

PluginLibrary* ClapHost::library = nullptr;

// The bytes written are returned even when save reports failure; that failure shows only as a
// non-fatal expectation, so callers comparing the bytes still see what was written.
std::vector<uint8_t> saveState(Instance& instance) {
    MemoryOStream out;
    EXPECT_TRUE(instance.state->save(instance.plugin, out.clap()));
    return out.data;
}

// Values go through params->flush rather than process, so this works before activation. Each value
// must already be in the form the plug-in expects for that id: plain before get_info, normalised
// after it. Output events are collected and discarded.
void setParams(Instance& instance, const std::vector<std::pair<clap_id, double>>& values) {
    InputEvents in;
    for (auto [id, v] : values) in.add(paramValueEvent(id, v));
    OutputEvents out;
    instance.params->flush(instance.plugin, in.clap(), out.clap());
}

// Reads ids 0 to count-1 in order. This relies on ids being dense and starting at 0, which
// EveryParameterBeforeAndAfterItsInfo checks through info.id == id.
std::vector<double> allValues(Instance& instance) {
    std::vector<double> v;
    for (clap_id i = 0; i < instance.params->count(instance.plugin); ++i) v.push_back(instance.value(i));
    return v;
}

// ---------------------------------------------------------------------------
// Entry, factories, descriptor
// ---------------------------------------------------------------------------

// The entry record carries the version node CLAPABI_1.0 as its default
// version: a host asking for that version finds it, and so does one that
// asks without a version; any other version is not there.
TEST_F(ClapHost, EntryIsFoundWithAndWithoutItsVersion) {
    // A second dlopen of an already loaded file returns a handle to the same mapping, so the
    // symbol found here can be compared with the suite's entry pointer; dlclose then releases only
    // this extra reference.
    void* handle = dlopen(VELTO_CLAP_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    void* plain = dlsym(handle, "clap_entry");
    // dlvsym is the GNU lookup by version node; the plain dlsym must resolve to the same address,
    // which is what makes the versioned node the default one.
    void* versioned = dlvsym(handle, "clap_entry", "CLAPABI_1.0");
    EXPECT_NE(plain, nullptr);
    EXPECT_EQ(versioned, plain);
    EXPECT_EQ(plain, static_cast<const void*>(library->entry));
    EXPECT_EQ(dlvsym(handle, "clap_entry", "CLAPABI_2.0"), nullptr);
    dlclose(handle);
}

TEST_F(ClapHost, EntryAnswersFactoryIdsExactly) {
    const clap_plugin_entry_t* entry = library->entry;
    // The plug-in states CLAP version 1.2.2 field by field, the same version its descriptor
    // carries below.
    EXPECT_EQ(entry->clap_version.major, 1u);
    EXPECT_EQ(entry->clap_version.minor, 2u);
    EXPECT_EQ(entry->clap_version.revision, 2u);

    const void* plugins = entry->get_factory("clap.plugin-factory");
    const void* presets = entry->get_factory("clap.preset-discovery-factory/2");
    ASSERT_NE(plugins, nullptr);
    ASSERT_NE(presets, nullptr);
    EXPECT_NE(plugins, presets);
    // The draft id gives back the very same factory pointer, so a host asking by either name gets
    // one object.
    EXPECT_EQ(entry->get_factory("clap.preset-discovery-factory/draft-2"), presets);
    // Each near miss (trailing blank, another version suffix, a cut-off prefix, different case,
    // the discovery id without its version, a factory that is not offered, the empty string) must
    // give null, which shows that ids are compared whole and exactly.
    for (const char* id :
         {"clap.plugin-factory ", "clap.plugin-factory/2", "clap.plugin-factor", "CLAP.PLUGIN-FACTORY",
          "clap.preset-discovery-factory", "clap.plugin-invalidation-factory/1", ""})
        EXPECT_EQ(entry->get_factory(id), nullptr) << id;
    // A null id must be answered with null rather than dereferenced.
    EXPECT_EQ(entry->get_factory(nullptr), nullptr);
}

TEST_F(ClapHost, DescriptorIsFilledOnceWithTheEffectsDescription) {
    const clap_plugin_factory_t* f = library->pluginFactory();
    EXPECT_EQ(f->get_plugin_count(f), 1u);
    // Index 1 is one past the only plug-in; 0xFFFFFFFF checks that a huge index is refused
    // outright and does not wrap around to a valid slot.
    EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
    EXPECT_EQ(f->get_plugin_descriptor(f, 0xFFFFFFFFu), nullptr);
    const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    // A second call returns the same pointer, so the descriptor is a single object and is not
    // rebuilt on each request.
    EXPECT_EQ(f->get_plugin_descriptor(f, 0), d);

    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(d->clap_version.minor, 2u);
    EXPECT_EQ(d->clap_version.revision, 2u);
    EXPECT_STREQ(d->id, kPluginId);
    EXPECT_STREQ(d->name, "Velto-Tube-Demo");
    EXPECT_STREQ(d->vendor, "Norvika");
    EXPECT_STREQ(d->version, "1.2.0");
    EXPECT_STREQ(d->description, "No description.");
    // Only a non-empty url is required; the manual and support urls must then read exactly the
    // same as it.
    EXPECT_GT(strlen(d->url), 0u);
    EXPECT_STREQ(d->manual_url, d->url);
    EXPECT_STREQ(d->support_url, d->url);
    std::vector<std::string> features;
    // The features list ends with a null pointer, and the loop stops there; the expected list
    // fixes both the order and the count of three.
    for (const char* const* f2 = d->features; *f2 != nullptr; ++f2) features.push_back(*f2);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "stereo", "compressor"}));

    // Creating an instance neither moves nor rewrites it.
    FakeHost host;
    Instance instance(*library, host);
    ASSERT_TRUE(instance.created());
    // The instance's desc points at the factory's own descriptor, and the id still reads the same
    // after creation, so creation did not replace or edit it.
    EXPECT_EQ(instance.plugin->desc, d);
    EXPECT_STREQ(d->id, kPluginId);
}

TEST_F(ClapHost, CreateRefusesOtherIds) {
    const clap_plugin_factory_t* f = library->pluginFactory();
    FakeHost host;
    for (const char* id :
         {"norvika.Velto-Tube-Demp", "norvika.Velto-Tube-Dem", "norvika.Velto-Tube-Demo ", "", "x"})
        EXPECT_EQ(f->create_plugin(f, host.clap(), id), nullptr) << id;
    EXPECT_EQ(f->create_plugin(f, host.clap(), nullptr), nullptr);
    // A refused creation must not have touched the host at all: FakeHost records every
    // get_extension call, and none may appear.
    EXPECT_TRUE(host.extensionQueries.empty());
}

TEST_F(ClapHost, HostExtensionsAreLookedUpInInitNotBefore) {
    FakeHost host;
    Instance instance(*library, host);
    ASSERT_TRUE(instance.created());
    EXPECT_TRUE(host.extensionQueries.empty());
    ASSERT_TRUE(instance.init());
    EXPECT_FALSE(host.extensionQueriedBeforeInit);
    // These are the four host extensions the plug-in is expected to look up during init; each is
    // searched for in the recorded query list.
    for (const char* id : {"clap.params", "clap.latency", "clap.tail", "clap.preset-load/2"})
        EXPECT_NE(std::find(host.extensionQueries.begin(), host.extensionQueries.end(), id),
                  host.extensionQueries.end())
            << id;
}

TEST_F(ClapHost, ExtensionsOffered) {
    FakeHost host;
    auto instance = make(host);
    const clap_plugin_t* p = instance->plugin;
    struct Case {
        const char* id;
        bool offered;
    } cases[] = {
        {"clap.params", true},
        {"clap.audio-ports", true},
        {"clap.latency", true},
        {"clap.state", true},
        {"clap.preset-load/2", true},
        {"clap.preset-load.draft/2", true},
        {"clap.configurable-audio-ports/1", true},
        {"clap.configurable-audio-ports.draft1", true},
        {"clap.note-ports", false},  // the effect takes no MIDI
        {"clap.tail", false},
        {"clap.gui", true},
        {"clap.params ", false},
        {"", false},
    };
    // An extension counts as offered when get_extension returns a non-null table; note ports and
    // tail are the two expected to be absent.
    for (const Case& c : cases) EXPECT_EQ(p->get_extension(p, c.id) != nullptr, c.offered) << c.id;
    EXPECT_EQ(p->get_extension(p, nullptr), nullptr);
    // The draft ids return the same table pointers as the final ids, so both names reach identical
    // behaviour.
    EXPECT_EQ(p->get_extension(p, "clap.preset-load/2"), p->get_extension(p, "clap.preset-load.draft/2"));
    EXPECT_EQ(p->get_extension(p, "clap.configurable-audio-ports/1"),
              p->get_extension(p, "clap.configurable-audio-ports.draft1"));
}

// ---------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------

enum class K { boolean, enumeration, floating };

// One row per parameter, in id order. plainMin and plainMax are read only for stepped kinds, and
// float rows leave zeros there; normalizedDefault is read only for float kinds.
struct ParamCase {
    const char* name;
    K kind;
    double plainMin, plainMax;  // for boolean and enumerated kinds
    double plainDefault;        // what get_value says before get_info
    double normalizedDefault;   // float kinds: get_info's default
    const char* text;           // value_to_text of the default
};

// ln 10 / 20, so exp(dB × kGainK) equals 10^(dB/20). Gain rows encode their normalised default as
// exp((default − k) × kGainK / 2); for Output gain, k = 12 and default 0 give exp(−0.6908) ≈
// 0.501.
const double kGainK = std::log(10.0) / 20.0;
// 0.01 is rounded to float and widened back, so the constant equals what 0.01f holds rather than
// the double 0.01. The resonance row uses it as the low end of a linear map: (2 − m) / (3 − m) ≈
// 0.6656.
const double kResonanceMin = static_cast<double>(0.01f);

// Exactly 23 rows, and the index is the parameter id. Percent rows map linearly (20 % → 0.2). Mid.
// Freq. maps logarithmically between 300 and 8200 Hz, so 2200 Hz gives ln(7.333) / ln(27.33) ≈
// 0.602. LP Cutoff's default sits at the top, 1.0.
const ParamCase kParams[] = {
    {"Presets", K::enumeration, 0, 17, 0, 0, "INIT"},
    {"Input gain", K::floating, 0, 0, -4, std::exp((-4 - 24) * kGainK / 2), "-4.0 dB"},
    {"Texture Levels", K::enumeration, 0, 3, 2, 0, "WARM_x4"},
    {"Treble on/off", K::boolean, 0, 1, 1, 0, "yes"},
    {"Treble amount", K::floating, 0, 0, 20, 0.2, "20.00 %"},
    {"Bass onoff", K::boolean, 0, 1, 1, 0, "yes"},
    {"Bass amount", K::floating, 0, 0, 20, 0.2, "20.00 %"},
    {"Badtrip on/off", K::boolean, 0, 1, 0, 0, "no"},
    {"Badtripe amount", K::floating, 0, 0, 15, 0.15, "15.00 %"},
    {"Exciter", K::boolean, 0, 1, 0, 0, "no"},
    {"EQ. on/off", K::boolean, 0, 1, 0, 0, "no"},
    {"Low Gain", K::floating, 0, 0, 0, 0.5, "0.00 db"},
    {"Mid. Freq.", K::floating, 0, 0, 2200, std::log(2200.0 / 300.0) / std::log(8200.0 / 300.0),
     "2200.00 hz"},
    {"Mid. Gain", K::floating, 0, 0, 0, 0.5, "0.00 db"},
    {"High Gain", K::floating, 0, 0, 0, 0.5, "0.00 db"},
    {"Filter on/off", K::boolean, 0, 1, 0, 0, "no"},
    {"LP Mode", K::enumeration, 0, 1, 1, 0, "DIRTY"},
    {"LP Cutoff", K::floating, 0, 0, 12050, 1.0, "12050.00 hz"},
    {"LP Resonance", K::floating, 0, 0, 2, (2 - kResonanceMin) / (3 - kResonanceMin), "2.00"},
    {"LP Gain", K::floating, 0, 0, 32, std::exp((32 - 48) * kGainK / 2), "32.0 dB"},
    {"Limiter on/off", K::boolean, 0, 1, 0, 0, "no"},
    {"Mix", K::floating, 0, 0, 80, 0.8, "80.00 %"},
    {"Output gain", K::floating, 0, 0, 0, std::exp((0 - 12) * kGainK / 2), "0.0 dB"},
};

// The buffer is filled with 'x' first, so leftover zeros cannot pass for a written empty text. A
// refusal comes back as "<false>", which lets callers compare refused and accepted calls with the
// same EXPECT_EQ.
std::string toText(Instance& instance, clap_id id, double value) {
    char buffer[256];
    memset(buffer, 'x', sizeof buffer);
    if (!instance.params->value_to_text(instance.plugin, id, value, buffer, sizeof buffer)) return "<false>";
    // A plain value reaches the text through its normalised form, and the
    // gain map's round trip lands 0 dB a hair below zero, which prints with
    // its sign: both read the same to a user.
    if (strncmp(buffer, "-0.0 ", 5) == 0) return buffer + 1;
    return buffer;
}

TEST_F(ClapHost, EveryParameterBeforeAndAfterItsInfo) {
    FakeHost host;
    auto instance = make(host);
    const clap_plugin_params_t* params = instance->params;
    const clap_plugin_t* p = instance->plugin;
    // The table and the plug-in must agree on the count of 23, otherwise the per-id loop below
    // would test the wrong parameters.
    ASSERT_EQ(params->count(p), std::size(kParams));

    for (clap_id id = 0; id < std::size(kParams); ++id) {
        const ParamCase& c = kParams[id];
        SCOPED_TRACE(c.name);
        // Before get_info every kind travels plain.
        EXPECT_NEAR(instance->value(id), c.plainDefault, 1e-9);
        EXPECT_EQ(toText(*instance, id, c.plainDefault), c.text);
        // back starts as NaN, so a call that returns true without writing fails the EXPECT_NEAR
        // that follows.
        double back = NAN;
        EXPECT_TRUE(params->text_to_value(p, id, c.text, &back));
        EXPECT_NEAR(back, c.plainDefault, 1e-9);

        clap_param_info_t info;
        // A non-zero fill pattern makes any field the plug-in leaves unwritten show up; the checks
        // that module is "" and cookie is null prove that those fields are written too.
        memset(&info, 0x5A, sizeof info);
        ASSERT_TRUE(params->get_info(p, id, &info));
        EXPECT_EQ(info.id, id);
        EXPECT_STREQ(info.name, c.name);
        EXPECT_STREQ(info.module, "");
        EXPECT_EQ(info.cookie, nullptr);
        // Every parameter is automatable and requires process; stepped kinds add STEPPED, and only
        // enumerations add ENUM on top, so booleans are stepped but not enums.
        const uint32_t common = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_REQUIRES_PROCESS;
        switch (c.kind) {
            case K::boolean:
            case K::enumeration:
                EXPECT_EQ(info.flags, common | CLAP_PARAM_IS_STEPPED |
                                          (c.kind == K::enumeration ? uint32_t(CLAP_PARAM_IS_ENUM) : 0u));
                EXPECT_EQ(info.min_value, c.plainMin);
                EXPECT_EQ(info.max_value, c.plainMax);
                EXPECT_EQ(info.default_value, c.plainDefault);
                // Still plain after get_info.
                EXPECT_EQ(instance->value(id), c.plainDefault);
                EXPECT_EQ(toText(*instance, id, c.plainDefault), c.text);
                break;
            // Float kinds switch to a 0..1 range once get_info has been called. The default text
            // is rounded to two decimals, which is why reading it back is only checked to within
            // 1e-3.
            case K::floating: {
                EXPECT_EQ(info.flags, common);
                EXPECT_EQ(info.min_value, 0.0);
                EXPECT_EQ(info.max_value, 1.0);
                EXPECT_NEAR(info.default_value, c.normalizedDefault, 1e-6);
                // From now on normalised.
                EXPECT_NEAR(instance->value(id), c.normalizedDefault, 1e-6);
                EXPECT_EQ(toText(*instance, id, c.normalizedDefault), c.text);
                EXPECT_TRUE(params->text_to_value(p, id, c.text, &back));
                EXPECT_NEAR(back, c.normalizedDefault, 1e-3);
                break;
            }
        }
    }
    clap_param_info_t info;
    // 23 is one past the last id. Each call is also given a null output pointer or null text, and
    // every one must return false.
    EXPECT_FALSE(params->get_info(p, 23, &info));
    EXPECT_FALSE(params->get_info(p, 0, nullptr));
    double v;
    EXPECT_FALSE(params->get_value(p, 23, &v));
    EXPECT_FALSE(params->get_value(p, 0, nullptr));
    char text[16];
    EXPECT_FALSE(params->value_to_text(p, 23, 0.0, text, sizeof text));
    EXPECT_FALSE(params->text_to_value(p, 23, "1", &v));
    EXPECT_FALSE(params->text_to_value(p, 0, nullptr, &v));
}

TEST_F(ClapHost, TextConversionsRefuseWhatTheyCannotRead) {
    FakeHost host;
    auto instance = make(host);
    const clap_plugin_params_t* params = instance->params;
    const clap_plugin_t* p = instance->plugin;
    // This instance has had no get_info call, so every value below is plain. 127 characters are
    // accepted and 128 refused (checked further down), so the limit lies between the two; 127
    // fives read as a huge number, which Mix clamps to 100.
    const std::string long127(127, '5');
    struct Case {
        clap_id id;
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {3, "yes", true, 1},       {3, "no", true, 0},
        {3, "Yes", false, 0},      {3, "1", false, 0},
        {2, "AIR_x8", true, 3},    {2, "RAW_X0", true, 0},
        {2, "air_x8", false, 0},   {16, "CLEAN", true, 0},
        {21, "12.5", true, 12.5},  {21, "  -7", true, 0},
        {21, "250", true, 100},    {21, "nan", false, 0},
        {21, "abc", false, 0},     {1, "-inf", false, 0},
        {1, "+3.5 dB", true, 3.5}, {21, long127.c_str(), true, 100},
    };
    for (const Case& c : cases) {
        // The sentinel shows whether a refusal wrote anything: a refused text must return false
        // and also leave the output untouched.
        double out = -1234;
        EXPECT_EQ(params->text_to_value(p, c.id, c.text, &out), c.ok) << c.id << " '" << c.text << "'";
        if (c.ok) {
            EXPECT_NEAR(out, c.value, 1e-9) << c.id << " '" << c.text << "'";
        } else {
            EXPECT_EQ(out, -1234) << "refused text must leave the output alone";
        }
    }
    const std::string tooLong(128, '5');
    double out = -1;
    EXPECT_FALSE(params->text_to_value(p, 21, tooLong.c_str(), &out));

    // The label goes after a blank; an empty label adds nothing; the buffer
    // size is honoured.
    EXPECT_EQ(toText(*instance, 18, 2.5), "2.50");
    EXPECT_EQ(toText(*instance, 4, 33.333), "33.33 %");
    // Five bytes hold four characters and the terminator, so "33.33 %" is cut to "33.3" and the
    // call still reports success.
    char small[5];
    EXPECT_TRUE(params->value_to_text(p, 4, 33.333, small, sizeof small));
    EXPECT_STREQ(small, "33.3");
    // A NaN value cannot be shown, and value_to_text refuses it.
    EXPECT_EQ(toText(*instance, 21, NAN), "<false>");
}

// The texts a host shows for each of the 23 parameters, at the ends of its
// range, between them and at its default, read back to a value shown with
// the same text, with or without the unit; a text in which no number (or no
// name the parameter knows) is found is refused and leaves the output alone.
TEST_F(ClapHost, EveryParameterTakesBackItsOwnTextsAndRefusesTextWithoutANumber) {
    FakeHost host;
    auto instance = make(host);
    const clap_plugin_params_t* params = instance->params;
    const clap_plugin_t* p = instance->plugin;
    // Every entry lacks a number: units alone, signs, blanks, a lone dot and the empty string. The
    // same list is tried on stepped parameters, where it also contains no known name.
    const char* const noNumber[] = {"garbage", "", "dB", "hz", "--", "%", "db", " - ", "."};
    auto expectRefused = [&](clap_id id) {
        for (const char* text : noNumber) {
            double out = -1234;
            EXPECT_FALSE(params->text_to_value(p, id, text, &out)) << "'" << text << "'";
            EXPECT_EQ(out, -1234) << "'" << text << "'";
        }
    };
    auto text = [&](clap_id id, double value) {
        char buffer[256] = {};
        EXPECT_TRUE(params->value_to_text(p, id, value, buffer, sizeof buffer)) << value;
        return std::string(buffer);
    };
    for (clap_id id = 0; id < std::size(kParams); ++id) {
        SCOPED_TRACE(kParams[id].name);
        // Refusals are checked twice, before and after get_info, because get_info switches float
        // parameters from plain to normalised reading.
        expectRefused(id);  // plain
        clap_param_info_t info;
        ASSERT_TRUE(params->get_info(p, id, &info));
        expectRefused(id);  // floats normalised from now on
        // The default plus 17 evenly spaced points from min to max; for a 0..1 float, k = 4 gives
        // 0.25, and for the enumeration 0..3 the points include fractions such as 0.1875.
        std::vector<double> values = {info.default_value};
        for (int k = 0; k <= 16; ++k)
            values.push_back(info.min_value + (info.max_value - info.min_value) * k / 16);
        for (double v : values) {
            const std::string shown = text(id, v);
            double back = NAN;
            ASSERT_TRUE(params->text_to_value(p, id, shown.c_str(), &back)) << "'" << shown << "'";
            // Texts are compared rather than values, because a text rounds the value: only text →
            // value → text has to reproduce the same string.
            EXPECT_EQ(text(id, back), shown);
            // A float's number alone (without its unit) reads the same.
            const size_t blank = shown.rfind(' ');
            // Stepped parameters show names, and a text with no blank has no unit to drop; both
            // are skipped.
            if ((info.flags & CLAP_PARAM_IS_STEPPED) != 0 || blank == std::string::npos) continue;
            const std::string number = shown.substr(0, blank);
            double bare = NAN;
            ASSERT_TRUE(params->text_to_value(p, id, number.c_str(), &bare)) << "'" << number << "'";
            // The bare number must give exactly the same double as the text with its unit, so the
            // unit plays no part in the parsing.
            EXPECT_EQ(bare, back) << "'" << number << "'";
        }
    }
}

TEST_F(ClapHost, ParameterEventsUseTheHostValueRule) {
    FakeHost host;
    auto instance = make(host);
    const clap_plugin_t* p = instance->plugin;
    // Plain, before any get_info.
    setParams(*instance, {{1, -10.0}, {21, 50.0}, {2, 2.7}, {16, 0.0}, {3, 0.3}, {7, 0.7}, {12, 1000.0}});
    EXPECT_NEAR(instance->value(1), -10.0, 1e-9);
    EXPECT_NEAR(instance->value(21), 50.0, 1e-9);
    EXPECT_EQ(instance->value(2), 2.0);  // truncated toward zero
    EXPECT_EQ(instance->value(16), 0.0);
    EXPECT_EQ(instance->value(3), 0.0);
    EXPECT_EQ(instance->value(7), 1.0);
    EXPECT_NEAR(instance->value(12), 1000.0, 1e-6);

    // Beyond the range: held at its ends.
    setParams(*instance, {{1, 100.0}, {2, 99.0}, {21, -5.0}, {12, 1e9}});
    EXPECT_NEAR(instance->value(1), 24.0, 1e-9);
    EXPECT_EQ(instance->value(2), 3.0);
    EXPECT_NEAR(instance->value(21), 0.0, 1e-9);
    EXPECT_NEAR(instance->value(12), 8200.0, 1e-6);

    // Normalised once the host has read the information.
    clap_param_info_t info;
    // get_info is called for Mix alone, so only id 21 reads normalised from here on.
    ASSERT_TRUE(instance->params->get_info(p, 21, &info));
    setParams(*instance, {{21, 0.25}});
    EXPECT_NEAR(instance->value(21), 0.25, 1e-12);
    EXPECT_EQ(toText(*instance, 21, 0.25), "25.00 %");
    // A normalised value above 1 clamps to 1.0, just as plain values clamp to their range.
    setParams(*instance, {{21, 7.0}});
    EXPECT_NEAR(instance->value(21), 1.0, 1e-12);
}

TEST_F(ClapHost, MalformedEventsChangeNothing) {
    FakeHost host;
    auto instance = make(host);
    // Mix starts at a known plain 40, so any case that were applied would show as a change to 10.
    setParams(*instance, {{21, 40.0}});
    struct Case {
        const char* what;
        clap_event_param_value_t event;
    };
    std::vector<Case> cases;
    // base is a valid event; each case changes exactly one field of it, so a refusal can be traced
    // to that field alone.
    auto base = paramValueEvent(21, 10.0);
    cases.push_back({"NaN", paramValueEvent(21, NAN)});
    cases.push_back({"infinity", paramValueEvent(21, INFINITY)});
    cases.push_back({"id past the end", paramValueEvent(23, 10.0)});
    cases.push_back({"invalid id", paramValueEvent(CLAP_INVALID_ID, 10.0)});
    Case c{"foreign space", base};
    c.event.header.space_id = 1;
    cases.push_back(c);
    c = {"time 2^31", base};
    // 2^31 is one past the largest int32, so this time cannot be held as a non-negative signed
    // frame offset.
    c.event.header.time = 2147483648u;
    cases.push_back(c);
    c = {"short record", base};
    // The header declares a record smaller than a param-value event, so reading the value field
    // would run past what the host says it supplied.
    c.event.header.size = 48;
    cases.push_back(c);
    for (const Case& k : cases) {
        InputEvents in;
        in.add(k.event);
        in.addNull();
        // A null output list goes with each case; the plug-in must not need one to take input
        // events.
        instance->params->flush(instance->plugin, in.clap(), nullptr);
        EXPECT_EQ(instance->value(21), 40.0) << k.what;
    }
    // Careless hosts: null lists.
    instance->params->flush(instance->plugin, nullptr, nullptr);
    EXPECT_EQ(instance->value(21), 40.0);
}

// ---------------------------------------------------------------------------
// Processing
// ---------------------------------------------------------------------------

// Runs `total` frames of a sine through the instance in blocks of `block`,
// with the output in separate buffers or in the input buffers themselves.
std::vector<std::vector<float>> runSine(Instance& instance, size_t total, uint32_t block, bool inPlace) {
    // A 997 Hz tone at 48 kHz with amplitude 0.25, the same on both channels. The last block is
    // short when block does not divide total: 8192 in blocks of 1000 gives eight full blocks and
    // one of 192.
    auto input = sine(total, 997.0, 48000.0, 0.25f);
    std::vector<std::vector<float>> output(2, std::vector<float>(total, 0.0f));
    for (size_t done = 0; done < total; done += block) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(block, total - done));
        float* in[2] = {input[0].data() + done, input[1].data() + done};
        float* out[2] = {output[0].data() + done, output[1].data() + done};
        EXPECT_EQ(instance.process(in, inPlace ? in : out, n), CLAP_PROCESS_CONTINUE);
    }
    // In place, the processed audio ends up in the input buffers, so those are returned.
    return inPlace ? input : output;
}

TEST_F(ClapHost, ProcessesEveryBlockSizeInPlaceOrNot) {
    const size_t total = 8192;
    // Sizes run from a single frame to 4096, with odd sizes and sizes on either side of 512; each
    // instance is activated with its block size as the maximum, so no call goes over it.
    for (uint32_t block : {1u, 2u, 3u, 31u, 64u, 511u, 512u, 513u, 1000u, 2048u, 4096u}) {
        SCOPED_TRACE(block);
        FakeHost hostA, hostB;
        auto a = make(hostA);
        auto b = make(hostB);
        ASSERT_TRUE(a->activate(48000.0, block));
        ASSERT_TRUE(b->activate(48000.0, block));
        const auto separate = runSine(*a, total, block, false);
        const auto inPlace = runSine(*b, total, block, true);
        for (int c = 0; c < 2; ++c) {
            for (size_t i = 0; i < total; ++i) ASSERT_TRUE(std::isfinite(separate[c][i])) << c << " " << i;
            // The same result whether the host shares its buffers or not.
            ASSERT_EQ(memcmp(separate[c].data(), inPlace[c].data(), total * sizeof(float)), 0);
            // A -12 dBFS tone comes out as a tone, neither silent nor wild.
            const double level = rmsDb(separate[c], total / 2);
            EXPECT_GT(level, -40.0);
            EXPECT_LT(level, 12.0);
        }
    }
}

TEST_F(ClapHost, BlocksLargerThanAnnouncedStayInsideTheBuffers) {
    // CLAP forbids it; a careless host still gets audio, not a crash (the
    // sanitizer build checks every access).
    FakeHost host;
    auto instance = make(host);
    // Activated for 64 frames, then sent two blocks of 1500, far above the announced maximum.
    ASSERT_TRUE(instance->activate(48000.0, 64));
    const auto out = runSine(*instance, 3000, 1500, false);
    for (int c = 0; c < 2; ++c) {
        for (float v : out[c]) ASSERT_TRUE(std::isfinite(v));
        EXPECT_GT(rmsDb(out[c], 1500), -40.0);
    }
}

TEST_F(ClapHost, ProcessKeepsTheHostsFloatingPointMode) {
    FakeHost host;
    auto instance = make(host);
    ASSERT_TRUE(instance->activate());
    auto input = sine(256, 997.0, 48000.0, 0.25f);
    std::vector<std::vector<float>> output(2, std::vector<float>(256));
    float* in[2] = {input[0].data(), input[1].data()};
    float* out[2] = {output[0].data(), output[1].data()};
    // Denormals kept, exceptions masked, no status flag: the plug-in's own
    // mode (flush to zero) must not leak out, nor its status flags.
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(0x1F80);
    const clap_process_status status = instance->process(in, out, 256);
    const unsigned after = _mm_getcsr();
    _mm_setcsr(saved);
    EXPECT_EQ(status, CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(after, 0x1F80u);
}

#ifdef VELTO_COUNT_ALLOCATIONS
TEST_F(ClapHost, SteadyProcessingAllocatesNothing) {
    FakeHost host;
    auto instance = make(host);
    ASSERT_TRUE(instance->activate(48000.0, 1024));
    // 1000 frames stays under the announced 1024. The four calls before counting starts let any
    // first-use sizing happen outside the counted section.
    const uint32_t block = 1000;
    auto input = sine(block, 997.0, 48000.0, 0.25f);
    std::vector<std::vector<float>> output(2, std::vector<float>(block));
    float* in[2] = {input[0].data(), input[1].data()};
    float* out[2] = {output[0].data(), output[1].data()};
    // The first chunks size the oversampled work arrays; from then on the
    // audio thread only reads, automates and copies.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(instance->process(in, out, block), CLAP_PROCESS_CONTINUE);

    // All 50 event lists are built before the gate opens, so the test's own allocations for them
    // are not counted.
    std::vector<InputEvents> automation(50);
    for (size_t i = 0; i < automation.size(); ++i) {
        automation[i].add(paramValueEvent(21, static_cast<double>(i)));  // Mix, plain percent
        automation[i].add(paramValueEvent(1, -static_cast<double>(i % 7)));
        automation[i].add(paramValueEvent(7, static_cast<double>(i % 2)));
        automation[i].add(
            transportEvent(CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING, 100.0 + i, 0.0));
        // A careless host sending notes to a plug-in without note ports:
        // they must not pile up (and allocate) in a queue nothing drains.
        for (int16_t key = 0; key < 20; ++key) automation[i].add(noteEvent(CLAP_EVENT_NOTE_ON, 0, key, 0.5));
    }
    OutputEvents sink;
    // Reserving space in the sink means output events pushed by the plug-in do not grow the vector
    // inside the counted section, where the growth would be counted as the plug-in's.
    sink.events.reserve(64);
    g_allocations = 0;
    g_countAllocations = true;
    for (size_t i = 0; i < automation.size(); ++i)
        instance->process(in, out, block - static_cast<uint32_t>(i), automation[i].clap(), sink.clap());
    g_countAllocations = false;
    EXPECT_EQ(g_allocations.load(), 0);
    // The last list, i = 49, sets Mix to 49 plain, which proves that the events were applied while
    // nothing was allocated.
    EXPECT_NEAR(instance->value(21), 49.0, 1e-9);
}
#endif

TEST_F(ClapHost, ProcessRefusesBuffersThatDoNotMatchThePorts) {
    FakeHost host;
    auto instance = make(host);
    // The outputs start at 7.0, so any write by a refused call shows in ol[0].
    std::vector<float> l(64, 0.1f), r(64, 0.1f), ol(64, 7.0f), orr(64, 7.0f);
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), orr.data()};

    // Not activated yet.
    EXPECT_EQ(instance->process(in, out, 64), CLAP_PROCESS_ERROR);
    ASSERT_TRUE(instance->activate(48000.0, 64));

    struct Case {
        const char* what;
        uint32_t inCount, outCount, inChannels, outChannels;
        bool nullData, nullChannel;
        uint32_t frames;
    } cases[] = {
        {"no input port", 0, 1, 2, 2, false, false, 64},
        {"two output ports", 1, 2, 2, 2, false, false, 64},
        {"mono input", 1, 1, 1, 2, false, false, 64},
        {"six outputs", 1, 1, 2, 6, false, false, 64},
        {"no 32-bit data", 1, 1, 2, 2, true, false, 64},
        {"null channel", 1, 1, 2, 2, false, true, 64},
        {"frames above int32", 1, 1, 2, 2, false, false, 2147483648u},
    };
    for (const Case& c : cases) {
        clap_audio_buffer_t ins[2], outs[2];
        memset(ins, 0, sizeof ins);
        memset(outs, 0, sizeof outs);
        float* nullIn[2] = {l.data(), nullptr};
        for (auto& b : ins) {
            b.data32 = c.nullData ? nullptr : (c.nullChannel ? nullIn : in);
            b.channel_count = c.inChannels;
        }
        for (auto& b : outs) {
            b.data32 = out;
            b.channel_count = c.outChannels;
        }
        InputEvents events;
        events.add(paramValueEvent(21, 12.0));
        clap_process_t p;
        memset(&p, 0, sizeof p);
        p.frames_count = c.frames;
        p.audio_inputs = ins;
        p.audio_outputs = outs;
        p.audio_inputs_count = c.inCount;
        p.audio_outputs_count = c.outCount;
        p.in_events = events.clap();
        // Mix is reset to 80 before each case, so reading 12 afterwards proves the refused call
        // still applied its events.
        setParams(*instance, {{21, 80.0}});
        EXPECT_EQ(instance->plugin->process(instance->plugin, &p), CLAP_PROCESS_ERROR) << c.what;
        // The events of the refused call were applied; no audio was written.
        EXPECT_EQ(instance->value(21), 12.0) << c.what;
        EXPECT_EQ(ol[0], 7.0f) << c.what;
    }
    // A null process record is refused rather than dereferenced.
    EXPECT_EQ(instance->plugin->process(instance->plugin, nullptr), CLAP_PROCESS_ERROR);
}

TEST_F(ClapHost, TransportNotesAndMidiPassWithoutHarm) {
    FakeHost host;
    auto instance = make(host);
    ASSERT_TRUE(instance->activate(44100.0, 512));
    auto input = sine(512, 440.0, 44100.0, 0.5f);
    std::vector<std::vector<float>> output(2, std::vector<float>(512));
    float* in[2] = {input[0].data(), input[1].data()};
    float* out[2] = {output[0].data(), output[1].data()};

    InputEvents events;
    events.add(transportEvent(
        CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_IS_PLAYING, 133.0,
        2.0));
    events.add(noteEvent(CLAP_EVENT_NOTE_ON, 0, 60, 0.8));
    events.add(noteEvent(CLAP_EVENT_NOTE_ON, 16, 60, 0.8));    // no such MIDI channel
    events.add(noteEvent(CLAP_EVENT_NOTE_OFF, -1, 200, 0.0));  // no such key
    events.add(noteEvent(CLAP_EVENT_NOTE_ON, 3, 61, NAN));
    clap_event_midi_t midi;
    memset(&midi, 0, sizeof midi);
    // The header sets size, time 5, the core event space, the MIDI type and no flags.
    midi.header = {sizeof midi, 5, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    midi.data[0] = 0xB0;
    midi.data[1] = 7;
    midi.data[2] = 100;
    events.add(midi);
    // A transport with NaN tempo is passed separately from the event list.
    auto transport = transportEvent(CLAP_TRANSPORT_HAS_TEMPO, NAN, 0.0);
    EXPECT_EQ(instance->process(in, out, 512, events.clap(), nullptr, &transport), CLAP_PROCESS_CONTINUE);
    for (float v : output[0]) ASSERT_TRUE(std::isfinite(v));
}

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------

TEST_F(ClapHost, StateRoundTripsIntoASecondInstance) {
    FakeHost hostA, hostB;
    auto a = make(hostA);
    auto b = make(hostB);
    setParams(*a, {{1, 6.5}, {2, 3}, {3, 0}, {12, 5000}, {16, 0}, {21, 33}, {22, -9}});
    const std::vector<uint8_t> stream = saveState(*a);
    // The state is a four-byte little-endian length (120) followed by a 120-byte chunk; the chunk
    // opens with a fixed four-byte sequence, which the wrong-magic case below alters.
    ASSERT_EQ(stream.size(), 4u + 120u);
    EXPECT_EQ(stream[0] | stream[1] << 8 | stream[2] << 16 | stream[3] << 24, 120);
    EXPECT_EQ(std::vector<uint8_t>(stream.begin() + 4, stream.begin() + 8),
              (std::vector<uint8_t>{0x0B, 0x20, 0xBA, 0x92}));

    MemoryIStream in(stream);
    EXPECT_TRUE(b->state->load(b->plugin, in.clap()));
    // A successful load asks the host once to rescan values only.
    EXPECT_EQ(hostB.rescans, 1);
    EXPECT_EQ(hostB.lastRescanFlags, static_cast<uint32_t>(CLAP_PARAM_RESCAN_VALUES));
    const auto va = allValues(*a), vb = allValues(*b);
    // The tolerance grows with the value, 1e-4 × (1 + |v|): for 5000 Hz it allows about 0.5.
    for (size_t i = 0; i < va.size(); ++i) EXPECT_NEAR(vb[i], va[i], 1e-4 * (1 + std::fabs(va[i]))) << i;
    // And saving B gives the same bytes.
    EXPECT_EQ(saveState(*b), stream);
}

TEST_F(ClapHost, EmptyStateIsValidAndRestoresNothing) {
    FakeHost host;
    auto instance = make(host);
    setParams(*instance, {{21, 42}});
    // A zero length prefix is a valid, empty state: load reports success, changes nothing and asks
    // for no rescan.
    MemoryIStream in({0, 0, 0, 0});
    EXPECT_TRUE(instance->state->load(instance->plugin, in.clap()));
    EXPECT_EQ(host.rescans, 0);
    EXPECT_EQ(instance->value(21), 42.0);
}

TEST_F(ClapHost, HostileStateStreamsChangeNothing) {
    FakeHost host;
    auto source = make(host);
    setParams(*source, {{21, 10}, {2, 0}});
    const std::vector<uint8_t> good = saveState(*source);  // prefix + 120-byte chunk

    // Builds a four-byte little-endian length followed by body, so the prefix can claim any length
    // regardless of what follows.
    auto withPrefix = [](uint32_t n, std::vector<uint8_t> body) {
        std::vector<uint8_t> s = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
        s.insert(s.end(), body.begin(), body.end());
        return s;
    };
    std::vector<uint8_t> chunk(good.begin() + 4, good.end());
    std::vector<uint8_t> badMagic = chunk;
    badMagic[0] ^= 0xFF;
    std::vector<uint8_t> badVersion = chunk;
    badVersion[4] = 5;
    // 24 header bytes plus ten four-byte values, 64 bytes in all; the prefix states this true
    // size, so only the count of 23 inside the chunk is wrong.
    std::vector<uint8_t> cutValues(chunk.begin(), chunk.begin() + 24 + 4 * 10);  // N says 23, 10 follow
    std::vector<uint8_t> badPreset = chunk;
    // Chunk byte 16 holds the current preset index, the same field that stream bytes 20 to 23
    // carry in LoadingTheFactoryPresetAppliesItsOwnValues.
    badPreset[16] = 7;  // preset 7 of 1

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        MemoryIStream::Mode mode;
        size_t at;
    } cases[] = {
        {"no bytes", {}, MemoryIStream::Mode::normal, 0},
        {"half a prefix", {120, 0}, MemoryIStream::Mode::normal, 0},
        {"prefix longer than the data", withPrefix(121, chunk), MemoryIStream::Mode::normal, 0},
        {"huge prefix", withPrefix(0xFFFFFFFFu, chunk), MemoryIStream::Mode::normal, 0},
        {"read fails", good, MemoryIStream::Mode::failAt, 60},
        {"read fails in the prefix", good, MemoryIStream::Mode::failAt, 2},
        {"stream ends early", good, MemoryIStream::Mode::zeroAt, 60},
        {"stream reports more than asked", good, MemoryIStream::Mode::overreport, 0},
        {"wrong magic", withPrefix(120, badMagic), MemoryIStream::Mode::normal, 0},
        {"future chunk version", withPrefix(120, badVersion), MemoryIStream::Mode::normal, 0},
        {"values cut short", withPrefix(static_cast<uint32_t>(cutValues.size()), cutValues),
         MemoryIStream::Mode::normal, 0},
        {"preset index out of range", withPrefix(120, badPreset), MemoryIStream::Mode::normal, 0},
    };
    for (const Case& c : cases) {
        FakeHost targetHost;
        auto target = make(targetHost);
        // The target starts from values of its own, and its full state is kept in before, so even
        // a partial load would show up in the bytewise comparison.
        setParams(*target, {{21, 77}, {2, 3}});
        const auto before = saveState(*target);
        MemoryIStream in(c.bytes, c.mode, c.at);
        EXPECT_FALSE(target->state->load(target->plugin, in.clap())) << c.what;
        EXPECT_EQ(saveState(*target), before) << c.what;
        EXPECT_NEAR(target->value(21), 77.0, 1e-4) << c.what;
        EXPECT_EQ(targetHost.rescans, 0) << c.what;
        // A lying prefix never makes us ask for (and so allocate) more than
        // the first read's worth beyond what actually came.
        EXPECT_LE(in.largestRequest, 65536u + 2 * c.bytes.size()) << c.what;
    }
}

TEST_F(ClapHost, StateStreamsThatAreSlowOrLongStillLoad) {
    FakeHost host;
    auto source = make(host);
    setParams(*source, {{21, 10}});
    const std::vector<uint8_t> good = saveState(*source);

    FakeHost trickleHost;
    auto trickle = make(trickleHost);
    // The trickle mode hands bytes over a little at a time; load must keep reading until the
    // declared length has arrived.
    MemoryIStream slow(good, MemoryIStream::Mode::trickle);
    EXPECT_TRUE(trickle->state->load(trickle->plugin, slow.clap()));
    EXPECT_NEAR(trickle->value(21), 10.0, 1e-4);

    // Bytes after the chunk, inside the length, are ignored by the chunk
    // reader; a 3 MiB stream grows the buffer as it arrives.
    std::vector<uint8_t> chunk(good.begin() + 4, good.end());
    // 3 << 20 is 3 MiB of zero padding, so the prefix says 120 + 3145728 = 3145848 bytes.
    chunk.resize(chunk.size() + (3u << 20), 0);
    const uint32_t n = static_cast<uint32_t>(chunk.size());
    std::vector<uint8_t> big = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    big.insert(big.end(), chunk.begin(), chunk.end());
    FakeHost bigHost;
    auto target = make(bigHost);
    MemoryIStream in(big);
    EXPECT_TRUE(target->state->load(target->plugin, in.clap()));
    EXPECT_NEAR(target->value(21), 10.0, 1e-4);
}

TEST_F(ClapHost, SaveReportsBrokenStreams) {
    FakeHost host;
    auto instance = make(host);
    // The bytes of a save to a working stream, which a stream taking a byte at a time must
    // reproduce exactly.
    const std::vector<uint8_t> good = saveState(*instance);
    struct Case {
        const char* what;
        MemoryOStream::Mode mode;
        size_t at;
        bool ok;
    } cases[] = {
        {"fails at once", MemoryOStream::Mode::failAt, 0, false},
        {"fails inside the prefix", MemoryOStream::Mode::failAt, 2, false},
        {"fails inside the chunk", MemoryOStream::Mode::failAt, 50, false},
        {"stops taking bytes", MemoryOStream::Mode::zeroAt, 10, false},
        {"reports more than given", MemoryOStream::Mode::overreport, 0, false},
        {"takes a byte at a time", MemoryOStream::Mode::trickle, 0, true},
    };
    for (const Case& c : cases) {
        MemoryOStream out(c.mode, c.at);
        EXPECT_EQ(instance->state->save(instance->plugin, out.clap()), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(out.data, good) << c.what;
        }
    }
    // Null streams are refused in both directions.
    EXPECT_FALSE(instance->state->save(instance->plugin, nullptr));
    EXPECT_FALSE(instance->state->load(instance->plugin, nullptr));
}

// ---------------------------------------------------------------------------
// Preset load and preset discovery
// ---------------------------------------------------------------------------

TEST_F(ClapHost, PresetLoadKeys) {
    struct Case {
        uint32_t kind;
        const char* key;
        bool ok;
    } cases[] = {
        {CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "0", true},
        {CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, " 0abc", true},
        {CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "+0", true},
        {CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "1", false},  // one preset only
        {CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "-1", false},
        {CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "abc", false},
        {CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "", false},
        {CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "-", false},
        {CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "4294967296", false},
        {CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "99999999999999999999", false},
        {CLAP_PRESET_DISCOVERY_LOCATION_FILE, "0", false},
        {7, "0", false},
    };
    for (const Case& c : cases) {
        FakeHost host;
        auto instance = make(host);
        // Each case uses a fresh host and instance, so the counts of loaded presets, errors and
        // rescans start at zero.
        EXPECT_EQ(instance->presetLoad->from_location(instance->plugin, c.kind, "somewhere", c.key), c.ok)
            << c.key;
        if (c.ok) {
            ASSERT_EQ(host.presetLoaded.size(), 1u) << c.key;
            EXPECT_EQ(host.presetLoaded[0].key, c.key);
            EXPECT_EQ(host.presetLoaded[0].location, "somewhere");
            EXPECT_TRUE(host.presetErrors.empty());
            EXPECT_EQ(host.rescans, 1);
        } else {
            ASSERT_EQ(host.presetErrors.size(), 1u) << c.key;
            // Every refusal reports the same fixed message with OS error 0 and echoes the key the
            // host passed.
            EXPECT_EQ(host.presetErrors[0].message, "Couldn't load preset");
            EXPECT_EQ(host.presetErrors[0].osError, 0);
            EXPECT_EQ(host.presetErrors[0].key, c.key);
            EXPECT_TRUE(host.presetLoaded.empty());
            EXPECT_EQ(host.rescans, 0);
        }
    }
    // A null key, and a host without the preset-load extension.
    FakeHost quiet;
    // With no host preset-load extension to report to, a null key is still refused and key "0"
    // still loads, so the return value alone carries the outcome.
    quiet.offerPresetLoad = false;
    auto instance = make(quiet);
    EXPECT_FALSE(instance->presetLoad->from_location(instance->plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN,
                                                     nullptr, nullptr));
    EXPECT_TRUE(instance->presetLoad->from_location(instance->plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN,
                                                    nullptr, "0"));
}

// Picking "Default" in the host's preset browser after turning knobs brings
// every knob back to the preset's value; the preset is not overwritten by
// the live values first.
TEST_F(ClapHost, LoadingTheFactoryPresetAppliesItsOwnValues) {
    FakeHost freshHost;
    auto fresh = make(freshHost);
    // The values of an untouched instance are the factory defaults the preset is expected to
    // restore.
    const std::vector<double> defaults = allValues(*fresh);

    FakeHost host;
    auto instance = make(host);
    setParams(*instance, {{1, 6.5}, {2, 3}, {3, 0}, {12, 5000}, {16, 0}, {21, 33}, {22, -9}});
    ASSERT_NE(allValues(*instance), defaults);
    // Each round ends by changing values, so the second load shows the preset kept its own values
    // and was not rewritten from the live ones.
    for (int round = 0; round < 2; ++round) {  // and again: the preset still holds its values
        EXPECT_TRUE(instance->presetLoad->from_location(instance->plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN,
                                                        "", "0"));
        const std::vector<double> loaded = allValues(*instance);
        ASSERT_EQ(loaded.size(), defaults.size());
        // A preset holds single-precision normalised values.
        for (size_t i = 0; i < loaded.size(); ++i)
            EXPECT_NEAR(loaded[i], defaults[i], 1e-4 * (1 + std::fabs(defaults[i]))) << "parameter " << i;
        EXPECT_EQ(host.rescans, round + 1);
        EXPECT_EQ(host.lastRescanFlags, static_cast<uint32_t>(CLAP_PARAM_RESCAN_VALUES));
        const std::vector<uint8_t> stream = saveState(*instance);
        ASSERT_GE(stream.size(), 24u);
        EXPECT_EQ(stream[20] | stream[21] << 8 | stream[22] << 16 | stream[23] << 24, 0);  // current preset
        // After loading, the whole saved state matches the fresh instance's byte for byte.
        EXPECT_EQ(stream, saveState(*fresh));
        setParams(*instance, {{21, 12}, {4, 1}});
    }
}

// A C indexer table whose indexer_data points back at this object, so the captureless lambdas,
// converted to plain function pointers, record into the Indexer that owns the table. Each
// declaration is kept as one "|"-joined string, and every one is accepted.
struct Indexer {
    clap_preset_discovery_indexer_t clap;
    std::vector<std::string> filetypes;  // name|description|extension
    std::vector<std::string> locations;  // flags|name|kind|location-or-null

    Indexer() {
        memset(&clap, 0, sizeof clap);
        clap.clap_version = CLAP_VERSION_INIT;
        clap.name = "test indexer";
        clap.indexer_data = this;
        clap.declare_filetype = [](const clap_preset_discovery_indexer_t* i,
                                   const clap_preset_discovery_filetype_t* f) {
            static_cast<Indexer*>(i->indexer_data)
                ->filetypes.push_back(std::string(f->name) + "|" + f->description + "|" + f->file_extension);
            return true;
        };
        clap.declare_location = [](const clap_preset_discovery_indexer_t* i,
                                   const clap_preset_discovery_location_t* l) {
            static_cast<Indexer*>(i->indexer_data)
                ->locations.push_back(std::to_string(l->flags) + "|" + l->name + "|" +
                                      std::to_string(l->kind) + "|" + (l->location ? l->location : "null"));
            return true;
        };
    }
};

// Records each metadata call as a string in call order; begin_preset returns acceptPresets, so a
// test can refuse a preset and see where the provider stops.
struct Receiver {
    clap_preset_discovery_metadata_receiver_t clap;
    std::vector<std::string> calls;
    bool acceptPresets = true;

    Receiver() {
        memset(&clap, 0, sizeof clap);
        clap.receiver_data = this;
        clap.begin_preset = [](const clap_preset_discovery_metadata_receiver_t* r, const char* name,
                               const char* key) {
            auto* me = static_cast<Receiver*>(r->receiver_data);
            me->calls.push_back(std::string("begin ") + name + " " + key);
            return me->acceptPresets;
        };
        clap.add_plugin_id = [](const clap_preset_discovery_metadata_receiver_t* r,
                                const clap_universal_plugin_id_t* id) {
            static_cast<Receiver*>(r->receiver_data)
                ->calls.push_back(std::string("plugin ") + id->abi + " " + id->id);
        };
        clap.set_flags = [](const clap_preset_discovery_metadata_receiver_t* r, uint32_t flags) {
            static_cast<Receiver*>(r->receiver_data)->calls.push_back("flags " + std::to_string(flags));
        };
    }
};

TEST_F(ClapHost, PresetDiscoveryListsTheFactoryPreset) {
    const clap_preset_discovery_factory_t* f = library->discoveryFactory();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->count(f), 1u);
    EXPECT_EQ(f->get_descriptor(f, 1), nullptr);
    const clap_preset_discovery_provider_descriptor_t* d = f->get_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(f->get_descriptor(f, 0), d);
    EXPECT_STREQ(d->id, "norvika.Velto-Tube-Demo.factory");
    EXPECT_STREQ(d->name, "Brumo preset provider");
    EXPECT_STREQ(d->vendor, "Norvika");
    EXPECT_EQ(d->clap_version.minor, 2u);

    Indexer indexer;
    // Creating with the plug-in id instead of the provider id, or with null, gives no provider.
    EXPECT_EQ(f->create(f, &indexer.clap, "norvika.Velto-Tube-Demo"), nullptr);
    EXPECT_EQ(f->create(f, &indexer.clap, nullptr), nullptr);

    // Two providers alive at once stay independent.
    const clap_preset_discovery_provider_t* p1 = f->create(f, &indexer.clap, d->id);
    Indexer indexer2;
    const clap_preset_discovery_provider_t* p2 = f->create(f, &indexer2.clap, d->id);
    ASSERT_NE(p1, nullptr);
    ASSERT_NE(p2, nullptr);
    EXPECT_NE(p1, p2);
    EXPECT_EQ(p1->desc, d);
    EXPECT_EQ(p1->get_extension(p1, "anything"), nullptr);
    EXPECT_TRUE(p1->init(p1));
    EXPECT_TRUE(indexer2.filetypes.empty());
    EXPECT_EQ(indexer.filetypes,
              (std::vector<std::string>{"Brumo CLAP chunk|Brumo factory preset format|patch"}));
    EXPECT_EQ(indexer.locations, (std::vector<std::string>{"1|Factory presets|1|null"}));

    Receiver receiver;
    EXPECT_TRUE(p1->get_metadata(p1, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, &receiver.clap));
    // The single preset is announced as name "Default" with key "0", followed by the plug-in id
    // and the flags, in that order.
    EXPECT_EQ(receiver.calls, (std::vector<std::string>{"begin Default 0",
                                                        "plugin clap norvika.Velto-Tube-Demo", "flags 1"}));

    Receiver files;
    // A file location is refused before any receiver call is made.
    EXPECT_FALSE(p2->get_metadata(p2, CLAP_PRESET_DISCOVERY_LOCATION_FILE, "/tmp/x.patch", &files.clap));
    EXPECT_TRUE(files.calls.empty());

    Receiver refusing;
    refusing.acceptPresets = false;
    // When begin_preset is refused, the provider sends nothing more for that preset and still
    // reports success.
    EXPECT_TRUE(p2->get_metadata(p2, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, &refusing.clap));
    EXPECT_EQ(refusing.calls, (std::vector<std::string>{"begin Default 0"}));

    p1->destroy(p1);
    p2->destroy(p2);
}

// ---------------------------------------------------------------------------
// Ports and latency
// ---------------------------------------------------------------------------

TEST_F(ClapHost, OneStereoPortEachWay) {
    FakeHost host;
    auto instance = make(host);
    const clap_plugin_t* p = instance->plugin;
    for (bool isInput : {true, false}) {
        EXPECT_EQ(instance->audioPorts->count(p, isInput), 1u);
        clap_audio_port_info_t info;
        // A non-zero fill pattern, so any unwritten field would show; in_place_pair must be
        // written as CLAP_INVALID_ID, meaning there is no in-place pair.
        memset(&info, 0x5A, sizeof info);
        ASSERT_TRUE(instance->audioPorts->get(p, 0, isInput, &info));
        EXPECT_EQ(info.id, 0u);
        EXPECT_STREQ(info.name, isInput ? "Input" : "Output");
        EXPECT_EQ(info.flags, static_cast<uint32_t>(CLAP_AUDIO_PORT_IS_MAIN));
        EXPECT_EQ(info.channel_count, 2u);
        EXPECT_STREQ(info.port_type, "stereo");
        EXPECT_EQ(info.in_place_pair, CLAP_INVALID_ID);
        EXPECT_FALSE(instance->audioPorts->get(p, 1, isInput, &info));
        EXPECT_FALSE(instance->audioPorts->get(p, 0, isInput, nullptr));
    }
}

TEST_F(ClapHost, OnlyConfigurationsThePluginCanTakeAreAccepted) {
    using Req = clap_audio_port_configuration_request_t;
    struct Case {
        const char* what;
        std::vector<Req> requests;
        bool ok;
    } cases[] = {
        {"no request", {}, true},
        {"stereo out", {{false, 0, 2, "stereo", nullptr}}, true},
        {"stereo in and out", {{true, 0, 2, nullptr, nullptr}, {false, 0, 2, nullptr, nullptr}}, true},
        {"six channels out", {{false, 0, 6, nullptr, nullptr}}, false},
        {"mono in", {{true, 0, 1, "mono", nullptr}}, false},
        {"port 0 disabled", {{true, 0, 0, nullptr, nullptr}}, false},
        {"second input port, stereo", {{true, 1, 2, nullptr, nullptr}}, false},
        {"second input port, empty", {{true, 1, 0, nullptr, nullptr}}, true},
        {"stereo, then a wrong one",
         {{false, 0, 2, nullptr, nullptr}, {true, 0, 4, nullptr, nullptr}},
         false},
    };
    for (const Case& c : cases) {
        FakeHost host;
        auto instance = make(host);
        const clap_plugin_t* p = instance->plugin;
        const auto* conf = instance->configurablePorts;
        // An empty request list is passed as a null pointer with count 0, which must be accepted.
        const Req* requests = c.requests.empty() ? nullptr : c.requests.data();
        const uint32_t n = static_cast<uint32_t>(c.requests.size());
        EXPECT_EQ(conf->can_apply_configuration(p, requests, n), c.ok) << c.what;
        EXPECT_EQ(conf->apply_configuration(p, requests, n), c.ok) << c.what;
        clap_audio_port_info_t info;
        ASSERT_TRUE(instance->audioPorts->get(p, 0, false, &info));
        // The output port is still stereo afterwards: an accepted request asks for what is already
        // there, and a refused one changes nothing.
        EXPECT_EQ(info.channel_count, 2u) << c.what;
    }
}

// The latency (0) and the tail never change, so the host is never told they
// did: it reads them after activation. A host that activates the plug-in
// again whenever it hears `changed` (qtractor does) must not recurse.
TEST_F(ClapHost, LatencyIsZeroAndNeverReportedAsChanged) {
    FakeHost host;
    auto instance = make(host);
    int activations = 0;
    // Stands in for a host that reactivates on every change notice; the cap of eight turns runaway
    // recursion into a count the test can check.
    auto reactivate = [&] {
        if (++activations > 8) return;  // a recursion shows as counts above 1, not as a crash
        instance->plugin->deactivate(instance->plugin);
        instance->plugin->activate(instance->plugin, 48000.0, 1, 512);
    };
    host.onLatencyChanged = reactivate;
    host.onTailChanged = reactivate;
    EXPECT_EQ(instance->latency->get(instance->plugin), 0u);
    // A maximum of 2^31 frames, a NaN rate and a zero rate must each make activate fail.
    EXPECT_FALSE(instance->plugin->activate(instance->plugin, 48000.0, 1, 2147483648u));
    EXPECT_FALSE(instance->plugin->activate(instance->plugin, NAN, 1, 512));
    EXPECT_FALSE(instance->plugin->activate(instance->plugin, 0.0, 1, 512));
    for (double rate : {96000.0, 44100.0, 48000.0}) {
        // 333 is an odd maximum frame count; the latency must still read 0 at each of the three
        // rates.
        ASSERT_TRUE(instance->activate(rate, 333));
        EXPECT_EQ(instance->latency->get(instance->plugin), 0u);
        instance->plugin->stop_processing(instance->plugin);
        instance->plugin->deactivate(instance->plugin);
    }
    // No change notices at all were sent, so the reactivating callbacks never ran.
    EXPECT_EQ(host.latencyChanged, 0);
    EXPECT_EQ(host.tailChanged, 0);
    EXPECT_EQ(activations, 0);
}

TEST_F(ClapHost, HostWithoutExtensionsStillWorks) {
    FakeHost host;
    // The host offers none of the four extensions the plug-in looks up in init.
    host.offerParams = host.offerLatency = host.offerTail = host.offerPresetLoad = false;
    auto instance = make(host);
    ASSERT_TRUE(instance->activate(48000.0, 256));
    runSine(*instance, 1024, 256, false);
    const auto stream = saveState(*instance);
    MemoryIStream in(stream);
    EXPECT_TRUE(instance->state->load(instance->plugin, in.clap()));
    // With no host preset-load extension to notify, loading the factory preset must still succeed.
    EXPECT_TRUE(instance->presetLoad->from_location(instance->plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN,
                                                    "", "0"));
    // reset is called last on an active instance and must cope without any host extension.
    instance->plugin->reset(instance->plugin);
}

}  // namespace
