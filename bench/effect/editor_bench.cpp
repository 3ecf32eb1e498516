// Opening the effect's editor: decoding the artwork and building the widgets
// (the constructor), then the first full frame at the window's size. And the
// steady frame of an open editor: audio running (the meters fed) while a
// knob is dragged.
#include <benchmark/benchmark.h>

#include <atomic>
#include <ctime>
#include <thread>
#include <vector>

#include "brumo/core/nogc.h"
#include "brumo/core/thread.h"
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

// One steady frame at 1800 x 948 with 2 drawing workers: the "Mix" knob is
// dragged a few pixels (one drag step per frame), an audio thread processes
// 512-frame blocks at real-time pace so both bar graphs change every frame,
// and the frame is what the window's threads do: a timer tick (animation),
// the dirty areas, the draw.
void BM_EditorSteadyFrame(benchmark::State& state) {
    auto* client = brumo::Client::create<velto::VeltoTubeClient>();
    client->resetFromHost(48000.0, 512, 2, 2);
    auto* gui = static_cast<velto::VeltoTubeGUI*>(client->createGraphicsLazily());
    // Two drawing workers, set before the first frame builds the compositor.
    brumo::destroyAndFree(gui->threadPool);
    gui->threadPool = brumo::mallocNew<brumo::ThreadPool>(2, 2, 0);
    gui->doResize(1800, 948);
    gui->recomputeDirtyAreas();
    gui->doDraw(brumo::WindowPixelFormat::RGBA8);

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> inL(512), inR(512), outL(512), outR(512);
        uint32_t noise = 1;
        for (uint32_t block = 0; !stop.load(std::memory_order_relaxed); ++block) {
            const float amplitude = 0.05f + 0.9f * float(block % 40) / 40.0f;
            for (size_t i = 0; i < 512; ++i) {
                noise = noise * 1664525u + 1013904223u;
                inL[i] = (float(noise >> 8) / 16777216.0f * 2.0f - 1.0f) * amplitude;
                inR[i] = inL[i];
            }
            float* ins[2] = {inL.data(), inR.data()};
            float* outs[2] = {outL.data(), outR.data()};
            client->processAudioFromHost(ins, 2, outs, 2, 512, brumo::TimeInfo{});
            timespec pause{0, 10666666};  // 512 frames at 48 kHz
            nanosleep(&pause, nullptr);
        }
    });

    // Press on the Mix knob, then drag it up and down.
    const brumo::Box knob = gui->mixKnob->bounds;
    const int32_t x = knob.min.x + knob.width() / 2 + gui->uiArea.min.x;
    int32_t y = knob.min.y + knob.height() / 2 + gui->uiArea.min.y;
    brumo::MouseState held;
    held.leftHeld = true;
    gui->windowListener->onMouseMove(x, y, 0, 0, brumo::MouseState{});
    gui->windowListener->onMouseClick(x, y, brumo::MouseButton::left, false, held);
    int32_t step = 0;
    for (auto _ : state) {
        const int32_t dy = (step++ / 20) % 2 ? 3 : -3;
        y += dy;
        gui->windowListener->onMouseMove(x, y, 0, dy, held);
        gui->animate(1.0 / 60.0, double(step) / 60.0);
        gui->recomputeDirtyAreas();
        gui->doDraw(brumo::WindowPixelFormat::RGBA8);
        benchmark::DoNotOptimize(gui->windowBuffer().row(0));
    }
    gui->windowListener->onMouseRelease(x, y, brumo::MouseButton::left, brumo::MouseState{});
    stop = true;
    audio.join();
    brumo::destroyAndFree(client);
}
BENCHMARK(BM_EditorSteadyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
