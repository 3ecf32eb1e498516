// Cost of the effect's signal chain in nanoseconds per stereo frame at
// 48 kHz, host blocks of 512 frames: the default settings at each "Texture
// Levels" value, and every stage switched on at "AIR_x8".
//
// The input is a mix of three sines and some noise peaking near -3 dBFS; the
// chain runs in the floating-point mode the bindings set (denormals flushed).
// Also prints a checksum of the output of each case, so a faster build can be
// compared with a slower one for bit-identical results.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "brumo/client/params.h"
#include "brumo/core/fpcontrol.h"
#include "brumo/core/nogc.h"
#include "effect/main.h"

namespace {

using velto::VeltoTubeClient;

constexpr int kBlock = 512;
constexpr int kSeconds = 2;
constexpr double kRate = 48000.0;

struct Input {
    std::vector<float> left, right;
    Input() {
        const int n = static_cast<int>(kRate) * kSeconds;
        left.resize(n);
        right.resize(n);
        uint32_t x = 12345;
        for (int i = 0; i < n; ++i) {
            x = x * 1664525u + 1013904223u;
            const float noise = (static_cast<float>(x >> 8) / 16777216.0f - 0.5f) * 0.1f;
            const double t = i / kRate;
            left[i] =
                static_cast<float>(0.3 * std::sin(2 * M_PI * 110 * t) + 0.2 * std::sin(2 * M_PI * 440 * t) +
                                   0.1 * std::sin(2 * M_PI * 3520 * t)) +
                noise;
            right[i] =
                static_cast<float>(0.3 * std::sin(2 * M_PI * 165 * t) + 0.2 * std::sin(2 * M_PI * 660 * t) +
                                   0.1 * std::sin(2 * M_PI * 5280 * t)) -
                noise;
        }
    }
};

const Input& input() {
    static Input in;
    return in;
}

void setPlain(VeltoTubeClient* c, int index, double v) {
    brumo::Parameter* p = c->param(index);
    if (auto* f = dynamic_cast<brumo::FloatParameter*>(p))
        p->setFromHost(f->toNormalized(v));
    else if (auto* i = dynamic_cast<brumo::IntegerParameter*>(p))
        p->setFromHost((v - i->minValue()) / (i->maxValue() - i->minValue()));
    else
        p->setFromHost(v != 0 ? 1.0 : 0.0);
}

void setEverythingOn(VeltoTubeClient* c) {
    setPlain(c, velto::paramBadtripOn, 1);
    setPlain(c, velto::paramBadtripAmount, 50);
    setPlain(c, velto::paramExciter, 1);
    setPlain(c, velto::paramEqOn, 1);
    setPlain(c, velto::paramLowGain, 4);
    setPlain(c, velto::paramMidGain, -3);
    setPlain(c, velto::paramHighGain, 2);
    setPlain(c, velto::paramFilterOn, 1);
    setPlain(c, velto::paramLpCutoff, 6000);
    setPlain(c, velto::paramLimiterOn, 1);
}

// Runs the whole input once; returns a checksum of the output bits.
uint64_t runOnce(VeltoTubeClient* c, std::vector<float>& outL, std::vector<float>& outR) {
    // The floating-point mode a binding sets around every host call
    // (denormals flushed).
    brumo::FPEnvironmentGuard guard;
    const Input& in = input();
    const int n = static_cast<int>(in.left.size());
    for (int start = 0; start < n; start += kBlock) {
        float* ins[2] = {const_cast<float*>(in.left.data() + start),
                         const_cast<float*>(in.right.data() + start)};
        float* outs[2] = {outL.data() + start, outR.data() + start};
        const int frames = n - start < kBlock ? n - start : kBlock;
        c->processAudioFromHost(ins, 2, outs, 2, frames, brumo::TimeInfo{});
    }
    uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < n; ++i) {
        uint32_t a, b;
        std::memcpy(&a, &outL[i], 4);
        std::memcpy(&b, &outR[i], 4);
        h = (h ^ a) * 1099511628211ull;
        h = (h ^ b) * 1099511628211ull;
    }
    return h;
}

void BM_Chain(benchmark::State& state) {
    const int texture = static_cast<int>(state.range(0));
    const bool everything = state.range(1) != 0;
    auto* c = brumo::Client::create<VeltoTubeClient>();
    setPlain(c, velto::paramTextureLevels, texture);
    if (everything) setEverythingOn(c);
    c->resetFromHost(kRate, kBlock, 2, 2);
    std::vector<float> outL(input().left.size()), outR(input().left.size());
    const uint64_t checksum = runOnce(c, outL, outR);  // also warms up
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        runOnce(c, outL, outR);
        benchmark::DoNotOptimize(outL.data());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double frames = static_cast<double>(input().left.size()) * static_cast<double>(state.iterations());
    state.counters["ns_per_frame"] = seconds * 1e9 / frames;
    char label[64];
    std::snprintf(label, sizeof label, "checksum %016llx", static_cast<unsigned long long>(checksum));
    state.SetLabel(label);
    brumo::destroyAndFree(c);
}

}  // namespace

BENCHMARK(BM_Chain)
    ->ArgNames({"texture", "everything"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Args({3, 1})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
