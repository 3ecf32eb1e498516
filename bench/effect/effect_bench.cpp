// Cost of the effect's signal chain in nanoseconds per stereo frame at
// 48 kHz, host blocks of 512 frames: the default settings at each "Texture
// Levels" value; at "AIR_x8" the ladder alone in each "LP Mode"; the limiter
// alone at each texture; every stage switched on at "AIR_x8" in each "LP
// Mode". Besides the whole chain, two parts are timed on their own:
// - BM_Ladder: the two ladders side by side over an oversampled block, in ns
//   per sub-step for both channels (the unit the filter's floor is counted in);
// - BM_LimiterCost: the chain with the limiter on and off, run alternately on
//   the same input; the difference is the limiter's cost per stereo frame.
//
// The input is a mix of three sines and some noise peaking near -3 dBFS; the
// chain runs in the floating-point mode the bindings set (denormals flushed).
// Also prints a checksum of the output of each case, so a faster build can be
// compared with a slower one for bit-identical results.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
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

// "LP Mode" values.
constexpr int kClean = 0;
constexpr int kDirty = 1;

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

// CPU time of this thread in seconds: a shared machine's preemption does not
// count.
double cpuNow() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// What a case switches on besides "Texture Levels".
enum Setup : int {
    kDefaults = 0,
    kEverything = 1,  // everything, ladder in its default mode ("DIRTY")
    kFilterDirty = 2,
    kFilterClean = 3,
    kLimiter = 4,
    kEverythingClean = 5,
};

VeltoTubeClient* makeClient(int texture, int setup) {
    auto* c = brumo::Client::create<VeltoTubeClient>();
    setPlain(c, velto::paramTextureLevels, texture);
    switch (setup) {
    case kEverything: setEverythingOn(c); break;
    case kEverythingClean:
        setEverythingOn(c);
        setPlain(c, velto::paramLpMode, kClean);
        break;
    case kFilterDirty:
    case kFilterClean:
        setPlain(c, velto::paramFilterOn, 1);
        setPlain(c, velto::paramLpCutoff, 6000);
        setPlain(c, velto::paramLpMode, setup == kFilterClean ? kClean : kDirty);
        break;
    case kLimiter: setPlain(c, velto::paramLimiterOn, 1); break;
    default: break;
    }
    c->resetFromHost(kRate, kBlock, 2, 2);
    return c;
}

std::string checksumLabel(uint64_t checksum) {
    char label[64];
    std::snprintf(label, sizeof label, "checksum %016llx", static_cast<unsigned long long>(checksum));
    return label;
}

void BM_Chain(benchmark::State& state) {
    VeltoTubeClient* c = makeClient(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<float> outL(input().left.size()), outR(input().left.size());
    const uint64_t checksum = runOnce(c, outL, outR);  // also warms up
    double seconds = 0;
    for (auto _ : state) {
        const auto start = cpuNow();
        runOnce(c, outL, outR);
        benchmark::DoNotOptimize(outL.data());
        seconds += cpuNow() - start;
    }
    const double frames = static_cast<double>(input().left.size()) * static_cast<double>(state.iterations());
    state.counters["ns_per_frame"] = seconds * 1e9 / frames;
    state.SetLabel(checksumLabel(checksum));
    brumo::destroyAndFree(c);
}

// The limiter's own cost: the same chain with and without it, alternately.
void BM_LimiterCost(benchmark::State& state) {
    const int texture = static_cast<int>(state.range(0));
    VeltoTubeClient* with = makeClient(texture, kLimiter);
    VeltoTubeClient* without = makeClient(texture, kDefaults);
    std::vector<float> outL(input().left.size()), outR(input().left.size());
    runOnce(with, outL, outR);
    runOnce(without, outL, outR);
    double on = 0, off = 0;
    for (auto _ : state) {
        auto start = cpuNow();
        runOnce(with, outL, outR);
        on += cpuNow() - start;
        start = cpuNow();
        runOnce(without, outL, outR);
        off += cpuNow() - start;
    }
    const double frames = static_cast<double>(input().left.size()) * static_cast<double>(state.iterations());
    state.counters["limiter_ns_per_frame"] = (on - off) * 1e9 / frames;
    state.counters["ratio_to_rest"] = (on - off) / off;
    brumo::destroyAndFree(with);
    brumo::destroyAndFree(without);
}

// The two ladders over an oversampled block of the test signal (soft
// clipped, as the chain hands it on), cutoff 6000 Hz at 48 kHz, resonance
// at its default.
void BM_Ladder(benchmark::State& state) {
    const int subSteps = static_cast<int>(state.range(0));
    constexpr int kFactor = 8;
    constexpr int n = kBlock * kFactor;
    std::vector<float> srcL(n), srcR(n), l(n), r(n);
    const Input& in = input();
    for (int i = 0; i < n; ++i) {
        const bool onGrid = i % kFactor == 0;
        srcL[i] = onGrid ? in.left[i / kFactor] : 0.0f;
        srcR[i] = onGrid ? in.right[i / kFactor] : 0.0f;
    }
    velto::Moogfilter* left = brumo::mallocNew<velto::Moogfilter>();
    velto::Moogfilter* right = brumo::mallocNew<velto::Moogfilter>();
    for (velto::Moogfilter* m : {left, right}) {
        m->reset(kRate);
        m->prepare(kRate, 6000.0f, 0.70710677f, subSteps);
        m->prepare(kRate, 6000.0f, 0.70710677f, subSteps);
    }
    brumo::FPEnvironmentGuard guard;
    // The checksum is of the first block from the prepared state.
    std::memcpy(l.data(), srcL.data(), sizeof(float) * n);
    std::memcpy(r.data(), srcR.data(), sizeof(float) * n);
    velto::processLadderPair(*left, *right, l.data(), r.data(), n, 1.0f);
    uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < n; ++i) {
        uint32_t a, b;
        std::memcpy(&a, &l[i], 4);
        std::memcpy(&b, &r[i], 4);
        h = (h ^ a) * 1099511628211ull;
        h = (h ^ b) * 1099511628211ull;
    }
    double seconds = 0;
    for (auto _ : state) {
        std::memcpy(l.data(), srcL.data(), sizeof(float) * n);
        std::memcpy(r.data(), srcR.data(), sizeof(float) * n);
        const auto start = cpuNow();
        velto::processLadderPair(*left, *right, l.data(), r.data(), n, 1.0f);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
        seconds += cpuNow() - start;
    }
    state.counters["ns_per_substep"] =
        seconds * 1e9 / (static_cast<double>(n) * subSteps * static_cast<double>(state.iterations()));
    state.SetLabel(checksumLabel(h));
    brumo::destroyAndFree(left);
    brumo::destroyAndFree(right);
}

}  // namespace

BENCHMARK(BM_Chain)
    ->ArgNames({"texture", "setup"})
    ->Args({0, kDefaults})
    ->Args({1, kDefaults})
    ->Args({2, kDefaults})
    ->Args({3, kDefaults})
    ->Args({3, kFilterDirty})
    ->Args({3, kFilterClean})
    ->Args({0, kLimiter})
    ->Args({1, kLimiter})
    ->Args({2, kLimiter})
    ->Args({3, kLimiter})
    ->Args({3, kEverything})
    ->Args({3, kEverythingClean})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_LimiterCost)->ArgName("texture")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Ladder)->ArgName("substeps")->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
