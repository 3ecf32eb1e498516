// Opening the effect's editor: decoding the artwork and building the widgets
// (the constructor), then the first full frame at the window's size.
#include <benchmark/benchmark.h>

#include "brumo/core/nogc.h"
#include "effect/editor/gui.h"
#include "effect/main.h"

namespace {

// Construction only: font, eight pictures, background JPEG, widgets.
void BM_EditorConstruct(benchmark::State& state) {
    for (auto _ : state) {
        auto* client = brumo::Client::create<velto::VeltoTubeClient>();
        benchmark::DoNotOptimize(client->createGraphicsLazily());
        state.PauseTiming();
        brumo::destroyAndFree(client);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EditorConstruct)->Unit(benchmark::kMillisecond);

// The whole open: construction, resize to the size, first full frame.
void BM_EditorOpen(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    for (auto _ : state) {
        auto* client = brumo::Client::create<velto::VeltoTubeClient>();
        auto* gui = static_cast<velto::VeltoTubeGUI*>(client->createGraphicsLazily());
        gui->doResize(w, h);
        gui->recomputeDirtyAreas();
        gui->doDraw(brumo::WindowPixelFormat::RGBA8);
        benchmark::DoNotOptimize(gui->windowBuffer().row(0));
        state.PauseTiming();
        brumo::destroyAndFree(client);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EditorOpen)->Args({1200, 632})->Args({1800, 948})->Unit(benchmark::kMillisecond);

// The first full frame alone, on an editor already built.
void BM_EditorFirstFrame(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        auto* client = brumo::Client::create<velto::VeltoTubeClient>();
        auto* gui = static_cast<velto::VeltoTubeGUI*>(client->createGraphicsLazily());
        state.ResumeTiming();
        gui->doResize(w, h);
        gui->recomputeDirtyAreas();
        gui->doDraw(brumo::WindowPixelFormat::RGBA8);
        benchmark::DoNotOptimize(gui->windowBuffer().row(0));
        state.PauseTiming();
        brumo::destroyAndFree(client);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EditorFirstFrame)->Args({1200, 632})->Args({1800, 948})->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
