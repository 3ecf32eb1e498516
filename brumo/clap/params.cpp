// The "clap.params" extension of a CLAPClient, the host-value rule, and the
// queue of editor events waiting for the host (see client.h).
//
// Host values: boolean, integer and enumerated parameters are exchanged as
// plain whole numbers; a float parameter as its plain value until the host
// has read its information, normalised (0..1) from then on (paramIsNormalized,
// written on the main thread, read on the audio thread, so it is accessed
// atomically).

#include "brumo/client/params.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "brumo/clap/client.h"
#include "brumo/clap/extensions.h"
#include "brumo/core/fpcontrol.h"
#include "brumo/core/math.h"

namespace brumo {

namespace {

enum class Kind { boolean, integer, enumeration, floating };

// The parameter classes carry no kind tag of their own, and CLAP describes
// each kind differently, so the class is asked of the type information.
BoolParameter* asBoolParameter(Parameter* p) {
    return dynamic_cast<BoolParameter*>(p);
}
IntegerParameter* asIntegerParameter(Parameter* p) {
    return dynamic_cast<IntegerParameter*>(p);
}
FloatParameter* asFloatParameter(Parameter* p) {
    return static_cast<FloatParameter*>(p);
}

Kind kindOf(Parameter* p) {
    if (!p->isDiscrete()) return Kind::floating;
    if (dynamic_cast<EnumParameter*>(p) != nullptr) return Kind::enumeration;
    if (asIntegerParameter(p) != nullptr) return Kind::integer;
    return Kind::boolean;
}

double clamp01(double x) {
    return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
}

// Truncation toward zero of a double into int32's range, defined for every
// input (NaN gives 0).
int64_t truncateToInt(double v) {
    if (!(v == v)) return 0;
    if (v < -2147483648.0) return -2147483648LL;
    if (v > 2147483647.0) return 2147483647LL;
    return static_cast<int64_t>(v);
}

// Whether the parameters' number reader finds a number at the start of
// text, and not only blanks, a sign or a lone point, all of which it reads as
// 0: what it takes begins, after its blanks and sign, with a digit (also the
// 0 of "0x"), a point and a digit, or one of the words it reads in float mode
// ("inf", "infinity", "nan"). The reader itself keeps reading such a text as
// 0 for the editor and the LV2 binding; a CLAP host is told it was not
// converted.
bool readsANumber(const char* text, bool allowFloat) {
    const char* end = text;
    stb__clex_parse_number_literal(text, &end, nullptr, allowFloat);
    const char* p = text;
    while (p < end && strchr(" \t\n\f\r+-", *p) != nullptr) ++p;
    if (p == end) return false;
    if (*p >= '0' && *p <= '9') return true;
    if (*p == '.') return p + 1 < end && p[1] >= '0' && p[1] <= '9';
    return allowFloat && strchr("iInN", *p) != nullptr;  // not an exponent without digits ("e3")
}

}  // namespace

static bool isNormalizedForHost(Vec<uint8_t>& flags, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= flags.length()) return false;
    return std::atomic_ref<uint8_t>(flags[index]).load(std::memory_order_relaxed) != 0;
}

// ---------------------------------------------------------------------------
// Host-value rule
// ---------------------------------------------------------------------------

double CLAPClient::paramValueForHost(Parameter* param, int32_t index) {
    if (isNormalizedForHost(paramIsNormalized, index)) return param->getNormalized();
    switch (kindOf(param)) {
        case Kind::boolean:
            return asBoolParameter(param)->value() ? 1.0 : 0.0;
        case Kind::integer:
        case Kind::enumeration:
            return static_cast<double>(asIntegerParameter(param)->value());
        case Kind::floating:
            break;
    }
    return asFloatParameter(param)->value();
}

double CLAPClient::normalizedFromHostValue(Parameter* param, int32_t index, double v) {
    if (isNormalizedForHost(paramIsNormalized, index)) return v;
    switch (kindOf(param)) {
        case Kind::boolean:
            return v;
        case Kind::integer:
        case Kind::enumeration: {
            IntegerParameter* ip = asIntegerParameter(param);
            const double range = static_cast<double>(ip->maxValue()) - static_cast<double>(ip->minValue());
            // A single-valued range has one normalised value: 0.
            if (range <= 0.0) return 0.0;
            return clamp01((static_cast<double>(truncateToInt(v)) - ip->minValue()) / range);
        }
        case Kind::floating:
            break;
    }
    return asFloatParameter(param)->toNormalized(v);
}

double CLAPClient::hostValueFromNormalized(Parameter* param, int32_t index, double n) {
    if (isNormalizedForHost(paramIsNormalized, index)) return n;
    switch (kindOf(param)) {
        case Kind::boolean:
            return n;
        case Kind::integer:
        case Kind::enumeration: {
            IntegerParameter* ip = asIntegerParameter(param);
            const double lo = ip->minValue(), hi = ip->maxValue();
            double m = lo + (hi - lo) * n;
            m = static_cast<double>(truncateToInt(m >= 0.0 ? m + 0.5 : m - 0.5));  // half away from zero
            return m < lo ? lo : (m > hi ? hi : m);
        }
        case Kind::floating:
            break;
    }
    return asFloatParameter(param)->fromNormalized(n);
}

// ---------------------------------------------------------------------------
// Extension operations (main thread)
// ---------------------------------------------------------------------------

uint32_t CLAPClient::params_count() const {
    return static_cast<uint32_t>(client->numParams());
}

bool CLAPClient::params_get_info(uint32_t index, clap_param_info_t* info) {
    if (info == nullptr || index >= params_count()) return false;
    Parameter* param = client->param(static_cast<int32_t>(index));
    memset(info, 0, sizeof *info);
    uint32_t flags = 0;
    switch (kindOf(param)) {
        case Kind::boolean:
            flags = CLAP_PARAM_IS_STEPPED;
            info->min_value = 0.0;
            info->max_value = 1.0;
            info->default_value = asBoolParameter(param)->defaultValue() ? 1.0 : 0.0;
            break;
        case Kind::enumeration:
        case Kind::integer: {
            IntegerParameter* ip = asIntegerParameter(param);
            flags = CLAP_PARAM_IS_STEPPED;
            if (kindOf(param) == Kind::enumeration) flags |= CLAP_PARAM_IS_ENUM;
            info->min_value = ip->minValue();
            info->max_value = ip->maxValue();
            info->default_value = ip->defaultValue();
            break;
        }
        case Kind::floating:
            // From now on this float parameter travels normalised.
            if (index < paramIsNormalized.length())
                std::atomic_ref<uint8_t>(paramIsNormalized[index]).store(1, std::memory_order_relaxed);
            info->min_value = 0.0;
            info->max_value = 1.0;
            info->default_value = param->getNormalizedDefault();
            break;
    }
    if (param->isAutomatable()) flags |= CLAP_PARAM_IS_AUTOMATABLE;
    flags |= CLAP_PARAM_REQUIRES_PROCESS;
    info->id = index;
    info->flags = flags;
    info->cookie = nullptr;
    const char* name = param->name();
    snprintf(info->name, sizeof info->name, "%.*s", static_cast<int>(strnlen(name, sizeof info->name)), name);
    info->module[0] = 0;
    return true;
}

bool CLAPClient::params_get_value(clap_id id, double* out) {
    if (out == nullptr || id >= params_count()) return false;
    *out = paramValueForHost(client->param(static_cast<int32_t>(id)), static_cast<int32_t>(id));
    return true;
}

bool CLAPClient::params_value_to_text(clap_id id, double value, char* display, uint32_t size) {
    if (id >= params_count() || display == nullptr || size == 0) return false;
    Parameter* param = client->param(static_cast<int32_t>(id));
    double n = normalizedFromHostValue(param, static_cast<int32_t>(id), value);
    if (!std::isfinite(n)) return false;  // nothing sensible to show for NaN
    n = clamp01(n);
    char text[256];
    text[0] = 0;
    param->stringFromNormalizedValue(n, text, sizeof text);
    const char* label = param->label();
    if (label != nullptr && label[0] != 0)
        snprintf(display, size, "%s %.*s", text, static_cast<int>(strnlen(label, 255)), label);
    else
        snprintf(display, size, "%s", text);
    return true;
}

bool CLAPClient::params_text_to_value(clap_id id, const char* display, double* out) {
    if (id >= params_count() || display == nullptr || out == nullptr) return false;
    Parameter* param = client->param(static_cast<int32_t>(id));
    double n = NAN;
    if (!param->normalizedValueFromString(display, &n)) return false;
    if (!std::isfinite(n)) return false;
    // Switches and menus take only their names; numbers must be there.
    const Kind kind = kindOf(param);
    if ((kind == Kind::integer || kind == Kind::floating) && !readsANumber(display, kind == Kind::floating))
        return false;
    const double v = hostValueFromNormalized(param, static_cast<int32_t>(id), n);
    if (!std::isfinite(v)) return false;  // e.g. a gain read as minus infinity in plain dB
    *out = v;
    return true;
}

void CLAPClient::params_flush(const clap_input_events_t* in, const clap_output_events_t* out) {
    if (in != nullptr && in->size != nullptr && in->get != nullptr) {
        const uint32_t n = in->size(in);
        for (uint32_t i = 0; i < n; ++i) processInputEvent(in->get(in, i));
    }
    processOutputEvents(out);
}

// ---------------------------------------------------------------------------
// Editor events (editor event thread)
// ---------------------------------------------------------------------------

namespace {

void fillHeader(clap_event_header_t& h, uint32_t size, uint16_t type) {
    h.size = size;
    h.time = 0;
    h.space_id = CLAP_CORE_EVENT_SPACE_ID;
    h.type = type;
    h.flags = 0;
}

}  // namespace

bool CLAPClient::enqueueParamBeginEdit(int32_t paramIndex) {
    if (paramIndex < 0 || paramIndex >= client->numParams()) return false;
    clap_event_any_t e;
    memset(&e, 0, sizeof e);
    fillHeader(e.header, sizeof(clap_event_param_gesture_t), CLAP_EVENT_PARAM_GESTURE_BEGIN);
    e.paramGesture.param_id = static_cast<clap_id>(paramIndex);
    enqueueEvent(e);
    return true;
}

bool CLAPClient::enqueueParamEndEdit(int32_t paramIndex) {
    if (paramIndex < 0 || paramIndex >= client->numParams()) return false;
    clap_event_any_t e;
    memset(&e, 0, sizeof e);
    fillHeader(e.header, sizeof(clap_event_param_gesture_t), CLAP_EVENT_PARAM_GESTURE_END);
    e.paramGesture.param_id = static_cast<clap_id>(paramIndex);
    enqueueEvent(e);
    return true;
}

bool CLAPClient::enqueueParamChange(int32_t paramIndex) {
    if (paramIndex < 0 || paramIndex >= client->numParams()) return false;
    // Read before taking the queue's mutex: it is never held with another lock.
    const double value = paramValueForHost(client->param(paramIndex), paramIndex);
    clap_event_any_t e;
    memset(&e, 0, sizeof e);
    fillHeader(e.header, sizeof(clap_event_param_value_t), CLAP_EVENT_PARAM_VALUE);
    e.paramValue.param_id = static_cast<clap_id>(paramIndex);
    e.paramValue.cookie = nullptr;
    e.paramValue.note_id = -1;
    e.paramValue.port_index = -1;
    e.paramValue.channel = -1;
    e.paramValue.key = -1;
    e.paramValue.value = value;
    enqueueEvent(e);
    return true;
}

// ---------------------------------------------------------------------------
// C callbacks of clap_plugin_params_t
// ---------------------------------------------------------------------------

namespace {

uint32_t plugin_params_count(const clap_plugin_t* plugin) {
    FPEnvironmentGuard guard;
    CLAPClient* self = CLAPClient::fromPlugin(plugin);
    return self != nullptr ? self->params_count() : 0;
}

bool plugin_params_get_info(const clap_plugin_t* plugin, uint32_t index, clap_param_info_t* info) {
    FPEnvironmentGuard guard;
    CLAPClient* self = CLAPClient::fromPlugin(plugin);
    return self != nullptr && self->params_get_info(index, info);
}

bool plugin_params_get_value(const clap_plugin_t* plugin, clap_id id, double* out) {
    FPEnvironmentGuard guard;
    CLAPClient* self = CLAPClient::fromPlugin(plugin);
    return self != nullptr && self->params_get_value(id, out);
}

bool plugin_params_value_to_text(const clap_plugin_t* plugin, clap_id id, double value, char* display,
                                 uint32_t size) {
    FPEnvironmentGuard guard;
    CLAPClient* self = CLAPClient::fromPlugin(plugin);
    return self != nullptr && self->params_value_to_text(id, value, display, size);
}

bool plugin_params_text_to_value(const clap_plugin_t* plugin, clap_id id, const char* display, double* out) {
    FPEnvironmentGuard guard;
    CLAPClient* self = CLAPClient::fromPlugin(plugin);
    return self != nullptr && self->params_text_to_value(id, display, out);
}

void plugin_params_flush(const clap_plugin_t* plugin, const clap_input_events_t* in,
                         const clap_output_events_t* out) {
    FPEnvironmentGuard guard;
    if (CLAPClient* self = CLAPClient::fromPlugin(plugin)) self->params_flush(in, out);
}

}  // namespace

const clap_plugin_params_t g_clapParams = {
    plugin_params_count,         plugin_params_get_info,      plugin_params_get_value,
    plugin_params_value_to_text, plugin_params_text_to_value, plugin_params_flush,
};

}  // namespace brumo
