#include "brumo/lv2/lv2_init.h"

#include <lv2/atom/atom.h>
#include <lv2/state/state.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "brumo/core/fpcontrol.h"
#include "brumo/core/nogc.h"
#include "brumo/core/sync.h"
#include "brumo/lv2/lv2client.h"
#include "brumo/lv2/lv2ui.h"
#include "brumo/lv2/ttl.h"

namespace brumo {

namespace {

// Process-wide tables: built once, then only read; never freed. The flag is
// set (release) after the tables are complete, so a thread that sees it
// (acquire) sees them whole; the mutex makes a second first call wait for
// the first instead of building twice.
std::atomic<bool> descriptorsAreInitialized{false};
UncheckedMutex descriptorsMutex;
struct {
    uint32_t count;
    LV2_Descriptor* entries;
    ClientMaker makeClient;  // makes every instance's client
} lv2Descriptors = {0, nullptr, nullptr};

LV2Client* asClient(LV2_Handle handle) {
    return static_cast<LV2Client*>(handle);
}

// ---- Descriptor callbacks -------------------------------------------------

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double sampleRate, const char* bundlePath,
                       const LV2_Feature* const* features) {
    FPEnvironmentGuard guard;
    // Only descriptors of this table can name a channel configuration.
    if (descriptor < lv2Descriptors.entries || descriptor >= lv2Descriptors.entries + lv2Descriptors.count)
        return nullptr;
    const int legalIOIndex = int(descriptor - lv2Descriptors.entries);
    Client* client = lv2Descriptors.makeClient();
    LV2Client* instance = mallocNew<LV2Client>(client, legalIOIndex);
    instance->instantiate(descriptor, sampleRate, bundlePath, features);
    return instance;
}

void connect_port(LV2_Handle handle, uint32_t port, void* data) {
    FPEnvironmentGuard guard;
    asClient(handle)->connect_port(port, data);
}

void activate(LV2_Handle handle) {
    FPEnvironmentGuard guard;
    asClient(handle)->activate();
}

void run(LV2_Handle handle, uint32_t frames) {
    FPEnvironmentGuard guard;
    asClient(handle)->run(frames);
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle handle) {
    FPEnvironmentGuard guard;
    if (handle == nullptr) return;
    // No editor window or editor thread outlives the instance.
    lv2DestroyingInstance(asClient(handle));
    destroyAndFree(asClient(handle));
}

// ---- State interface ------------------------------------------------------
// The parameters return through the control ports; the state holds only the
// client's extra state, as base64 text under the plug-in's private key.

LV2_State_Status state_save(LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle,
                            uint32_t, const LV2_Feature* const*) {
    LV2Client* client = asClient(instance);
    size_t length = 0;
    const char* text = client->getBase64EncodedStateZ(&length);
    return LV2_State_Status(store(handle, client->getStateBinaryURID(), text, length,
                                  client->getAtomStringURID(), LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));
}

LV2_State_Status state_restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve,
                               LV2_State_Handle handle, uint32_t, const LV2_Feature* const*) {
    LV2Client* client = asClient(instance);
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const void* value = retrieve(handle, client->getStateBinaryURID(), &size, &type, &flags);
    if (value == nullptr) return LV2_STATE_ERR_NO_PROPERTY;
    if (type != client->getAtomStringURID() || type == 0) return LV2_STATE_ERR_BAD_TYPE;
    if (size == 0) return LV2_STATE_ERR_BAD_TYPE;
    const char* text = static_cast<const char*>(value);
    // One final NUL belongs to the string atom, not to the text. What remains
    // may be empty: that is the saved state of a client without extra state.
    if (text[size - 1] == '\0') --size;
    return client->restoreStateBinaryBase64(text, size) ? LV2_STATE_SUCCESS : LV2_STATE_ERR_BAD_TYPE;
}

const LV2_State_Interface lv2StateInterface = {state_save, state_restore};

const void* extensionData(const char* uri) {
    if (uri != nullptr && strcmp(uri, LV2_STATE__interface) == 0) return &lv2StateInterface;
    return nullptr;
}

}  // namespace

void build_all_lv2_descriptors(ClientMaker makeClient) {
    if (descriptorsAreInitialized.load(std::memory_order_acquire)) return;
    descriptorsMutex.lazyThreadSafeInitialization();
    MutexLock lock(descriptorsMutex);
    if (descriptorsAreInitialized.load(std::memory_order_relaxed)) return;
    lv2Descriptors.makeClient = makeClient;
    Client* client = makeClient();
    const PluginInfo& info = client->info;
    const int count = int(client->legalIOs.length());
    const size_t bytes = sizeof(LV2_Descriptor) * size_t(count > 0 ? count : 1);
    auto* entries = static_cast<LV2_Descriptor*>(malloc(bytes));
    if (entries == nullptr) abort();
    memset(entries, 0, bytes);
    lv2Descriptors.count = uint32_t(count > 0 ? count : 0);
    lv2Descriptors.entries = entries;

    for (int i = 0; i < count; ++i) {
        char uri[256];
        sprintPluginURI_IO(uri, sizeof uri, info.pluginHomepage, info.pluginUniqueID.chars,
                           client->legalIOs[size_t(i)]);
        LV2_Descriptor& d = entries[i];
        memset(&d, 0, sizeof d);
        d.URI = strdup(uri);
        if (d.URI == nullptr) abort();
        d.instantiate = instantiate;
        d.connect_port = connect_port;
        d.activate = activate;
        d.run = run;
        d.deactivate = deactivate;
        d.cleanup = cleanup;
        d.extension_data = extensionData;
    }
    descriptorsAreInitialized.store(true, std::memory_order_release);
    destroyAndFree(client);
}

const LV2_Descriptor* lv2DescriptorAt(uint32_t index, ClientMaker makeClient) {
    FPEnvironmentGuard guard;
    build_all_lv2_descriptors(makeClient);
    if (index < lv2Descriptors.count) return &lv2Descriptors.entries[index];
    return nullptr;
}

int generateManifest(char* buffer, int bufferLength, const char* binaryFileName, int fileNameLength,
                     ClientMaker makeClient) {
    return GenerateManifestFromClient_templated(buffer, bufferLength, binaryFileName, fileNameLength, makeClient);
}

}  // namespace brumo
