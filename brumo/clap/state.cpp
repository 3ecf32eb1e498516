// The "clap.state" and "clap.preset-load/2" extensions of a CLAPClient (see
// client.h). Main thread; the audio thread may process meanwhile, and values
// reach it through each parameter's own mutex.
//
// Stream layout: N (unsigned 32-bit little-endian), then the N bytes of the
// client's state chunk. The stream is outside input: its length prefix is
// not trusted (the buffer grows only as bytes actually arrive, at most to
// twice what arrived, and never beyond N), a stream that claims to have moved
// more bytes than asked is broken, and nothing is applied until the whole
// chunk is in. A chunk the client refuses leaves the instance as it was.

#include <cstring>

#include "brumo/clap/client.h"
#include "brumo/clap/extensions.h"
#include "brumo/client/preset.h"
#include "brumo/core/fpcontrol.h"

namespace brumo {

namespace {

constexpr uint64_t kFirstReadBytes = 65536;

bool writeAll(const clap_ostream_t* stream, const uint8_t* data, uint64_t size) {
    uint64_t done = 0;
    while (done < size) {
        const int64_t n = stream->write(stream, data + done, size - done);
        if (n <= 0 || static_cast<uint64_t>(n) > size - done) return false;
        done += static_cast<uint64_t>(n);
    }
    return true;
}

bool readExactly(const clap_istream_t* stream, uint8_t* data, uint64_t size) {
    uint64_t done = 0;
    while (done < size) {
        const int64_t n = stream->read(stream, data + done, size - done);
        if (n <= 0 || static_cast<uint64_t>(n) > size - done) return false;
        done += static_cast<uint64_t>(n);
    }
    return true;
}

// Reads a load key the way "%d" does (leading blanks, optional sign, at
// least one digit, anything after the number ignored), refusing numbers
// outside int32 instead of overflowing.
bool parseLoadKey(const char* text, int32_t* out) {
    if (text == nullptr) return false;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    if (*text < '0' || *text > '9') return false;
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > 2147483648LL) return false;
    }
    value = negative ? -value : value;
    if (value > 2147483647LL) return false;
    *out = static_cast<int32_t>(value);
    return true;
}

}  // namespace

bool CLAPClient::state_save(const clap_ostream_t* stream) {
    if (stream == nullptr || stream->write == nullptr) return false;
    MutexLock lock(stateMutex);
    Vec<uint8_t> chunk;
    client->presetBank->writeStateChunk(chunk);
    const uint64_t n = chunk.length();
    if (n > 0xFFFFFFFFull) return false;
    const uint8_t prefix[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                               static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
    return writeAll(stream, prefix, 4) && writeAll(stream, chunk.ptr(), n);
}

bool CLAPClient::state_load(const clap_istream_t* stream) {
    if (stream == nullptr || stream->read == nullptr) return false;
    MutexLock lock(stateMutex);
    uint8_t prefix[4];
    if (!readExactly(stream, prefix, 4)) return false;
    const uint64_t n = uint64_t(prefix[0]) | uint64_t(prefix[1]) << 8 | uint64_t(prefix[2]) << 16 |
                       uint64_t(prefix[3]) << 24;
    if (n == 0) return true;  // a valid, empty state: nothing to restore

    // Grow only as the stream delivers: a lying prefix costs at most twice
    // the bytes that really came.
    stateBuffer.clear();
    uint64_t got = 0;
    while (got < n) {
        if (stateBuffer.length() == got) {
            uint64_t next = got < kFirstReadBytes ? kFirstReadBytes : 2 * got;
            if (next > n) next = n;
            stateBuffer.setLength(static_cast<size_t>(next));
        }
        const uint64_t room = stateBuffer.length() - got;
        const int64_t r = stream->read(stream, stateBuffer.ptr() + got, room);
        if (r <= 0 || static_cast<uint64_t>(r) > room) return false;
        got += static_cast<uint64_t>(r);
    }

    // The chunk reader applies field by field; keep the live state so that a
    // refused chunk can be undone rather than left half applied.
    PresetBank* bank = client->presetBank;
    Vec<uint8_t> previous;
    bank->writeStateChunk(previous);
    bool error = false;
    bank->loadStateChunk(stateBuffer.ptr(), static_cast<size_t>(n), &error);
    if (error) {
        bool restoreError = false;
        bank->loadStateChunk(previous.ptr(), previous.length(), &restoreError);
        return false;
    }
    hostCommand.notifyRequestParamRescan(CLAP_PARAM_RESCAN_VALUES);
    return true;
}

bool CLAPClient::preset_load_from_location(uint32_t location_kind, const char* location,
                                           const char* load_key) {
    PresetBank* bank = client->presetBank;
    int32_t index = -1;
    const bool accepted = location_kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN &&
                          parseLoadKey(load_key, &index) && index >= 0 && index < bank->numPresets();
    if (!accepted) {
        hostCommand.notifyPresetError(location_kind, location, load_key, 0, "Couldn't load preset");
        return false;
    }
    bank->loadPresetFromHost(index);
    hostCommand.notifyPresetLoaded(location_kind, location, load_key);
    hostCommand.notifyRequestParamRescan(CLAP_PARAM_RESCAN_VALUES);
    return true;
}

// ---------------------------------------------------------------------------
// C callbacks
// ---------------------------------------------------------------------------

namespace {

bool plugin_state_save(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
    FPEnvironmentGuard guard;
    CLAPClient* self = CLAPClient::fromPlugin(plugin);
    return self != nullptr && self->state_save(stream);
}

bool plugin_state_load(const clap_plugin_t* plugin, const clap_istream_t* stream) {
    FPEnvironmentGuard guard;
    CLAPClient* self = CLAPClient::fromPlugin(plugin);
    return self != nullptr && self->state_load(stream);
}

bool plugin_preset_load_from_location(const clap_plugin_t* plugin, uint32_t location_kind,
                                      const char* location, const char* load_key) {
    FPEnvironmentGuard guard;
    CLAPClient* self = CLAPClient::fromPlugin(plugin);
    return self != nullptr && self->preset_load_from_location(location_kind, location, load_key);
}

}  // namespace

const clap_plugin_state_t g_clapState = {plugin_state_save, plugin_state_load};
const clap_plugin_preset_load_t g_clapPresetLoad = {plugin_preset_load_from_location};

}  // namespace brumo
