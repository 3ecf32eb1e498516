// Parameters: the automatable values of a plug-in.
//
// A parameter has a plain value (bool, int32 or double in its own unit) and a
// normalised form in [0, 1] that hosts exchange; each kind defines the maps
// between them, the text of a value and the reading of a text. The client
// owns its parameters (made with mallocNew in Client::buildParameters) and
// addresses them by index. Not here: presets and the state chunk
// (brumo/client/preset.h), the host command (brumo/client/client.h).
//
// Values from outside (host, state, text) that are NaN, or infinite where
// the kind has no infinite value, are refused: they never become a value.
// Texts are locale-free: "632.46" is written and read the same whatever the
// host's locale.
//
// Threads:
// - audio thread: setFromHost (stores under valueMutex, held only for a
//   moment by every writer; calls listeners), value() (one atomic load, no
//   lock);
// - host main thread: setFromHost (state load), getNormalized, texts;
// - editor event thread: the edit brackets, the GUI setters, hover, texts,
//   addListener and removeListener.
// Listeners are called on the thread that made the change, outside
// valueMutex. The listener list is an immutable snapshot replaced as a whole:
// a walk (any thread) only marks itself as a reader and never waits or
// allocates; addListener and removeListener (editor or main thread) build
// the new snapshot, publish it, and wait for the walks that may still see
// the old one before freeing it. So once removeListener returns the listener
// is not called any more and may be destroyed. A listener must not add or
// remove listeners of the same parameter from inside a callback (it would
// wait for its own walk).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "brumo/core/sync.h"
#include "brumo/core/vec.h"

namespace brumo {

class Client;
class Parameter;

// Implemented by the editor's widgets to follow a parameter.
class IParameterListener {
public:
    // After every change of the value (host, editor, state load).
    virtual void onParameterChanged(Parameter* sender) = 0;
    // After the host was told that an edit begins / ends.
    virtual void onBeginParameterEdit(Parameter* sender) = 0;
    virtual void onEndParameterEdit(Parameter* sender) = 0;
    // The mouse entered / left a widget bound to the parameter.
    virtual void onBeginParameterHover(Parameter* sender) = 0;
    virtual void onEndParameterHover(Parameter* sender) = 0;

protected:
    ~IParameterListener() = default;  // never destroyed through this interface
};

// One listener's place in one parameter's listener list, for listeners that
// other threads must never reach half built or half destroyed (the editor's
// widgets: the audio thread calls them on host automation). The owner of the
// listener calls start once the listener is complete (never from its
// constructor) and stop before its destruction begins (never from a base
// class destructor); after stop returns no thread calls the listener any
// more. Both are idempotent. The destructor stops as a last resort, which
// still leaves a window in which a notification meets a half-destroyed
// listener: do not rely on it.
//
// Threads: start and stop on the thread that builds and destroys the
// listener (the editor's), never from inside a callback of the same
// parameter.
class ParameterListenerRegistration {
public:
    ParameterListenerRegistration() = default;
    ~ParameterListenerRegistration() { stop(); }
    ParameterListenerRegistration(const ParameterListenerRegistration&) = delete;
    ParameterListenerRegistration& operator=(const ParameterListenerRegistration&) = delete;

    // Adds listener to param's list, unless this registration holds one.
    void start(Parameter* param, IParameterListener* listener) noexcept;
    // Removes it again; nothing when not started.
    void stop() noexcept;
    bool started() const noexcept { return _param != nullptr; }

private:
    Parameter* _param = nullptr;
    IParameterListener* _listener = nullptr;
};

class Parameter {
public:
    virtual ~Parameter();
    Parameter(const Parameter&) = delete;
    Parameter& operator=(const Parameter&) = delete;

    // ---- Listeners (editor thread) -------------------------------------

    // Appends; a listener added twice is called twice.
    virtual void addListener(IParameterListener* listener);
    // Removes the first equal entry, moving the last one into its place.
    virtual void removeListener(IParameterListener* listener);

    // ---- Description ---------------------------------------------------

    virtual const char* name() const { return _name; }
    virtual const char* label() const { return _label; }
    virtual int32_t index() const { return _index; }
    virtual bool isAutomatable() const { return _isAutomatable; }
    // Clears isAutomatable; returns this for chaining at construction.
    virtual Parameter* nonAutomatable();

    // ---- Host ----------------------------------------------------------

    // Stores the plain value that normalized maps to and calls every
    // listener, unless the user is editing the parameter (the change is
    // dropped) or the value is refused (NaN or infinite input, or a result
    // that is NaN or infinite beyond the range). Allocates nothing.
    virtual void setFromHost(double normalized);
    virtual double getForHost() { return getNormalized(); }
    virtual void toDisplayN(char* buffer, size_t size) { toStringN(buffer, size); }

    // ---- Editor --------------------------------------------------------

    // Edit brackets: host changes are ignored from the start of begin to
    // the end of end. Tell the client's host command, then the listeners.
    virtual void beginParamEdit();
    virtual void endParamEdit();
    virtual void beginParamHover();
    virtual void endParamHover();

    // ---- Conversions ---------------------------------------------------

    virtual double getNormalized() = 0;
    virtual double getNormalizedDefault() = 0;
    // Text of the value that normalized would give; changes nothing.
    virtual void stringFromNormalizedValue(double normalized, char* buffer, size_t size) = 0;
    // Reads a text; *normalized is NaN first and stays NaN when refused.
    virtual bool normalizedValueFromString(const char* text, double* normalized) = 0;
    virtual bool isDiscrete() const = 0;
    // Stores the plain value that normalized maps to; notifies nobody.
    // Refused values leave the value unchanged.
    virtual void setNormalized(double normalized) = 0;
    // Text of the current value (snprintf rules: cut to size - 1).
    virtual void toStringN(char* buffer, size_t size) = 0;

    // ---- Plumbing ------------------------------------------------------

    Client* client() const { return _client; }
    void setClient(Client* client) { _client = client; }
    int32_t editCount() const { return _editCount.load(std::memory_order_relaxed); }
    // Guards every store of the value; recursive. Writers hold it for a
    // moment only; the editor may hold it to read a consistent value.
    UncheckedMutex& valueMutex() { return _valueMutex; }
    size_t numListeners();

protected:
    Parameter(int32_t index, const char* name, const char* label);

    // Helpers for the kinds.
    void notifyChanged();
    void notifyHostAutomate(double normalized);

    // Texts longer than this are refused by the numeric kinds.
    static constexpr size_t kMaxTextLength = 127;
    // Copies text into a 128-byte buffer; false when it has 128 characters
    // or more.
    static bool copyShortText(const char* text, char (&buffer)[128]);

private:
    template <class Call>
    void forEachListener(Call call);

    Client* _client = nullptr;
    int32_t _index;
    const char* _name;
    const char* _label;
    bool _isAutomatable = true;
    // Snapshot of the listener list: the count, followed in the same block
    // by the entries.
    struct ListenerList {
        size_t length;
        IParameterListener** items() { return reinterpret_cast<IParameterListener**>(this + 1); }
        IParameterListener* const* items() const {
            return reinterpret_cast<IParameterListener* const*>(this + 1);
        }
    };
    static ListenerList* makeListenerList(size_t length);
    void publishListeners(ListenerList* list);

    std::atomic<ListenerList*> _listeners{nullptr};  // null: no listener
    std::atomic<int32_t> _listenerWalks{0};          // walks in progress
    std::atomic<int32_t> _editCount{0};
    UncheckedMutex _valueMutex;
    UncheckedMutex _listenersWriteMutex;  // serialises add and remove; never taken by a walk
};

class BoolParameter : public Parameter {
public:
    BoolParameter(int32_t index, const char* name, bool defaultValue);

    // Plain value: one atomic load, no lock (audio thread).
    bool value() const { return _value.load(std::memory_order_relaxed); }
    bool defaultValue() const { return _defaultValue; }

    // Editor thread, between beginParamEdit and endParamEdit: stores v,
    // tells the host and calls the listeners.
    void setPlainFromGUI(bool v);

    double getNormalized() override;
    double getNormalizedDefault() override { return _defaultValue ? 1.0 : 0.0; }
    void stringFromNormalizedValue(double normalized, char* buffer, size_t size) override;
    bool normalizedValueFromString(const char* text, double* normalized) override;
    bool isDiscrete() const override { return true; }
    void setNormalized(double normalized) override;
    void toStringN(char* buffer, size_t size) override;

private:
    std::atomic<bool> _value{false};
    bool _defaultValue = false;
};

class IntegerParameter : public Parameter {
public:
    // defaultValue is raised to min, then lowered to max.
    IntegerParameter(int32_t index, const char* name, const char* label, int32_t min, int32_t max,
                     int32_t defaultValue);

    int32_t value() const { return _value.load(std::memory_order_relaxed); }
    int32_t minValue() const { return _min; }
    int32_t maxValue() const { return _max; }
    int32_t defaultValue() const { return _defaultValue; }

    // Editor drags: normalized is clamped to [0, 1] and rounded to a step.
    void setFromGUINormalized(double normalized);
    // Editor switches and menus: v is clamped to [min, max].
    void setPlainFromGUI(int32_t v);

    // The value normalized maps to: min + (max - min) x n rounded half away
    // from zero, then clamped to [min, max]. False for NaN.
    bool plainFromNormalized(double normalized, int32_t* plain) const;
    // clamp((v - min) / (max - min)); 0 when min equals max.
    double normalizedFromPlain(int32_t v) const;

    double getNormalized() override;
    double getNormalizedDefault() override { return normalizedFromPlain(_defaultValue); }
    void stringFromNormalizedValue(double normalized, char* buffer, size_t size) override;
    bool normalizedValueFromString(const char* text, double* normalized) override;
    bool isDiscrete() const override { return true; }
    void setNormalized(double normalized) override;
    void toStringN(char* buffer, size_t size) override;

protected:
    void storeAndNotifyFromGUI(int32_t v);

    std::atomic<int32_t> _value{0};
    int32_t _min = 0;
    int32_t _max = 0;
    int32_t _defaultValue = 0;
};

class EnumParameter : public IntegerParameter {
public:
    // Values 0 to numLabels - 1; every label is copied (owned).
    EnumParameter(int32_t index, const char* name, const char* const* labels, size_t numLabels,
                  int32_t defaultValue);
    ~EnumParameter() override;

    size_t numLabels() const { return _labels.length(); }
    const char* labelOf(int32_t v) const;

    void stringFromNormalizedValue(double normalized, char* buffer, size_t size) override;
    bool normalizedValueFromString(const char* text, double* normalized) override;
    void toStringN(char* buffer, size_t size) override;

private:
    Vec<char*> _labels;
};

class FloatParameter : public Parameter {
public:
    double value() const { return _value.load(std::memory_order_relaxed); }
    double minValue() const { return _min; }
    double maxValue() const { return _max; }
    double defaultValue() const { return _defaultValue; }
    const char* format() const { return _format; }

    // Editor drags: normalized is clamped to [0, 1]; the value to [min, max].
    void setFromGUINormalized(double normalized);
    // Editor resets to a plain value (for instance the default): v is
    // clamped to [min, max].
    void setPlainFromGUI(double v);

    virtual double toNormalized(double plain) = 0;
    virtual double fromNormalized(double normalized) = 0;

    double getNormalized() override;
    double getNormalizedDefault() override { return toNormalized(_defaultValue); }
    void stringFromNormalizedValue(double normalized, char* buffer, size_t size) override;
    bool normalizedValueFromString(const char* text, double* normalized) override;
    bool isDiscrete() const override { return false; }
    void setNormalized(double normalized) override;
    void toStringN(char* buffer, size_t size) override;

protected:
    FloatParameter(int32_t index, const char* name, const char* label, double min, double max,
                   double defaultValue);

    // A plain value may be stored unless it is NaN, or infinite and not the
    // range's own end (the gain's minus infinity).
    bool acceptablePlain(double plain) const;
    double clampToRange(double plain) const;
    void storeAndNotifyFromGUI(double plain);

    std::atomic<double> _value{__builtin_nan("")};
    double _min = __builtin_nan("");
    double _max = __builtin_nan("");
    double _defaultValue = __builtin_nan("");
    char _format[6] = {'%', '2', '.', '2', 'f', 0};
};

class LinearFloatParameter : public FloatParameter {
public:
    LinearFloatParameter(int32_t index, const char* name, const char* label, double min, double max,
                         double defaultValue);
    double toNormalized(double plain) override;
    double fromNormalized(double normalized) override;
};

// min x (max / min)^n; min must be above 0. The map is not clamped.
class LogFloatParameter : public FloatParameter {
public:
    LogFloatParameter(int32_t index, const char* name, const char* label, double min, double max,
                      double defaultValue);
    double toNormalized(double plain) override;
    double fromNormalized(double normalized) override;
};

// A level in decibels from minus infinity to maxDb; n = 0 is minus
// infinity, and the amplitude follows n^shape. Label "dB", one decimal.
class GainParameter : public FloatParameter {
public:
    GainParameter(int32_t index, const char* name, double maxDb, double defaultDb, double shape);
    double shape() const { return _shape; }
    double toNormalized(double plain) override;
    double fromNormalized(double normalized) override;

private:
    double _shape = __builtin_nan("");
};

// min + (max - min) x n^shape.
class PowFloatParameter : public FloatParameter {
public:
    PowFloatParameter(int32_t index, const char* name, const char* label, double min, double max,
                      double defaultValue, double shape);
    double shape() const { return _shape; }
    double toNormalized(double plain) override;
    double fromNormalized(double normalized) override;

private:
    double _shape = __builtin_nan("");
};

}  // namespace brumo
