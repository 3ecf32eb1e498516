// Presets and the state chunk.
//
// A Preset is a named set of normalised parameter values plus the plug-in's
// extra state. The PresetBank owns the client's presets, knows the current
// one, and writes and reads the binary state chunk in which a host saves an
// instance:
//
//   offset   size  content (integers 32-bit little-endian unless noted)
//   0        4     magic 0B 20 BA 92 (0x0B20BA92 stored big-endian)
//   4        4     chunk version, signed; written as 1, read when below 2
//   8        4     reserved, written as 0, not read
//   12       4     plug-in version major << 16 | minor << 8 | patch, not read
//   16       4     current preset index, signed
//   20       4     N, number of parameter values, signed
//   24       4N    N float32 normalised values in parameter order
//   24+4N    4     S, size of the extra state, signed (version 1 only)
//   28+4N    S     the extra state (version 1 only)
//
// Bytes after the last field are ignored. A chunk comes from outside (a
// session file, a host, a damaged or hostile preset): the reader checks every
// length against the bytes actually there, allocates nothing, applies only
// finite values, and clamps each into [0, 1] before it reaches a parameter.
// On a refusal it stops and keeps what it had already applied.
//
// Threads: the main thread writes and reads chunks and switches presets while
// the audio thread may process; values go through each parameter's own mutex
// (getNormalized, setFromHost), and listeners are called on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brumo/core/vec.h"

namespace brumo {

class Client;

class Preset {
public:
    // Copies the name, the values (clamped into [0, 1]; a value that is not
    // finite becomes 0) and the extra state.
    Preset(const char* name, const float* normalizedValues, size_t numValues, const uint8_t* stateData,
           size_t stateSize);
    ~Preset();
    Preset(const Preset&) = delete;
    Preset& operator=(const Preset&) = delete;

    const char* name() const { return _name; }

    char* _name = nullptr;        // owned, zero-terminated
    Vec<float> normalizedValues;  // one per parameter, in parameter order
    Vec<uint8_t> stateData;       // may be empty
};

// The magic at the start of every chunk, in the order of the bytes.
constexpr uint8_t stateChunkMagic[4] = {0x0B, 0x20, 0xBA, 0x92};

class PresetBank {
public:
    // Takes ownership of the presets (moved from the array; the array is
    // left empty).
    PresetBank(Client* client, Vec<Preset*>& presets);
    ~PresetBank();
    PresetBank(const PresetBank&) = delete;
    PresetBank& operator=(const PresetBank&) = delete;

    int32_t numPresets() const { return static_cast<int32_t>(presets.length()); }
    // Null for an index outside the bank.
    Preset* preset(int32_t index) const;

    // Appends a version-1 chunk of the live state to v; what v held stays in
    // front.
    void writeStateChunk(Vec<uint8_t>& v);

    // Reads a chunk and applies it. *error is true when the chunk was
    // refused or cut short (what was applied before the failing field stays
    // applied), false when it was read whole.
    void loadStateChunk(const uint8_t* chunk, size_t size, bool* error);

    // Keeps the live state in the current preset when that is another
    // preset, then applies preset index's own values and makes it current.
    // An index outside the bank does nothing.
    void loadPresetFromHost(int32_t index);

    Vec<Preset*> presets;  // owned
    Client* client;        // not owned
    int32_t currentPreset = 0;
};

}  // namespace brumo
