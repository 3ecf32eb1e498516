// Cost of the lit compositor at the editor's largest size, 1800 x 948, in
// the frame pipeline's 64 x 64 tiles: the full UI, and two meter columns
// of 20 x 300 (the PBR areas a playing editor redraws every frame), with 1,
// 2 and 3 workers. Synthetic maps: lit discs and bevels on a textured
// background, every map jittered, and the same with smooth ground.
#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

#include "brumo/core/nogc.h"
#include "brumo/core/thread.h"
#include "brumo/gui/legacypbr.h"
#include "tests/brumo/gui/compositor_scene.h"

using namespace brumo;

namespace {

constexpr int kW = 1800, kH = 948;

// Jittered: every pixel of every map varies (the costly case for the
// shadow pass); smooth: flat ground between the discs.
comptest::Scene& scene(bool jitter) {
    static comptest::Scene jittered(kW, kH, 17, true);
    static comptest::Scene smooth(kW, kH, 17, false);
    return jitter ? jittered : smooth;
}

// Cuts areas into tiles of at most 64 x 64, as the frame pipeline does.
std::vector<Box> tiled(const std::vector<Box>& areas) {
    std::vector<Box> t;
    for (const Box& a : areas)
        for (int y = a.min.y; y < a.max.y; y += 64)
            for (int x = a.min.x; x < a.max.x; x += 64)
                t.push_back(Box(x, y, x + 64 < a.max.x ? x + 64 : a.max.x, y + 64 < a.max.y ? y + 64 : a.max.y));
    return t;
}

double processCpuMs() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

void run(benchmark::State& state, const std::vector<Box>& areas, bool jitter = true) {
    comptest::Scene& sc = scene(jitter);
    ThreadPool pool(int32_t(state.range(0)), 0, 0);
    CompositorCreationContext ctx;
    ctx.threadPool = &pool;
    PBRCompositor* comp = mallocNew<PBRCompositor>(ctx);
    comp->resizeBuffers(kW, kH, 64, 64);
    OwnedImage<RGBA> out;
    out.size(kW, kH, 0, 0, 16);
    const std::vector<Box> tiles = tiled(areas);
    const double cpu0 = processCpuMs();
    for (auto _ : state) {
        comp->compositeTile(out.toRef(), tiles.data(), tiles.size(), &sc.diffuse, &sc.material, &sc.depth, nullptr);
        benchmark::ClobberMemory();
    }
    // CPU time of all threads per frame: the work itself, whatever else
    // the machine is running (the wall time above includes waiting for it).
    state.counters["cpu_ms_all_threads"] = (processCpuMs() - cpu0) / double(state.iterations());
    state.counters["tiles"] = double(tiles.size());
    destroyAndFree(comp);
}

void BM_CompositeFullUI(benchmark::State& state) { run(state, {Box(0, 0, kW, kH)}); }
void BM_CompositeFullUISmoothGround(benchmark::State& state) { run(state, {Box(0, 0, kW, kH)}, false); }
void BM_CompositeTwoMeterColumns(benchmark::State& state) {
    run(state, {Box(1500, 300, 1520, 600), Box(1540, 300, 1560, 600)});
}

}  // namespace

BENCHMARK(BM_CompositeFullUI)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompositeFullUISmoothGround)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompositeTwoMeterColumns)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
