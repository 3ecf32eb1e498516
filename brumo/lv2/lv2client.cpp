/*
 * Implements one LV2 plug-in instance around an owned client. `instantiate` reads the host's
 * options and URID map, maps the URIDs, and sizes the per-parameter and per-port vectors and the
 * scratch buffers, so it must run before `connect_port` or `run` index them. `connect_port` only
 * records host pointers. Each `run` first does any pending client reset, then reads incoming MIDI
 * and transport, forwards changed control values, copies inputs into scratch, processes, advances
 * the transport, and writes MIDI output and latency. The state calls turn the client's saved bytes
 * into base64 text and back, reusing member buffers.
 */
#include "brumo/lv2/lv2client.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "brumo/client/params.h"
#include "brumo/core/base64.h"
#include "brumo/core/nogc.h"
#include "brumo/lv2/ports.h"
#include "brumo/lv2/ttl.h"

namespace brumo {

namespace {

// n null pointers (or zeros).
template <typename T>
void setToZeros(Vec<T>& v, int n) {
    // A negative count gives an empty vector; every element is then value-initialised, so pointers
    // are null and floats are zero.
    v.setLength(size_t(n > 0 ? n : 0));
    for (T& x : v) x = T{};
}

// A number from host memory, which need not be aligned for its type.
template <typename T>
T loadHostValue(const void* p) {
    // Copying bytes avoids dereferencing a misaligned host pointer as `T`.
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Number of bytes a MIDI message with this status takes on the wire, or 0
// for the statuses this binding does not send (system messages).
int midiMessageLength(uint8_t status) {
    // The high nibble selects the message kind: 0x93 (note on) gives 9 and so 3 bytes, 0xC0
    // (program change) gives 2, and 0xF0 gives 0.
    switch (status >> 4) {
        case 0x8:
        case 0x9:
        case 0xA:
        case 0xB:
        case 0xE:
            return 3;
        case 0xC:
        case 0xD:
            return 2;
        default:
            return 0;
    }
}

}  // namespace

LV2Client::LV2Client(Client* client, int legalIOIndex) : client(client) {
    client->setHostCommand(this);
    graphicsMutex.lazyThreadSafeInitialization();
    this->legalIOIndex = legalIOIndex;
    latencySamples = 0;
    const PluginInfo& info = client->info;
    sprintPluginURIBase(stateBinaryURI, sizeof stateBinaryURI, info.pluginHomepage, info.pluginUniqueID.chars,
                        "stateBinary");
    // Whatever the formatter leaves at the end, the last byte is forced to NUL, so the URI is
    // always terminated even when truncated.
    stateBinaryURI[sizeof stateBinaryURI - 1] = '\0';
}

LV2Client::~LV2Client() {
    // The client has been owned since construction, so it is freed here together with both scratch
    // sets.
    destroyAndFree(client);
    freeScratch(inputScratch);
    freeScratch(outputScratch);
    graphicsMutex.destroy();
}

void LV2Client::instantiate(const LV2_Descriptor*, double sampleRate, const char*,
                            const LV2_Feature* const* features) {
    const LV2_Options_Option* options = nullptr;
    const LV2_URID_Map* map = nullptr;
    // The feature list ends at a null entry; a null list is read as empty.
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
        const LV2_Feature* f = features[i];
        if (f->URI == nullptr) continue;
        if (strcmp(f->URI, LV2_OPTIONS__options) == 0) {
            options = static_cast<const LV2_Options_Option*>(f->data);
        } else if (strcmp(f->URI, LV2_URID__map) == 0) {
            map = static_cast<const LV2_URID_Map*>(f->data);
        }
    }
    // A map record whose function is null counts as no map at all.
    if (map != nullptr && map->map == nullptr) map = nullptr;

    // The buffer size option is believed only when it is an integer atom in a
    // sane range: the scratch buffers are sized from it.
    maxBufferSize = kDefaultMaxBufferSize;
    if (map != nullptr && options != nullptr) {
        const LV2_URID maxBlockLength = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
        const LV2_URID atomInt = map->map(map->handle, LV2_ATOM__Int);
        const LV2_URID atomLong = map->map(map->handle, LV2_ATOM__Long);
        // The options array ends at key 0. When several options carry the key, the last one wins,
        // and one that cannot be parsed resets to the default: an Int of 4096 gives 4096, while a
        // Long of 1<<20 exceeds 1<<16 and gives 512.
        for (const LV2_Options_Option* o = options; o->key != 0; ++o) {
            if (o->key != maxBlockLength || o->value == nullptr) continue;
            int64_t value = -1;
            if (o->type == atomInt && o->size == sizeof(int32_t)) {
                value = loadHostValue<int32_t>(o->value);
            } else if (o->type == atomLong && o->size == sizeof(int64_t)) {
                value = loadHostValue<int64_t>(o->value);
            }
            maxBufferSize = (value >= 1 && value <= kLargestOptionBlockLength) ? static_cast<int>(value)
                                                                               : kDefaultMaxBufferSize;
        }
    }

    // The first `run` resets the client if the host never calls `activate`.
    resetPending = true;

    // Without a URID map (which the manifest requires) every URID stays 0 and
    // so matches no event, no transport object and no state value.
    if (map != nullptr) {
        auto m = [&](const char* uri) { return map->map(map->handle, uri); };
        uris.atomDouble = m(LV2_ATOM__Double);
        uris.atomFloat = m(LV2_ATOM__Float);
        uris.atomInt = m(LV2_ATOM__Int);
        uris.atomLong = m(LV2_ATOM__Long);
        uris.atomBlank = m(LV2_ATOM__Blank);
        uris.atomObject = m(LV2_ATOM__Object);
        uris.atomSequence = m(LV2_ATOM__Sequence);
        uris.atomString = m(LV2_ATOM__String);
        uris.midiEvent = m(LV2_MIDI__MidiEvent);
        uris.timePosition = m(LV2_TIME__Position);
        uris.timeFrame = m(LV2_TIME__frame);
        uris.timeBeatsPerMinute = m(LV2_TIME__beatsPerMinute);
        uris.timeSpeed = m(LV2_TIME__speed);
        uris.stateBinary = m(stateBinaryURI);
    }

    // The I/O layout was fixed by the index given at construction.
    const LegalIO io = client->legalIOs[size_t(legalIOIndex)];
    numInputs = io.numInputs;
    numOutputs = io.numOutputs;
    this->sampleRate = static_cast<float>(sampleRate);

    numParams = client->numParams();
    setToZeros(paramPorts, numParams);
    setToZeros(lastParamValues, numParams);
    // The last values start at the client's current values, so `run` forwards only a port value
    // that differs from them.
    for (int i = 0; i < numParams; ++i)
        lastParamValues[size_t(i)] = static_cast<float>(client->param(i)->getNormalized());

    setToZeros(inputPointers, numInputs);
    setToZeros(outputPointers, numOutputs);
    setToZeros(inputPorts, numInputs);
    setToZeros(outputPorts, numOutputs);
    freeScratch(inputScratch);
    freeScratch(outputScratch);
    // Scratch entries start empty; `resizeScratchBuffers` then gives each entry `maxBufferSize`
    // frames.
    for (int i = 0; i < numInputs; ++i) inputScratch.append(ScratchBuffer{nullptr, 0});
    for (int i = 0; i < numOutputs; ++i) outputScratch.append(ScratchBuffer{nullptr, 0});
    resizeScratchBuffers(maxBufferSize);

    timeInfo.tempo = 120.0;
    timeInfo.timeInSamples = 0;
    timeInfo.hostIsPlaying = true;

    // Latency is queried only with outputs, the only case in which the layout has a latency port.
    if (numOutputs > 0) latencySamples = client->latencySamples(sampleRate);
}

void LV2Client::connect_port(uint32_t port, void* data) {
    // The layout is rebuilt from the three counts on each call, and `port` turns the host's flat
    // port number into a kind and an index within that kind.
    const LV2PortLayout layout{uint32_t(numParams), uint32_t(numInputs), uint32_t(numOutputs)};
    const LV2PortLayout::Port at = layout.port(port);
    switch (at.kind) {
        case LV2PortLayout::Kind::parameter: paramPorts[at.index] = static_cast<float*>(data); return;
        case LV2PortLayout::Kind::audioInput: inputPorts[at.index] = static_cast<float*>(data); return;
        case LV2PortLayout::Kind::audioOutput: outputPorts[at.index] = static_cast<float*>(data); return;
        case LV2PortLayout::Kind::latency: latencyPort = static_cast<float*>(data); return;
        case LV2PortLayout::Kind::eventsInput: eventsInPort = static_cast<LV2_Atom_Sequence*>(data); return;
        case LV2PortLayout::Kind::eventsOutput: eventsOutPort = static_cast<LV2_Atom_Sequence*>(data); return;
        case LV2PortLayout::Kind::none: return;  // names no port of this plug-in
    }
}

void LV2Client::activate() {
    // The reset runs here, outside the audio thread, for the block length the
    // host announced: the next run allocates nothing unless its block is
    // longer than that.
    resetPending = false;
    // The client is sized for `maxBufferSize`, so runs no longer than that need no growth.
    client->resetFromHost(double(sampleRate), maxBufferSize, numInputs, numOutputs);
}

void LV2Client::resizeScratchBuffers(int n) {
    const size_t frames = size_t(n > 0 ? n : 0);
    for (ScratchBuffer& b : inputScratch) {
        growScratch(b, frames);
        // Input scratch is zeroed over its full length after each resize; output scratch is only
        // grown.
        if (frames > 0) memset(b.data, 0, sizeof(float) * frames);
    }
    for (ScratchBuffer& b : outputScratch) growScratch(b, frames);
}

void LV2Client::readTransport(const LV2_Atom_Object_Body* body, uint32_t size) {
    // Keep the last value atom of each of the three keys.
    const LV2_Atom* bpm = nullptr;
    const LV2_Atom* frame = nullptr;
    const LV2_Atom* speed = nullptr;
    // Properties start right after the object header, and each one is a key, a context and a value
    // atom.
    const uint8_t* at = reinterpret_cast<const uint8_t*>(body + 1);
    const uint8_t* end = reinterpret_cast<const uint8_t*>(body) + size;
    while (at + sizeof(LV2_Atom_Property_Body) <= end) {
        const auto* prop = reinterpret_cast<const LV2_Atom_Property_Body*>(at);
        const uint64_t total = sizeof(LV2_Atom_Property_Body) + uint64_t(prop->value.size);
        if (total > uint64_t(end - at)) break;  // a property running past the object
        if (prop->key == uris.timeBeatsPerMinute) bpm = &prop->value;
        if (prop->key == uris.timeFrame) frame = &prop->value;
        if (prop->key == uris.timeSpeed) speed = &prop->value;
        // Each property is padded to 8 bytes: a 20-byte property advances by 24.
        const uint64_t padded = (total + 7) & ~uint64_t(7);
        // The walk also stops when the padded step reaches the end exactly, because no further
        // property could fit.
        if (padded >= uint64_t(end - at)) break;
        at += padded;
    }

    // A number atom of one of the four accepted types, as a double; false for
    // any other type or a body too short for its type.
    auto number = [&](const LV2_Atom* a, double* out) {
        const void* v = a + 1;
        // Each size check makes sure the body holds enough bytes for its type before reading it.
        if (a->type == uris.atomDouble && a->size >= 8) {
            *out = loadHostValue<double>(v);
        } else if (a->type == uris.atomFloat && a->size >= 4) {
            *out = loadHostValue<float>(v);
        } else if (a->type == uris.atomInt && a->size >= 4) {
            *out = loadHostValue<int32_t>(v);
        } else if (a->type == uris.atomLong && a->size >= 8) {
            *out = double(loadHostValue<int64_t>(v));
        } else {
            return false;
        }
        return true;
    };

    // Values that are not finite or make no sense for their field are
    // ignored: the field keeps what it had.
    double v;
    if (bpm != nullptr && number(bpm, &v) && std::isfinite(v) && v > 0) timeInfo.tempo = v;
    if (frame != nullptr) {
        // A Long frame is read directly to keep full int64 precision. Other number types go
        // through double, and the 9.2e18 bound keeps the cast inside the int64 range.
        if (frame->type == uris.atomLong && frame->size >= 8) {
            timeInfo.timeInSamples = loadHostValue<int64_t>(frame + 1);
        } else if (number(frame, &v) && std::isfinite(v) && std::fabs(v) < 9.2e18) {
            timeInfo.timeInSamples = static_cast<int64_t>(v);
        }
    }
    // Only a positive speed counts as playing, so 0 or a negative speed marks the host as stopped.
    if (speed != nullptr && number(speed, &v) && std::isfinite(v)) timeInfo.hostIsPlaying = v > 0;
}

void LV2Client::readEvents() {
    const LV2_Atom_Sequence* seq = eventsInPort;
    // A sequence holding nothing beyond its body header has no events.
    if (seq == nullptr || seq->atom.size <= sizeof(LV2_Atom_Sequence_Body)) return;
    const bool receivesMIDI = client->info.receivesMIDI;
    const uint8_t* at = reinterpret_cast<const uint8_t*>(&seq->body + 1);
    const uint8_t* end = reinterpret_cast<const uint8_t*>(&seq->body) + seq->atom.size;
    // Every event is bounds-checked against the sequence: a host's malformed
    // sequence ends the walk instead of reading past its buffer.
    while (at + sizeof(LV2_Atom_Event) <= end) {
        const auto* ev = reinterpret_cast<const LV2_Atom_Event*>(at);
        const uint64_t total = sizeof(LV2_Atom_Event) + uint64_t(ev->body.size);
        if (total > uint64_t(end - at)) break;
        const uint8_t* data = reinterpret_cast<const uint8_t*>(ev + 1);
        const uint32_t type = ev->body.type;
        // The `type != 0` test stops an unmapped URID (0) from matching events of type 0.
        if (receivesMIDI && type == uris.midiEvent && type != 0) {
            const uint32_t size = ev->body.size;
            // Messages of 0 bytes or longer than 3 bytes, such as system exclusive, are dropped.
            if (size >= 1 && size <= 3) {
                // The 64-bit frame time is cut to its low 32 bits and read as signed; a negative
                // offset is clamped to 0.
                int32_t offset = static_cast<int32_t>(static_cast<uint32_t>(ev->time.frames));
                if (offset < 0) offset = 0;
                MidiMessage m;
                m.offset = offset;
                m.status = data[0];
                m.data1 = size >= 2 ? data[1] : 0;
                m.data2 = size >= 3 ? data[2] : 0;
                client->enqueueMIDIFromHost(m);
            }
        } else if (type != 0 && (type == uris.atomBlank || type == uris.atomObject) &&
                   ev->body.size > sizeof(LV2_Atom_Object_Body)) {
            const auto* obj = reinterpret_cast<const LV2_Atom_Object_Body*>(data);
            if (obj->otype == uris.timePosition && uris.timePosition != 0) readTransport(obj, ev->body.size);
        }
        const uint64_t padded = (total + 7) & ~uint64_t(7);
        if (padded >= uint64_t(end - at)) break;
        at += padded;
    }
}

void LV2Client::writeMidiOutput() {
    LV2_Atom_Sequence* seq = eventsOutPort;
    // On entry the host's `atom.size` holds the space available, so it is kept as the capacity
    // before it is overwritten with the used size.
    const uint32_t capacity = seq->atom.size;
    if (capacity < sizeof(LV2_Atom_Sequence_Body)) {
        // No room even for the sequence header: answer an empty atom.
        seq->atom.size = 0;
        seq->atom.type = uris.atomSequence;
        return;
    }
    seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
    seq->atom.type = uris.atomSequence;
    seq->body.unit = 0;
    seq->body.pad = 0;
    const Vec<MidiMessage>& messages = client->midiOutputForBuffer;
    uint8_t* events = reinterpret_cast<uint8_t*>(&seq->body + 1);
    for (size_t i = 0; i < messages.length(); ++i) {
        const MidiMessage& m = messages[i];
        const int len = midiMessageLength(m.status);
        if (len == 0) continue;
        // The room check counts the 16-byte event header plus the message bytes. System messages
        // were skipped just before this.
        if (uint64_t(16 + len) > uint64_t(capacity) - seq->atom.size || capacity < seq->atom.size) break;
        // The write position is the space used so far minus the sequence body header.
        uint8_t* at = events + (seq->atom.size - sizeof(LV2_Atom_Sequence_Body));
        auto* ev = reinterpret_cast<LV2_Atom_Event*>(at);
        ev->time.frames = int64_t(m.offset);
        ev->body.size = uint32_t(len);
        ev->body.type = uris.midiEvent;
        uint8_t* body = reinterpret_cast<uint8_t*>(ev + 1);
        body[0] = m.status;
        body[1] = m.data1;
        // A two-byte message writes no third byte.
        if (len == 3) body[2] = m.data2;
        // Each event advances by 24 bytes: a 16-byte header plus the message padded to 8.
        seq->atom.size += 24;
    }
}

void LV2Client::run(uint32_t frames) {
    // Growth allocates on the audio thread, once, when a host passes a longer
    // block than any before (more than its maxBlockLength promised).
    if (frames > uint32_t(maxBufferSize)) {
        resetPending = true;
        maxBufferSize = int(frames);
        resizeScratchBuffers(int(frames));
    }
    const int n = int(frames);
    if (resetPending) {
        resetPending = false;
        client->resetFromHost(double(sampleRate), maxBufferSize, numInputs, numOutputs);
    }

    readEvents();

    for (int i = 0; i < numParams; ++i) {
        const float* port = paramPorts[i];
        if (port == nullptr) continue;
        float v = *port;
        // A NaN port value is ignored. Other values are clamped to [0, 1], so 1.3 becomes 1.0, and
        // are forwarded only when they differ from the last value sent.
        if (std::isnan(v)) continue;  // keep the last value
        v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
        if (v != lastParamValues[i]) {
            lastParamValues[i] = v;
            client->setParameterFromHost(i, v);
        }
    }

    // The client always reads from scratch, never from host buffers, so in-place host buffers
    // cannot be overwritten mid-read; an unconnected input reads as silence.
    for (int i = 0; i < numInputs; ++i) {
        float* scratch = inputScratch[size_t(i)].data;
        if (n > 0) {
            if (inputPorts[i] != nullptr) {
                memcpy(scratch, inputPorts[i], sizeof(float) * size_t(n));
            } else {
                memset(scratch, 0, sizeof(float) * size_t(n));  // unconnected: silence
            }
        }
        inputPointers[i] = scratch;
    }
    for (int i = 0; i < numOutputs; ++i)
        outputPointers[i] = outputPorts[i] != nullptr ? outputPorts[i] : outputScratch[size_t(i)].data;

    const bool sendsMIDI = client->info.sendsMIDI;
    // MIDI from the UI is collected before processing, so this block can send it.
    if (sendsMIDI) client->takeMIDIFromUI();

    client->processAudioFromHost(inputPointers.ptr(), numInputs, outputPointers.ptr(), numOutputs, n, timeInfo,
                                 false);
    // Time moves on by the block length, so the next block continues from here unless the host
    // sends a new position.
    timeInfo.timeInSamples += n;

    if (sendsMIDI && eventsOutPort != nullptr) writeMidiOutput();
    // The latency port is written on every run, as it is an output control.
    if (latencyPort != nullptr) *latencyPort = static_cast<float>(latencySamples);
}

DAW LV2Client::getDAW() {
    return dawUnknown;
}

PluginFormat LV2Client::getPluginFormat() {
    return PluginFormat::lv2;
}

const char* LV2Client::getBase64EncodedStateZ(size_t* length) {
    // The member buffers are reused across calls, so the returned pointer stays valid only until
    // the next call.
    stateBuffer.clear();
    client->saveState(stateBuffer);
    encodeBase64(stateBuffer.ptr(), stateBuffer.length(), base64State, '+', '/');
    base64State.append('\0');
    *length = base64State.length();
    return reinterpret_cast<const char*>(base64State.ptr());
}

bool LV2Client::restoreStateBinaryBase64(const char* text, size_t length) {
    // Empty text succeeds without touching the client.
    if (length == 0) return true;
    decodedState.clear();
    bool error = false;
    decodeBase64(text, length, decodedState, '+', '/', &error);
    // On a decode error the client is not called, so its state is left unchanged.
    if (error) return false;
    return client->loadState(decodedState.ptr(), decodedState.length());
}

}  // namespace brumo
