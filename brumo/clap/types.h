// The CLAP entry, the plug-in factory, the preset-discovery factory and the
// process-wide descriptors behind them.
//
// A deliverable exports one `clap_entry` record whose get_factory forwards to
// `clap_factory_templated` with its own `CLAPFactories`: two constant factory
// records that also carry the function making the deliverable's client (the
// C callbacks receive the factory record, so they find the client class
// there). Everything here is constant data or filled on first use; loading
// the library runs nothing.
//
// The plug-in descriptor and the preset provider's descriptor live as long as
// the process and are filled exactly once, under one process-wide mutex, from
// the first client made for them; after that they are only read, so a pointer
// handed to a host stays valid and unchanged while any thread reads it.
//
// Threads: a host may call the factories from any thread.
#pragma once

#include <cstdint>

#include "brumo/clap/abi.h"

namespace brumo {

class Client;
using ClientMaker = Client* (*)();  // see brumo/client/client.h

struct CLAPPluginFactory {
    clap_plugin_factory_t clap;  // first: the host's pointer is this record's
    ClientMaker makeClient;
};

struct CLAPPresetDiscoveryFactory {
    clap_preset_discovery_factory_t clap;  // first, as above
    ClientMaker makeClient;
};

struct CLAPFactories {
    CLAPPluginFactory plugin;
    CLAPPresetDiscoveryFactory presetDiscovery;
};

// ---- Entry callbacks -------------------------------------------------------

bool clap_entry_init(const char* plugin_path);
void clap_entry_deinit();

// "clap.plugin-factory" -> the plug-in factory; "clap.preset-discovery-
// factory/2" and its draft id -> the preset-discovery factory; else null.
const void* clap_factory_templated(const CLAPFactories& factories, const char* factory_id);

// ---- Factory callbacks (the C records point here) --------------------------

uint32_t factory_get_plugin_count(const clap_plugin_factory_t* factory);
const clap_plugin_descriptor_t* factory_get_plugin_descriptor(const clap_plugin_factory_t* factory,
                                                              uint32_t index);
const clap_plugin_t* factory_create_plugin(const clap_plugin_factory_t* factory, const clap_host_t* host,
                                           const char* plugin_id);

uint32_t preset_discovery_count(const clap_preset_discovery_factory_t* factory);
const clap_preset_discovery_provider_descriptor_t* preset_discovery_get_descriptor(
    const clap_preset_discovery_factory_t* factory, uint32_t index);
const clap_preset_discovery_provider_t* preset_discovery_create(
    const clap_preset_discovery_factory_t* factory, const clap_preset_discovery_indexer_t* indexer,
    const char* provider_id);

// Both factory records for a client class; constant-initialised, so a
// deliverable keeps them in read-only data.
constexpr CLAPFactories makeCLAPFactories(ClientMaker makeClient) {
    return CLAPFactories{
        {{factory_get_plugin_count, factory_get_plugin_descriptor, factory_create_plugin}, makeClient},
        {{preset_discovery_count, preset_discovery_get_descriptor, preset_discovery_create}, makeClient},
    };
}

// ---- Process-wide descriptors ----------------------------------------------

// The descriptor's feature words for a client, null-terminated in `out`:
// "instrument" or "audio-effect", then "mono" and "stereo" when the client has
// such a layout, then the category's word. Returns the number of words.
int clapFeaturesOf(const Client& client, const char* out[8]);

// The plug-in descriptor, filled from `client` on the first call and returned
// unchanged ever after. Takes the factory mutex.
const clap_plugin_descriptor_t* get_descriptor_from_client(Client* client);

// The descriptor if it was filled already, else null. Takes the factory mutex.
const clap_plugin_descriptor_t* filledDescriptor();

// The preset provider's descriptor, filled once like the plug-in's.
const clap_preset_discovery_provider_descriptor_t* get_preset_dicovery_from_client(Client* client);
const clap_preset_discovery_provider_descriptor_t* filledPresetDiscoveryDescriptor();

}  // namespace brumo
