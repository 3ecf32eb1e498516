// CLAP entry, factories and the process-wide descriptors (see types.h).

#include "brumo/clap/types.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "brumo/clap/client.h"
#include "brumo/clap/presetprovider.h"
#include "brumo/client/client.h"
#include "brumo/core/fpcontrol.h"
#include "brumo/core/nogc.h"
#include "brumo/core/sync.h"

namespace brumo {

namespace {

// Guards every fill of the two descriptors below. Constant-initialised (no
// constructor runs at load); created on first use.
UncheckedMutex g_factoryMutex;

struct PluginDescriptorStorage {
    bool filled;
    clap_plugin_descriptor_t desc;
    char idZ[128];
    char nameZ[128];
    char vendorZ[128];
    char urlZ[256];
    char versionBuf[64];
    const char* features[8];  // null-terminated
};

struct ProviderDescriptorStorage {
    bool filled;
    clap_preset_discovery_provider_descriptor_t desc;
    char idFZ[128];
    char vendorZ[128];
};

// Zero-initialised; written only under g_factoryMutex while `filled` is
// false, read-only afterwards.
PluginDescriptorStorage g_plugin;
ProviderDescriptorStorage g_provider;

class FactoryLock {
public:
    FactoryLock() {
        g_factoryMutex.lazyThreadSafeInitialization();
        g_factoryMutex.lock();
    }
    ~FactoryLock() { g_factoryMutex.unlock(); }
};

// Copies text into a buffer of `size` bytes, cut to size - 1 characters and
// always zero-terminated. A null text copies as empty.
void copyText(char* buffer, size_t size, const char* text) {
    if (text == nullptr) text = "";
    snprintf(buffer, size, "%.*s", static_cast<int>(strnlen(text, size)), text);
}

// The feature word of a category; null for the two "Other" categories.
const char* categoryFeature(PluginCategory category) {
    switch (category) {
        case PluginCategory::effectAnalysisAndMetering:
            return "analyzer";
        case PluginCategory::effectDelay:
            return "delay";
        case PluginCategory::effectDistortion:
            return "distortion";
        case PluginCategory::effectDynamics:
            return "compressor";
        case PluginCategory::effectEQ:
            return "equalizer";
        case PluginCategory::effectImaging:
            return "utility";
        case PluginCategory::effectModulation:
            return "chorus";
        case PluginCategory::effectPitch:
            return "pitch-correction";
        case PluginCategory::effectReverb:
            return "reverb";
        case PluginCategory::instrumentDrums:
            return "drum-machine";
        case PluginCategory::instrumentSampler:
            return "sampler";
        case PluginCategory::instrumentSynthesizer:
            return "synthesizer";
        case PluginCategory::effectOther:
        case PluginCategory::instrumentOther:
            break;
    }
    return nullptr;
}

bool hasLayout(const Client& client, int32_t numInputs, int32_t numOutputs) {
    for (const LegalIO& io : client.legalIOs)
        if (io.numInputs == numInputs && io.numOutputs == numOutputs) return true;
    return false;
}

void fillPluginDescriptor(PluginDescriptorStorage& s, const Client& client) {
    const PluginInfo& info = client.info;
    copyText(s.idZ, sizeof s.idZ, info.clapIdentifier);
    copyText(s.nameZ, sizeof s.nameZ, info.pluginName);
    copyText(s.vendorZ, sizeof s.vendorZ, info.vendorName);
    copyText(s.urlZ, sizeof s.urlZ, info.pluginHomepage);
    snprintf(s.versionBuf, sizeof s.versionBuf, "%d.%d.%d", info.publicVersion.major,
             info.publicVersion.minor, info.publicVersion.patch);

    clapFeaturesOf(client, s.features);

    s.desc.clap_version = CLAP_VERSION_INIT;
    s.desc.id = s.idZ;
    s.desc.name = s.nameZ;
    s.desc.vendor = s.vendorZ;
    s.desc.url = s.urlZ;
    s.desc.manual_url = s.urlZ;
    s.desc.support_url = s.urlZ;
    s.desc.version = s.versionBuf;
    s.desc.description = "No description.";
    s.desc.features = s.features;
}

void fillProviderDescriptor(ProviderDescriptorStorage& s, const Client& client) {
    copyText(s.idFZ, sizeof s.idFZ, client.info.clapFactoryIdentifier);
    copyText(s.vendorZ, sizeof s.vendorZ, client.info.vendorName);
    s.desc.clap_version = CLAP_VERSION_INIT;
    s.desc.id = s.idFZ;
    s.desc.name = "Brumo preset provider";
    s.desc.vendor = s.vendorZ;
}

const CLAPPluginFactory* pluginFactory(const clap_plugin_factory_t* factory) {
    return reinterpret_cast<const CLAPPluginFactory*>(factory);
}

const CLAPPresetDiscoveryFactory* discoveryFactory(const clap_preset_discovery_factory_t* factory) {
    return reinterpret_cast<const CLAPPresetDiscoveryFactory*>(factory);
}

}  // namespace

// ---------------------------------------------------------------------------
// Descriptors
// ---------------------------------------------------------------------------

int clapFeaturesOf(const Client& client, const char* out[8]) {
    const PluginInfo& info = client.info;
    // An instrument's layouts have no inputs; an effect's as many as outputs.
    const int32_t inputsPerOutput = info.isSynth ? 0 : 1;
    int n = 0;
    out[n++] = info.isSynth ? "instrument" : "audio-effect";
    if (hasLayout(client, inputsPerOutput * 1, 1)) out[n++] = "mono";
    if (hasLayout(client, inputsPerOutput * 2, 2)) out[n++] = "stereo";
    if (const char* word = categoryFeature(info.category)) out[n++] = word;
    out[n] = nullptr;
    return n;
}

const clap_plugin_descriptor_t* get_descriptor_from_client(Client* client) {
    FactoryLock lock;
    if (!g_plugin.filled) {
        fillPluginDescriptor(g_plugin, *client);
        g_plugin.filled = true;
    }
    return &g_plugin.desc;
}

const clap_plugin_descriptor_t* filledDescriptor() {
    FactoryLock lock;
    return g_plugin.filled ? &g_plugin.desc : nullptr;
}

const clap_preset_discovery_provider_descriptor_t* get_preset_dicovery_from_client(Client* client) {
    FactoryLock lock;
    if (!g_provider.filled) {
        fillProviderDescriptor(g_provider, *client);
        g_provider.filled = true;
    }
    return &g_provider.desc;
}

const clap_preset_discovery_provider_descriptor_t* filledPresetDiscoveryDescriptor() {
    FactoryLock lock;
    return g_provider.filled ? &g_provider.desc : nullptr;
}

// ---------------------------------------------------------------------------
// Entry
// ---------------------------------------------------------------------------

// A host calls init once per load and deinit before it unloads the library
// (CLAP lets it do both more than once, balanced). The last deinit releases
// the factory mutex, which would otherwise be lost with the library's data
// at dlclose; the next use after a new init creates it again. The
// descriptors are plain static storage and stay as they are.
static std::atomic<int> g_entryInits{0};

bool clap_entry_init(const char*) {
    g_entryInits.fetch_add(1);
    return true;
}

void clap_entry_deinit() {
    int n = g_entryInits.load();
    while (n > 0 && !g_entryInits.compare_exchange_weak(n, n - 1)) {
    }
    if (n == 1) g_factoryMutex.destroy();
}

const void* clap_factory_templated(const CLAPFactories& factories, const char* factory_id) {
    FPEnvironmentGuard guard;
    if (factory_id == nullptr) return nullptr;
    if (strcmp(factory_id, CLAP_PLUGIN_FACTORY_ID) == 0) return &factories.plugin.clap;
    if (strcmp(factory_id, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0 ||
        strcmp(factory_id, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0)
        return &factories.presetDiscovery.clap;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Plug-in factory
// ---------------------------------------------------------------------------

uint32_t factory_get_plugin_count(const clap_plugin_factory_t*) {
    return 1;
}

const clap_plugin_descriptor_t* factory_get_plugin_descriptor(const clap_plugin_factory_t* factory,
                                                              uint32_t index) {
    FPEnvironmentGuard guard;
    if (index != 0 || factory == nullptr) return nullptr;
    // Describing costs a whole client, but only once per process.
    FactoryLock lock;
    if (!g_plugin.filled) {
        Client* client = pluginFactory(factory)->makeClient();
        get_descriptor_from_client(client);
        destroyAndFree(client);
    }
    return &g_plugin.desc;
}

const clap_plugin_t* factory_create_plugin(const clap_plugin_factory_t* factory, const clap_host_t* host,
                                           const char* plugin_id) {
    FPEnvironmentGuard guard;
    if (factory == nullptr || plugin_id == nullptr) return nullptr;
    Client* client = pluginFactory(factory)->makeClient();
    const clap_plugin_descriptor_t* desc = get_descriptor_from_client(client);
    if (strcmp(plugin_id, desc->id) != 0) {
        destroyAndFree(client);
        return nullptr;
    }
    CLAPClient* instance = mallocNew<CLAPClient>(client, host, desc);  // owns the client from here
    return instance->get_clap_plugin();
}

// ---------------------------------------------------------------------------
// Preset-discovery factory
// ---------------------------------------------------------------------------

uint32_t preset_discovery_count(const clap_preset_discovery_factory_t*) {
    return 1;
}

const clap_preset_discovery_provider_descriptor_t* preset_discovery_get_descriptor(
    const clap_preset_discovery_factory_t* factory, uint32_t index) {
    FPEnvironmentGuard guard;
    if (index != 0 || factory == nullptr) return nullptr;
    FactoryLock lock;
    if (!g_provider.filled) {
        Client* client = discoveryFactory(factory)->makeClient();
        get_preset_dicovery_from_client(client);
        destroyAndFree(client);
    }
    return &g_provider.desc;
}

const clap_preset_discovery_provider_t* preset_discovery_create(
    const clap_preset_discovery_factory_t* factory, const clap_preset_discovery_indexer_t* indexer,
    const char* provider_id) {
    FPEnvironmentGuard guard;
    if (factory == nullptr || provider_id == nullptr) return nullptr;
    Client* client = discoveryFactory(factory)->makeClient();
    const clap_preset_discovery_provider_descriptor_t* desc = get_preset_dicovery_from_client(client);
    if (strcmp(provider_id, desc->id) != 0) {
        destroyAndFree(client);
        return nullptr;
    }
    // Each provider carries its own record, so two providers alive at once
    // never share (or overwrite) one.
    CLAPPresetProvider* provider = mallocNew<CLAPPresetProvider>(indexer, client, desc);
    return provider->record();
}

}  // namespace brumo
