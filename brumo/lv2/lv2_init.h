// LV2 entry: the descriptor table the host walks through `lv2_descriptor`,
// the C callbacks in it, and the state interface.
//
// The table is built once per process by the first export call, from a
// temporary client, and then only read; its URI strings are never freed.
// The first build is thread-safe: concurrent first calls wait for one build. `instantiate`, `cleanup` and the
// state callbacks come from the host's main thread; `connect_port` and `run` from its audio thread.
//
// The deliverable that links the binding passes the function that makes its
// client (a `ClientMaker`, as the CLAP binding takes one) to the two calls
// behind its exports. The first call's maker is kept with the table and
// makes every instance; a library serves one client class.
#pragma once

#include <lv2/core/lv2.h>

#include <cstdint>

#include "brumo/client/client.h"

namespace brumo {

/// Builds the descriptor table on first use, for clients made by
/// `makeClient`; later calls return at once.
void build_all_lv2_descriptors(ClientMaker makeClient);

/// What the exported `lv2_descriptor` answers: entry `index` of the table,
/// or null past its end. Runs under the floating-point guard.
const LV2_Descriptor* lv2DescriptorAt(uint32_t index, ClientMaker makeClient);

/// What the exported `GenerateManifestFromClient` answers (see ttl.h).
int generateManifest(char* buffer, int bufferLength, const char* binaryFileName, int fileNameLength,
                     ClientMaker makeClient);

}  // namespace brumo
