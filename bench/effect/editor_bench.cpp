// Opening the effect's editor: decoding the artwork and building the widgets
// (the constructor), then the first full frame at the window's size.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cstring>

#include "brumo/core/nogc.h"
#include "effect/editor/gui.h"
#include "effect/main.h"

namespace {

// References for the figures below, in the same run: copying one window
// buffer that is already in memory, and writing one window buffer's worth
// of memory the process has never touched (what every new picture, map and
// buffer of an opening editor costs before anything is drawn in it).
void BM_ReferenceFrameCopy(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0)) * size_t(state.range(1)) * 4;
    auto* a = static_cast<uint8_t*>(malloc(bytes));
    auto* b = static_cast<uint8_t*>(malloc(bytes));
    memset(a, 1, bytes);
    memset(b, 2, bytes);
    for (auto _ : state) {
        memcpy(b, a, bytes);
        benchmark::DoNotOptimize(b);
        benchmark::ClobberMemory();
    }
    free(a);
    free(b);
}
BENCHMARK(BM_ReferenceFrameCopy)->Args({1800, 948})->Unit(benchmark::kMillisecond);

void BM_ReferenceFreshFrameMemory(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0)) * size_t(state.range(1)) * 4;
    for (auto _ : state) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            state.SkipWithError("mmap failed");
            break;
        }
        memset(p, 1, bytes);
        benchmark::ClobberMemory();
        munmap(p, bytes);
    }
}
BENCHMARK(BM_ReferenceFreshFrameMemory)->Args({1800, 948})->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_EditorConstruct)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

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
// CPU time counts every thread: the pictures decode and the frame draws on
// the editor's workers.
BENCHMARK(BM_EditorOpen)->Args({1200, 632})->Args({1800, 948})->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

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
