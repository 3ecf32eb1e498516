// Audio ports, configurable audio ports, note ports and latency of a
// CLAPClient (see client.h). All on the host's main thread.
//
// A configuration request is accepted only when one of the client's legal
// channel layouts satisfies every request exactly: answering "applied" to a
// channel count the plug-in cannot take would leave the host sending buffers
// that process then refuses.

#include <cstdio>
#include <cstring>

#include "brumo/clap/client.h"
#include "brumo/clap/extensions.h"
#include "brumo/core/fpcontrol.h"

namespace brumo {

// Counts the ports of one direction; audio_ports_get accepts only indices below this count.
uint32_t CLAPClient::audio_ports_count(bool isInput) const {
    return static_cast<uint32_t>(isInput ? audioInputPorts.length() : audioOutputPorts.length());
}

bool CLAPClient::audio_ports_get(uint32_t index, bool isInput, clap_audio_port_info_t* info) const {
    const Vec<AudioPort>& ports = isInput ? audioInputPorts : audioOutputPorts;
    if (info == nullptr || index >= ports.length()) return false;
    const AudioPort& port = ports[index];
    memset(info, 0, sizeof *info);
    // A port's id is its index, the same number a configuration request gives as port_index.
    info->id = index;
    // Bounding the read by strnlen keeps a name without a terminator within the field's size from
    // being read further; snprintf then cuts it to one less than that size.
    snprintf(info->name, sizeof info->name, "%.*s", static_cast<int>(strnlen(port.name, sizeof info->name)),
             port.name);
    info->flags = port.flags;
    info->channel_count = static_cast<uint32_t>(port.numChannels);
    // Only 1 and 2 channels get a port type; any other count, such as 6 after a configuration, is
    // reported with a null type.
    info->port_type =
        port.numChannels == 1 ? CLAP_PORT_MONO : (port.numChannels == 2 ? CLAP_PORT_STEREO : nullptr);
    // No input is paired with an output for in-place processing.
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}

int32_t CLAPClient::chooseLayout(const clap_audio_port_configuration_request_t* requests,
                                 uint32_t count) const {
    // A null array with a count of 0 has nothing to check, so the first layout fits: the result is
    // 0 if legalIOs has any entry, otherwise -1.
    if (count > 0 && requests == nullptr) return -1;
    const Vec<LegalIO>& layouts = client->legalIOs;
    for (size_t l = 0; l < layouts.length(); ++l) {
        bool fits = true;
        // The loop stops at the first request that fails; with layouts {2 in, 2 out} and {1 in, 1
        // out} and requests of 1 channel each for input 0 and output 0, the first layout fails on
        // the input and index 1 is returned.
        for (uint32_t r = 0; r < count && fits; ++r) {
            const clap_audio_port_configuration_request_t& req = requests[r];
            const Vec<AudioPort>& ports = req.is_input ? audioInputPorts : audioOutputPorts;
            if (req.port_index >= ports.length()) {
                // A port we do not have may only be asked to stay empty.
                fits = req.channel_count == 0;
                continue;
            }
            // Only port 0 of each direction exists, and it takes the
            // layout's count of that direction.
            const int32_t wanted = req.is_input ? layouts[l].numInputs : layouts[l].numOutputs;
            fits = req.channel_count == static_cast<uint32_t>(wanted);
        }
        // Layouts are tried in legalIOs order, so the earliest fitting one wins when several do.
        if (fits) return static_cast<int32_t>(l);
    }
    return -1;
}

bool CLAPClient::conf_can_apply_config(const clap_audio_port_configuration_request_t* requests,
                                       uint32_t count) const {
    // Runs the same search as conf_apply_config, which additionally refuses while activated.
    return chooseLayout(requests, count) >= 0;
}

bool CLAPClient::conf_apply_config(const clap_audio_port_configuration_request_t* requests, uint32_t count) {
    // CLAP allows this only while deactivated; the scratch buffers were
    // sized for the ports as they are.
    if (activated) return false;
    const int32_t chosen = chooseLayout(requests, count);
    if (chosen < 0) return false;
    // chosen is within range, because chooseLayout returns only indices below the length of
    // legalIOs, or -1.
    const LegalIO& layout = client->legalIOs[static_cast<size_t>(chosen)];
    // Only port 0 of each direction is resized; a direction without ports is skipped, so a client
    // with no input ports takes only the layout's output count.
    if (audioInputPorts.length() > 0) audioInputPorts[0].numChannels = layout.numInputs;
    if (audioOutputPorts.length() > 0) audioOutputPorts[0].numChannels = layout.numOutputs;
    return true;
}

uint32_t CLAPClient::note_ports_count(bool isInput) const {
    return static_cast<uint32_t>(isInput ? noteInputPorts.length() : noteOutputPorts.length());
}

bool CLAPClient::note_ports_get(uint32_t index, bool isInput, clap_note_port_info_t* info) const {
    // Every note port, in either direction, reports MIDI as its only dialect and the same fixed
    // name.
    if (info == nullptr || index >= note_ports_count(isInput)) return false;
    memset(info, 0, sizeof *info);
    info->id = index;
    info->supported_dialects = CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
    snprintf(info->name, sizeof info->name, "%s", "Events");
    return true;
}

uint32_t CLAPClient::latency_get() const {
    // A negative latency is reported as 0, since CLAP's value is unsigned; -5 samples would
    // otherwise wrap to a huge count.
    return latencySamples > 0 ? static_cast<uint32_t>(latencySamples) : 0;
}

// ---------------------------------------------------------------------------
// C callbacks
// ---------------------------------------------------------------------------

namespace {

uint32_t plugin_audio_ports_count(const clap_plugin_t* plugin, bool is_input) {
    // Each C callback sets up the floating-point guard before the member call, and a plugin
    // pointer for which fromPlugin returns null yields 0 or false.
    FPEnvironmentGuard guard;
    CLAPClient* self = CLAPClient::fromPlugin(plugin);
    return self != nullptr ? self->audio_ports_count(is_input) : 0;
}

bool plugin_audio_ports_get(const clap_plugin_t* plugin, uint32_t index, bool is_input,
                            clap_audio_port_info_t* info) {
    FPEnvironmentGuard guard;
    CLAPClient* self = CLAPClient::fromPlugin(plugin);
    return self != nullptr && self->audio_ports_get(index, is_input, info);
}

bool plugin_conf_can_apply_config(const clap_plugin_t* plugin,
                                  const clap_audio_port_configuration_request_t* requests, uint32_t count) {
    FPEnvironmentGuard guard;
    CLAPClient* self = CLAPClient::fromPlugin(plugin);
    return self != nullptr && self->conf_can_apply_config(requests, count);
}

bool plugin_conf_apply_config(const clap_plugin_t* plugin,
                              const clap_audio_port_configuration_request_t* requests, uint32_t count) {
    FPEnvironmentGuard guard;
    CLAPClient* self = CLAPClient::fromPlugin(plugin);
    return self != nullptr && self->conf_apply_config(requests, count);
}

uint32_t plugin_note_ports_count(const clap_plugin_t* plugin, bool is_input) {
    FPEnvironmentGuard guard;
    CLAPClient* self = CLAPClient::fromPlugin(plugin);
    return self != nullptr ? self->note_ports_count(is_input) : 0;
}

bool plugin_note_ports_get(const clap_plugin_t* plugin, uint32_t index, bool is_input,
                           clap_note_port_info_t* info) {
    FPEnvironmentGuard guard;
    CLAPClient* self = CLAPClient::fromPlugin(plugin);
    return self != nullptr && self->note_ports_get(index, is_input, info);
}

uint32_t plugin_latency_get(const clap_plugin_t* plugin) {
    FPEnvironmentGuard guard;
    CLAPClient* self = CLAPClient::fromPlugin(plugin);
    return self != nullptr ? self->latency_get() : 0;
}

}  // namespace

// The callbacks sit in the order of the CLAP structs' fields; swapping two entries would route a
// host call to the wrong function.
const clap_plugin_audio_ports_t g_clapAudioPorts = {plugin_audio_ports_count, plugin_audio_ports_get};
const clap_plugin_configurable_audio_ports_t g_clapConfigurablePorts = {plugin_conf_can_apply_config,
                                                                        plugin_conf_apply_config};
const clap_plugin_note_ports_t g_clapNotePorts = {plugin_note_ports_count, plugin_note_ports_get};
const clap_plugin_latency_t g_clapLatency = {plugin_latency_get};

}  // namespace brumo
