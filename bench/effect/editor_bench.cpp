// Opening the effect's editor: decoding the artwork and building the widgets
// (the constructor), then the first full frame at the window's size. The
// steady frame of an open editor: audio running (the meters fed) while a
// knob is dragged. And what the meters cost per timer tick, with levels
// moving, standing still, or the audio stopped.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cmath>
#include <cstring>

#include <atomic>
#include <ctime>
#include <vector>

#include "brumo/core/nogc.h"
#include "brumo/core/sysblock.h"
#include "brumo/core/thread.h"
#include "effect/editor/bargraph.h"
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

// The opening benchmarks' cases: both sizes, huge pages on (1) and off (0);
// wall time, and CPU time of every thread.
void openCases(benchmark::internal::Benchmark* b) {
    b->Args({1200, 632, 1})
        ->Args({1200, 632, 0})
        ->Args({1800, 948, 1})
        ->Args({1800, 948, 0})
        ->MeasureProcessCPUTime()
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

// The whole open: construction, resize to the size, first full frame. Third
// argument: huge pages for the big buffers (1) or not (0).
void BM_EditorOpen(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    brumo::setSystemBlockHugePages(state.range(2) != 0);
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
    brumo::setSystemBlockHugePages(true);
}
// CPU time counts every thread: the pictures decode and the frame draws on
// the editor's workers.
BENCHMARK(BM_EditorOpen)->Apply(openCases);

// Reopening an editor that was open and closed (it gave everything back):
// artwork decoded again, buffers made again, the first full frame. Third
// argument as above.
void BM_EditorReopen(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    brumo::setSystemBlockHugePages(state.range(2) != 0);
    auto* client = brumo::Client::create<velto::VeltoTubeClient>();
    auto* gui = static_cast<velto::VeltoTubeGUI*>(client->createGraphicsLazily());
    for (auto _ : state) {
        state.PauseTiming();
        gui->closeUI();
        state.ResumeTiming();
        gui->doResize(w, h);
        gui->recomputeDirtyAreas();
        gui->doDraw(brumo::WindowPixelFormat::RGBA8);
        benchmark::DoNotOptimize(gui->windowBuffer().row(0));
    }
    brumo::destroyAndFree(client);
    brumo::setSystemBlockHugePages(true);
}
BENCHMARK(BM_EditorReopen)->Apply(openCases);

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

// One steady frame at 1800 x 948 with 2 drawing workers, as an open editor
// runs it at 60 frames a second while the host plays and the user drags the
// "Mix" knob: per frame, one 512-frame chunk of audio goes through the
// client (its meter feed changes both bar graphs; not timed, it is the
// audio thread's work), one drag step, a timer tick (animation), the dirty
// areas and the draw. Arg: 1 meters only, 2 drag only, 3 both.
void BM_EditorSteadyFrame(benchmark::State& state) {
    const bool withAudio = (state.range(0) & 1) != 0, withDrag = (state.range(0) & 2) != 0;
    auto* client = brumo::Client::create<velto::VeltoTubeClient>();
    client->resetFromHost(48000.0, 512, 2, 2);
    auto* gui = static_cast<velto::VeltoTubeGUI*>(client->createGraphicsLazily());
    // Two drawing workers, set before the first frame builds the compositor.
    brumo::destroyAndFree(gui->threadPool);
    gui->threadPool = brumo::mallocNew<brumo::ThreadPool>(2, 2, 0);
    gui->doResize(1800, 948);
    gui->recomputeDirtyAreas();
    gui->doDraw(brumo::WindowPixelFormat::RGBA8);

    std::vector<float> inL(512), inR(512), outL(512), outR(512);
    uint32_t noise = 1;
    // Press on the Mix knob, then drag it up and down.
    const brumo::Box knob = gui->mixKnob->bounds;
    const int32_t x = knob.min.x + knob.width() / 2 + gui->uiArea.min.x;
    int32_t y = knob.min.y + knob.height() / 2 + gui->uiArea.min.y;
    brumo::MouseState held;
    held.leftHeld = true;
    gui->windowListener->onMouseMove(x, y, 0, 0, brumo::MouseState{});
    gui->windowListener->onMouseClick(x, y, brumo::MouseButton::left, false, held);
    int32_t step = 0;
    double cpuMs = 0.0;
    for (auto _ : state) {
        if (withAudio) {
            state.PauseTiming();
            const float amplitude = 0.05f + 0.9f * float(step % 40) / 40.0f;
            for (size_t i = 0; i < 512; ++i) {
                noise = noise * 1664525u + 1013904223u;
                inL[i] = (float(noise >> 8) / 16777216.0f * 2.0f - 1.0f) * amplitude;
                inR[i] = inL[i];
            }
            float* ins[2] = {inL.data(), inR.data()};
            float* outs[2] = {outL.data(), outR.data()};
            client->processAudioFromHost(ins, 2, outs, 2, 512, brumo::TimeInfo{});
            state.ResumeTiming();
        }
        timespec cpu0{}, cpu1{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
        const int32_t dy = (step++ / 20) % 2 ? 3 : -3;
        if (withDrag) {
            y += dy;
            gui->windowListener->onMouseMove(x, y, 0, dy, held);
        }
        gui->animate(1.0 / 60.0, double(step) / 60.0);
        gui->recomputeDirtyAreas();
        gui->doDraw(brumo::WindowPixelFormat::RGBA8);
        benchmark::DoNotOptimize(gui->windowBuffer().row(0));
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
        cpuMs += double(cpu1.tv_sec - cpu0.tv_sec) * 1e3 + double(cpu1.tv_nsec - cpu0.tv_nsec) * 1e-6;
    }
    // CPU of this thread and the drawing workers per frame: what the frame
    // costs whatever else the machine runs.
    state.counters["all_threads_cpu_ms"] = cpuMs / double(state.iterations());
    gui->windowListener->onMouseRelease(x, y, brumo::MouseButton::left, brumo::MouseState{});
    brumo::destroyAndFree(client);
}
BENCHMARK(BM_EditorSteadyFrame)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// An editor open at 1800 x 948 with two drawing workers, its first frame
// drawn, fed by a client running at 48 kHz in 512-frame chunks.
struct OpenEditor {
    brumo::Client* client = brumo::Client::create<velto::VeltoTubeClient>();
    velto::VeltoTubeGUI* gui = nullptr;
    std::vector<float> inL = std::vector<float>(512), inR = std::vector<float>(512);
    std::vector<float> outL = std::vector<float>(512), outR = std::vector<float>(512);

    OpenEditor() {
        client->resetFromHost(48000.0, 512, 2, 2);
        gui = static_cast<velto::VeltoTubeGUI*>(client->createGraphicsLazily());
        brumo::destroyAndFree(gui->threadPool);
        gui->threadPool = brumo::mallocNew<brumo::ThreadPool>(2, 2, 0);
        gui->doResize(1800, 948);
        frame();
    }
    ~OpenEditor() { brumo::destroyAndFree(client); }

    // One chunk of a tone at this amplitude through the client (its meter
    // feed, as the audio thread runs it). Eight periods per chunk: at a
    // steady amplitude every chunk peaks the same, in and out.
    void process(float amplitude) {
        for (size_t i = 0; i < 512; ++i) {
            inL[i] = std::sin(float(i) * (6.2831855f / 64.0f)) * amplitude;
            inR[i] = inL[i];
        }
        float* ins[2] = {inL.data(), inR.data()};
        float* outs[2] = {outL.data(), outR.data()};
        client->processAudioFromHost(ins, 2, outs, 2, 512, brumo::TimeInfo{});
    }
    void frame() {
        gui->recomputeDirtyAreas();
        gui->doDraw(brumo::WindowPixelFormat::RGBA8);
        benchmark::DoNotOptimize(gui->windowBuffer().row(0));
    }
};

double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// One timer tick of the open editor with only the meters fed: the
// animation, the dirty areas and the frame (the audio chunk before each tick
// is not timed). Arg 0: the level moves every chunk (a ramp over 40 chunks,
// as in the steady frame); 1: the same level every chunk; 2: the audio
// stopped after a full FIFO (the lamps dark), the first 480 ticks (8 s),
// while the FIFO still holds samples; 3: the same level, with both meters'
// whole boxes queued every tick, as the meters asked for while their FIFO
// held samples before they compared their lamps.
void BM_EditorMeterTick(benchmark::State& state) {
    const int64_t mode = state.range(0);
    OpenEditor e;
    // Fill the FIFOs and settle the lamps.
    for (int i = 0; i < 200; ++i) e.process(mode == 2 ? 1.0e-7f : 0.5f);
    e.gui->animate(1.0 / 60.0, 0.0);
    e.frame();
    int32_t step = 0;
    double cpuMs = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        if (mode != 2) e.process(mode == 0 ? 0.05f + 0.9f * float(step % 40) / 40.0f : 0.5f);
        state.ResumeTiming();
        const double cpu0 = processCpuMs();
        if (mode == 3) {
            e.gui->inputBargraph->setDirtyWhole(brumo::UILayer::rawLayer);
            e.gui->outputBargraph->setDirtyWhole(brumo::UILayer::rawLayer);
        }
        e.gui->animate(1.0 / 60.0, double(++step) / 60.0);
        e.frame();
        cpuMs += processCpuMs() - cpu0;
    }
    state.counters["all_threads_cpu_ms"] = cpuMs / double(state.iterations());
}
BENCHMARK(BM_EditorMeterTick)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_EditorMeterTick)->Arg(2)->Iterations(480)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Drawing one meter's whole box at 1800 x 948 with every lamp lit but the
// top one, over the editor's background: Arg 0 from the lamp pictures, 1
// with the canvas, lamp by lamp (what the pictures replace).
void BM_BargraphDrawBox(benchmark::State& state) {
    OpenEditor e;
    velto::UIBargraph* g = e.gui->outputBargraph;
    for (int32_t i = 0; i < 2; ++i)
        for (int32_t k = 0; k < velto::UIBargraph::numLeds; ++k)
            g->shownLevels[i][k] = uint8_t(g->lampLevel(1.0f, k));
    const brumo::Box box(0, 0, g->bounds.width(), g->bounds.height());
    const brumo::ImageRef<brumo::RGBA> under =
        e.gui->windowBuffer().crop(g->bounds.translated(e.gui->uiArea.min.x, e.gui->uiArea.min.y));
    std::vector<brumo::RGBA> pixels(size_t(box.width()) * size_t(box.height()));
    brumo::ImageRef<brumo::RGBA> map;
    map.width = box.width();
    map.height = box.height();
    map.pitch = int64_t(box.width()) * 4;
    map.pixels = pixels.data();
    g->drawLampPictures(map, &box, 1);  // the pictures are made once per size
    for (auto _ : state) {
        for (int32_t y = 0; y < box.height(); ++y)
            memcpy(static_cast<void*>(map.row(y)), under.row(y), size_t(box.width()) * 4);
        if (state.range(0) == 0)
            g->drawLampPictures(map, &box, 1);
        else
            g->drawLampsWithCanvas(map, &box, 1);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BargraphDrawBox)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
