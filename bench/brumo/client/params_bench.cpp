// Latency of Parameter::setFromHost on the audio thread, alone and while an
// editor thread edits the same parameter (begin, drag, end) and adds and
// removes listeners (as a preset click does). Reports the median and the
// 99.9th percentile of single calls, in nanoseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "brumo/client/params.h"

using namespace brumo;

namespace {

// Every callback is empty, so a call's cost is the parameter's own notifying, not listener work.
struct NullListener : IParameterListener {
    void onParameterChanged(Parameter*) override {}
    void onBeginParameterEdit(Parameter*) override {}
    void onEndParameterEdit(Parameter*) override {}
    void onBeginParameterHover(Parameter*) override {}
    void onEndParameterHover(Parameter*) override {}
};

// Sorts in place and picks by index: with 1,048,576 samples the median is element 524,288 and
// p99.9 is element 1,047,527; an empty vector reports nothing.
void reportPercentiles(benchmark::State& state, std::vector<double>& samples) {
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    state.counters["median_ns"] = samples[samples.size() / 2];
    state.counters["p99.9_ns"] = samples[std::min(samples.size() - 1, samples.size() * 999 / 1000)];
    state.counters["max_ns"] = samples.back();
}

void runSetFromHost(benchmark::State& state, bool contended) {
    LinearFloatParameter param(0, "Drive", "%", 0.0, 100.0, 50.0);
    NullListener widgets[4];  // the editor's widgets following the parameter
    // These four stay registered for the whole run and are removed at the end.
    for (NullListener& w : widgets) param.addListener(&w);

    std::atomic<bool> stop{false};
    std::thread editor;
    if (contended) {
        // Captures by reference; the join below keeps param and stop alive until the thread ends.
        editor = std::thread([&] {
            NullListener extra[22];
            int round = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                for (NullListener& l : extra) param.addListener(&l);
                param.beginParamEdit();
                // Cycles the normalized value through 0.0, 0.1, and so on up to 0.9.
                param.setFromGUINormalized((round++ % 10) / 10.0);
                param.endParamEdit();
                for (NullListener& l : extra) param.removeListener(&l);
            }
        });
    }

    std::vector<double> samples;
    // Room for every sample of the 1 << 20 iterations; the capacity check below keeps push_back
    // from reallocating inside the timed loop.
    samples.reserve(1 << 20);
    double n = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        param.setFromHost(n);
        const auto end = std::chrono::steady_clock::now();
        if (samples.size() < samples.capacity())
            samples.push_back(std::chrono::duration<double, std::nano>(end - start).count());
        // Ramps n by 0.001 until it reaches 1.0, then restarts at 0.
        n = n < 1.0 ? n + 0.001 : 0.0;
    }
    // The editor thread is stopped and joined before the samples are read or param is destroyed.
    stop = true;
    if (editor.joinable()) editor.join();
    reportPercentiles(state, samples);
    for (NullListener& w : widgets) param.removeListener(&w);
}

void BM_SetFromHostAlone(benchmark::State& state) { runSetFromHost(state, false); }
void BM_SetFromHostWhileEditing(benchmark::State& state) { runSetFromHost(state, true); }

}  // namespace

// The fixed iteration count matches the reserved samples; wall time is used because the editor
// thread runs alongside.
BENCHMARK(BM_SetFromHostAlone)->Iterations(1 << 20)->UseRealTime();
BENCHMARK(BM_SetFromHostWhileEditing)->Iterations(1 << 20)->UseRealTime();
BENCHMARK_MAIN();
