// The preset-discovery provider (see presetprovider.h).

#include "brumo/clap/presetprovider.h"

#include <cstdio>

#include "brumo/client/client.h"
#include "brumo/client/preset.h"
#include "brumo/core/fpcontrol.h"
#include "brumo/core/nogc.h"

namespace brumo {

namespace {

bool provider_init(const clap_preset_discovery_provider_t* provider);
void provider_destroy(const clap_preset_discovery_provider_t* provider);
bool provider_get_metadata(const clap_preset_discovery_provider_t* provider, uint32_t location_kind,
                           const char* location, const clap_preset_discovery_metadata_receiver_t* receiver);
const void* provider_get_extension(const clap_preset_discovery_provider_t* provider,
                                   const char* extension_id);

// Constant: every provider declares the same file type.
const clap_preset_discovery_filetype_t kFiletype = {"Brumo CLAP chunk", "Brumo factory preset format",
                                                    "patch"};

// Reads back the object stored in `provider_data` by the constructor. A null record gives null, so
// each callback below returns false or does nothing for it.
CLAPPresetProvider* fromProvider(const clap_preset_discovery_provider_t* provider) {
    return provider != nullptr ? static_cast<CLAPPresetProvider*>(provider->provider_data) : nullptr;
}

// Scoped lock: the mutex is released on every return path, including the early returns in `init_`
// and `get_metadata`.
class Locked {
public:
    explicit Locked(UncheckedMutex& m) : mutex(m) { mutex.lock(); }
    ~Locked() { mutex.unlock(); }

private:
    UncheckedMutex& mutex;
};

}  // namespace

// The mutex is set up before the record is filled, so it is ready by the time the host can call
// back. `thisPlugin.id` points at text owned by the client, so it stays valid only while this
// object holds that client.
CLAPPresetProvider::CLAPPresetProvider(const clap_preset_discovery_indexer_t* indexer_, Client* client_,
                                       const clap_preset_discovery_provider_descriptor_t* desc)
    : indexer(indexer_), client(client_) {
    mutex.lazyThreadSafeInitialization();
    provdesc.desc = desc;
    provdesc.provider_data = this;
    provdesc.init = provider_init;
    provdesc.destroy = provider_destroy;
    provdesc.get_metadata = provider_get_metadata;
    provdesc.get_extension = provider_get_extension;
    thisPlugin.abi = "clap";
    thisPlugin.id = client->info.clapIdentifier;  // static text of the plug-in
}

// Frees the owned client first and destroys the mutex last. `provider_destroy` reaches this, and
// the record handed to the host lives inside this object, so that record is gone afterwards.
CLAPPresetProvider::~CLAPPresetProvider() {
    destroyAndFree(client);
    mutex.destroy();
}

bool CLAPPresetProvider::init_() {
    Locked lock(mutex);
    // Each indexer callback is checked for null before it is called. A missing indexer or callback
    // is not treated as a failure.
    if (indexer == nullptr) return true;  // nothing to declare to
    if (indexer->declare_filetype != nullptr) indexer->declare_filetype(indexer, &kFiletype);
    if (indexer->declare_location != nullptr) {
        clap_preset_discovery_location_t location;
        // The presets live inside the plug-in, not in files, so the location kind is PLUGIN and
        // its path stays null.
        location.flags = CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT;
        location.name = "Factory presets";
        location.kind = CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN;
        location.location = nullptr;
        indexer->declare_location(indexer, &location);
    }
    return true;
}

bool CLAPPresetProvider::get_metadata(uint32_t location_kind, const char*,
                                      const clap_preset_discovery_metadata_receiver_t* receiver) {
    Locked lock(mutex);
    // Only the plug-in location is listed. A missing receiver or `begin_preset` counts as success
    // with nothing reported.
    if (location_kind != CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) return false;
    if (receiver == nullptr || receiver->begin_preset == nullptr) return true;
    const PresetBank* bank = client->presetBank;
    for (int32_t i = 0; i < bank->numPresets(); ++i) {
        // 16 bytes hold any int32 in decimal (at most 11 characters plus the terminator). A bank
        // of 3 presets yields the keys "0", "1" and "2".
        char key[16];
        snprintf(key, sizeof key, "%d", i);
        // A receiver that refuses a preset stops the listing. The presets after it go unreported,
        // yet the call still returns true.
        if (!receiver->begin_preset(receiver, bank->preset(i)->name(), key)) break;
        if (receiver->add_plugin_id != nullptr) receiver->add_plugin_id(receiver, &thisPlugin);
        if (receiver->set_flags != nullptr)
            receiver->set_flags(receiver, CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
    }
    return true;
}

// ---------------------------------------------------------------------------
// C callbacks
// ---------------------------------------------------------------------------

namespace {

bool provider_init(const clap_preset_discovery_provider_t* provider) {
    FPEnvironmentGuard guard;
    CLAPPresetProvider* self = fromProvider(provider);
    return self != nullptr && self->init_();
}

void provider_destroy(const clap_preset_discovery_provider_t* provider) {
    FPEnvironmentGuard guard;
    destroyAndFree(fromProvider(provider));
}

bool provider_get_metadata(const clap_preset_discovery_provider_t* provider, uint32_t location_kind,
                           const char* location, const clap_preset_discovery_metadata_receiver_t* receiver) {
    FPEnvironmentGuard guard;
    CLAPPresetProvider* self = fromProvider(provider);
    return self != nullptr && self->get_metadata(location_kind, location, receiver);
}

// No extensions are offered for any id.
const void* provider_get_extension(const clap_preset_discovery_provider_t*, const char*) {
    return nullptr;
}

}  // namespace

}  // namespace brumo
