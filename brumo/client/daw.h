// Codes that tell the plug-in model which plug-in interface wraps it and
// which host runs it.
//
// Plain integer codes, no behaviour: the bindings produce them through
// IHostCommand (getPluginFormat, getDAW) and the editor reads them through
// IClient. Safe on every thread.
#pragma once

#include <cstdint>

namespace brumo {

// Which plug-in interface an instance is driven through.
enum class PluginFormat : int32_t {
    // An interface that none of our deliverables binds. Kept because the
    // client still honours its 512-frame chunk limit (Client::setHostCommand).
    other = 1,
    lv2 = 4,
    clap = 5,
    flStudio = 6,
};

// Which host application is running. 0 is a host that was not recognised;
// the CLAP binding derives the other codes (1 to 31, with gaps) from the
// host's name, the LV2 binding always answers 0, the FL Studio binding 7.
using DAW = int32_t;

constexpr DAW dawUnknown = 0;

}  // namespace brumo
