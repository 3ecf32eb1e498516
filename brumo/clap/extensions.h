// The extension tables a CLAP instance offers: process-wide constant records
// of C callbacks, shared by every instance, each defined beside the
// CLAPClient operations it forwards to. Internal to the CLAP binding.
#pragma once

#include "brumo/clap/abi.h"

namespace brumo {

extern const clap_plugin_params_t g_clapParams;                               // params.cpp
extern const clap_plugin_audio_ports_t g_clapAudioPorts;                      // ports.cpp
extern const clap_plugin_configurable_audio_ports_t g_clapConfigurablePorts;  // ports.cpp
extern const clap_plugin_note_ports_t g_clapNotePorts;                        // ports.cpp
extern const clap_plugin_latency_t g_clapLatency;                             // ports.cpp
extern const clap_plugin_state_t g_clapState;                                 // state.cpp
extern const clap_plugin_preset_load_t g_clapPresetLoad;                      // state.cpp
extern const clap_plugin_gui_t g_clapGui;                                     // gui.cpp

}  // namespace brumo
