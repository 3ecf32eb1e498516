// CLAPClient: lifecycle, the process call, event translation and the
// extension lookup (see client.h). Parameters, ports, state and the host
// wrapper live in params.cpp, ports.cpp, state.cpp and host.cpp.

#include "brumo/clap/client.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "brumo/clap/extensions.h"
#include "brumo/client/params.h"
#include "brumo/core/fpcontrol.h"
#include "brumo/core/nogc.h"

namespace brumo {

namespace {

constexpr uint32_t kMaxSignedFrames = 2147483647u;

// Plug-in callbacks, defined at the bottom.
bool plugin_init(const clap_plugin_t* plugin);
void plugin_destroy(const clap_plugin_t* plugin);
bool plugin_activate(const clap_plugin_t* plugin, double sample_rate, uint32_t min_frames_count,
                     uint32_t max_frames_count);
void plugin_deactivate(const clap_plugin_t* plugin);
bool plugin_start_processing(const clap_plugin_t* plugin);
void plugin_stop_processing(const clap_plugin_t* plugin);
void plugin_reset(const clap_plugin_t* plugin);
clap_process_status plugin_process(const clap_plugin_t* plugin, const clap_process_t* process);
const void* plugin_get_extension(const clap_plugin_t* plugin, const char* id);
void plugin_on_main_thread(const clap_plugin_t* plugin);

// Frames a host block may carry from activation on; at least 1, so that a
// host announcing 0 frames still gets a working instance.
int32_t sliceFrames(int32_t maxFrames) {
    return maxFrames > 0 ? maxFrames : 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and destruction
// ---------------------------------------------------------------------------

CLAPClient::CLAPClient(Client* client_, const clap_host_t* host, const clap_plugin_descriptor_t* desc)
    : client(client_), hostCommand(this, host) {
    clapPlugin.desc = desc;
    clapPlugin.plugin_data = this;
    clapPlugin.init = plugin_init;
    clapPlugin.destroy = plugin_destroy;
    clapPlugin.activate = plugin_activate;
    clapPlugin.deactivate = plugin_deactivate;
    clapPlugin.start_processing = plugin_start_processing;
    clapPlugin.stop_processing = plugin_stop_processing;
    clapPlugin.reset = plugin_reset;
    clapPlugin.process = plugin_process;
    clapPlugin.get_extension = plugin_get_extension;
    clapPlugin.on_main_thread = plugin_on_main_thread;
    outputEventsMutex.lazyThreadSafeInitialization();
    stateMutex.lazyThreadSafeInitialization();
}

CLAPClient::~CLAPClient() {
    // The client first: its destructor waits for the editor flag and closes
    // the editor, which may still call back into hostCommand until then.
    destroyAndFree(client);
    client = nullptr;
    freeScratch(inputScratch);
    freeScratch(outputScratch);
    stateMutex.destroy();
    outputEventsMutex.destroy();
}

CLAPClient* CLAPClient::fromPlugin(const clap_plugin_t* plugin) {
    return plugin != nullptr ? static_cast<CLAPClient*>(plugin->plugin_data) : nullptr;
}

// ---------------------------------------------------------------------------
// init, activate, reset
// ---------------------------------------------------------------------------

bool CLAPClient::initFun() {
    hostCommand.queryExtensions();
    client->setHostCommand(&hostCommand);

    const int32_t numParams = client->numParams();
    paramIsNormalized.setLength(static_cast<size_t>(numParams));
    for (int32_t i = 0; i < numParams; ++i) paramIsNormalized[i] = 0;

    reportedLatency = 0;
    reportedTail = client->tailSizeInSeconds();

    maxInputs = client->maxInputs;
    maxOutputs = client->maxOutputs;
    audioInputPorts.clear();
    audioOutputPorts.clear();
    if (maxInputs != 0) audioInputPorts.append(AudioPort{CLAP_AUDIO_PORT_IS_MAIN, "Input", maxInputs});
    if (maxOutputs != 0) audioOutputPorts.append(AudioPort{CLAP_AUDIO_PORT_IS_MAIN, "Output", maxOutputs});
    noteInputPorts.clear();
    noteOutputPorts.clear();
    if (hasNoteInput()) noteInputPorts.append(0);
    if (client->info.sendsMIDI) noteOutputPorts.append(0);

    freeScratch(inputScratch);
    freeScratch(outputScratch);
    for (int32_t c = 0; c < maxInputs; ++c) inputScratch.append(ScratchBuffer{nullptr, 0});
    for (int32_t c = 0; c < maxOutputs; ++c) outputScratch.append(ScratchBuffer{nullptr, 0});
    return true;
}

bool CLAPClient::activate(double rate, uint32_t, uint32_t maxFramesCount) {
    if (maxFramesCount > kMaxSignedFrames) return false;
    // A rate that is not a positive number would put NaN into every filter.
    if (!(rate > 0.0) || !std::isfinite(rate)) return false;
    sampleRate = rate;
    maxFrames = static_cast<int32_t>(maxFramesCount);
    clientReset();
    latencySamples = client->latencySamples(sampleRate);
    activated = true;
    // The host learns latency and tail by asking after activation; it is told
    // only of a value that differs from what this instance last reported.
    // Some hosts answer `changed` by activating again, so the values are
    // recorded before the host hears of them: the nested activation finds
    // nothing new to report and the recursion ends there.
    if (latencySamples != reportedLatency) {
        reportedLatency = latencySamples;
        hostCommand.notifyLatencyChanged();
    }
    const float tail = client->tailSizeInSeconds();
    if (memcmp(&tail, &reportedTail, sizeof tail) != 0) {  // a NaN tail is not new every time
        reportedTail = tail;
        hostCommand.notifyTailChanged();
    }
    return true;
}

void CLAPClient::clientReset() {
    const int32_t nIn = audioInputPorts.length() > 0 ? audioInputPorts[0].numChannels : 0;
    const int32_t nOut = audioOutputPorts.length() > 0 ? audioOutputPorts[0].numChannels : 0;
    client->resetFromHost(sampleRate, maxFrames, nIn, nOut);
    // Room for the largest layout, whatever the ports hold now.
    resizeScratchBuffers(sliceFrames(maxFrames), maxInputs, maxOutputs);
    inputPointers.setLength(static_cast<size_t>(maxInputs));
    outputPointers.setLength(static_cast<size_t>(maxOutputs));
}

void CLAPClient::resizeScratchBuffers(int32_t frames, int32_t numInputs, int32_t numOutputs) {
    const size_t wanted = static_cast<size_t>(frames);
    auto grow = [wanted](Vec<ScratchBuffer>& buffers, int32_t count) {
        for (int32_t c = 0; c < count && static_cast<size_t>(c) < buffers.length(); ++c)
            growScratch(buffers[c], wanted);
    };
    grow(inputScratch, numInputs);
    grow(outputScratch, numOutputs);
}

// ---------------------------------------------------------------------------
// Process
// ---------------------------------------------------------------------------

clap_process_status CLAPClient::process(const clap_process_t* p) {
    if (p == nullptr) return CLAP_PROCESS_ERROR;
    const clap_input_events_t* in = p->in_events;
    if (in != nullptr && in->size != nullptr && in->get != nullptr) {
        const uint32_t n = in->size(in);
        for (uint32_t i = 0; i < n; ++i) processInputEvent(in->get(in, i));
    }
    if (p->transport != nullptr) applyTransport(*p->transport);
    if (!processAudio(p)) return CLAP_PROCESS_ERROR;  // queued events wait for the next call
    processOutputEvents(p->out_events);
    return CLAP_PROCESS_CONTINUE;
}

// Checks the host's buffers against the ports, then runs the client on
// copies of them. False (nothing written) when they do not match.
bool CLAPClient::processAudio(const clap_process_t* p) {
    if (p->frames_count > kMaxSignedFrames || !activated) return false;
    if (p->audio_inputs_count != audioInputPorts.length() ||
        p->audio_outputs_count != audioOutputPorts.length())
        return false;
    if (p->audio_inputs_count > 0 && p->audio_inputs == nullptr) return false;
    if (p->audio_outputs_count > 0 && p->audio_outputs == nullptr) return false;
    for (uint32_t i = 0; i < p->audio_inputs_count; ++i)
        if (p->audio_inputs[i].channel_count != static_cast<uint32_t>(audioInputPorts[i].numChannels))
            return false;
    for (uint32_t i = 0; i < p->audio_outputs_count; ++i)
        if (p->audio_outputs[i].channel_count != static_cast<uint32_t>(audioOutputPorts[i].numChannels))
            return false;

    const int32_t nIn = audioInputPorts.length() > 0 ? audioInputPorts[0].numChannels : 0;
    const int32_t nOut = audioOutputPorts.length() > 0 ? audioOutputPorts[0].numChannels : 0;
    float* const* hostIn = nIn > 0 ? p->audio_inputs[0].data32 : nullptr;
    float* const* hostOut = nOut > 0 ? p->audio_outputs[0].data32 : nullptr;
    // Only 32-bit data is read; a host that hands none (or a null channel)
    // gets an error instead of a crash.
    if (nIn > 0 && hostIn == nullptr) return false;
    if (nOut > 0 && hostOut == nullptr) return false;
    for (int32_t c = 0; c < nIn; ++c)
        if (hostIn[c] == nullptr) return false;
    for (int32_t c = 0; c < nOut; ++c)
        if (hostOut[c] == nullptr) return false;

    const bool sendsMIDI = client->info.sendsMIDI;
    if (sendsMIDI) {
        client->takeMIDIFromUI();  // empties midiOutputForBuffer
        midiOutputSent = 0;
    }

    // A host block larger than announced at activation is run in slices of
    // the scratch size (CLAP forbids it; this only keeps us inside our
    // buffers). Inputs are copied before outputs are written, so a host that
    // passes the same memory for both still gets the right result.
    const int32_t frames = static_cast<int32_t>(p->frames_count);
    const int32_t slice = sliceFrames(maxFrames);
    for (int32_t done = 0; done < frames;) {
        const int32_t n = frames - done < slice ? frames - done : slice;
        for (int32_t c = 0; c < nIn; ++c) {
            memcpy(inputScratch[c].data, hostIn[c] + done, static_cast<size_t>(n) * sizeof(float));
            inputPointers[c] = inputScratch[c].data;
        }
        for (int32_t c = 0; c < nOut; ++c) outputPointers[c] = outputScratch[c].data;
        const size_t midiBefore = sendsMIDI ? client->midiOutputForBuffer.length() : 0;
        client->processAudioFromHost(inputPointers.ptr(), nIn, outputPointers.ptr(), nOut, n, timeInfo);
        if (sendsMIDI && done > 0)
            for (size_t m = midiBefore; m < client->midiOutputForBuffer.length(); ++m)
                client->midiOutputForBuffer[m].offset += done;
        timeInfo.timeInSamples += n;
        for (int32_t c = 0; c < nOut; ++c)
            memcpy(hostOut[c] + done, outputScratch[c].data, static_cast<size_t>(n) * sizeof(float));
        done += n;
    }
    return true;
}

void CLAPClient::processInputEvent(const clap_event_header_t* event) {
    if (event == nullptr || event->space_id != CLAP_CORE_EVENT_SPACE_ID || event->time > kMaxSignedFrames)
        return;
    switch (event->type) {
        case CLAP_EVENT_NOTE_ON:
        case CLAP_EVENT_NOTE_OFF: {
            // Without a note port nothing drains the input queue: a host that
            // sends notes anyway must not make it grow on the audio thread.
            if (!hasNoteInput()) return;
            if (event->size < sizeof(clap_event_note_t)) return;
            const auto* note = reinterpret_cast<const clap_event_note_t*>(event);
            // Only real MIDI keys and channels: anything else would turn
            // into another status or a data byte with the high bit set.
            if (note->key < 0 || note->key > 127) return;
            if (note->channel < -1 || note->channel > 15) return;
            const uint8_t channel = note->channel == -1 ? 0 : static_cast<uint8_t>(note->channel);
            MidiMessage m;
            m.offset = static_cast<int32_t>(event->time);
            m.data1 = static_cast<uint8_t>(note->key);
            if (event->type == CLAP_EVENT_NOTE_ON) {
                // NaN counts as 0 (and so becomes the smallest velocity, 1).
                const double v = note->velocity > 0.0 ? (note->velocity < 1.0 ? note->velocity : 1.0) : 0.0;
                const int velocity = static_cast<int>(v * 127.0 + 0.5);
                m.status = static_cast<uint8_t>(0x90 | channel);
                m.data2 = static_cast<uint8_t>(velocity == 0 ? 1 : velocity);
            } else {
                m.status = static_cast<uint8_t>(0x80 | channel);
                m.data2 = 0;
            }
            client->enqueueMIDIFromHost(m);
            return;
        }
        case CLAP_EVENT_PARAM_VALUE: {
            if (event->size < sizeof(clap_event_param_value_t)) return;
            const auto* pv = reinterpret_cast<const clap_event_param_value_t*>(event);
            if (pv->param_id >= static_cast<uint32_t>(client->numParams())) return;
            if (!std::isfinite(pv->value)) return;
            const int32_t index = static_cast<int32_t>(pv->param_id);
            Parameter* param = client->param(index);
            const double n = normalizedFromHostValue(param, index, pv->value);
            if (!std::isfinite(n)) return;
            // A value beyond the range must not push an unclamped map (gain,
            // log) past its maximum.
            param->setFromHost(n < 0.0 ? 0.0 : (n > 1.0 ? 1.0 : n));
            return;
        }
        case CLAP_EVENT_TRANSPORT:
            if (event->size < sizeof(clap_event_transport_t)) return;
            applyTransport(*reinterpret_cast<const clap_event_transport_t*>(event));
            return;
        case CLAP_EVENT_MIDI: {
            if (!hasNoteInput()) return;
            if (event->size < sizeof(clap_event_midi_t)) return;
            const auto* midi = reinterpret_cast<const clap_event_midi_t*>(event);
            MidiMessage m;
            m.offset = static_cast<int32_t>(event->time);
            m.status = midi->data[0];
            m.data1 = midi->data[1];
            m.data2 = midi->data[2];
            client->enqueueMIDIFromHost(m);
            return;
        }
        default:
            return;  // choke, end, expression, modulation, gestures, sysex, MIDI 2
    }
}

void CLAPClient::applyTransport(const clap_event_transport_t& t) {
    if ((t.flags & CLAP_TRANSPORT_HAS_TEMPO) != 0 && std::isfinite(t.tempo)) timeInfo.tempo = t.tempo;
    if ((t.flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) != 0) {
        double position =
            static_cast<double>(t.song_pos_seconds) / static_cast<double>(CLAP_SECTIME_FACTOR) * sampleRate;
        // Keep the conversion to an integer defined whatever the rate.
        constexpr double kLimit = 9.0e18;
        if (!(position > -kLimit)) position = -kLimit;
        if (position > kLimit) position = kLimit;
        timeInfo.timeInSamples = static_cast<int64_t>(position);
    }
    timeInfo.hostIsPlaying = (t.flags & CLAP_TRANSPORT_IS_PLAYING) != 0;
}

void CLAPClient::processOutputEvents(const clap_output_events_t* out) {
    // Without a list that takes events, the editor's events stay queued for
    // the next call that has one (dropping them would lose the user's edits).
    if (out == nullptr || out->try_push == nullptr) return;
    outputEventsMutex.lock();
    for (const clap_event_any_t& e : outputEvents) out->try_push(out, &e.header);
    outputEvents.clear();
    outputEventsMutex.unlock();

    if (!client->info.sendsMIDI) return;
    // Each message of the last block goes out once: a flush between blocks
    // must not repeat the notes the block's process already sent.
    const Vec<MidiMessage>& midi = client->midiOutputForBuffer;
    for (; midiOutputSent < midi.length(); ++midiOutputSent) {
        const MidiMessage& m = midi[midiOutputSent];
        const uint8_t kind = m.status & 0xF0;
        if (m.status < 0x80 || m.status > 0xEF) continue;  // channel messages only
        clap_event_midi_t e;
        memset(&e, 0, sizeof e);
        e.header.size = sizeof e;
        e.header.time = m.offset > 0 ? static_cast<uint32_t>(m.offset) : 0;
        e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        e.header.type = CLAP_EVENT_MIDI;
        e.port_index = 0;
        e.data[0] = m.status;
        e.data[1] = m.data1;
        e.data[2] = (kind == 0xC0 || kind == 0xD0) ? 0 : m.data2;
        out->try_push(out, &e.header);
    }
}

void CLAPClient::enqueueEvent(const clap_event_any_t& event) {
    outputEventsMutex.lock();
    outputEvents.append(event);
    outputEventsMutex.unlock();
}

// ---------------------------------------------------------------------------
// Extensions
// ---------------------------------------------------------------------------

const void* CLAPClient::get_extension(const char* id) {
    if (id == nullptr) return nullptr;
    if (strcmp(id, CLAP_EXT_PARAMS) == 0) return &g_clapParams;
    if (strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &g_clapAudioPorts;
    if (strcmp(id, CLAP_EXT_LATENCY) == 0) return &g_clapLatency;
    if (strcmp(id, CLAP_EXT_STATE) == 0) return &g_clapState;
    if (strcmp(id, CLAP_EXT_PRESET_LOAD) == 0 || strcmp(id, CLAP_EXT_PRESET_LOAD_COMPAT) == 0)
        return &g_clapPresetLoad;
    if (strcmp(id, CLAP_EXT_CONFIGURABLE_AUDIO_PORTS) == 0 ||
        strcmp(id, CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT) == 0)
        return &g_clapConfigurablePorts;
    if (strcmp(id, CLAP_EXT_NOTE_PORTS) == 0 && hasNoteInput())
        return &g_clapNotePorts;
    return nullptr;
}

// ---------------------------------------------------------------------------
// C callbacks of clap_plugin_t
// ---------------------------------------------------------------------------

namespace {

bool plugin_init(const clap_plugin_t* plugin) {
    FPEnvironmentGuard guard;
    CLAPClient* self = CLAPClient::fromPlugin(plugin);
    return self != nullptr && self->initFun();
}

void plugin_destroy(const clap_plugin_t* plugin) {
    FPEnvironmentGuard guard;
    destroyAndFree(CLAPClient::fromPlugin(plugin));
}

bool plugin_activate(const clap_plugin_t* plugin, double sample_rate, uint32_t min_frames_count,
                     uint32_t max_frames_count) {
    FPEnvironmentGuard guard;
    CLAPClient* self = CLAPClient::fromPlugin(plugin);
    return self != nullptr && self->activate(sample_rate, min_frames_count, max_frames_count);
}

void plugin_deactivate(const clap_plugin_t* plugin) {
    FPEnvironmentGuard guard;
    if (CLAPClient* self = CLAPClient::fromPlugin(plugin)) self->deactivate();
}

bool plugin_start_processing(const clap_plugin_t*) {
    FPEnvironmentGuard guard;
    return true;
}

void plugin_stop_processing(const clap_plugin_t*) {
    FPEnvironmentGuard guard;
}

void plugin_reset(const clap_plugin_t* plugin) {
    FPEnvironmentGuard guard;
    if (CLAPClient* self = CLAPClient::fromPlugin(plugin)) self->reset();
}

clap_process_status plugin_process(const clap_plugin_t* plugin, const clap_process_t* process) {
    FPEnvironmentGuard guard;
    CLAPClient* self = CLAPClient::fromPlugin(plugin);
    return self != nullptr ? self->process(process) : CLAP_PROCESS_ERROR;
}

const void* plugin_get_extension(const clap_plugin_t* plugin, const char* id) {
    FPEnvironmentGuard guard;
    CLAPClient* self = CLAPClient::fromPlugin(plugin);
    return self != nullptr ? self->get_extension(id) : nullptr;
}

void plugin_on_main_thread(const clap_plugin_t*) {}

}  // namespace

}  // namespace brumo
