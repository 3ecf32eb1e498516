#include "brumo/client/preset.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "brumo/client/client.h"
#include "brumo/client/params.h"
#include "brumo/core/nogc.h"

namespace brumo {

namespace {

// Into [0, 1]; NaN and infinities are never let through.
float sanitizeNormalized(float x) {
    if (!std::isfinite(x)) return 0.0f;
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

void appendUint32LE(Vec<uint8_t>& v, uint32_t x) {
    const uint8_t bytes[4] = {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)};
    v.append(bytes, 4);
}

void storeUint32LE(uint8_t* at, uint32_t x) {
    at[0] = uint8_t(x);
    at[1] = uint8_t(x >> 8);
    at[2] = uint8_t(x >> 16);
    at[3] = uint8_t(x >> 24);
}

// Bounds-checked reader over a chunk: every read says whether the bytes were
// there, and nothing is ever read past the end.
class ChunkReader {
public:
    ChunkReader(const uint8_t* data, size_t size) : _data(data), _left(data ? size : 0) {}

    size_t left() const { return _left; }

    bool readUint32LE(uint32_t* x) {
        if (_left < 4) return false;
        *x = uint32_t(_data[0]) | uint32_t(_data[1]) << 8 | uint32_t(_data[2]) << 16 |
             uint32_t(_data[3]) << 24;
        advance(4);
        return true;
    }

    bool readInt32LE(int32_t* x) {
        uint32_t u;
        if (!readUint32LE(&u)) return false;
        *x = static_cast<int32_t>(u);
        return true;
    }

    bool readFloat32LE(float* x) {
        uint32_t u;
        if (!readUint32LE(&u)) return false;
        std::memcpy(x, &u, 4);
        return true;
    }

    // Points *out at the next n bytes (null when n is 0) and skips them.
    bool readBytes(size_t n, const uint8_t** out) {
        if (_left < n) return false;
        *out = n ? _data : nullptr;
        advance(n);
        return true;
    }

    bool skip(size_t n) {
        const uint8_t* ignored;
        return readBytes(n, &ignored);
    }

private:
    void advance(size_t n) {
        _data += n;
        _left -= n;
    }

    const uint8_t* _data;
    size_t _left;
};

// Magic and version; false when the chunk is refused. The reserved word and
// the plug-in version are skipped, not checked.
bool checkChunkHeader(ChunkReader& r, int32_t* version) {
    const uint8_t* magic;
    if (!r.readBytes(4, &magic) || std::memcmp(magic, stateChunkMagic, 4) != 0) return false;
    if (!r.readInt32LE(version) || *version >= 2) return false;
    return r.skip(8);
}

// The N values. Applies value i to parameter i while both exist; values past
// the parameter list are read and dropped, parameters past N keep theirs.
// The loop is bounded by the bytes present, whatever N claims.
bool loadParameterValues(ChunkReader& r, Client& client) {
    int32_t count;
    if (!r.readInt32LE(&count)) return false;
    for (int32_t i = 0; i < count; ++i) {
        float value;
        if (!r.readFloat32LE(&value)) return false;
        if (i >= client.numParams()) continue;
        // A damaged chunk must not put NaN or an out-of-range value into the
        // processing: a value that is not finite is skipped, others clamped.
        if (!std::isfinite(value)) continue;
        client.param(i)->setFromHost(static_cast<double>(sanitizeNormalized(value)));
    }
    return true;
}

bool loadExtraState(ChunkReader& r, Client& client) {
    int32_t size;
    if (!r.readInt32LE(&size)) return false;
    if (size < 0) return false;
    const uint8_t* bytes;
    if (!r.readBytes(static_cast<size_t>(size), &bytes)) return false;
    return client.loadState(bytes, static_cast<size_t>(size));
}

char* copyName(const char* name) {
    if (name == nullptr) name = "";
    const size_t n = std::strlen(name);
    char* copy = static_cast<char*>(mallocOrDie(n + 1));
    std::memcpy(copy, name, n + 1);
    return copy;
}

}  // namespace

// ---------------------------------------------------------------------------
// Preset
// ---------------------------------------------------------------------------

Preset::Preset(const char* name, const float* values, size_t numValues, const uint8_t* state,
               size_t stateSize)
    : _name(copyName(name)) {
    if (numValues > 0) {
        normalizedValues.setLength(numValues);
        for (size_t i = 0; i < numValues; ++i) normalizedValues[i] = sanitizeNormalized(values[i]);
    }
    if (stateSize > 0) stateData.append(state, stateSize);
}

Preset::~Preset() {
    free(_name);
}

Preset* Client::makeDefaultPreset() {
    const size_t n = params.length();
    float* values = static_cast<float*>(mallocOrDie(n * sizeof(float)));
    for (size_t i = 0; i < n; ++i) values[i] = static_cast<float>(params[i]->getNormalizedDefault());
    Preset* preset = mallocNew<Preset>("Default", values, n, defaultState.ptr(), defaultState.length());
    free(values);
    return preset;
}

// ---------------------------------------------------------------------------
// PresetBank
// ---------------------------------------------------------------------------

PresetBank::PresetBank(Client* owner, Vec<Preset*>& from)
    : presets(static_cast<Vec<Preset*>&&>(from)), client(owner) {}

PresetBank::~PresetBank() {
    for (Preset* p : presets) destroyAndFree(p);
}

Preset* PresetBank::preset(int32_t index) const {
    if (index < 0 || index >= numPresets()) return nullptr;
    return presets[static_cast<size_t>(index)];
}

void PresetBank::writeStateChunk(Vec<uint8_t>& v) {
    v.append(stateChunkMagic, 4);
    appendUint32LE(v, 1);  // chunk version
    appendUint32LE(v, 0);  // reserved
    appendUint32LE(v, client->info.publicVersion.packed());
    appendUint32LE(v, static_cast<uint32_t>(currentPreset));
    const int32_t n = client->numParams();
    appendUint32LE(v, static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const float value = static_cast<float>(client->param(i)->getNormalized());
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        appendUint32LE(v, bits);
    }
    // The size word is filled in once saveState has appended the state: its
    // position, not a pointer, survives the vector growing.
    const size_t sizePosition = v.length();
    appendUint32LE(v, 0);
    const size_t stateStart = v.length();
    client->saveState(v);
    storeUint32LE(v.ptr() + sizePosition, static_cast<uint32_t>(v.length() - stateStart));
}

void PresetBank::loadStateChunk(const uint8_t* chunk, size_t size, bool* error) {
    bool ignored;
    if (error == nullptr) error = &ignored;
    *error = true;
    ChunkReader r(chunk, size);
    int32_t version;
    if (!checkChunkHeader(r, &version)) return;

    int32_t presetIndex;
    if (!r.readInt32LE(&presetIndex)) return;
    if (presetIndex < 0 || presetIndex >= numPresets()) return;
    currentPreset = presetIndex;

    // Version 0 ends after the values; 1 (and any negative version, which
    // the header lets through) carries the extra state.
    if (!loadParameterValues(r, *client)) return;
    if (version != 0 && !loadExtraState(r, *client)) return;
    *error = false;
}

void PresetBank::loadPresetFromHost(int32_t index) {
    Preset* target = preset(index);
    if (target == nullptr) return;
    const int32_t n = client->numParams();

    // Keep the live state in the current preset, unless that is the preset
    // being loaded: storing the live values into it first would make the
    // load apply them again, and a factory preset would never come back.
    Preset* current = currentPreset != index ? preset(currentPreset) : nullptr;
    if (current != nullptr) {
        current->normalizedValues.setLength(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            current->normalizedValues[size_t(i)] = static_cast<float>(client->param(i)->getNormalized());
        current->stateData.clear();
        client->saveState(current->stateData);
    }

    for (int32_t i = 0; i < n; ++i) {
        Parameter* p = client->param(i);
        const bool present = size_t(i) < target->normalizedValues.length();
        p->setFromHost(present ? double(target->normalizedValues[size_t(i)]) : p->getNormalizedDefault());
    }
    client->loadState(target->stateData.ptr(), target->stateData.length());
    currentPreset = index;
}

}  // namespace brumo
