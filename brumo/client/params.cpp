// Parameter kinds: value maps, texts, edit brackets and the listener list.
#include "brumo/client/params.h"

#include <sched.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "brumo/client/client.h"
#include "brumo/core/math.h"
#include "brumo/core/nogc.h"

namespace brumo {

namespace {

// Below 0 gives 0, above 1 gives 1; NaN passes through.
double clamp01(double x) {
    if (x < 0.0) return 0.0;
    if (x > 1.0) return 1.0;
    return x;
}

// Round half away from zero (2.5 -> 3, -2.5 -> -3).
double roundHalfAway(double x) {
    return x >= 0.0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5);
}

// A parameter not yet attached to a client gets null, so its host notifications are skipped.
IHostCommand* hostCommandOf(Client* client) {
    return client != nullptr ? client->hostCommand : nullptr;
}

// GainParameter uses these constants to turn decibels into a natural-log exponent and back: exp(20
// * kDbToLn) is 10, the amplitude of +20 dB.
constexpr double kDbToLn = 0.11512925464970228;  // ln(10) / 20
constexpr double kLnToDb = 8.685889638065037;    // 20 / ln(10)

}  // namespace

// ---------------------------------------------------------------------------
// Parameter
// ---------------------------------------------------------------------------

Parameter::Parameter(int32_t index, const char* name, const char* label)
    : _index(index), _name(name), _label(label != nullptr ? label : "") {
    // Both mutexes are initialised here and destroyed in the destructor, after the listener list
    // is freed.
    _valueMutex.lazyThreadSafeInitialization();
    _listenersWriteMutex.lazyThreadSafeInitialization();
}

Parameter::~Parameter() {
    // Only the list block is freed; the listeners it points to are not owned.
    free(_listeners.load());
    _listenersWriteMutex.destroy();
    _valueMutex.destroy();
}

Parameter* Parameter::nonAutomatable() {
    // Returning this lets the call be chained onto the expression that makes the parameter.
    _isAutomatable = false;
    return this;
}

Parameter::ListenerList* Parameter::makeListenerList(size_t length) {
    // An empty list is stored as null, not as a zero-length block, so removing the last listener
    // publishes null.
    if (length == 0) return nullptr;
    // A single block holds the header followed by length pointers, which are reached through
    // items().
    auto* list =
        static_cast<ListenerList*>(mallocOrDie(sizeof(ListenerList) + sizeof(IParameterListener*) * length));
    list->length = length;
    return list;
}

// Both callers hold _listenersWriteMutex, so only one swap runs at a time. The old list is freed
// only after every forEachListener walk in progress has finished; until then this yields in a
// loop.
void Parameter::publishListeners(ListenerList* list) {
    // Sequentially consistent exchange and reads: a walk that marked itself
    // after our last read of the walk count loads the new list, so once the
    // count was seen at zero nobody can still hold the old one.
    ListenerList* old = _listeners.exchange(list, std::memory_order_seq_cst);
    while (_listenerWalks.load(std::memory_order_seq_cst) != 0) sched_yield();
    free(old);
}

// Copy-on-write: builds a list one entry longer, copies the old entries, appends the new listener
// and publishes the result. For example [A, B] plus C gives [A, B, C]. Adding the same listener
// twice gives two entries and two calls.
void Parameter::addListener(IParameterListener* listener) {
    MutexLock hold(_listenersWriteMutex);
    // A relaxed load is enough here because the list is only replaced under the mutex held above.
    const ListenerList* current = _listeners.load(std::memory_order_relaxed);
    const size_t length = current != nullptr ? current->length : 0;
    ListenerList* list = makeListenerList(length + 1);
    for (size_t i = 0; i < length; ++i) list->items()[i] = current->items()[i];
    list->items()[length] = listener;
    publishListeners(list);
}

// Removes only the first matching entry; any duplicate stays.
void Parameter::removeListener(IParameterListener* listener) {
    MutexLock hold(_listenersWriteMutex);
    const ListenerList* current = _listeners.load(std::memory_order_relaxed);
    if (current == nullptr) return;
    size_t found = current->length;
    for (size_t i = 0; i < current->length; ++i) {
        if (current->items()[i] == listener) {
            found = i;
            break;
        }
    }
    // A listener that is not in the list leaves the list untouched and allocates nothing.
    if (found == current->length) return;
    // The last entry moves into the removed one's place.
    ListenerList* list = makeListenerList(current->length - 1);
    for (size_t i = 0; i + 1 < current->length; ++i)
        list->items()[i] = i == found ? current->items()[current->length - 1] : current->items()[i];
    publishListeners(list);
}

// Registers at most once: a second start, or a null parameter, does nothing. stop() must run
// before the object can be pointed at another parameter.
void ParameterListenerRegistration::start(Parameter* param, IParameterListener* listener) noexcept {
    if (_param != nullptr || param == nullptr) return;
    param->addListener(listener);
    _param = param;
    _listener = listener;
}

// Calling stop without a registration, or a second time, does nothing.
void ParameterListenerRegistration::stop() noexcept {
    if (_param == nullptr) return;
    _param->removeListener(_listener);
    _param = nullptr;
    _listener = nullptr;
}

// Taking the write mutex makes the count match a settled list rather than one being swapped.
size_t Parameter::numListeners() {
    MutexLock hold(_listenersWriteMutex);
    const ListenerList* current = _listeners.load(std::memory_order_relaxed);
    return current != nullptr ? current->length : 0;
}

// The increment comes before the load, which is what publishListeners relies on. The walk keeps
// the list it loaded, even if a new one is published meanwhile, and callbacks run on the caller's
// thread.
template <class Call>
void Parameter::forEachListener(Call call) {
    // Two atomic increments and a load: never waits, never allocates.
    _listenerWalks.fetch_add(1, std::memory_order_seq_cst);
    const ListenerList* list = _listeners.load(std::memory_order_seq_cst);
    if (list != nullptr)
        for (size_t i = 0; i < list->length; ++i) call(list->items()[i]);
    _listenerWalks.fetch_sub(1, std::memory_order_seq_cst);
}

// Only listeners are told here; the host is told separately through notifyHostAutomate.
void Parameter::notifyChanged() {
    forEachListener([this](IParameterListener* l) { l->onParameterChanged(this); });
}

// The host receives the value narrowed to float.
void Parameter::notifyHostAutomate(double normalized) {
    if (IHostCommand* host = hostCommandOf(_client))
        host->paramAutomate(_index, static_cast<float>(normalized));
}

// While any edit bracket is open, host values are dropped, so automation playback cannot fight the
// user's drag. Otherwise listeners are notified even when setNormalized rejected a non-finite
// value.
void Parameter::setFromHost(double normalized) {
    if (_editCount.load(std::memory_order_relaxed) > 0) return;  // the user holds it: dropped
    setNormalized(normalized);
    notifyChanged();
}

// The count rises before the host hears of the edit, so a host value arriving from then on is
// already dropped. Nested brackets stack.
void Parameter::beginParamEdit() {
    _editCount.fetch_add(1, std::memory_order_acq_rel);
    if (IHostCommand* host = hostCommandOf(_client)) host->beginParamEdit(_index);
    forEachListener([this](IParameterListener* l) { l->onBeginParameterEdit(this); });
}

// The steps run in the reverse order of beginParamEdit: host values echoed while the end is being
// reported are still dropped, because the count falls last.
void Parameter::endParamEdit() {
    if (IHostCommand* host = hostCommandOf(_client)) host->endParamEdit(_index);
    forEachListener([this](IParameterListener* l) { l->onEndParameterEdit(this); });
    _editCount.fetch_sub(1, std::memory_order_acq_rel);
}

// Hover events go to listeners only, never to the host.
void Parameter::beginParamHover() {
    forEachListener([this](IParameterListener* l) { l->onBeginParameterHover(this); });
}

void Parameter::endParamHover() {
    forEachListener([this](IParameterListener* l) { l->onEndParameterHover(this); });
}

// Text longer than kMaxTextLength is refused. strnlen reads at most kMaxTextLength + 1 bytes, and
// the buffer must hold kMaxTextLength + 1 bytes including the terminator.
bool Parameter::copyShortText(const char* text, char (&buffer)[128]) {
    const size_t length = strnlen(text, kMaxTextLength + 1);
    if (length > kMaxTextLength) return false;
    memcpy(buffer, text, length);
    buffer[length] = 0;
    return true;
}

// ---------------------------------------------------------------------------
// BoolParameter
// ---------------------------------------------------------------------------

BoolParameter::BoolParameter(int32_t index, const char* name, bool defaultValue)
    : Parameter(index, name, ""), _value(defaultValue), _defaultValue(defaultValue) {}

// The value mutex is recursive (see storeAndNotifyFromGUI), so this may run with it already held,
// as it does in setPlainFromGUI.
double BoolParameter::getNormalized() {
    valueMutex().lock();
    const bool v = _value.load(std::memory_order_relaxed);
    valueMutex().unlock();
    return v ? 1.0 : 0.0;
}

// Any finite value at or above 0.5 means true: 0.5 gives true, while 0.49 and -3 give false.
void BoolParameter::setNormalized(double normalized) {
    if (!std::isfinite(normalized)) return;
    MutexLock hold(valueMutex());
    _value.exchange(normalized >= 0.5);
}

// Reading back under the same lock sends the host the value just stored, even if another thread
// writes right after. The host is told before the listeners.
void BoolParameter::setPlainFromGUI(bool v) {
    valueMutex().lock();
    _value.exchange(v);
    const double normalized = getNormalized();
    valueMutex().unlock();
    notifyHostAutomate(normalized);
    notifyChanged();
}

void BoolParameter::toStringN(char* buffer, size_t size) {
    snprintf(buffer, size, "%s", getNormalized() >= 0.5 ? "yes" : "no");
}

void BoolParameter::stringFromNormalizedValue(double normalized, char* buffer, size_t size) {
    snprintf(buffer, size, "%s", normalized >= 0.5 ? "yes" : "no");
}

// NaN is written first, so refused text leaves NaN behind. Only the exact lowercase texts "yes"
// and "no" match.
bool BoolParameter::normalizedValueFromString(const char* text, double* normalized) {
    *normalized = __builtin_nan("");
    if (strcmp(text, "yes") == 0) {
        *normalized = 1.0;
        return true;
    }
    if (strcmp(text, "no") == 0) {
        *normalized = 0.0;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// IntegerParameter
// ---------------------------------------------------------------------------

IntegerParameter::IntegerParameter(int32_t index, const char* name, const char* label, int32_t min,
                                   int32_t max, int32_t defaultValue)
    : Parameter(index, name, label), _min(min), _max(max) {
    // The default is clamped into the range: with min 1, max 8 and default 0, the default becomes
    // 1.
    if (defaultValue < min) defaultValue = min;
    if (defaultValue > max) defaultValue = max;
    _defaultValue = defaultValue;
    _value.store(defaultValue);
}

// Maps the normalized value onto [min, max] and rounds half away from zero. For example, with min
// 0 and max 4, 0.625 gives 2.5, which becomes 3. Out-of-range input such as 1.5 lands on max;
// non-finite input is refused.
bool IntegerParameter::plainFromNormalized(double normalized, int32_t* plain) const {
    if (!std::isfinite(normalized)) return false;
    double x = _min + (double(_max) - double(_min)) * normalized;
    // Clamping to the integral bounds before rounding gives the same result
    // as rounding first, and keeps the conversion to int32 defined.
    if (x < _min) x = _min;
    if (x > _max) x = _max;
    *plain = static_cast<int32_t>(roundHalfAway(x));
    return true;
}

double IntegerParameter::normalizedFromPlain(int32_t v) const {
    // For example, with min 0 and max 4, the value 3 gives 0.75.
    if (_max == _min) return 0.0;  // a single value: no range to place it in
    return clamp01((double(v) - double(_min)) / (double(_max) - double(_min)));
}

double IntegerParameter::getNormalized() {
    valueMutex().lock();
    const int32_t v = _value.load(std::memory_order_relaxed);
    valueMutex().unlock();
    return normalizedFromPlain(v);
}

// Out-of-range values are clamped by plainFromNormalized, so 2.0 stores max; non-finite values are
// ignored.
void IntegerParameter::setNormalized(double normalized) {
    int32_t plain;
    if (!plainFromNormalized(normalized, &plain)) return;
    MutexLock hold(valueMutex());
    _value.exchange(plain);
}

// Only the upper bound is enforced here. setPlainFromGUI clamps both ends before calling, and
// setFromGUINormalized passes an in-range plain value.
void IntegerParameter::storeAndNotifyFromGUI(int32_t v) {
    valueMutex().lock();
    _value.exchange(v > _max ? _max : v);
    const double normalized = getNormalized();
    valueMutex().unlock();
    notifyHostAutomate(normalized);
    notifyChanged();
}

void IntegerParameter::setFromGUINormalized(double normalized) {
    int32_t plain;
    // clamp01 lets NaN through, and plainFromNormalized then refuses it.
    if (!plainFromNormalized(clamp01(normalized), &plain)) return;
    storeAndNotifyFromGUI(plain);
}

void IntegerParameter::setPlainFromGUI(int32_t v) {
    if (v < _min) v = _min;
    if (v > _max) v = _max;
    storeAndNotifyFromGUI(v);
}

// Prints the plain integer, without the label.
void IntegerParameter::toStringN(char* buffer, size_t size) {
    valueMutex().lock();
    const int32_t v = _value.load(std::memory_order_relaxed);
    valueMutex().unlock();
    snprintf(buffer, size, "%d", v);
}

void IntegerParameter::stringFromNormalizedValue(double normalized, char* buffer, size_t size) {
    // plainFromNormalized leaves plain untouched when it refuses the input.
    int32_t plain = _min;  // NaN shows the minimum
    plainFromNormalized(normalized, &plain);
    snprintf(buffer, size, "%d", plain);
}

bool IntegerParameter::normalizedValueFromString(const char* text, double* normalized) {
    *normalized = __builtin_nan("");
    char buffer[128];
    if (!copyShortText(text, buffer)) return false;
    // Integer mode limits the number to the int32 range.
    const double number = stb__clex_parse_number_literal(buffer, nullptr, nullptr, false);
    *normalized = normalizedFromPlain(static_cast<int32_t>(number));
    return true;
}

// ---------------------------------------------------------------------------
// EnumParameter
// ---------------------------------------------------------------------------

EnumParameter::EnumParameter(int32_t index, const char* name, const char* const* labels, size_t numLabels,
                             int32_t defaultValue)
    : IntegerParameter(index, name, "", 0, static_cast<int32_t>(numLabels) - 1, defaultValue) {
    // Each label is copied, so the caller's array need not outlive the parameter. numLabels sets
    // max to numLabels - 1.
    for (size_t i = 0; i < numLabels; ++i) {
        const size_t length = strlen(labels[i]);
        char* copy = static_cast<char*>(mallocOrDie(length + 1));
        memcpy(copy, labels[i], length + 1);
        _labels.append(copy);
    }
}

EnumParameter::~EnumParameter() {
    // Frees each label copy first, then the vector's storage.
    for (char* label : _labels) free(label);
    _labels.freeStorage();
}

const char* EnumParameter::labelOf(int32_t v) const {
    // An out-of-range value shows as empty text.
    if (v < 0 || size_t(v) >= _labels.length()) return "";
    return _labels[size_t(v)];
}

void EnumParameter::toStringN(char* buffer, size_t size) {
    // The label is cut to size - 1 bytes and always terminated; a size of 0 writes nothing.
    if (size == 0) return;
    valueMutex().lock();
    const int32_t v = _value.load(std::memory_order_relaxed);
    valueMutex().unlock();
    const char* label = labelOf(v);
    size_t length = strlen(label);
    if (length > size - 1) length = size - 1;
    memcpy(buffer, label, length);
    buffer[length] = 0;
}

void EnumParameter::stringFromNormalizedValue(double normalized, char* buffer, size_t size) {
    int32_t plain = _min;
    plainFromNormalized(normalized, &plain);
    const char* label = labelOf(plain);
    // snprintf truncates the label to fit size.
    snprintf(buffer, size, "%.*s", static_cast<int>(strlen(label)), label);
}

bool EnumParameter::normalizedValueFromString(const char* text, double* normalized) {
    *normalized = __builtin_nan("");
    const size_t length = strlen(text);
    // Matching is exact and case-sensitive on the whole label, and the first match wins among
    // duplicates. For example, labels {"Sine", "Saw"} with "Saw" give index 1, which is normalized
    // 1.0.
    for (size_t i = 0; i < _labels.length(); ++i) {
        if (strlen(_labels[i]) == length && memcmp(_labels[i], text, length) == 0) {
            *normalized = normalizedFromPlain(static_cast<int32_t>(i));
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// FloatParameter
// ---------------------------------------------------------------------------

FloatParameter::FloatParameter(int32_t index, const char* name, const char* label, double min, double max,
                               double defaultValue)
    : Parameter(index, name, label),
      _value(defaultValue),
      _min(min),
      _max(max),
      _defaultValue(defaultValue) {}

// NaN is refused. An infinity is accepted only when it equals a bound, as with GainParameter,
// whose fromNormalized(0) gives log(0) = -inf, its min.
bool FloatParameter::acceptablePlain(double plain) const {
    if (std::isnan(plain)) return false;
    if (std::isinf(plain)) return plain == _min || plain == _max;
    return true;
}

// NaN passes through, because both comparisons are false.
double FloatParameter::clampToRange(double plain) const {
    if (plain < _min) plain = _min;
    if (plain > _max) plain = _max;
    return plain;
}

double FloatParameter::getNormalized() {
    valueMutex().lock();
    const double v = _value.load(std::memory_order_relaxed);
    valueMutex().unlock();
    // The map runs outside the lock, on the copied value.
    return toNormalized(v);
}

// Out-of-range normalized values are not clamped here. The subclass's fromNormalized decides: the
// linear and power maps clamp the plain result, while the log and gain maps do not.
void FloatParameter::setNormalized(double normalized) {
    if (!std::isfinite(normalized)) return;
    const double plain = fromNormalized(normalized);
    if (!acceptablePlain(plain)) return;
    MutexLock hold(valueMutex());
    _value.exchange(plain);
}

void FloatParameter::storeAndNotifyFromGUI(double plain) {
    valueMutex().lock();
    // Editor values are clamped into [min, max] before storing, and the normalized readback is
    // what the host receives.
    _value.exchange(clampToRange(plain));
    const double normalized = getNormalized();  // takes the recursive mutex again
    valueMutex().unlock();
    notifyHostAutomate(normalized);
    notifyChanged();
}

void FloatParameter::setFromGUINormalized(double normalized) {
    // The clamp comes first, so editor input never leaves [0, 1]. NaN survives clamp01, so it is
    // checked afterwards.
    normalized = clamp01(normalized);
    if (std::isnan(normalized)) return;
    const double plain = fromNormalized(normalized);
    if (!acceptablePlain(plain)) return;
    storeAndNotifyFromGUI(plain);
}

void FloatParameter::setPlainFromGUI(double v) {
    // Infinities are clamped by storeAndNotifyFromGUI: +inf stores max, and -inf stores min.
    if (std::isnan(v)) return;
    storeAndNotifyFromGUI(v);
}

// Formats a float parameter's value. A value that rounds to zero at the
// format's precision is shown without a sign: round trips through the
// normalised maps land a hair below 0 dB, which printf would show as "-0.0".
static void formatFloatValue(char* buffer, size_t size, const char* format, double v) {
    formatDoubleLocaleFree(buffer, size, format, v);
    // Only a leading '-' followed by nothing but zeros and dots is removed: "-0.0" becomes "0.0",
    // while "-0.1" stays.
    if (size == 0 || buffer[0] != '-') return;
    for (const char* p = buffer + 1; *p; ++p)
        if (*p != '0' && *p != '.') return;
    // strlen(buffer) counts the '-', so the move also carries the terminator: "-0.0" moves four
    // bytes, "0.0" and the terminator.
    std::memmove(buffer, buffer + 1, std::strlen(buffer));
}

void FloatParameter::toStringN(char* buffer, size_t size) {
    valueMutex().lock();
    const double v = _value.load(std::memory_order_relaxed);
    valueMutex().unlock();
    // Formats the stored plain value with _format.
    formatFloatValue(buffer, size, _format, v);
}

void FloatParameter::stringFromNormalizedValue(double normalized, char* buffer, size_t size) {
    // The normalized value is not checked here; the subclass's map handles the range.
    formatFloatValue(buffer, size, _format, fromNormalized(normalized));
}

bool FloatParameter::normalizedValueFromString(const char* text, double* normalized) {
    *normalized = __builtin_nan("");
    char buffer[128];
    if (!copyShortText(text, buffer)) return false;
    // Float mode here, unlike the integer mode of IntegerParameter. The number is taken as a plain
    // value, and toNormalized maps values past the range to an end.
    const double number = stb__clex_parse_number_literal(buffer, nullptr, nullptr, true);
    const double n = toNormalized(number);
    // "nan", or a number outside the map's domain (a negative one for a
    // logarithmic parameter), has no value: refused.
    if (std::isnan(n)) return false;
    *normalized = n;
    return true;
}

LinearFloatParameter::LinearFloatParameter(int32_t index, const char* name, const char* label, double min,
                                           double max, double defaultValue)
    : FloatParameter(index, name, label, min, max, defaultValue) {}

double LinearFloatParameter::toNormalized(double plain) {
    // For example, with min -12 and max 12, plain 6 gives 0.75; values outside the range clamp to
    // 0 or 1.
    return clamp01((plain - _min) / (_max - _min));
}

double LinearFloatParameter::fromNormalized(double normalized) {
    // With the same range, 0.25 gives -6.
    return clampToRange(_min + (_max - _min) * normalized);
}

LogFloatParameter::LogFloatParameter(int32_t index, const char* name, const char* label, double min,
                                     double max, double defaultValue)
    : FloatParameter(index, name, label, min, max, defaultValue) {
    // The negated test also refuses a NaN min.
    if (!(min > 0.0)) fatalError();  // a logarithmic range must start above 0
}

double LogFloatParameter::toNormalized(double plain) {
    // The quotients are doubles; only the logarithms run in extended precision.
    const long double ratio = std::log(static_cast<long double>(plain / _min));
    const long double range = std::log(static_cast<long double>(_max / _min));
    return clamp01(static_cast<double>(ratio / range));
}

double LogFloatParameter::fromNormalized(double normalized) {
    // Multiplying by log2(e) turns the exponent into base 2, so the result is min * (max /
    // min)^normalized: 0.5 gives 632.46 for 20 to 20000. No clamping is applied.
    return _min * std::exp2(std::log(_max / _min) * normalized * 1.4426950408889634);  // log2(e)
}

GainParameter::GainParameter(int32_t index, const char* name, double maxDb, double defaultDb, double shape)
    : FloatParameter(index, name, "dB", -__builtin_inf(), maxDb, defaultDb), _shape(shape) {
    _format[3] = '1';  // one decimal: "%2.1f"
}

double GainParameter::toNormalized(double plain) {
    // The formula is (amplitude / max amplitude)^(1 / shape). For example, with maxDb 0 and shape
    // 2, -6.02 dB is amplitude 0.5, which gives 0.707. -inf dB is amplitude 0, which gives 0.
    return clamp01(std::pow(std::exp(plain * kDbToLn) / std::exp(_max * kDbToLn), 1.0 / _shape));
}

double GainParameter::fromNormalized(double normalized) {
    // This is the inverse: maxDb plus 20 * log10(normalized^shape). With maxDb 6 and shape 1, 0.5
    // gives -0.02 dB, which formatFloatValue then shows as "0.0". 0 gives -inf.
    return std::log(std::exp(_max * kDbToLn) * std::pow(normalized, _shape)) * kLnToDb;
}

PowFloatParameter::PowFloatParameter(int32_t index, const char* name, const char* label, double min,
                                     double max, double defaultValue, double shape)
    : FloatParameter(index, name, label, min, max, defaultValue), _shape(shape) {}

double PowFloatParameter::toNormalized(double plain) {
    // The linear position t becomes t^(1 / shape): with min 0, max 100 and shape 2, plain 25 gives
    // t = 0.25, which gives 0.5.
    return std::pow(clamp01((plain - _min) / (_max - _min)), 1.0 / _shape);
}

double PowFloatParameter::fromNormalized(double normalized) {
    // This is the inverse, clamped into the range: 0.5 gives 0.25, which gives 25.
    return clampToRange(_min + (_max - _min) * std::pow(normalized, _shape));
}

}  // namespace brumo
