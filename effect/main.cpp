// Description hooks, reset and parameter reading of VeltoTubeClient. The
// signal chain itself is in main_process.cpp.
#include "effect/main.h"

#include <cmath>

#include "brumo/client/params.h"
#include "brumo/client/preset.h"
#include "brumo/core/nogc.h"
#include "effect/editor/gui.h"

namespace velto {

using brumo::BoolParameter;
using brumo::EnumParameter;
using brumo::FloatParameter;
using brumo::GainParameter;
using brumo::IntegerParameter;
using brumo::LinearFloatParameter;
using brumo::LogFloatParameter;
using brumo::mallocNew;

const char* const presetNames[kNumPresetNames] = {
    "INIT", "ENHANCE", "GLUE",  "GUITAR",    "FATGUITAR", "BASS",  "FATBASS", "DRUM",  "FATDRUM",
    "KICK", "SNARE",   "HIHAT", "LOFIHIHAT", "BADTRIPE",  "DENSE", "BUZZ",    "VOICE", "LOFIVOICE"};
const char* const textureLevelNames[kNumTextureLevels] = {"RAW_X0", "BURN_x2", "WARM_x4", "AIR_x8"};
const char* const lpModeNames[kNumLpModes] = {"CLEAN", "DIRTY"};

namespace {

// ln(10)/20 in single precision: dB to a natural exponent.
constexpr float kDbToExponent = 0.115129255f;

// What the chain may still ring with once the input stops.
constexpr float kTailSeconds = 0.8f;

// Largest chunk: the work arrays hold this many host frames at most.
constexpr int32_t kMaxFramesInProcess = 512;
// Largest oversampling factor ("AIR_x8"); arrays get room for it at reset.
constexpr int kMaxOversampling = 8;

constexpr brumo::PluginInfo kPluginInfo = [] {
    brumo::PluginInfo info;
    info.vendorName = "Norvika";
    info.vendorUniqueID = brumo::FourCC("Nrvk");
    info.vendorSupportEmail = "support@norvika.example";
    info.pluginName = "Velto-Tube-Demo";
    info.pluginHomepage = "https://norvika.example/velto-tube-demo/";
    info.pluginUniqueID = brumo::FourCC("VLTD");
    info.publicVersion = {1, 2, 0};
    // Both bindings offer the editor (createGraphics) to their hosts.
    info.hasGUI = true;
    info.isSynth = false;
    info.receivesMIDI = false;
    info.sendsMIDI = false;
    info.category = brumo::PluginCategory::effectDynamics;
    info.vstIdentifier = "norvika.vst.Velto-Tube-Demo";
    info.auIdentifier = "norvika.audiounit.Velto-Tube-Demo";
    info.aaxIdentifier = "norvika.aax.Velto-Tube-Demo";
    info.clapIdentifier = "norvika.Velto-Tube-Demo";
    info.clapFactoryIdentifier = "norvika.Velto-Tube-Demo.factory";
    return info;
}();

// Plain value of a float parameter as the chain may use it: inside the
// parameter's range (a host can push the unclamped logarithmic and gain maps
// beyond it), and the default for a value that is not a number.
double readFloat(brumo::Parameter* p) {
    auto* f = static_cast<FloatParameter*>(p);
    double v = f->value();
    if (v != v) return f->defaultValue();
    if (v < f->minValue()) v = f->minValue();
    if (v > f->maxValue()) v = f->maxValue();
    return v;
}

bool readBool(brumo::Parameter* p) {
    return static_cast<BoolParameter*>(p)->value();
}

int readInt(brumo::Parameter* p) {
    return static_cast<IntegerParameter*>(p)->value();
}

}  // namespace

VeltoTubeClient::~VeltoTubeClient() {
    for (FloatArray* a : {&inputLevel, &oversampledLeft, &oversampledRight, &gainedLeft, &gainedRight})
        a->release();
    limiter.release();
}

// Made once per client, the first time a binding or test asks for it; the
// client keeps it until it is destroyed.
brumo::IGraphics* VeltoTubeClient::createGraphics() {
    return brumo::mallocNew<VeltoTubeGUI>(this);
}

int32_t VeltoTubeClient::latencySamples(double) {
    return 0;
}

float VeltoTubeClient::tailSizeInSeconds() {
    return kTailSeconds;
}

int32_t VeltoTubeClient::maxFramesInProcess() {
    return kMaxFramesInProcess;
}

brumo::PluginInfo VeltoTubeClient::buildPluginInfo() {
    return kPluginInfo;
}

void VeltoTubeClient::buildLegalIO(brumo::Vec<brumo::LegalIO>& legalIOs) {
    legalIOs.append(brumo::LegalIO{2, 2});
}

void VeltoTubeClient::buildParameters(brumo::Vec<brumo::Parameter*>& p) {
    p.append(mallocNew<EnumParameter>(paramPresets, "Presets", presetNames, kNumPresetNames, 0));
    p.append(mallocNew<GainParameter>(paramInputGain, "Input gain", 24.0, -4.0, 2.0));
    p.append(mallocNew<EnumParameter>(paramTextureLevels, "Texture Levels", textureLevelNames,
                                      kNumTextureLevels, 2));
    p.append(mallocNew<BoolParameter>(paramTrebleOn, "Treble on/off", true));
    p.append(mallocNew<LinearFloatParameter>(paramTrebleAmount, "Treble amount", "%", 0.0, 100.0, 20.0));
    p.append(mallocNew<BoolParameter>(paramBassOn, "Bass onoff", true));
    p.append(mallocNew<LinearFloatParameter>(paramBassAmount, "Bass amount", "%", 0.0, 100.0, 20.0));
    p.append(mallocNew<BoolParameter>(paramBadtripOn, "Badtrip on/off", false));
    p.append(mallocNew<LinearFloatParameter>(paramBadtripAmount, "Badtripe amount", "%", 0.0, 100.0, 15.0));
    p.append(mallocNew<BoolParameter>(paramExciter, "Exciter", false));
    p.append(mallocNew<BoolParameter>(paramEqOn, "EQ. on/off", false));
    p.append(mallocNew<LinearFloatParameter>(paramLowGain, "Low Gain", "db", -12.0, 12.0, 0.0));
    p.append(mallocNew<LogFloatParameter>(paramMidFrequency, "Mid. Freq.", "hz", 300.0, 8200.0, 2200.0));
    p.append(mallocNew<LinearFloatParameter>(paramMidGain, "Mid. Gain", "db", -12.0, 12.0, 0.0));
    p.append(mallocNew<LinearFloatParameter>(paramHighGain, "High Gain", "db", -12.0, 12.0, 0.0));
    p.append(mallocNew<BoolParameter>(paramFilterOn, "Filter on/off", false));
    p.append(mallocNew<EnumParameter>(paramLpMode, "LP Mode", lpModeNames, kNumLpModes, 1));
    p.append(mallocNew<LinearFloatParameter>(paramLpCutoff, "LP Cutoff", "hz", 300.0, 12050.0, 12050.0));
    // The lower bound is 0.01 as a float, widened: it enters the normalisation.
    p.append(mallocNew<LinearFloatParameter>(paramLpResonance, "LP Resonance", "", static_cast<double>(0.01f),
                                             3.0, 2.0));
    p.append(mallocNew<GainParameter>(paramLpGain, "LP Gain", 48.0, 32.0, 2.0));
    p.append(mallocNew<BoolParameter>(paramLimiterOn, "Limiter on/off", false));
    p.append(mallocNew<LinearFloatParameter>(paramMix, "Mix", "%", 0.0, 100.0, 80.0));
    p.append(mallocNew<GainParameter>(paramOutputGain, "Output gain", 12.0, 0.0, 2.0));
}

void VeltoTubeClient::buildPresets(brumo::Vec<brumo::Preset*>& presets) {
    presets.append(makeDefaultPreset());
}

void VeltoTubeClient::reset(double rate, int32_t frames, int32_t, int32_t) {
    sampleRate = rate;
    const size_t host = frames > 0 ? static_cast<size_t>(frames) : 0;
    const size_t fast = host * static_cast<size_t>(oversampling);
    const size_t room = host * kMaxOversampling;
    // Every oversampled array gets room for the largest factor now, so that
    // a texture change or a limited chunk never allocates on the audio thread.
    resizeOrFree(gainedLeft, host, host);
    resizeOrFree(gainedRight, host, host);
    resizeOrFree(inputLevel, host, host);
    resizeOrFree(oversampledLeft, fast, room);
    resizeOrFree(oversampledRight, fast, room);

    tone.reset();
    moogLeft.reset(rate);
    moogRight.reset(rate);
    // A fresh ladder starts with 2 sub-steps; the first chunk's coefficient
    // depends on it.
    moogLeft.oversampling = moogRight.oversampling = 2;
    equaliser.reset();
    limiter.reset();
    limiter.reserve(fast, room);

    // Nothing of the previous run survives: the mix starts fully wet again
    // and the resamplers are designed afresh, as in a new instance.
    wetGain = 1;
    dryGain = 0;
    upLeft = UpsamplingOpt{};
    upRight = UpsamplingOpt{};
    downLeft = DownsamplingOpt{};
    downRight = DownsamplingOpt{};

    // Nothing rings after a reset: the states above are cleared.
    ringingOut = false;
    tailFramesLeft = 0;
    const double tail = std::ceil(static_cast<double>(kTailSeconds) * rate);
    tailFrames = tail > 0.0 && tail < 2147483647.0 ? static_cast<int32_t>(tail) : 0;

    maxFrames = frames;
}

void VeltoTubeClient::realloc_oversampling_buffers() {
    const size_t fast =
        static_cast<size_t>(maxFrames > 0 ? maxFrames : 0) * static_cast<size_t>(oversampling);
    // Within the room reserved by reset.
    oversampledLeft.resize(fast);
    oversampledRight.resize(fast);
    limiter.resize(fast);
}

void VeltoTubeClient::read_ui_parameters() {
    brumo::Parameter* const* p = params.ptr();

    inputGain = std::exp(static_cast<float>(readFloat(p[paramInputGain])) * kDbToExponent);
    outputGain = std::exp(static_cast<float>(readFloat(p[paramOutputGain])) * kDbToExponent);

    textureIndex = readInt(p[paramTextureLevels]);
    if (textureIndex != lastTextureIndex) {
        static constexpr int kFactors[kNumTextureLevels] = {1, 2, 4, 8};
        if (textureIndex >= 0 && textureIndex < kNumTextureLevels) oversampling = kFactors[textureIndex];
        lastTextureIndex = textureIndex;
        realloc_oversampling_buffers();
    }

    trebleOn = readBool(p[paramTrebleOn]);
    bassOn = readBool(p[paramBassOn]);
    tone.bassAmount = static_cast<float>(readFloat(p[paramBassAmount])) * 0.08f;
    tone.trebleAmount = static_cast<float>(readFloat(p[paramTrebleAmount])) * 0.06f;

    badtripOn = readBool(p[paramBadtripOn]);
    badtripAmount = std::fmin(99.0f, static_cast<float>(readFloat(p[paramBadtripAmount]))) * 0.06f;

    const float voicing = readBool(p[paramExciter]) ? 0.6041667f : 0.5f;
    tone.trebleVoicing = voicing;
    tone.bassVoicing = voicing;

    filterOn = readBool(p[paramFilterOn]);
    lpCutoff = static_cast<float>(readFloat(p[paramLpCutoff]));
    lpResonance = static_cast<float>(readFloat(p[paramLpResonance]));
    lpGain = std::exp(static_cast<float>(readFloat(p[paramLpGain])) * kDbToExponent);

    lpMode = readInt(p[paramLpMode]);
    if (lpMode == 0)
        lpOversampling = 4;
    else if (lpMode == 1)
        lpOversampling = 2;

    equaliser.eqOn = readBool(p[paramEqOn]);
    equaliser.eqLowGain = static_cast<float>(readFloat(p[paramLowGain]));
    equaliser.eqMidFrequency = static_cast<float>(readFloat(p[paramMidFrequency]));
    equaliser.eqMidGain = static_cast<float>(readFloat(p[paramMidGain]));
    equaliser.eqHighGain = static_cast<float>(readFloat(p[paramHighGain]));

    limiter.limiterOn = readBool(p[paramLimiterOn]);
    limiter.limiterThreshold = -18;
    limiter.limiterKnee = -48;

    mix = static_cast<float>(readFloat(p[paramMix])) / 100.0f;
}

}  // namespace velto
