// The preset-discovery provider: lists the plug-in's presets to a host's
// indexer without creating a plug-in instance.
//
// Made by the preset-discovery factory (types.h) around a client of its own,
// which it owns. Each provider carries its own `clap_preset_discovery_
// provider_t` record, so a host may keep several providers alive at once.
// A preset is named by its index in the client's preset bank, printed in
// decimal ("0" for the first); that is the load key the instance's
// "clap.preset-load/2" extension takes back.
//
// Threads: whichever thread the host's indexer uses; init_ and get_metadata of
// one provider are serialised by its mutex.
#pragma once

#include "brumo/clap/abi.h"
#include "brumo/core/sync.h"

namespace brumo {

class Client;

class CLAPPresetProvider {
public:
    // Takes ownership of `client`; `desc` is the process-wide provider
    // descriptor.
    CLAPPresetProvider(const clap_preset_discovery_indexer_t* indexer, Client* client,
                       const clap_preset_discovery_provider_descriptor_t* desc);
    ~CLAPPresetProvider();
    CLAPPresetProvider(const CLAPPresetProvider&) = delete;
    CLAPPresetProvider& operator=(const CLAPPresetProvider&) = delete;

    const clap_preset_discovery_provider_t* record() const { return &provdesc; }

    // Declares the file type and the plug-in's own location to the indexer.
    bool init_();
    // Reports every preset of the plug-in location; false for other kinds.
    bool get_metadata(uint32_t location_kind, const char* location,
                      const clap_preset_discovery_metadata_receiver_t* receiver);

private:
    UncheckedMutex mutex;
    const clap_preset_discovery_indexer_t* indexer;
    Client* client;  // owned
    clap_preset_discovery_provider_t provdesc;
    clap_universal_plugin_id_t thisPlugin;
};

}  // namespace brumo
