// The LV2 deliverable's entry points, compiled straight into the shared
// object (symbols from the static libraries are never exported), bound to the
// effect's client.
#include <lv2/core/lv2.h>

#include "brumo/lv2/lv2_init.h"
#include "brumo/lv2/lv2ui.h"
#include "effect/main.h"

namespace {

brumo::Client* makeVeltoTubeClient() {
    return brumo::Client::create<velto::VeltoTubeClient>();
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return brumo::lv2DescriptorAt(index, makeVeltoTubeClient);
}

// The X11 UI; null for every index when the plug-in has no editor.
__attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    return brumo::lv2UIDescriptorAt(index, makeVeltoTubeClient);
}

// Called by the build step to write manifest.ttl; no host calls it.
__attribute__((visibility("default"))) int GenerateManifestFromClient(char* manifestBuf, int manifestBufLen,
                                                                      const char* binaryFileName,
                                                                      int binaryFileNameLen) {
    return brumo::generateManifest(manifestBuf, manifestBufLen, binaryFileName, binaryFileNameLen,
                                   makeVeltoTubeClient);
}
}
