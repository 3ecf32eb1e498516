// CLAPHost: the host's extensions as the client and its editor use them, and
// the host's identity (see client.h).

#include <cstdio>
#include <cstring>

#include "brumo/clap/client.h"

namespace brumo {

// Stores the client and the host pointer only; the extension pointers are looked up in
// queryExtensions, and every resize and notify method below checks its pointer for null before
// calling it.
CLAPHost::CLAPHost(CLAPClient* clapClient_, const clap_host_t* host_)
    : clapClient(clapClient_), host(host_) {}

void CLAPHost::queryExtensions() {
    // Without a host or its lookup function the extension pointers are left as they were, so each
    // notifier that guards on its pointer stays silent.
    if (host == nullptr || host->get_extension == nullptr) return;
    hostGui = static_cast<const clap_host_gui_t*>(host->get_extension(host, CLAP_EXT_GUI));
    hostLatency = static_cast<const clap_host_latency_t*>(host->get_extension(host, CLAP_EXT_LATENCY));
    hostParams = static_cast<const clap_host_params_t*>(host->get_extension(host, CLAP_EXT_PARAMS));
    hostTail = static_cast<const clap_host_tail_t*>(host->get_extension(host, CLAP_EXT_TAIL));
    hostPresetLoad =
        static_cast<const clap_host_preset_load_t*>(host->get_extension(host, CLAP_EXT_PRESET_LOAD));
    // The compatibility identifier is asked for only when the main preset-load identifier yields
    // nothing, so a host offering both is always used through the main one.
    if (hostPresetLoad == nullptr)
        hostPresetLoad = static_cast<const clap_host_preset_load_t*>(
            host->get_extension(host, CLAP_EXT_PRESET_LOAD_COMPAT));
}

// ---- Editor edits (editor event thread) ------------------------------------

void CLAPHost::beginParamEdit(int32_t paramIndex) {
    // A flush is requested only when the event was queued; an index outside 0..numParams-1 makes
    // the enqueue return false, and the host hears nothing.
    if (clapClient->enqueueParamBeginEdit(paramIndex)) notifyRequestFlush();
}

void CLAPHost::paramAutomate(int32_t paramIndex, float) {
    // The queued event carries the parameter's current host value.
    if (clapClient->enqueueParamChange(paramIndex)) notifyRequestFlush();
}

void CLAPHost::endParamEdit(int32_t paramIndex) {
    if (clapClient->enqueueParamEndEdit(paramIndex)) notifyRequestFlush();
}

bool CLAPHost::requestResize(int32_t width, int32_t height) {
    // Negative sizes are refused before the cast to uint32_t, where -1 would become 4294967295; a
    // host without the gui extension or its request_resize also gets false.
    if (width < 0 || height < 0 || hostGui == nullptr || hostGui->request_resize == nullptr) return false;
    return hostGui->request_resize(host, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

bool CLAPHost::notifyResized() {
    return false;
}

// ---- Notifications (main thread, or the editor thread for the flush) -------

void CLAPHost::notifyRequestFlush() {
    // Does nothing when the host lacks clap.params or its request_flush.
    if (hostParams != nullptr && hostParams->request_flush != nullptr) hostParams->request_flush(host);
}

void CLAPHost::notifyRequestParamRescan(uint32_t flags) {
    if (hostParams != nullptr && hostParams->rescan != nullptr) hostParams->rescan(host, flags);
}

// Returns whether the host was actually told, so a caller can tell a host without the latency
// extension from one that was notified.
bool CLAPHost::notifyLatencyChanged() {
    if (hostLatency == nullptr || hostLatency->changed == nullptr) return false;
    hostLatency->changed(host);
    return true;
}

bool CLAPHost::notifyTailChanged() {
    if (hostTail == nullptr || hostTail->changed == nullptr) return false;
    hostTail->changed(host);
    return true;
}

void CLAPHost::notifyPresetLoaded(uint32_t location_kind, const char* location, const char* load_key) {
    if (hostPresetLoad != nullptr && hostPresetLoad->loaded != nullptr)
        hostPresetLoad->loaded(host, location_kind, location, load_key);
}

void CLAPHost::notifyPresetError(uint32_t location_kind, const char* location, const char* load_key,
                                 int32_t os_error, const char* message) {
    if (hostPresetLoad != nullptr && hostPresetLoad->on_error != nullptr)
        hostPresetLoad->on_error(host, location_kind, location, load_key, os_error, message);
}

// ---- Host identity -----------------------------------------------------------

DAW CLAPHost::getDAW() {
    char name[128];
    // At most 127 characters and the terminator are copied, so only the first 127 characters of a
    // longer name are matched; a missing name becomes the empty string and gives dawUnknown.
    snprintf(name, sizeof name, "%s", host != nullptr && host->name != nullptr ? host->name : "");
    // Only ASCII letters are lowered, to meet the all-lower-case patterns of identifyDAW; a host
    // named "ABC Host" is matched as "abc host".
    for (char* c = name; *c != 0; ++c)
        if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
    return identifyDAW(name);
}

DAW identifyDAW(const char* name) {
    struct Known {
        const char* text;
        DAW daw;
    };
    // First match wins, so the order matters ("vst3plugintesthost" before
    // "vsthost"; "cubase" before "nuendo").
    static constexpr Known kKnown[] = {
        {"reaper", 1},      {"cubase", 3},          {"nuendo", 4},
        {"cakewalk", 5},    {"samplitude", 8},      {"fruity", 7},
        {"live", 9},        {"melodyne", 12},       {"vstmanlib", 13},
        {"aulab", 14},      {"garageband", 22},     {"forte", 15},
        {"chainer", 16},    {"audition", 17},       {"orion", 18},
        {"sawstudio", 20},  {"logic", 21},          {"digital", 23},
        {"audiomulch", 25}, {"presonus", 26},       {"vst3plugintesthost", 28},
        {"vsthost", 27},    {"protools", 2},        {"ardour", 29},
        {"standalone", 24}, {"clap-validator", 30}, {"clap-info", 31},
    };
    // Matching is by substring, so an entry hits anywhere in the name; a name containing "deliver"
    // matches the "live" entry.
    if (name == nullptr) return dawUnknown;
    for (const Known& k : kKnown)
        if (strstr(name, k.text) != nullptr) return k.daw;
    return dawUnknown;
}

}  // namespace brumo
