// The FL Studio plug-in object: construction, messages, parameters, names,
// voices (see client.h). Renders: render.cpp; state: state.cpp.
#include "brumo/flp/client.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "brumo/client/graphics.h"
#include "brumo/client/params.h"
#include "brumo/client/preset.h"
#include "brumo/core/fpcontrol.h"
#include "brumo/core/string.h"

namespace brumo {

namespace {

// Reinterprets an int's 32 bits as a float through memcpy; the host passes tick scale, tempo and
// plain float parameter values as bit patterns in integer arguments.
float floatFromBits(int32_t bits) {
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

int32_t bitsFromFloat(float f) {
    int32_t bits;
    memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Size of the host's name buffer in GetName; text is cut to one byte less so the terminator always
// fits.
constexpr size_t kNameBufferSize = 256;

}  // namespace

FLPCLient::FLPCLient(Client* client, TFruityPlugHost* host, intptr_t hostTag) noexcept
    : client(client), flHost(host) {
    // The host command is owned here and freed in the destructor after the client, since the
    // client is handed this pointer below.
    hostCommand = mallocNew<FLHostCommand>(host, hostTag);
    graphicsMutex.lazyThreadSafeInitialization();
    midiMutex.lazyThreadSafeInitialization();
    // The first trigger takes voice 0 (the top of the stack).
    for (int32_t i = 0; i < kMaxVoices; ++i) freeVoices[i] = kMaxVoices - 1 - i;
    // Trace: freeVoices holds 99, 98, ..., 0, so pops take 0, then 1, and so on; a released slot
    // is pushed back on top and is reused first.
    numFreeVoices = kMaxVoices;
    client->setHostCommand(hostCommand);
}

// The client goes before the host command it was given, so it cannot call into a freed host
// command while it is being destroyed.
FLPCLient::~FLPCLient() {
    destroyAndFree(client);
    client = nullptr;
    destroyAndFree(hostCommand);
    hostCommand = nullptr;
    for (FloatBuffer& b : buffers) {
        free(b.data);
        b = {0, nullptr};
    }
    graphicsMutex.destroy();
    midiMutex.destroy();
}

void FLPCLient::DestroyObject() {
    destroyAndFree(client);
    client = nullptr;
    // The destructor chain, then the memory (this came from mallocNew).
    destroyNoGC(this);
    free(this);
}

// ---- Dispatcher -----------------------------------------------------------

intptr_t FLPCLient::Dispatcher(intptr_t message, intptr_t index, intptr_t value) {
    // The guard lives for the whole switch, so every case runs inside it.
    FPEnvironmentGuard guard;
    switch (message) {
    case flPlugMessage::showEditor:
        showEditor(value);
        return 0;
    // The host learns the preset count; MIDI output is enabled only for a client that sends MIDI.
    case flPlugMessage::announcePresetsAndMIDI:
        hostCommand->setNumPresets(client->presetBank->numPresets());
        if (client->info.sendsMIDI) hostCommand->enableMIDIOut();
        return 0;
    // Stored only; the next render's resetClientIfNeeded sees the change, resets the client and
    // remakes the buffers.
    case flPlugMessage::setBlockSize:
        blockSize.exchange(int32_t(value));
        return 0;
    case flPlugMessage::setSampleRate:
        flSampleRate.exchange(int32_t(value));
        return 0;
    case flPlugMessage::editorSizeRange:
        // Both arguments carry pointers: four ints for min and max width and height, two ints for
        // the steps.
        answerEditorSizeRange(reinterpret_cast<int32_t*>(index), reinterpret_cast<int32_t*>(value));
        return 0;
    case flPlugMessage::setPreset:
        applyPreset(index);
        return 0;
    case flPlugMessage::setEnabled:
        // Value 0 means disabled; render then copies the source through or writes silence.
        bypassed.exchange(value == 0);
        return 0;
    case flPlugMessage::setPlaying:
        hostPlaying.exchange(value != 0);
        return 0;
    case flPlugMessage::songPositionChanged: {
        double first, second;
        // Only the first double is kept; render turns it into samples with the tick scale once,
        // when it sees the pending flag.
        hostCommand->getMixingTimeInTicks(&first, &second);
        mixingTime.exchange(first);
        mixingTimePending.exchange(true);
        return 0;
    }
    case flPlugMessage::setTickScale:
        // The value is a float's bit pattern.
        tickScale.exchange(floatFromBits(int32_t(value)));
        return 0;
    case flPlugMessage::isParameterInteger: {
        // An index out of range answers 0, as does a float parameter.
        if (index < 0 || index >= client->numParams()) return 0;
        Parameter* p = client->param(int32_t(index));
        return (dynamic_cast<BoolParameter*>(p) != nullptr || dynamic_cast<IntegerParameter*>(p) != nullptr) ? 1 : 0;
    }
    case flPlugMessage::paramCountTimes8:
        // For example 12 parameters answer 96.
        return intptr_t(client->numParams()) * 8;
    case flPlugMessage::answeredWithOne:
        return 1;
    default:
        return 0;
    }
}

void FLPCLient::showEditor(intptr_t parentWindow) {
    if (!client->info.hasGUI) return;
    // The graphics mutex keeps opening and closing apart from the size query.
    MutexLock lock(graphicsMutex);
    // A parent window opens the editor, creating the graphics on first use; 0 closes it.
    if (parentWindow != 0) {
        IGraphics* graphics = client->createGraphicsLazily();
        if (graphics != nullptr)
            editorHandle = graphics->openUI(reinterpret_cast<void*>(parentWindow), nullptr, client,
                                            GraphicsBackend::autodetect);
    } else {
        if (client->graphics != nullptr) client->graphics->closeUI();
        editorHandle = nullptr;
    }
}

void FLPCLient::answerEditorSizeRange(int32_t* minMax, int32_t* steps) {
    MutexLock lock(graphicsMutex);
    IGraphics* graphics = client->info.hasGUI ? client->createGraphicsLazily() : nullptr;
    // Without an editor there is no size to answer: nothing is written.
    if (graphics == nullptr) return;
    // The range comes from snapping 1x1 and 32768x32768 to their nearest valid sizes; steps are
    // one pixel.
    int32_t minWidth = 1, minHeight = 1, maxWidth = 32768, maxHeight = 32768;
    graphics->getNearestValidSize(&minWidth, &minHeight);
    graphics->getNearestValidSize(&maxWidth, &maxHeight);
    if (minMax != nullptr) {
        minMax[0] = minWidth;
        minMax[1] = minHeight;
        minMax[2] = maxWidth;
        minMax[3] = maxHeight;
    }
    if (steps != nullptr) {
        steps[0] = 1;
        steps[1] = 1;
    }
}

void FLPCLient::applyPreset(intptr_t index) {
    PresetBank* bank = client->presetBank;
    // An index out of range changes nothing.
    if (index < 0 || index >= bank->numPresets()) return;
    Preset* preset = bank->preset(int32_t(index));
    // The values go to the host's side of each parameter; the bank's
    // current preset stays what it was.
    for (int32_t i = 0; i < client->numParams(); ++i) {
        Parameter* p = client->param(i);
        // A preset with fewer stored values than parameters leaves the rest at their defaults: 3
        // values for 5 parameters set parameters 3 and 4 to their normalised defaults.
        const double v = size_t(i) < preset->normalizedValues.length() ? double(preset->normalizedValues[size_t(i)])
                                                                        : p->getNormalizedDefault();
        p->setFromHost(v);
    }
    // The state chunk is loaded after every parameter value is set.
    client->loadState(preset->stateData.ptr(), preset->stateData.length());
}

// ---- Events and parameters ------------------------------------------------

int32_t FLPCLient::ProcessEvent(int32_t event, int32_t eventValue, int32_t) {
    // Only event 0, the tempo as float bits, is taken; every event answers 0.
    if (event == 0) flTempo.exchange(floatFromBits(eventValue));
    return 0;
}

int32_t FLPCLient::ProcessParam(int32_t index, int32_t value, int32_t flags) {
    FPEnvironmentGuard guard;
    Parameter* p = client->param(index);
    // An unknown index answers the value it was given.
    if (p == nullptr) return value;
    BoolParameter* boolParam = dynamic_cast<BoolParameter*>(p);
    IntegerParameter* intParam = dynamic_cast<IntegerParameter*>(p);
    FloatParameter* floatParam = dynamic_cast<FloatParameter*>(p);

    int32_t result = value;
    // NaN until a float value is found; bool and integer kinds use result instead.
    double working = __builtin_nan("");  // the float kind's plain value
    if ((flags & flParamNormalizedInt) != 0) {
        // Older hosts send a 16-bit fraction, newer ones 30 bits: 32768 under the old scale gives
        // 0.5.
        const double scale = flHost->hostVersion < flHostVersionWideNormalized ? 1.0 / 65536.0 : 1.0 / 1073741824.0;
        const double n = double(value) * scale;
        if (boolParam != nullptr) {
            result = n >= 0.5 ? 1 : 0;
        } else if (intParam != nullptr) {
            int32_t plain = 0;
            // If the conversion fails, result stays the raw host value.
            if (intParam->plainFromNormalized(n, &plain)) result = plain;
        } else if (floatParam != nullptr) {
            working = floatParam->fromNormalized(n);
        }
    } else if (floatParam != nullptr) {
        // Without the normalised flag a float parameter's value is its bit pattern; bool and
        // integer values are plain numbers.
        working = double(floatFromBits(value));
    }

    // Update and get are exclusive: with both flags set, only the update happens.
    if ((flags & flParamUpdateValue) != 0) {
        if (boolParam != nullptr) {
            boolParam->setFromHost(result != 0 ? 1.0 : 0.0);
        } else if (intParam != nullptr) {
            const double range = double(intParam->maxValue()) - double(intParam->minValue());
            // Maps the plain value back to 0..1 over the range: min 0, max 10, value 4 gives 0.4;
            // an empty range gives 0.
            double n = range == 0.0 ? 0.0 : (double(result) - double(intParam->minValue())) / range;
            n = n < 0.0 ? 0.0 : (n > 1.0 ? 1.0 : n);
            intParam->setFromHost(n);
        } else if (floatParam != nullptr) {
            floatParam->setFromHost(floatParam->toNormalized(working));
        }
    } else if ((flags & flParamGetValue) != 0) {
        // Read under the parameter's own mutex; a float is answered as its bit pattern.
        MutexLock lock(p->valueMutex());
        if (boolParam != nullptr)
            result = boolParam->value() ? 1 : 0;
        else if (intParam != nullptr)
            result = intParam->value();
        else if (floatParam != nullptr)
            result = bitsFromFloat(float(floatParam->value()));
    }
    return result;
}

// ---- Names ----------------------------------------------------------------

void FLPCLient::GetName(int32_t section, int32_t index, int32_t, char* name) {
    FPEnvironmentGuard guard;
    if (name == nullptr) return;
    const int maxText = int(kNameBufferSize) - 1;
    // Section 0 is the parameter name, 1 its display text with label, 6 a preset name; other
    // sections write nothing.
    if (section == 0) {
        Parameter* p = client->param(index);
        if (p != nullptr) snprintf(name, kNameBufferSize, "%.*s", maxText, p->name());
    } else if (section == 1) {
        Parameter* p = client->param(index);
        if (p == nullptr) return;
        char text[kNameBufferSize];
        p->toDisplayN(text, sizeof text);
        // Forces termination within the buffer whatever toDisplayN wrote.
        text[kNameBufferSize - 1] = 0;
        // The label follows the text directly when both fit in 253 characters.
        const size_t textLength = strlen(text);
        const char* label = p->label();
        const size_t labelLength = strlen(label);
        memcpy(name, text, textLength);
        size_t end = textLength;
        // The label has no separator ("440.0" and "Hz" give "440.0Hz"); 250 characters of text
        // plus a 4-character label is 254, so the label is dropped.
        if (labelLength > 0 && textLength + labelLength <= 253) {
            memcpy(name + textLength, label, labelLength);
            end += labelLength;
        }
        name[end] = 0;
    } else if (section == 6) {
        Preset* preset = client->presetBank->preset(index);
        if (preset != nullptr) snprintf(name, kNameBufferSize, "%.*s", maxText, preset->name());
    }
}

// ---- Voices and MIDI in ---------------------------------------------------

TVoiceHandle FLPCLient::TriggerVoice(TVoiceParams* voiceParams, intptr_t setTag) {
    if (voiceParams == nullptr) return 0;
    // Pitch is in cents: 6000 gives note 60, 6049 rounds to 60.
    const double note = std::round(double(voiceParams->initLevels.pitch) / 100.0);
    if (!(note >= 0.0 && note <= 127.0)) return 0;  // also NaN
    // The counter rises even when no voice is free, so order values may skip.
    ++voiceCounter;
    // Handle 0 tells the host no voice was made.
    if (numFreeVoices == 0) return 0;
    const int32_t v = freeVoices[--numFreeVoices];
    voices[v] = {1, voiceParams, setTag, voiceCounter, int32_t(note)};
    // Volume 0.78 gives 99.84, truncated to velocity 99; results are kept within 1..127 so a
    // note-on never carries velocity 0.
    float velocity = voiceParams->initLevels.vol * 128.0f;
    if (!(velocity >= 1.0f)) velocity = 1.0f;  // also NaN
    if (velocity > 127.0f) velocity = 127.0f;
    client->enqueueMIDIFromHost({0, 0x90, uint8_t(note), uint8_t(int32_t(velocity))});
    // Handles are slot plus one, so 0 never names a voice.
    return v + 1;
}

void FLPCLient::releaseVoice(TVoiceHandle handle) {
    // Out-of-range and inactive handles are ignored, so a second release sends no extra note-off.
    if (handle <= 0 || handle > kMaxVoices) return;
    Voice& voice = voices[handle - 1];
    if (voice.active == 0) return;
    client->enqueueMIDIFromHost({0, 0x80, uint8_t(voice.note), 0});
    voice.active = 0;
    freeVoices[numFreeVoices++] = int32_t(handle - 1);
}

void FLPCLient::Voice_Release(TVoiceHandle handle) {
    // Release and kill both send the note-off at once; there is no release phase.
    releaseVoice(handle);
}

void FLPCLient::Voice_Kill(TVoiceHandle handle) {
    releaseVoice(handle);
}

int32_t FLPCLient::Voice_ProcessEvent(TVoiceHandle handle, int32_t event, int32_t, int32_t) {
    // Only logs for a real handle; the event is not applied.
    if (handle != 0) debugLogf("TODO Voice_ProcessEvent %d\n", event);
    return 0;
}

void FLPCLient::MIDIIn(int32_t& message) {
    const uint32_t m = uint32_t(message);
    MutexLock lock(midiMutex);
    // The low byte is status, then data1, data2: 0x007F3C90 becomes 0x90, 0x3C, 0x7F; render
    // drains the list.
    pendingMidi.append({0, uint8_t(m), uint8_t(m >> 8), uint8_t(m >> 16)});
}

}  // namespace brumo
