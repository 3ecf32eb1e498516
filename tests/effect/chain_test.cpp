// Pins the effect client from outside: its description, and black-box
// properties of the whole chain (silence, mix law, channel independence, odd
// symmetry, block-size independence, reset, bounded output under abuse,
// no allocation in steady state).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include "brumo/client/params.h"
#include "brumo/client/preset.h"
#include "brumo/core/nogc.h"
#include "effect/main.h"
#include "effect_test_support.h"

using namespace velto;
using velto_test::Effect;
using velto_test::Signal;

TEST(VeltoTubeClient, Description) {
    Effect e;
    VeltoTubeClient& c = *e.client;
    EXPECT_EQ(c.latencySamples(44100), 0);
    EXPECT_EQ(c.tailSizeInSeconds(), 0.8f);
    EXPECT_EQ(c.maxFramesInProcess(), 512);
    ASSERT_EQ(c.legalIOs.length(), 1u);
    EXPECT_EQ(c.legalIOs[0].numInputs, 2);
    EXPECT_EQ(c.legalIOs[0].numOutputs, 2);
    ASSERT_EQ(c.numParams(), 23);
    ASSERT_EQ(c.presetBank->numPresets(), 1);
    EXPECT_STREQ(c.presetBank->preset(0)->name(), "Default");
    EXPECT_STREQ(c.info.pluginName, "Velto-Tube-Demo");
    EXPECT_STREQ(c.info.vendorName, "Norvika");
    EXPECT_STREQ(c.info.clapIdentifier, "norvika.Velto-Tube-Demo");
    EXPECT_EQ(c.info.publicVersion.packed(), 66048u);
    EXPECT_EQ(c.info.category, brumo::PluginCategory::effectDynamics);
    // The description claims the editor: both bindings offer it to hosts.
    EXPECT_TRUE(c.info.hasGUI);

    const char* names[23] = {
        "Presets",      "Input gain",     "Texture Levels",  "Treble on/off", "Treble amount", "Bass onoff",
        "Bass amount",  "Badtrip on/off", "Badtripe amount", "Exciter",       "EQ. on/off",    "Low Gain",
        "Mid. Freq.",   "Mid. Gain",      "High Gain",       "Filter on/off", "LP Mode",       "LP Cutoff",
        "LP Resonance", "LP Gain",        "Limiter on/off",  "Mix",           "Output gain"};
    for (int i = 0; i < 23; ++i) EXPECT_STREQ(c.param(i)->name(), names[i]) << i;
    auto* res = static_cast<brumo::FloatParameter*>(c.param(paramLpResonance));
    EXPECT_EQ(res->minValue(), 0.009999999776482582);
    auto* texture = static_cast<brumo::EnumParameter*>(c.param(paramTextureLevels));
    EXPECT_EQ(texture->value(), 2);
    EXPECT_STREQ(texture->labelOf(3), "AIR_x8");
    EXPECT_STREQ(static_cast<brumo::EnumParameter*>(c.param(paramPresets))->labelOf(17), "LOFIVOICE");
    EXPECT_STREQ(c.param(paramOutputGain)->label(), "dB");
    EXPECT_STREQ(c.param(paramMidFrequency)->label(), "hz");
}

TEST(VeltoTubeClient, ParameterTable) {
    // Every parameter's kind, label, range, default and display format.
    enum Kind { kEnum, kGain, kBool, kLinear, kLog };
    struct Row {
        Kind kind;
        const char* label;
        double min, max, def;  // enumerations: 0..count-1; booleans: 0..1
        double shape;          // gains only
    };
    const double inf = INFINITY;
    const Row rows[23] = {
        {kEnum, "", 0, 17, 0, 0},
        {kGain, "dB", -inf, 24, -4, 2},
        {kEnum, "", 0, 3, 2, 0},
        {kBool, "", 0, 1, 1, 0},
        {kLinear, "%", 0, 100, 20, 0},
        {kBool, "", 0, 1, 1, 0},
        {kLinear, "%", 0, 100, 20, 0},
        {kBool, "", 0, 1, 0, 0},
        {kLinear, "%", 0, 100, 15, 0},
        {kBool, "", 0, 1, 0, 0},
        {kBool, "", 0, 1, 0, 0},
        {kLinear, "db", -12, 12, 0, 0},
        {kLog, "hz", 300, 8200, 2200, 0},
        {kLinear, "db", -12, 12, 0, 0},
        {kLinear, "db", -12, 12, 0, 0},
        {kBool, "", 0, 1, 0, 0},
        {kEnum, "", 0, 1, 1, 0},
        {kLinear, "hz", 300, 12050, 12050, 0},
        {kLinear, "", static_cast<double>(0.01f), 3, 2, 0},
        {kGain, "dB", -inf, 48, 32, 2},
        {kBool, "", 0, 1, 0, 0},
        {kLinear, "%", 0, 100, 80, 0},
        {kGain, "dB", -inf, 12, 0, 2},
    };
    Effect e;
    for (int i = 0; i < 23; ++i) {
        const Row& r = rows[i];
        brumo::Parameter* p = e.client->param(i);
        EXPECT_STREQ(p->label(), r.label) << i;
        if (r.kind == kBool) {
            auto* b = dynamic_cast<brumo::BoolParameter*>(p);
            ASSERT_NE(b, nullptr) << i;
            EXPECT_EQ(b->defaultValue(), r.def != 0) << i;
            EXPECT_EQ(b->value(), r.def != 0) << i;
        } else if (r.kind == kEnum) {
            auto* en = dynamic_cast<brumo::EnumParameter*>(p);
            ASSERT_NE(en, nullptr) << i;
            EXPECT_EQ(en->minValue(), r.min) << i;
            EXPECT_EQ(en->maxValue(), r.max) << i;
            EXPECT_EQ(en->defaultValue(), r.def) << i;
            EXPECT_EQ(en->value(), r.def) << i;
        } else {
            auto* f = dynamic_cast<brumo::FloatParameter*>(p);
            ASSERT_NE(f, nullptr) << i;
            const bool kindMatches = r.kind == kGain ? dynamic_cast<brumo::GainParameter*>(p) != nullptr
                                     : r.kind == kLog
                                         ? dynamic_cast<brumo::LogFloatParameter*>(p) != nullptr
                                         : dynamic_cast<brumo::LinearFloatParameter*>(p) != nullptr;
            EXPECT_TRUE(kindMatches) << i;
            EXPECT_EQ(f->minValue(), r.min) << i;
            EXPECT_EQ(f->maxValue(), r.max) << i;
            EXPECT_EQ(f->defaultValue(), r.def) << i;
            EXPECT_EQ(f->value(), r.def) << i;
            EXPECT_STREQ(f->format(), r.kind == kGain ? "%2.1f" : "%2.2f") << i;
            if (r.kind == kGain) {
                EXPECT_EQ(static_cast<brumo::GainParameter*>(p)->shape(), r.shape) << i;
            }
        }
    }
    const char* const textures[4] = {"RAW_X0", "BURN_x2", "WARM_x4", "AIR_x8"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(textureLevelNames[i], textures[i]);
    EXPECT_STREQ(lpModeNames[0], "CLEAN");
    EXPECT_STREQ(lpModeNames[1], "DIRTY");
    const char* const presets[18] = {"INIT",      "ENHANCE",  "GLUE",    "GUITAR", "FATGUITAR", "BASS",
                                     "FATBASS",   "DRUM",     "FATDRUM", "KICK",   "SNARE",     "HIHAT",
                                     "LOFIHIHAT", "BADTRIPE", "DENSE",   "BUZZ",   "VOICE",     "LOFIVOICE"};
    for (int i = 0; i < 18; ++i) EXPECT_STREQ(presetNames[i], presets[i]);

    const brumo::PluginInfo& info = e.client->info;
    EXPECT_STREQ(info.vstIdentifier, "norvika.vst.Velto-Tube-Demo");
    EXPECT_STREQ(info.auIdentifier, "norvika.audiounit.Velto-Tube-Demo");
    EXPECT_STREQ(info.aaxIdentifier, "norvika.aax.Velto-Tube-Demo");
    EXPECT_STREQ(info.clapFactoryIdentifier, "norvika.Velto-Tube-Demo.factory");
    EXPECT_EQ(std::string(info.vendorUniqueID.chars, 4), "Nrvk");
    EXPECT_EQ(std::string(info.pluginUniqueID.chars, 4), "VLTD");
    EXPECT_FALSE(info.isSynth || info.receivesMIDI || info.sendsMIDI);
}

TEST(VeltoTubeClient, ParameterRead) {
    Effect e;
    VeltoTubeClient& c = *e.client;
    e.reset(44100, 512);
    e.setPlain(paramInputGain, -INFINITY);
    e.setPlain(paramBadtripAmount, 100.0);
    e.setPlain(paramLpMode, 0);
    c.read_ui_parameters();
    EXPECT_EQ(c.inputGain, 0.0f);
    EXPECT_FLOAT_EQ(c.badtripAmount, 5.94f);
    EXPECT_EQ(c.lpOversampling, 4);
    EXPECT_EQ(c.oversampling, 4);
    EXPECT_EQ(c.oversampledLeft.length, 512u * 4);
    e.setPlain(paramInputGain, 24.0);
    e.setPlain(paramBadtripAmount, 99.0);
    e.setPlain(paramLpMode, 1);
    e.setPlain(paramTextureLevels, 3);
    c.read_ui_parameters();
    EXPECT_NEAR(c.inputGain, 15.85f, 0.01f);
    EXPECT_FLOAT_EQ(c.badtripAmount, 5.94f);
    EXPECT_EQ(c.lpOversampling, 2);
    EXPECT_EQ(c.oversampling, 8);
    EXPECT_EQ(c.oversampledLeft.length, 512u * 8);
    EXPECT_EQ(c.mix, 0.8f);
    EXPECT_EQ(c.tone.trebleAmount, 20.0f * 0.06f);
    EXPECT_EQ(c.tone.bassAmount, 20.0f * 0.08f);
}

// A fresh instance fed only zeros outputs zeros and moves nothing. After
// sound, silence is processed until the chain has rung out; from then on the
// bypass is back: zeros out, and silent chunks move nothing again.
TEST(VeltoTubeClient, SilenceGivesZerosAndMovesNothingOnceRungOut) {
    Signal a = Signal::noise(700, 0.5f, 1), b = Signal::noise(900, 0.5f, 2), zero(1300), second(48000);
    Effect e1, e2;
    e1.setAllOn();
    e2.setAllOn();
    for (Effect* e : {&e1, &e2}) e->reset(48000, 512);
    auto allZero = [](const Signal& s, size_t from = 0) {
        for (size_t i = from; i < s.left.size(); ++i)
            if (s.left[i] != 0.0f || s.right[i] != 0.0f) return false;
        return true;
    };

    EXPECT_TRUE(allZero(e1.process(zero, 512)));
    EXPECT_TRUE(e1.client->silentBlock);
    EXPECT_TRUE(e1.process(a, 512).sameBits(e2.process(a, 512)));  // the zeros moved nothing

    // One second of silence after the sound: it rings, then stops for good.
    Signal r1 = e1.process(second, 512);
    EXPECT_TRUE(r1.sameBits(e2.process(second, 512)));
    EXPECT_FALSE(allZero(r1));
    EXPECT_TRUE(allZero(r1, r1.left.size() - 512));
    EXPECT_TRUE(e1.client->silentBlock);

    // Further silence is bypassed again and moves nothing.
    EXPECT_TRUE(allZero(e1.process(zero, 512)));
    EXPECT_TRUE(e1.client->silentBlock);
    EXPECT_TRUE(e1.process(b, 512).sameBits(e2.process(b, 512)));
}

// A chain that rings keeps ringing when the input stops on a host block
// boundary; a resonant one carries on across the boundary with no step
// larger than the ringing's own. Chunk by chunk (the host's blocks, split at 512
// frames), the silence is processed up to and including the first chunk
// wholly below 1e-6 (-120 dBFS) on both channels, or the chunk in which the
// declared tail runs out, whichever comes first, and not a chunk less: that
// chunk still carries the ringing, and the bypass gives exact zeros after it.
// The resonant ladder settles on a level just above the floor, so the
// declared tail ends it; the low shelf's ringing sinks below the floor.
TEST(VeltoTubeClient, TailRingsOutAcrossTheBlockBoundaryUntilTheFloorOrTheDeclaredTail) {
    constexpr double kRate = 48000;
    constexpr size_t kTone = 8192;  // a whole number of blocks of each size
    const struct {
        const char* name;
        bool resonant;
        void (*set)(Effect&);
    } chains[] = {
        {"resonant ladder", true,
         [](Effect& e) {
             e.setPlain(paramFilterOn, 1);
             e.setPlain(paramLpCutoff, 800);
             e.setPlain(paramLpResonance, 3);
             e.setPlain(paramLpMode, 0);
         }},
        {"low shelf +12 dB", false,
         [](Effect& e) {
             e.setPlain(paramEqOn, 1);
             e.setPlain(paramLowGain, 12);
         }},
    };
    for (const auto& chain : chains) {
        for (int block : {64, 512, 4096}) {
            Effect e;
            chain.set(e);
            e.reset(kRate, block);
            const size_t tailFrames =
                static_cast<size_t>(std::ceil(static_cast<double>(e.client->tailSizeInSeconds()) * kRate));
            Signal in(kTone + 2 * tailFrames);
            for (size_t i = 0; i < kTone; ++i)
                in.left[i] = in.right[i] = static_cast<float>(0.25 * std::sin(2 * M_PI * 440.0 * i / kRate));
            const Signal out = e.process(in, block);
            const std::vector<float>& y = out.left;

            auto step = [&](size_t i) { return std::fabs(y[i] - y[i - 1]); };
            float ringStep = 0, ringPeak = 0;
            for (size_t i = kTone + 1; i < kTone + 256; ++i) {
                ringStep = std::max(ringStep, step(i));
                ringPeak = std::max(ringPeak, std::fabs(y[i]));
            }
            EXPECT_GT(ringPeak, 1e-3f) << chain.name << " " << block;  // it rings after the input stopped
            if (chain.resonant) {
                EXPECT_LE(step(kTone), ringStep) << chain.name << " " << block;
            }

            const size_t chunk = static_cast<size_t>(std::min(block, 512));
            auto peakOf = [&](size_t k) {  // of chunk k, both channels
                float peak = 0;
                for (size_t i = k * chunk; i < (k + 1) * chunk && i < y.size(); ++i)
                    peak = std::max({peak, std::fabs(y[i]), std::fabs(out.right[i])});
                return peak;
            };
            const size_t firstSilent = kTone / chunk;
            size_t last = firstSilent + (tailFrames + chunk - 1) / chunk - 1;  // the declared tail's end
            for (size_t k = firstSilent; k < last; ++k)
                if (peakOf(k) < 1e-6f) {
                    last = k;
                    break;
                }
            EXPECT_GT(peakOf(last), 0.0f) << chain.name << " " << block << ": chunk " << last << " rings";
            for (size_t k = last + 1; k * chunk < y.size(); ++k)
                ASSERT_EQ(peakOf(k), 0.0f) << chain.name << " " << block << ": chunk " << k;
            EXPECT_TRUE(e.client->silentBlock) << chain.name << " " << block;  // the bypass is back
        }
    }
}

TEST(VeltoTubeClient, MixZeroPassesTheGainedInputOneChunkLater) {
    for (int texture = 0; texture < 4; ++texture) {
        Effect e;
        e.setPlain(paramTextureLevels, texture);
        e.setPlain(paramMix, 0.0);
        e.setPlain(paramInputGain, 7.5);
        e.setPlain(paramOutputGain, -3.0);
        e.reset(44100, 512);
        const float ig = std::exp(static_cast<float>(e.plain(paramInputGain)) * 0.115129255f);
        const float og = std::exp(static_cast<float>(e.plain(paramOutputGain)) * 0.115129255f);
        Signal in = Signal::noise(1024, 0.8f, 5);
        Signal out = e.process(in, 512);
        bool firstDiffers = false;
        for (int i = 0; i < 512; ++i) firstDiffers |= out.left[i] != (in.left[i] * ig) * og;
        EXPECT_TRUE(firstDiffers) << "the first chunk is fully wet";
        for (int i = 512; i < 1024; ++i) {
            ASSERT_EQ(out.left[i], (in.left[i] * ig) * og) << i;
            ASSERT_EQ(out.right[i], (in.right[i] * ig) * og) << i;
        }
    }
}

TEST(VeltoTubeClient, DefaultMixLaw) {
    Effect e;
    e.reset(44100, 512);
    Signal in = Signal::noise(1024, 0.3f, 9);
    e.process(in, 512);
    EXPECT_FLOAT_EQ(e.client->wetGain, 0.99264598f);
    EXPECT_FLOAT_EQ(e.client->dryGain, 0.15706648f);
}

TEST(VeltoTubeClient, OutputGainMinimumGivesZeros) {
    Effect e;
    e.setAllOn();
    e.setPlain(paramOutputGain, -INFINITY);
    e.reset(96000, 512);
    Signal out = e.process(Signal::noise(2000, 2.0f, 3), 300);
    for (size_t i = 0; i < out.left.size(); ++i) {
        ASSERT_EQ(out.left[i], 0.0f);
        ASSERT_EQ(out.right[i], 0.0f);
    }
}

TEST(VeltoTubeClient, LeftOnlyInputLeavesRightAtZero) {
    for (bool allOn : {false, true}) {
        for (int texture = 0; texture < 4; ++texture) {
            Effect e;
            if (allOn) e.setAllOn();
            e.setPlain(paramTextureLevels, texture);
            e.reset(44100, 512);
            Signal in = Signal::noise(3000, 1.5f, 11);
            std::fill(in.right.begin(), in.right.end(), 0.0f);
            Signal out = e.process(in, 700);
            for (float v : out.right) ASSERT_EQ(v, 0.0f) << texture;
        }
    }
}

TEST(VeltoTubeClient, OddSymmetry) {
    // Every stage is odd except the ladder's tanh table, whose float entries
    // are not exactly mirrored: without the ladder the output of -x is
    // exactly minus the output of x; with it, even harmonics stay tiny.
    for (int texture = 0; texture < 4; ++texture) {
        Effect a, b;
        for (Effect* e : {&a, &b}) {
            e->setAllOn();
            e->setPlain(paramFilterOn, 0);
            e->setPlain(paramTextureLevels, texture);
            e->reset(48000, 512);
        }
        Signal x = Signal::noise(2048, 1.2f, 21);
        Signal nx = x.negated();
        Signal ya = a.process(x, 512), yb = b.process(nx, 512);
        for (size_t i = 0; i < ya.left.size(); ++i) ASSERT_EQ(ya.left[i], -yb.left[i]) << texture << " " << i;
    }
    for (int texture = 0; texture < 4; ++texture) {
        Effect e;
        e.setAllOn();
        e.setPlain(paramTextureLevels, texture);
        e.reset(48000, 512);
        // 48 periods of a 1 kHz sine at 48 kHz after a settling second.
        const int n = 48000 + 48 * 48;
        Signal s(n);
        for (int i = 0; i < n; ++i)
            s.left[i] = s.right[i] = 0.8f * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0);
        Signal y = e.process(s, 512);
        auto harmonic = [&](int h) {
            std::complex<double> acc = 0;
            for (int i = 48000; i < n; ++i)
                acc += std::polar(static_cast<double>(y.left[i]), -2.0 * M_PI * h * i / 48.0);
            return std::abs(acc);
        };
        const double fundamental = harmonic(1);
        ASSERT_GT(fundamental, 1.0);
        for (int h : {2, 4, 6, 8}) EXPECT_LT(harmonic(h), fundamental * 1e-4) << texture << " harmonic " << h;
    }
}

TEST(VeltoTubeClient, BlockSizesGiveIdenticalOutput) {
    // The host's block size must not matter. (Three things of the chain do
    // depend on chunk boundaries by design: the mix gains lag one chunk, the
    // limiter restarts its detectors every chunk, and the chain's clipper
    // uses single-precision constants in chunks longer than 512 fast
    // samples. With the mix at 100 %, no limiter and a signal below the
    // clipper's threshold none of them applies.)
    for (int texture = 0; texture < 4; ++texture) {
        std::vector<Signal> outs;
        for (int block : {1, 17, 512, 513, 4096}) {
            Effect e;
            e.setAllOn();
            e.setPlain(paramLimiterOn, 0);
            e.setPlain(paramMix, 100.0);
            e.setPlain(paramInputGain, 0.0);
            e.setPlain(paramTextureLevels, texture);
            e.reset(44100, block);
            outs.push_back(e.process(Signal::noise(6000, 0.7f, 33), block));
        }
        for (size_t k = 1; k < outs.size(); ++k)
            EXPECT_TRUE(outs[0].sameBits(outs[k])) << texture << " " << k;
    }
}

TEST(VeltoTubeClient, ResetGivesAFreshInstance) {
    Effect used, fresh;
    used.setAllOn();
    used.setPlain(paramLpMode, 0);
    used.reset(44100, 512);
    used.process(Signal::noise(5000, 3.0f, 41), 512);
    used.setPlain(paramTextureLevels, 1);
    used.setPlain(paramLpMode, 1);
    used.process(Signal::noise(777, 3.0f, 42), 333);
    // Same parameters on both, then a reset of the used one.
    fresh.setAllOn();
    fresh.setPlain(paramTextureLevels, 1);
    used.reset(48000, 256);
    fresh.reset(48000, 256);
    Signal in = Signal::noise(3000, 2.0f, 43);
    EXPECT_TRUE(used.process(in, 256).sameBits(fresh.process(in, 256)));
}

TEST(VeltoTubeClient, SoakStaysFinite) {
    struct Setting {
        const char* name;
        std::vector<std::pair<int, double>> values;
    };
    const Setting settings[] = {
        {"hot exciter",
         {{paramInputGain, 24}, {paramExciter, 1}, {paramTrebleAmount, 100}, {paramBassAmount, 100}}},
        {"everything max",
         {{paramInputGain, 24},
          {paramExciter, 1},
          {paramTrebleAmount, 100},
          {paramBassAmount, 100},
          {paramBadtripOn, 1},
          {paramBadtripAmount, 100},
          {paramEqOn, 1},
          {paramLowGain, 12},
          {paramHighGain, 12},
          {paramMidGain, 12},
          {paramMidFrequency, 8200},
          {paramFilterOn, 1},
          {paramLpResonance, 3},
          {paramLpGain, 48},
          {paramLpCutoff, 12050},
          {paramMix, 0},
          {paramOutputGain, 12},
          {paramLimiterOn, 1}}},
        {"everything min",
         {{paramEqOn, 1},
          {paramLowGain, -12},
          {paramHighGain, -12},
          {paramMidGain, -12},
          {paramMidFrequency, 300},
          {paramFilterOn, 1},
          {paramLpMode, 0},
          {paramLpResonance, 0.01},
          {paramLpCutoff, 300},
          {paramLimiterOn, 1},
          {paramTrebleOn, 0},
          {paramBassOn, 0}}},
        {"treble only", {{paramBassOn, 0}, {paramExciter, 1}, {paramInputGain, 24}, {paramLimiterOn, 1}}},
        {"bass only", {{paramTrebleOn, 0}, {paramBassAmount, 100}, {paramInputGain, 24}, {paramMix, 50}}},
        // A mix just above 0 has a dry gain just above 1.
        {"dry above one, silent output", {{paramMix, 0.4}, {paramInputGain, 24}, {paramOutputGain, -INFINITY}}},
        {"dry above one, loud output", {{paramMix, 0.4}, {paramInputGain, 24}, {paramOutputGain, 12}}},
    };
    for (const Setting& s : settings) {
        for (int texture = 0; texture < 4; ++texture) {
            for (double rate : {22050.0, 44100.0, 192000.0}) {
                Effect e;
                for (auto [index, value] : s.values) e.setPlain(index, value);
                e.setPlain(paramTextureLevels, texture);
                e.reset(rate, 512);
                for (float amplitude : {1.0f, 30.0f, 1e6f}) {
                    Signal out = e.process(Signal::noise(1500, amplitude, texture + 7), 512);
                    for (size_t i = 0; i < out.left.size(); ++i) {
                        ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i]))
                            << s.name << " texture " << texture << " rate " << rate << " amplitude "
                            << amplitude << " frame " << i;
                    }
                }
                // Extreme sample values, then ordinary ones again.
                Signal wild(1024);
                for (int i = 0; i < 1024; ++i) {
                    wild.left[i] = (i % 3 == 0) ? FLT_MAX : ((i % 3 == 1) ? -FLT_MAX : FLT_MIN);
                    wild.right[i] = (i % 5 == 0) ? -1e30f : 1e-30f;
                }
                Signal out = e.process(wild, 512);
                Signal after = e.process(Signal::noise(1024, 0.5f, 99), 512);
                for (size_t i = 0; i < 1024; ++i) {
                    ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i]))
                        << s.name << " wild " << i;
                    ASSERT_TRUE(std::isfinite(after.left[i]) && std::isfinite(after.right[i]))
                        << s.name << " after " << i;
                }
            }
        }
    }
}

TEST(VeltoTubeClient, LimitedOutputStaysBelowOne) {
    Effect e;
    e.setPlain(paramLimiterOn, 1);
    e.setPlain(paramInputGain, 24);
    e.setPlain(paramOutputGain, 12);
    e.setPlain(paramMix, 0);
    e.reset(48000, 512);
    Signal out = e.process(Signal::noise(4096, 4.0f, 61), 512);
    for (size_t i = 0; i < out.left.size(); ++i) ASSERT_LE(std::fabs(out.left[i]), 1.0f) << i;
}

TEST(VeltoTubeClient, LimiterChannelsAreIndependent) {
    Effect a, b;
    for (Effect* e : {&a, &b}) {
        e->setPlain(paramLimiterOn, 1);
        e->setPlain(paramInputGain, 12);
        e->reset(48000, 512);
    }
    Signal x = Signal::noise(2048, 1.0f, 71), y = x;
    for (size_t i = 0; i < y.right.size(); ++i) y.right[i] *= 0.01f;
    Signal ox = a.process(x, 512), oy = b.process(y, 512);
    for (size_t i = 0; i < ox.left.size(); ++i) ASSERT_EQ(ox.left[i], oy.left[i]) << i;
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(VeltoTubeClient, NoAllocationInSteadyState) {
    Effect e;
    e.setAllOn();
    e.reset(44100, 512);
    Signal in = Signal::noise(2048, 1.0f, 81);
    e.process(in, 512);
    Signal out(in.left.size());
    for (int texture : {0, 3, 1, 2, 3}) {
        e.setPlain(paramTextureLevels, texture);
        e.setPlain(paramLimiterOn, texture % 2);
        velto_test::AllocationCounter counter;
        e.processInto(in, out, 512);
        e.processInto(in, out, 100);
        EXPECT_EQ(counter.count(), 0) << texture;
    }
}
#endif

TEST(VeltoTubeClient, HostValuesBeyondTheRangesStayFinite) {
    // A host may hand normalised values outside [0, 1]; the logarithmic and
    // gain maps are not clamped, so the plain values can leave their ranges
    // (a centre above the Nyquist frequency, gains far beyond +48 dB). The
    // chain reads them clamped to the ranges.
    for (double n : {-1e6, -2.0, 1.5, 40.0, 1e6}) {
        for (int texture = 0; texture < 8; ++texture) {
            Effect e;
            for (int i = 0; i < e.client->numParams(); ++i) e.client->param(i)->setFromHost(n);
            e.setPlain(paramTextureLevels, texture % 4);
            for (int sw : {paramEqOn, paramLimiterOn, paramBadtripOn, paramExciter}) e.setPlain(sw, 1);
            e.setPlain(paramFilterOn, texture >= 4);
            e.reset(22050, 512);
            Signal out = e.process(Signal::noise(2048, 2.0f, 17), 512);
            for (size_t i = 0; i < out.left.size(); ++i)
                ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i]))
                    << n << " " << texture << " " << i;
        }
    }
}
