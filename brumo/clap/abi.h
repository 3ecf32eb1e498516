// The slice of the CLAP 1.2.2 plug-in ABI that the CLAP binding uses: the C
// records, identifiers and constants a host and this plug-in exchange,
// declared here from the published ABI because no system package carries it.
//
// Only what the binding (and its test host) touches is declared; every record
// keeps the published field order and types, and the static_asserts at the end
// pin the x86-64 sizes and the offsets that matter, so a wrong declaration
// fails the build instead of a host. All records are plain C data; every
// function pointer uses the C calling convention. Nothing here runs code.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// ---------------------------------------------------------------------------
// Versions, ids, fixed text sizes
// ---------------------------------------------------------------------------

typedef struct clap_version {
    // Three 32-bit fields with no padding, so the record is 12 bytes; every record that starts
    // with one pads 4 bytes before its first pointer.
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
} clap_version_t;

// Expands to a brace list, so it can only initialise a clap_version_t, for example the first field
// of a descriptor or entry record; it is not an expression that can be assigned.
#define CLAP_VERSION_INIT \
    { 1u, 2u, 2u }

typedef uint32_t clap_id;
// The largest clap_id. A parameter event carrying it fails the `param_id >= numParams()` check in
// CLAPClient::processInputEvent and is dropped.
static constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;

// Capacity of the fixed name arrays, terminator included, so at most 255 visible bytes fit.
static constexpr uint32_t CLAP_NAME_SIZE = 256;
// Capacity of the module array in clap_param_info_t; together with the name array it puts
// min_value at 16 + 256 + 1024 = 1296.
static constexpr uint32_t CLAP_PATH_SIZE = 1024;

// Fixed-point song positions: seconds and beats times 2^31.
typedef int64_t clap_beattime;
// Example: 1.5 seconds is stored as 1.5 * 2147483648 = 3221225472.
typedef int64_t clap_sectime;
static constexpr int64_t CLAP_BEATTIME_FACTOR = 1LL << 31;
// CLAPClient::applyTransport divides by this factor and multiplies by the sample rate. Example:
// 4294967296 at 48000 Hz gives 2 s and then sample 96000.
static constexpr int64_t CLAP_SECTIME_FACTOR = 1LL << 31;

typedef int64_t clap_timestamp;

// ---------------------------------------------------------------------------
// Host
// ---------------------------------------------------------------------------

typedef struct clap_host {
    // Twelve bytes followed by a pointer, so 4 bytes of padding put host_data at 16 and name at
    // 24.
    clap_version_t clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // Returns an untyped pointer that the caller casts to the record the id names, for example
    // clap_host_params_t for "clap.params".
    const void* (*get_extension)(const struct clap_host* host, const char* extension_id);
    void (*request_restart)(const struct clap_host* host);
    void (*request_process)(const struct clap_host* host);
    void (*request_callback)(const struct clap_host* host);
} clap_host_t;

// ---------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------

typedef struct clap_event_header {
    uint32_t size;  // size of the whole event record, header included
    uint32_t time;  // sample offset inside the block
    // CLAPClient::processInputEvent ignores any event whose space is not CLAP_CORE_EVENT_SPACE_ID,
    // so type is read only inside the core space.
    uint16_t space_id;
    // Within the core space, one of the values of the anonymous enum below; the record behind the
    // header is chosen by this value and must be checked against size first.
    uint16_t type;
    uint32_t flags;
} clap_event_header_t;

// The core space, whose event types are the enum below.
static constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

// Bit flags ORed into header.flags.
enum clap_event_flags {
    CLAP_EVENT_IS_LIVE = 1 << 0,
    CLAP_EVENT_DONT_RECORD = 1 << 1,
};

// Fixed wire values. CLAPClient handles note on/off, parameter values, transport and MIDI; every
// other type falls through to its default case.
enum {
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

// Layout: header 0..16, note_id 16, port_index 20, channel 22, key 24, then 6 bytes of padding so
// the double is 8-aligned at 32; 40 bytes in all.
typedef struct clap_event_note {
    clap_event_header_t header;
    int32_t note_id;
    int16_t port_index;
    // CLAPClient maps -1 to MIDI channel 0 and drops anything below -1 or above 15.
    int16_t channel;  // 0..15, -1 for any
    int16_t key;      // 0..127, -1 for any
    // CLAPClient clamps to 0..1 and rounds v * 127 + 0.5. For example, 0.5 gives 64, and 0 would
    // give 0 but is raised to 1 so that a note-on does not become a note-off.
    double velocity;  // 0..1
} clap_event_note_t;

// Layout: param_id at 16, 4 bytes of padding, cookie at 24, note_id 32, port_index 36, channel 38,
// key 40, padding to 48, value at 48; 56 bytes.
typedef struct clap_event_param_value {
    clap_event_header_t header;
    clap_id param_id;
    // An opaque pointer; nothing in this header dereferences it.
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    // In the parameter's own units. CLAPClient drops non-finite values, converts to 0..1 with
    // normalizedFromHostValue and clamps the result.
    double value;
} clap_event_param_value_t;

// 16 + 4 bytes; all members are 4-aligned at most, so there is no tail padding and the size is 20.
typedef struct clap_event_param_gesture {
    clap_event_header_t header;
    clap_id param_id;
} clap_event_param_gesture_t;

// CLAPClient reads only HAS_TEMPO, HAS_SECONDS_TIMELINE and IS_PLAYING.
enum clap_transport_flags {
    CLAP_TRANSPORT_HAS_TEMPO = 1 << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1 << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1 << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1 << 3,
    CLAP_TRANSPORT_IS_PLAYING = 1 << 4,
    CLAP_TRANSPORT_IS_RECORDING = 1 << 5,
    CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1 << 6,
    CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1 << 7,
};

// After the header and flags, 4 bytes of padding put the first int64 at 24. The eight 8-byte
// fields end at 96, then bar_number is at 96, tsig_num at 100 and tsig_denom at 102, for 104
// bytes.
typedef struct clap_event_transport {
    clap_event_header_t header;
    // Which of the following fields hold data. A field whose flag is clear is not read, for
    // example tempo without CLAP_TRANSPORT_HAS_TEMPO.
    uint32_t flags;
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    // Taken by CLAPClient only when the tempo flag is set and the value is finite.
    double tempo;      // beats per minute
    double tempo_inc;  // tempo change per sample
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    clap_beattime bar_start;
    int32_t bar_number;
    uint16_t tsig_num;
    uint16_t tsig_denom;
} clap_event_transport_t;

// port_index sits right after the header at 16 and the three bytes at 18..20. The record is padded
// to 24 because the header's 4-byte alignment applies to the whole record.
typedef struct clap_event_midi {
    clap_event_header_t header;
    uint16_t port_index;
    // Status byte and two data bytes. On input they are copied unchanged; on output the third byte
    // is zeroed for 0xC0 and 0xD0 kinds, which carry only one data byte.
    uint8_t data[3];
} clap_event_midi_t;

// A callback list: size and get are called with the list itself, and CLAPClient reads it only when
// both pointers are set, fetching indices 0 to size - 1.
typedef struct clap_input_events {
    void* ctx;
    uint32_t (*size)(const struct clap_input_events* list);
    const clap_event_header_t* (*get)(const struct clap_input_events* list, uint32_t index);
} clap_input_events_t;

// try_push reports whether the host took the event; CLAPClient does not look at the result.
typedef struct clap_output_events {
    void* ctx;
    bool (*try_push)(const struct clap_output_events* list, const clap_event_header_t* event);
} clap_output_events_t;

// ---------------------------------------------------------------------------
// Audio buffers and the process call
// ---------------------------------------------------------------------------

typedef struct clap_audio_buffer {
    // One pointer per channel. CLAPClient reads only this member and rejects a block whose array
    // or any channel pointer is null.
    float** data32;
    double** data64;
    // After two pointers, so it sits at 16; latency follows at 20 and constant_mask at 24, giving
    // 32 bytes.
    uint32_t channel_count;
    uint32_t latency;
    // One bit per channel, so at most 64 channels can be flagged.
    uint64_t constant_mask;
} clap_audio_buffer_t;

// A plain 32-bit value rather than the enum type, so the width stays fixed at 4 bytes.
typedef int32_t clap_process_status;
// CLAPClient returns only CLAP_PROCESS_ERROR and CLAP_PROCESS_CONTINUE from these.
enum {
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};

// Layout: steady_time 0, frames_count 8, padding to 16, transport 16, audio_inputs 24,
// audio_outputs 32, both counts at 40 and 44, in_events 48, out_events 56; 64 bytes.
typedef struct clap_process {
    int64_t steady_time;
    // CLAPClient rejects counts above 2147483647 so the value fits its int32 frame counters.
    uint32_t frames_count;
    // May be null; CLAPClient then keeps the position and tempo it already had.
    const clap_event_transport_t* transport;
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
} clap_process_t;

// ---------------------------------------------------------------------------
// Plug-in, descriptor, factory, entry
// ---------------------------------------------------------------------------

typedef struct clap_plugin_descriptor {
    // Twelve bytes and then 4 bytes of padding, so id lands at 16 and the nine string pointers run
    // to 88.
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    // An array of strings ended by a null entry, so a reader counts entries until it finds the
    // null.
    const char* const* features;  // null-terminated
} clap_plugin_descriptor_t;

// Twelve 8-byte members: desc 0, plugin_data 8, then function pointers from 16 to 88, for 96
// bytes.
typedef struct clap_plugin {
    const clap_plugin_descriptor_t* desc;
    // CLAPClient stores its own address here, and CLAPClient::fromPlugin casts it back in each C
    // callback.
    void* plugin_data;
    bool (*init)(const struct clap_plugin* plugin);
    void (*destroy)(const struct clap_plugin* plugin);
    // CLAPClient ignores min_frames_count and fails when max_frames_count exceeds 2147483647 or
    // the rate is not a finite positive number.
    bool (*activate)(const struct clap_plugin* plugin, double sample_rate, uint32_t min_frames_count,
                     uint32_t max_frames_count);
    void (*deactivate)(const struct clap_plugin* plugin);
    bool (*start_processing)(const struct clap_plugin* plugin);
    void (*stop_processing)(const struct clap_plugin* plugin);
    void (*reset)(const struct clap_plugin* plugin);
    clap_process_status (*process)(const struct clap_plugin* plugin, const clap_process_t* process);
    // CLAPClient matches the id with strcmp and returns the address of a static record, or nullptr
    // for a null or unknown id.
    const void* (*get_extension)(const struct clap_plugin* plugin, const char* id);
    void (*on_main_thread)(const struct clap_plugin* plugin);
} clap_plugin_t;

// Passed to clap_plugin_entry_t::get_factory to obtain a clap_plugin_factory_t.
#define CLAP_PLUGIN_FACTORY_ID "clap.plugin-factory"

// Three function pointers, 24 bytes.
typedef struct clap_plugin_factory {
    uint32_t (*get_plugin_count)(const struct clap_plugin_factory* factory);
    const clap_plugin_descriptor_t* (*get_plugin_descriptor)(const struct clap_plugin_factory* factory,
                                                             uint32_t index);
    const clap_plugin_t* (*create_plugin)(const struct clap_plugin_factory* factory, const clap_host_t* host,
                                          const char* plugin_id);
} clap_plugin_factory_t;

// Version at 0 with 4 bytes of padding, then init at 16, deinit at 24 and get_factory at 32; 40
// bytes.
typedef struct clap_plugin_entry {
    clap_version_t clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)(void);
    // Takes a factory id such as CLAP_PLUGIN_FACTORY_ID or CLAP_PRESET_DISCOVERY_FACTORY_ID and
    // returns an untyped pointer to that factory's record.
    const void* (*get_factory)(const char* factory_id);
} clap_plugin_entry_t;

// ---------------------------------------------------------------------------
// Extension "clap.params"
// ---------------------------------------------------------------------------

#define CLAP_EXT_PARAMS "clap.params"

// Seventeen single-bit flags, bits 0 to 16, that are ORed into clap_param_info_flags.
enum {
    CLAP_PARAM_IS_STEPPED = 1 << 0,
    CLAP_PARAM_IS_PERIODIC = 1 << 1,
    CLAP_PARAM_IS_HIDDEN = 1 << 2,
    CLAP_PARAM_IS_READONLY = 1 << 3,
    CLAP_PARAM_IS_BYPASS = 1 << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
    CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6,
    CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7,
    CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8,
    CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9,
    CLAP_PARAM_IS_MODULATABLE = 1 << 10,
    CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1 << 11,
    CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1 << 12,
    CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1 << 13,
    CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1 << 14,
    CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,
    CLAP_PARAM_IS_ENUM = 1 << 16,
};
// A plain 32-bit mask, so flags from the anonymous enum combine without casts.
typedef uint32_t clap_param_info_flags;

// Layout: id 0, flags 4, cookie 8, name 16, module 272, then min, max and default at 1296, 1304
// and 1312; 1320 bytes.
typedef struct clap_param_info {
    clap_id id;
    clap_param_info_flags flags;
    void* cookie;
    // A fixed array filled in place, so a longer name has to be cut to 255 bytes plus the
    // terminator.
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
} clap_param_info_t;

typedef struct clap_plugin_params {
    uint32_t (*count)(const clap_plugin_t* plugin);
    // Fills the caller's record for the parameter at a position from 0 to count - 1, which is not
    // its id.
    bool (*get_info)(const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* param_info);
    bool (*get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    // Writes at most out_buffer_capacity bytes, terminator included.
    bool (*value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer,
                          uint32_t out_buffer_capacity);
    bool (*text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                          double* out_value);
    // Takes the same input and output list shapes as the process call, so events can move while no
    // block runs.
    void (*flush)(const clap_plugin_t* plugin, const clap_input_events_t* in,
                  const clap_output_events_t* out);
} clap_plugin_params_t;

// Bits passed together in a clap_param_rescan_flags mask.
enum {
    CLAP_PARAM_RESCAN_VALUES = 1 << 0,
    CLAP_PARAM_RESCAN_TEXT = 1 << 1,
    CLAP_PARAM_RESCAN_INFO = 1 << 2,
    CLAP_PARAM_RESCAN_ALL = 1 << 3,
};
typedef uint32_t clap_param_rescan_flags;
typedef uint32_t clap_param_clear_flags;

// Three function pointers, 24 bytes.
typedef struct clap_host_params {
    void (*rescan)(const clap_host_t* host, clap_param_rescan_flags flags);
    void (*clear)(const clap_host_t* host, clap_id param_id, clap_param_clear_flags flags);
    void (*request_flush)(const clap_host_t* host);
} clap_host_params_t;

// ---------------------------------------------------------------------------
// Extensions "clap.audio-ports", "clap.configurable-audio-ports/1",
// "clap.note-ports", "clap.latency", "clap.tail"
// ---------------------------------------------------------------------------

#define CLAP_EXT_AUDIO_PORTS "clap.audio-ports"
// Values for clap_audio_port_info_t::port_type and the configuration requests.
#define CLAP_PORT_MONO "mono"
#define CLAP_PORT_STEREO "stereo"

// CLAPClient marks its single input port and single output port with CLAP_AUDIO_PORT_IS_MAIN.
enum {
    CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

// The name array runs from 4 to 260, flags is at 260 and channel_count at 264. Four bytes of
// padding put port_type at 272 and in_place_pair at 280, and the record is padded to 288.
typedef struct clap_audio_port_info {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    clap_id in_place_pair;
} clap_audio_port_info_t;

// Two function pointers, 16 bytes.
typedef struct clap_plugin_audio_ports {
    uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
} clap_plugin_audio_ports_t;

// The stable id. CLAPClient returns the same record for this id and for the compat one below.
#define CLAP_EXT_CONFIGURABLE_AUDIO_PORTS "clap.configurable-audio-ports/1"
#define CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT "clap.configurable-audio-ports.draft1"

// Layout: the bool at 0, padded to 4, port_index 4, channel_count 8, padding to 16, port_type 16,
// port_details 24; 32 bytes.
typedef struct clap_audio_port_configuration_request {
    bool is_input;
    uint32_t port_index;
    uint32_t channel_count;
    const char* port_type;
    // Untyped; this header gives it no record type.
    const void* port_details;
} clap_audio_port_configuration_request_t;

// Two function pointers that both take an array of request_count requests.
typedef struct clap_plugin_configurable_audio_ports {
    bool (*can_apply_configuration)(const clap_plugin_t* plugin,
                                    const clap_audio_port_configuration_request_t* requests,
                                    uint32_t request_count);
    bool (*apply_configuration)(const clap_plugin_t* plugin,
                                const clap_audio_port_configuration_request_t* requests,
                                uint32_t request_count);
} clap_plugin_configurable_audio_ports_t;

#define CLAP_EXT_NOTE_PORTS "clap.note-ports"

// Bits; supported_dialects holds an OR of them.
enum clap_note_dialect {
    CLAP_NOTE_DIALECT_CLAP = 1 << 0,
    CLAP_NOTE_DIALECT_MIDI = 1 << 1,
    CLAP_NOTE_DIALECT_MIDI_MPE = 1 << 2,
    CLAP_NOTE_DIALECT_MIDI2 = 1 << 3,
};

// Only 4-byte members and a char array, so there is no padding: 12 + 256 = 268 bytes.
typedef struct clap_note_port_info {
    clap_id id;
    uint32_t supported_dialects;
    uint32_t preferred_dialect;
    char name[CLAP_NAME_SIZE];
} clap_note_port_info_t;

typedef struct clap_plugin_note_ports {
    uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_note_port_info_t* info);
} clap_plugin_note_ports_t;

#define CLAP_EXT_LATENCY "clap.latency"

// Returns the latency in samples. CLAPClient reports the value it got from latencySamples at
// activation.
typedef struct clap_plugin_latency {
    uint32_t (*get)(const clap_plugin_t* plugin);
} clap_plugin_latency_t;

// CLAPClient calls this only when the latency differs from the last reported value.
typedef struct clap_host_latency {
    void (*changed)(const clap_host_t* host);
} clap_host_latency_t;

#define CLAP_EXT_TAIL "clap.tail"

// Used the same way for the tail length, which CLAPClient compares bit for bit.
typedef struct clap_host_tail {
    void (*changed)(const clap_host_t* host);
} clap_host_tail_t;

// ---------------------------------------------------------------------------
// Extension "clap.state" and its streams
// ---------------------------------------------------------------------------

#define CLAP_EXT_STATE "clap.state"

// read/write return the number of bytes moved, 0 at the end, -1 on error.
typedef struct clap_istream {
    void* ctx;
    // May move fewer bytes than asked, so a reader loops until it has size bytes or gets 0 or -1.
    int64_t (*read)(const struct clap_istream* stream, void* buffer, uint64_t size);
} clap_istream_t;

typedef struct clap_ostream {
    void* ctx;
    int64_t (*write)(const struct clap_ostream* stream, const void* buffer, uint64_t size);
} clap_ostream_t;

// Two function pointers that save into or load from the caller's stream records.
typedef struct clap_plugin_state {
    bool (*save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
    bool (*load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
} clap_plugin_state_t;

// ---------------------------------------------------------------------------
// Extension "clap.gui" (records only; the editor binding uses them)
// ---------------------------------------------------------------------------

#define CLAP_EXT_GUI "clap.gui"
// Paired with the x11 member of clap_window_t's union.
#define CLAP_WINDOW_API_X11 "x11"

// The api string selects which union member is valid; every member is 8 bytes on this ABI, so the
// record is 16 bytes.
typedef struct clap_window {
    const char* api;
    union {
        void* cocoa;
        unsigned long x11;
        void* win32;
        void* ptr;
    };
} clap_window_t;

// Three one-byte bools at 0..2 and one byte of padding, then the two uint32 at 4 and 8; 12 bytes.
typedef struct clap_gui_resize_hints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;

// Fifteen function pointers, 120 bytes.
typedef struct clap_plugin_gui {
    bool (*is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    // Writes the answer through the two out pointers.
    bool (*get_preferred_api)(const clap_plugin_t* plugin, const char** api, bool* is_floating);
    bool (*create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    void (*destroy)(const clap_plugin_t* plugin);
    bool (*set_scale)(const clap_plugin_t* plugin, double scale);
    bool (*get_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*can_resize)(const clap_plugin_t* plugin);
    bool (*get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    // Reads and overwrites the size the caller proposes.
    bool (*adjust_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*set_size)(const clap_plugin_t* plugin, uint32_t width, uint32_t height);
    bool (*set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
    bool (*set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
    void (*suggest_title)(const clap_plugin_t* plugin, const char* title);
    bool (*show)(const clap_plugin_t* plugin);
    bool (*hide)(const clap_plugin_t* plugin);
} clap_plugin_gui_t;

// Five function pointers, 40 bytes.
typedef struct clap_host_gui {
    void (*resize_hints_changed)(const clap_host_t* host);
    bool (*request_resize)(const clap_host_t* host, uint32_t width, uint32_t height);
    bool (*request_show)(const clap_host_t* host);
    bool (*request_hide)(const clap_host_t* host);
    void (*closed)(const clap_host_t* host, bool was_destroyed);
} clap_host_gui_t;

// ---------------------------------------------------------------------------
// Preset discovery factory and extension "clap.preset-load/2"
// ---------------------------------------------------------------------------

#define CLAP_PRESET_DISCOVERY_FACTORY_ID "clap.preset-discovery-factory/2"
// A second factory id; both reach the preset discovery factory record.
#define CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT "clap.preset-discovery-factory/draft-2"

// Passed as a plain uint32_t in get_metadata, from_location and the location record.
enum clap_preset_discovery_location_kind {
    CLAP_PRESET_DISCOVERY_LOCATION_FILE = 0,
    CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN = 1,
};

enum clap_preset_discovery_flags {
    CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT = 1 << 0,
    CLAP_PRESET_DISCOVERY_IS_USER_CONTENT = 1 << 1,
    CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT = 1 << 2,
    CLAP_PRESET_DISCOVERY_IS_FAVORITE = 1 << 3,
};

// Two pointers, 16 bytes.
typedef struct clap_universal_plugin_id {
    const char* abi;  // "clap"
    const char* id;
} clap_universal_plugin_id_t;

// Eleven 8-byte members: receiver_data at 0 and ten callbacks from 8 to 80, which puts set_flags
// at 40 and the size at 88.
typedef struct clap_preset_discovery_metadata_receiver {
    void* receiver_data;
    void (*on_error)(const struct clap_preset_discovery_metadata_receiver* receiver, int32_t os_error,
                     const char* error_message);
    bool (*begin_preset)(const struct clap_preset_discovery_metadata_receiver* receiver, const char* name,
                         const char* load_key);
    void (*add_plugin_id)(const struct clap_preset_discovery_metadata_receiver* receiver,
                          const clap_universal_plugin_id_t* plugin_id);
    void (*set_soundpack_id)(const struct clap_preset_discovery_metadata_receiver* receiver,
                             const char* soundpack_id);
    void (*set_flags)(const struct clap_preset_discovery_metadata_receiver* receiver, uint32_t flags);
    void (*add_creator)(const struct clap_preset_discovery_metadata_receiver* receiver, const char* creator);
    void (*set_description)(const struct clap_preset_discovery_metadata_receiver* receiver,
                            const char* description);
    void (*set_timestamps)(const struct clap_preset_discovery_metadata_receiver* receiver,
                           clap_timestamp creation_time, clap_timestamp modification_time);
    void (*add_feature)(const struct clap_preset_discovery_metadata_receiver* receiver, const char* feature);
    void (*add_extra_info)(const struct clap_preset_discovery_metadata_receiver* receiver, const char* key,
                           const char* value);
} clap_preset_discovery_metadata_receiver_t;

typedef struct clap_preset_discovery_filetype {
    const char* name;
    const char* description;     // may be null
    const char* file_extension;  // without the dot
} clap_preset_discovery_filetype_t;

// flags 0, padding, name 8, kind 16, padding, location 24; 32 bytes.
typedef struct clap_preset_discovery_location {
    uint32_t flags;
    const char* name;
    uint32_t kind;
    const char* location;  // null for the plug-in's own location
} clap_preset_discovery_location_t;

// flags at 0, 4 bytes of padding, six pointers from 8 to 56, then the timestamp at 56; 64 bytes.
typedef struct clap_preset_discovery_soundpack {
    uint32_t flags;
    const char* id;
    const char* name;
    const char* description;
    const char* homepage_url;
    const char* vendor;
    const char* image_path;
    clap_timestamp release_timestamp;
} clap_preset_discovery_soundpack_t;

// Version with padding, then id at 16, name at 24 and vendor at 32; 40 bytes.
typedef struct clap_preset_discovery_provider_descriptor {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
} clap_preset_discovery_provider_descriptor_t;

// Six 8-byte members, 48 bytes.
typedef struct clap_preset_discovery_provider {
    const clap_preset_discovery_provider_descriptor_t* desc;
    void* provider_data;
    bool (*init)(const struct clap_preset_discovery_provider* provider);
    void (*destroy)(const struct clap_preset_discovery_provider* provider);
    bool (*get_metadata)(const struct clap_preset_discovery_provider* provider, uint32_t location_kind,
                         const char* location,
                         const clap_preset_discovery_metadata_receiver_t* metadata_receiver);
    const void* (*get_extension)(const struct clap_preset_discovery_provider* provider,
                                 const char* extension_id);
} clap_preset_discovery_provider_t;

// Version with padding, four strings at 16 to 40, indexer_data at 48, then four callbacks from
// declare_filetype at 56; 88 bytes.
typedef struct clap_preset_discovery_indexer {
    clap_version_t clap_version;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    void* indexer_data;
    bool (*declare_filetype)(const struct clap_preset_discovery_indexer* indexer,
                             const clap_preset_discovery_filetype_t* filetype);
    bool (*declare_location)(const struct clap_preset_discovery_indexer* indexer,
                             const clap_preset_discovery_location_t* location);
    bool (*declare_soundpack)(const struct clap_preset_discovery_indexer* indexer,
                              const clap_preset_discovery_soundpack_t* soundpack);
    const void* (*get_extension)(const struct clap_preset_discovery_indexer* indexer,
                                 const char* extension_id);
} clap_preset_discovery_indexer_t;

// Three function pointers, 24 bytes.
typedef struct clap_preset_discovery_factory {
    uint32_t (*count)(const struct clap_preset_discovery_factory* factory);
    const clap_preset_discovery_provider_descriptor_t* (*get_descriptor)(
        const struct clap_preset_discovery_factory* factory, uint32_t index);
    const clap_preset_discovery_provider_t* (*create)(const struct clap_preset_discovery_factory* factory,
                                                      const clap_preset_discovery_indexer_t* indexer,
                                                      const char* provider_id);
} clap_preset_discovery_factory_t;

// CLAPClient returns the same record for this id and its compat spelling.
#define CLAP_EXT_PRESET_LOAD "clap.preset-load/2"
#define CLAP_EXT_PRESET_LOAD_COMPAT "clap.preset-load.draft/2"

// location_kind takes a clap_preset_discovery_location_kind value.
typedef struct clap_plugin_preset_load {
    bool (*from_location)(const clap_plugin_t* plugin, uint32_t location_kind, const char* location,
                          const char* load_key);
} clap_plugin_preset_load_t;

// Two function pointers, 16 bytes.
typedef struct clap_host_preset_load {
    void (*on_error)(const clap_host_t* host, uint32_t location_kind, const char* location,
                     const char* load_key, int32_t os_error, const char* msg);
    void (*loaded)(const clap_host_t* host, uint32_t location_kind, const char* location,
                   const char* load_key);
} clap_host_preset_load_t;

}  // extern "C"

// ---------------------------------------------------------------------------
// Layout of the x86-64 ABI: a mismatch here would corrupt every host call.
// ---------------------------------------------------------------------------

static_assert(sizeof(void*) == 8, "the CLAP binding is laid out for a 64-bit ABI");
// Three uint32 with no padding.
static_assert(sizeof(clap_version_t) == 12);
static_assert(sizeof(clap_plugin_entry_t) == 40);
static_assert(offsetof(clap_plugin_entry_t, get_factory) == 32);
static_assert(sizeof(clap_plugin_descriptor_t) == 88);
// 12 bytes of version plus 4 bytes of padding put the first string pointer at 16.
static_assert(offsetof(clap_plugin_descriptor_t, id) == 16);
static_assert(offsetof(clap_plugin_descriptor_t, features) == 80);
static_assert(sizeof(clap_plugin_t) == 96);
static_assert(offsetof(clap_plugin_t, process) == 72);
static_assert(offsetof(clap_plugin_t, on_main_thread) == 88);
static_assert(sizeof(clap_plugin_factory_t) == 24);
static_assert(sizeof(clap_host_t) == 88);
// 12 bytes of version, 4 bytes of padding and host_data give 24.
static_assert(offsetof(clap_host_t, name) == 24);
static_assert(offsetof(clap_host_t, get_extension) == 56);
static_assert(sizeof(clap_process_t) == 64);
static_assert(offsetof(clap_process_t, transport) == 16);
static_assert(offsetof(clap_process_t, audio_inputs_count) == 40);
static_assert(offsetof(clap_process_t, out_events) == 56);
static_assert(sizeof(clap_audio_buffer_t) == 32);
static_assert(offsetof(clap_audio_buffer_t, channel_count) == 16);
static_assert(sizeof(clap_event_header_t) == 16);
// 16 + 4 + 2 + 2 + 2 = 26, padded to 32 for the double, which ends at 40.
static_assert(sizeof(clap_event_note_t) == 40);
static_assert(offsetof(clap_event_note_t, key) == 24);
static_assert(offsetof(clap_event_note_t, velocity) == 32);
static_assert(sizeof(clap_event_param_value_t) == 56);
static_assert(offsetof(clap_event_param_value_t, cookie) == 24);
static_assert(offsetof(clap_event_param_value_t, value) == 48);
// There is no 8-byte member, so no tail padding follows the 20 bytes.
static_assert(sizeof(clap_event_param_gesture_t) == 20);
static_assert(sizeof(clap_event_transport_t) == 104);
static_assert(offsetof(clap_event_transport_t, song_pos_seconds) == 32);
static_assert(offsetof(clap_event_transport_t, tempo) == 40);
static_assert(offsetof(clap_event_transport_t, tsig_denom) == 102);
static_assert(sizeof(clap_event_midi_t) == 24);
// 16 bytes of header plus the 2-byte port_index.
static_assert(offsetof(clap_event_midi_t, data) == 18);
static_assert(sizeof(clap_input_events_t) == 24);
static_assert(sizeof(clap_output_events_t) == 16);
// 1312 + 8 bytes for default_value.
static_assert(sizeof(clap_param_info_t) == 1320);
static_assert(offsetof(clap_param_info_t, name) == 16);
static_assert(offsetof(clap_param_info_t, module) == 272);
static_assert(offsetof(clap_param_info_t, min_value) == 1296);
static_assert(sizeof(clap_plugin_params_t) == 48);
static_assert(sizeof(clap_host_params_t) == 24);
static_assert(sizeof(clap_audio_port_info_t) == 288);
// 4-byte id plus 256 bytes of name.
static_assert(offsetof(clap_audio_port_info_t, flags) == 260);
static_assert(offsetof(clap_audio_port_info_t, port_type) == 272);
static_assert(offsetof(clap_audio_port_info_t, in_place_pair) == 280);
static_assert(sizeof(clap_audio_port_configuration_request_t) == 32);
static_assert(offsetof(clap_audio_port_configuration_request_t, channel_count) == 8);
// 4 + 4 + 4 + 256, all with 4-byte alignment.
static_assert(sizeof(clap_note_port_info_t) == 268);
static_assert(sizeof(clap_plugin_gui_t) == 120);
static_assert(sizeof(clap_gui_resize_hints_t) == 12);
// An 8-byte api pointer plus the 8-byte union.
static_assert(sizeof(clap_window_t) == 16);
static_assert(sizeof(clap_host_gui_t) == 40);
static_assert(sizeof(clap_universal_plugin_id_t) == 16);
static_assert(sizeof(clap_preset_discovery_indexer_t) == 88);
static_assert(offsetof(clap_preset_discovery_indexer_t, declare_filetype) == 56);
static_assert(sizeof(clap_preset_discovery_metadata_receiver_t) == 88);
static_assert(offsetof(clap_preset_discovery_metadata_receiver_t, set_flags) == 40);
static_assert(sizeof(clap_preset_discovery_location_t) == 32);
// flags at 0 and padding to 8, then the 8-byte name pointer, give 16.
static_assert(offsetof(clap_preset_discovery_location_t, kind) == 16);
static_assert(sizeof(clap_preset_discovery_filetype_t) == 24);
static_assert(sizeof(clap_preset_discovery_provider_descriptor_t) == 40);
static_assert(sizeof(clap_preset_discovery_provider_t) == 48);
static_assert(sizeof(clap_preset_discovery_factory_t) == 24);
static_assert(sizeof(clap_istream_t) == 16);
static_assert(sizeof(clap_ostream_t) == 16);
