// The CLAP deliverable's one exported symbol: the entry record, bound to the
// effect's client. Constant data only: loading the library runs nothing.

#include "brumo/clap/types.h"
#include "effect/main.h"

namespace {

brumo::Client* makeVeltoTubeClient() {
    return brumo::Client::create<velto::VeltoTubeClient>();
}

constexpr brumo::CLAPFactories kFactories = brumo::makeCLAPFactories(makeVeltoTubeClient);

const void* getFactory(const char* factory_id) {
    return brumo::clap_factory_templated(kFactories, factory_id);
}

}  // namespace

extern "C" {
__attribute__((visibility("default"))) extern const clap_plugin_entry_t clap_entry;
const clap_plugin_entry_t clap_entry = {CLAP_VERSION_INIT, brumo::clap_entry_init, brumo::clap_entry_deinit,
                                        getFactory};
}
