// VeltoTubeClient: the tube saturation effect as a plug-in client.
//
// Supplies what the framework asks of a plug-in (information record, one
// stereo layout, 23 parameters, the host preset "Default", latency 0, tail
// 0.8 s, chunks of at most 512 frames) and owns every piece of state of its
// signal chain: input gain, oversampling by 1, 2, 4 or 8 without anti-alias
// filters, soft clip, tube morph, tone stage, three-band equaliser, ladder
// low-pass, decimation, dry/wet mix (one chunk behind "Mix"), output gain,
// optional limiter. Not here: the editor (effect/editor; createGraphics makes
// it, and processAudio feeds its two bar graphs).
//
// Threads: the build hooks run during construction (main thread); reset runs
// where the binding calls resetFromHost; processAudio runs on the host's
// audio thread, reads the parameters without locks once per processed chunk
// and never allocates once reset has sized the work arrays.
//
// Where the literal arithmetic of the chain would leave the finite range
// (diverging tube curve, overflowing products, parameter values beyond their
// ranges from a misbehaving host), the chain keeps the value it would compute
// wherever that is finite and bounds it otherwise; see the notes at each
// stage.
#pragma once

#include <cstdint>

#include "brumo/client/client.h"
#include "effect/academic_downsampling_optimised.h"
#include "effect/academic_oversampling_optimised.h"
#include "effect/baxandall.h"
#include "effect/equaliser.h"
#include "effect/floatarray.h"
#include "effect/limiter.h"
#include "effect/moogfilter_dshr.h"

namespace velto {

// Parameter indices (the order of buildParameters).
enum VeltoParam : int32_t {
    paramPresets = 0,
    paramInputGain,
    paramTextureLevels,
    paramTrebleOn,
    paramTrebleAmount,
    paramBassOn,
    paramBassAmount,
    paramBadtripOn,
    paramBadtripAmount,
    paramExciter,
    paramEqOn,
    paramLowGain,
    paramMidFrequency,
    paramMidGain,
    paramHighGain,
    paramFilterOn,
    paramLpMode,
    paramLpCutoff,
    paramLpResonance,
    paramLpGain,
    paramLimiterOn,
    paramMix,
    paramOutputGain,
    kNumVeltoParams
};

// Value labels of the three enumerated parameters; the editor's menus show
// the same lists.
inline constexpr int kNumPresetNames = 18;
extern const char* const presetNames[kNumPresetNames];
inline constexpr int kNumTextureLevels = 4;
extern const char* const textureLevelNames[kNumTextureLevels];
inline constexpr int kNumLpModes = 2;
extern const char* const lpModeNames[kNumLpModes];

class VeltoTubeClient : public brumo::Client {
public:
    VeltoTubeClient() = default;
    ~VeltoTubeClient() override;

    // ---- Hooks of Client --------------------------------------------------
    brumo::IGraphics* createGraphics() override;
    void reset(double sampleRate, int32_t maxFrames, int32_t numInputs, int32_t numOutputs) override;
    int32_t latencySamples(double sampleRate) override;
    float tailSizeInSeconds() override;
    int32_t maxFramesInProcess() override;
    void processAudio(const float* const* inputs, int32_t numInputs, float** outputs, int32_t numOutputs,
                      int32_t frames, brumo::TimeInfo timeInfo) override;
    void buildParameters(brumo::Vec<brumo::Parameter*>& params) override;
    void buildPresets(brumo::Vec<brumo::Preset*>& presets) override;
    brumo::PluginInfo buildPluginInfo() override;
    void buildLegalIO(brumo::Vec<brumo::LegalIO>& legalIOs) override;

    // ---- Chain steps (audio thread) ---------------------------------------
    void read_ui_parameters();
    void prepare_eq_filters();
    void prepare_moog_filters();
    void realloc_oversampling_buffers();

    // ---- Fields -------------------------------------------------------------
    Limiter limiter;  // limiterOn, its constants, channel records, work arrays, weighting and smoothing
    bool silentBlock = false;
    // Silent input after sound is processed until the output has died out
    // (or the declared tail has passed); only then does the bypass return.
    bool ringingOut = false;
    int32_t tailFrames = 0;      // the declared tail at the current rate
    int32_t tailFramesLeft = 0;  // of the tail, since the last sound
    float wetGain = 1;
    float dryGain = 0;
    float mix = 0;
    Moogfilter moogLeft, moogRight;
    bool filterOn = false;
    float lpCutoff = 0;  // Hz
    float lpGain = 0;    // linear
    float lpResonance = 0;
    int lpMode = 0;
    int lpOversampling = 4;  // ladder sub-steps: 4 "CLEAN", 2 "DIRTY"
    Equaliser equaliser;     // eqOn, the band gains and centre, their states and designs
    FloatArray inputLevel;   // (|L| + |R|) / 2 after the input gain, per frame
    UpsamplingOpt upLeft, upRight;
    DownsamplingOpt downLeft, downRight;
    FloatArray oversampledLeft, oversampledRight;
    FloatArray gainedLeft, gainedRight;  // the dry signal of the mix
    int textureIndex = 0;
    int oversampling = 4;      // 1, 2, 4 or 8
    int lastTextureIndex = 4;  // matches no texture: the first read applies one
    int maxFrames = 0;
    double sampleRate = 0;
    BaxandAll tone;
    float badtripAmount = 0;
    float inputGain = 0;
    float outputGain = 0;
    bool bassOn = false;
    bool trebleOn = false;
    bool badtripOn = false;

private:
    void processChain(const float* inL, const float* inR, float* outL, float* outR, int frames);
    // Host-rate frames of both channels to the oversampled arrays and back.
    void upsample(const float* left, const float* right, int frames);
    void downsample(float* left, float* right, int frames);
};

}  // namespace velto
