// One CLAP plug-in instance (`CLAPClient`) and its way back to the host
// (`CLAPHost`, the CLAP `IHostCommand`).
//
// CLAPClient owns the effect's Client and translates the CLAP plug-in
// callbacks into it: activation and reset, the process call (host events to
// parameter changes, MIDI and transport; host buffers copied into scratch
// buffers and back, never processed in place), the extensions offered
// (parameters, audio ports, configurable audio ports, note ports for a
// plug-in that uses MIDI, latency, state, preset load) and the editor's
// parameter events, which it queues and hands to the host in the next process
// or flush. It contains no processing and no preset logic of its own.
//
// Threads (as CLAP assigns them): process, reset, start/stop_processing on the
// host's audio thread; everything else on the host's main thread; the
// enqueue... operations on the editor's event thread. On the audio thread only
// outputEventsMutex and the parameters' value mutexes are taken, and both are
// held by other threads only for a moment. No lock is held while the client
// processes audio.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "brumo/clap/abi.h"
#include "brumo/client/client.h"
#include "brumo/client/scratch.h"
#include "brumo/core/sync.h"
#include "brumo/core/vec.h"

namespace brumo {

class CLAPClient;
class Parameter;

// Any CLAP event record the binding queues for the host, as large as the
// largest (the transport event).
union clap_event_any_t {
    clap_event_header_t header;
    clap_event_note_t note;
    clap_event_param_value_t paramValue;
    clap_event_param_gesture_t paramGesture;
    clap_event_transport_t transport;
    clap_event_midi_t midi;
};

// ---------------------------------------------------------------------------
// CLAPHost: the host as the client and its editor reach it
// ---------------------------------------------------------------------------

class CLAPHost final : public IHostCommand {
public:
    CLAPHost(CLAPClient* clapClient, const clap_host_t* host);

    // Looks the host's extensions up once. CLAP allows the host's
    // get_extension only from the plug-in's init on, so init calls this.
    void queryExtensions();

    // Editor event thread: queue the event, then ask the host for a flush.
    void beginParamEdit(int32_t paramIndex) override;
    void paramAutomate(int32_t paramIndex, float normalized) override;
    void endParamEdit(int32_t paramIndex) override;
    bool requestResize(int32_t width, int32_t height) override;
    bool notifyResized() override;

    void notifyRequestFlush();
    void notifyRequestParamRescan(uint32_t flags);
    bool notifyLatencyChanged();
    bool notifyTailChanged();
    void notifyPresetLoaded(uint32_t location_kind, const char* location, const char* load_key);
    void notifyPresetError(uint32_t location_kind, const char* location, const char* load_key,
                           int32_t os_error, const char* message);

    DAW getDAW() override;
    PluginFormat getPluginFormat() override { return PluginFormat::clap; }

private:
    CLAPClient* clapClient;  // the instance that owns this object
    const clap_host_t* host;
    const clap_host_gui_t* hostGui = nullptr;
    const clap_host_latency_t* hostLatency = nullptr;
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_tail_t* hostTail = nullptr;
    const clap_host_preset_load_t* hostPresetLoad = nullptr;
};

// Which host is running, from its lowered name (substring search in a fixed
// order); 0 when none of the known names is found.
DAW identifyDAW(const char* name);

// ---------------------------------------------------------------------------
// CLAPClient
// ---------------------------------------------------------------------------

// One audio port of the instance.
struct AudioPort {
    uint8_t flags;  // CLAP_AUDIO_PORT_IS_MAIN
    const char* name;
    int32_t numChannels;
};

class CLAPClient {
public:
    // Takes ownership of `client`; `desc` is the process-wide descriptor.
    CLAPClient(Client* client, const clap_host_t* host, const clap_plugin_descriptor_t* desc);
    ~CLAPClient();
    CLAPClient(const CLAPClient&) = delete;
    CLAPClient& operator=(const CLAPClient&) = delete;

    const clap_plugin_t* get_clap_plugin() const { return &clapPlugin; }
    static CLAPClient* fromPlugin(const clap_plugin_t* plugin);

    // ---- Main thread -----------------------------------------------------
    bool initFun();
    bool activate(double sampleRate, uint32_t minFrames, uint32_t maxFramesCount);
    // Ends the activation: process and reset do nothing until the next
    // activate (CLAP forbids both meanwhile), and the ports may change.
    void deactivate() { activated = false; }
    const void* get_extension(const char* id);

    // ---- Audio thread ----------------------------------------------------
    // The host's reset: clientReset once activated; nothing before.
    void reset() {
        if (activated) clientReset();
    }
    void clientReset();
    clap_process_status process(const clap_process_t* process);

    // ---- Parameters (params.cpp) -----------------------------------------
    uint32_t params_count() const;
    bool params_get_info(uint32_t index, clap_param_info_t* info);
    bool params_get_value(clap_id id, double* out);
    bool params_value_to_text(clap_id id, double value, char* display, uint32_t size);
    bool params_text_to_value(clap_id id, const char* display, double* out);
    void params_flush(const clap_input_events_t* in, const clap_output_events_t* out);

    // Editor event thread, through CLAPHost: queue one event each. An index
    // outside the parameter list queues nothing (false).
    bool enqueueParamBeginEdit(int32_t paramIndex);
    bool enqueueParamEndEdit(int32_t paramIndex);
    bool enqueueParamChange(int32_t paramIndex);

    // ---- Ports and latency (ports.cpp) -----------------------------------
    uint32_t audio_ports_count(bool isInput) const;
    bool audio_ports_get(uint32_t index, bool isInput, clap_audio_port_info_t* info) const;
    bool conf_can_apply_config(const clap_audio_port_configuration_request_t* requests, uint32_t count) const;
    bool conf_apply_config(const clap_audio_port_configuration_request_t* requests, uint32_t count);
    uint32_t note_ports_count(bool isInput) const;
    bool note_ports_get(uint32_t index, bool isInput, clap_note_port_info_t* info) const;
    uint32_t latency_get() const;

    // ---- State and presets (state.cpp) -----------------------------------
    bool state_save(const clap_ostream_t* stream);
    bool state_load(const clap_istream_t* stream);
    bool preset_load_from_location(uint32_t location_kind, const char* location, const char* load_key);

    // ---- Editor (gui.cpp), main thread --------------------------------
    // Only an embedded X11 window: any other api, or a floating window, is
    // refused as is_api_supported refuses it, and nothing is set.
    bool gui_create(const char* api, bool isFloating);
    // hide and destroy: closes the editor's window when one is open.
    void gui_close();
    bool gui_get_size(uint32_t* width, uint32_t* height);
    bool gui_can_resize();
    bool gui_get_resize_hints(clap_gui_resize_hints_t* hints);
    bool gui_adjust_size(uint32_t* width, uint32_t* height);
    bool gui_set_size(uint32_t width, uint32_t height);
    bool gui_set_parent(const clap_window_t* window);
    bool gui_show();

    Client& getClient() { return *client; }

private:
    friend class CLAPHost;

    void resizeScratchBuffers(int32_t frames, int32_t numInputs, int32_t numOutputs);
    // A plug-in that receives or sends MIDI has one note input port.
    bool hasNoteInput() const { return client->info.receivesMIDI || client->info.sendsMIDI; }
    void processInputEvent(const clap_event_header_t* event);
    void applyTransport(const clap_event_transport_t& transport);
    void processOutputEvents(const clap_output_events_t* out);
    void enqueueEvent(const clap_event_any_t& event);
    bool processAudio(const clap_process_t* process);

    // Host value <-> normalised value of a parameter (params.cpp).
    double paramValueForHost(Parameter* param, int32_t index);
    double normalizedFromHostValue(Parameter* param, int32_t index, double value);
    double hostValueFromNormalized(Parameter* param, int32_t index, double normalized);

    // Index of the first legal layout that satisfies every request, or -1.
    int32_t chooseLayout(const clap_audio_port_configuration_request_t* requests, uint32_t count) const;

    Client* client;        // owned
    CLAPHost hostCommand;  // owned
    clap_plugin_t clapPlugin;
    double sampleRate = -1.0;
    int32_t latencySamples = 0;
    // What the host was last told (nothing told yet: no latency, and the
    // tail the plug-in declares); only a change is reported.
    int32_t reportedLatency = 0;
    float reportedTail = 0.0f;
    int32_t maxFrames = -1;
    bool activated = false;
    int32_t maxInputs = 0;
    int32_t maxOutputs = 0;
    Vec<ScratchBuffer> inputScratch;
    Vec<ScratchBuffer> outputScratch;
    Vec<float*> inputPointers;
    Vec<float*> outputPointers;
    Vec<clap_event_any_t> outputEvents;  // guarded by outputEventsMutex
    UncheckedMutex outputEventsMutex;
    size_t midiOutputSent = 0;  // messages of client->midiOutputForBuffer already pushed
    Vec<uint8_t> paramIsNormalized;  // one flag per parameter
    TimeInfo timeInfo;
    Vec<AudioPort> audioInputPorts;
    Vec<AudioPort> audioOutputPorts;
    Vec<int32_t> noteInputPorts;
    Vec<int32_t> noteOutputPorts;
    Vec<uint8_t> stateBuffer;  // guarded by stateMutex
    UncheckedMutex stateMutex;

    // Editor (gui.cpp). True only when the lock is held; false when another
    // thread is closing the editor, which the caller must then not wait for.
    bool lockGUI();
    void closeEditorLocked();
    int32_t windowBackend = 0;   // GraphicsBackend; x11 once create accepted it
    uint64_t parentWindow = 0;   // the host's X11 window from set_parent
    UncheckedMutex guiMutex;     // held for the body of every editor callback
    std::atomic<bool> guiClosing{false};  // set while closeUI joins the editor's threads
    bool editorShown = false;    // show opened the editor's window; hide or destroy closed it
    bool parentRefused = false;  // the editor's window could not open in parentWindow
    // Opens the editor's window in parentWindow; guiMutex held.
    bool openEditorLocked();
};

}  // namespace brumo
