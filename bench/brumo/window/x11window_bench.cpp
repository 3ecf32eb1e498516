// What an open X11 window costs the process that hosts it: process CPU time
// (every thread, from getrusage) over a fixed wall-clock second, with no
// window, with one window idle (nothing dirty), and with one window
// redrawing a small box at every timer tick. The X server is a private Xvfb
// (its own CPU is not counted). The counter "cpu_pct" is the percentage of
// one core; compare a window's row with the no-window row of the same run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "brumo/core/nogc.h"
#include "brumo/window/x11window.h"
#include "support/xvfb.h"

namespace {

using namespace brumo;

// Draws nothing; when `animate` is set, marks a 32 x 32 box dirty at every
// animation tick, so that every tick sends one expose and puts it on screen.
class Listener final : public IWindowListener {
public:
    explicit Listener(bool animate_) : animate(animate_) {}
    bool onMouseClick(int32_t, int32_t, MouseButton, bool, MouseState) override { return true; }
    bool onMouseRelease(int32_t, int32_t, MouseButton, MouseState) override { return true; }
    bool onMouseWheel(int32_t, int32_t, int32_t, int32_t, MouseState) override { return true; }
    void onMouseMove(int32_t, int32_t, int32_t, int32_t, MouseState) override {}
    bool onKeyDown(Key) override { return true; }
    bool onKeyUp(Key) override { return true; }
    void onDraw(WindowPixelFormat) override { draws.fetch_add(1, std::memory_order_relaxed); }
    ImageRef<RGBA> onResized(int32_t w, int32_t h) override {
        pixels.assign(size_t(w) * size_t(h), RGBA{40, 40, 40, 255});
        return ImageRef<RGBA>{w, h, int64_t(w) * 4, pixels.data()};
    }
    void recomputeDirtyAreas() override {}
    Box getDirtyRectangle() override { return dirty.exchange(false) ? Box(10, 10, 42, 42) : Box(); }
    void onMouseCaptureCancelled() override {}
    void onMouseExitedWindow() override {}
    void onAnimate(double, double) override {
        if (animate) dirty.store(true);
    }
    MouseCursor getMouseCursor() override { return MouseCursor::arrow; }

    const bool animate;
    std::atomic<bool> dirty{false};
    std::atomic<int> draws{0};
    std::vector<RGBA> pixels;
};

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

velto_test::Xvfb* server() {
    static velto_test::Xvfb* s = [] {
        auto* x = new velto_test::Xvfb;
        if (!x->start(1280, 800, 24)) return static_cast<velto_test::Xvfb*>(nullptr);
        x->exportDisplay();
        return x;
    }();
    return s;
}

// mode 0: no window; 1: a window, idle; 2: a window redrawing every tick.
void BM_ProcessCpuOverOneSecond(benchmark::State& state) {
    if (server() == nullptr) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    const int mode = int(state.range(0));
    Listener listener(mode == 2);
    X11Window* window = nullptr;
    if (mode > 0) {
        window = X11Window::create(WindowUsage::host, nullptr, &listener, 1200, 632);
        if (window == nullptr) {
            state.SkipWithError("no window");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // mapped and first drawn
    }
    double cpu = 0, wall = 0;
    const int draws0 = listener.draws.load();
    for (auto _ : state) {
        const double cpu0 = processCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double w = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += processCpuSeconds() - cpu0;
        wall += w;
        state.SetIterationTime(w);
    }
    state.counters["cpu_pct"] = 100.0 * cpu / wall;
    state.counters["draws_per_s"] = double(listener.draws.load() - draws0) / wall;
    if (window != nullptr) destroyAndFree(window);
}
BENCHMARK(BM_ProcessCpuOverOneSecond)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Iterations(3)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
