// Fill speed of the canvas against cairo on the same shapes and buffers:
// small circles (radius 3) into a 20 x 540 view, and large shapes (a full
// 1800 x 948 rectangle, a circle of radius 400). Both draw opaque colour
// with anti-aliasing into 32-bit pixels; compare the pairs' times.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <vector>

#include "brumo/canvas/canvas.h"

using namespace brumo;

namespace {

// Owns a w x h block of 32-bit pixels, each preset to 0xFF202020, so every benchmark draws over
// the same opaque ground.
struct Target {
    int w, h;
    std::vector<uint32_t> pixels;
    // Both factors are widened to size_t before multiplying, so the pixel count is not computed in
    // int.
    Target(int width, int height) : w(width), h(height), pixels(size_t(width) * size_t(height), 0xFF202020u) {}
    ImageRef<RGBA> view() {
        ImageRef<RGBA> v;
        v.width = w;
        v.height = h;
        // Pitch counts bytes per row with no padding: a width of 1800 gives 7200 bytes.
        v.pitch = int64_t(w) * 4;
        // The view points into the vector, so it is valid only while this Target lives and the
        // vector keeps its size.
        v.pixels = reinterpret_cast<RGBA*>(pixels.data());
        return v;
    }
};

struct CairoTarget {
    Target t;
    cairo_surface_t* surface;
    cairo_t* cr;
    CairoTarget(int w, int h) : t(w, h) {
        // The surface does not own the pixels; t is declared first, so its buffer exists before
        // the surface, and the stride w * 4 matches Target's pitch.
        surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(t.pixels.data()),
                                                      CAIRO_FORMAT_ARGB32, w, h, w * 4);
        cr = cairo_create(surface);
        // Close to the canvas's RGBA{230, 128, 50, 255}: 0.9, 0.5 and 0.2 times 255 are 229.5,
        // 127.5 and 51.
        cairo_set_source_rgba(cr, 0.9, 0.5, 0.2, 1.0);
    }
    ~CairoTarget() {
        // The context is destroyed before the surface it draws on.
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

// Circle centres that walk the 20 x 540 strip (like the dots of a meter).
float smallX(int i) { return 3.5f + float(i % 13); }
// x stays in 3.5..15.5 and y in 4..533, so a radius-3 circle stays inside 20 x 540; for i = 80, x
// = 5.5 and y = 34.
float smallY(int i) { return 4.0f + float((i * 7) % 530); }

void SmallCircles_Canvas(benchmark::State& state) {
    Target t(20, 540);
    Canvas c;
    c.initialize(t.view());
    c.fillStyle(RGBA{230, 128, 50, 255});
    int i = 0;
    for (auto _ : state) {
        c.fillCircle(smallX(i), smallY(i), 3);
        ++i;
    }
    // Marks the buffer as used after the loop, so the fills are not treated as dead stores.
    benchmark::DoNotOptimize(t.pixels.data());
    // One item per shape, so the rate reads as shapes per second.
    state.SetItemsProcessed(state.iterations());
}

void SmallCircles_Cairo(benchmark::State& state) {
    CairoTarget ct(20, 540);
    int i = 0;
    for (auto _ : state) {
        cairo_new_path(ct.cr);
        // Sweeps 0 to 2π, a whole circle.
        cairo_arc(ct.cr, smallX(i), smallY(i), 3, 0, 6.283185307179586);
        cairo_fill(ct.cr);
        ++i;
    }
    // Finishes any pending cairo drawing into the buffer before it is marked as used.
    cairo_surface_flush(ct.surface);
    benchmark::DoNotOptimize(ct.t.pixels.data());
    state.SetItemsProcessed(state.iterations());
}

void FullRect_Canvas(benchmark::State& state) {
    Target t(1800, 948);
    Canvas c;
    c.initialize(t.view());
    c.fillStyle(RGBA{230, 128, 50, 255});
    for (auto _ : state) {
        c.beginPath();
        c.rect(0, 0, 1800, 948);
        c.fill();
    }
    benchmark::DoNotOptimize(t.pixels.data());
    state.SetItemsProcessed(state.iterations());
}

void FullRect_Cairo(benchmark::State& state) {
    CairoTarget ct(1800, 948);
    for (auto _ : state) {
        cairo_new_path(ct.cr);
        cairo_rectangle(ct.cr, 0, 0, 1800, 948);
        cairo_fill(ct.cr);
    }
    cairo_surface_flush(ct.surface);
    benchmark::DoNotOptimize(ct.t.pixels.data());
    state.SetItemsProcessed(state.iterations());
}

void BigCircle_Canvas(benchmark::State& state) {
    Target t(1800, 948);
    Canvas c;
    c.initialize(t.view());
    c.fillStyle(RGBA{230, 128, 50, 255});
    // The fractional centre puts the rim off the pixel grid on both axes.
    for (auto _ : state) c.fillCircle(900.3f, 474.6f, 400);
    benchmark::DoNotOptimize(t.pixels.data());
    state.SetItemsProcessed(state.iterations());
}

void BigCircle_Cairo(benchmark::State& state) {
    CairoTarget ct(1800, 948);
    for (auto _ : state) {
        cairo_new_path(ct.cr);
        cairo_arc(ct.cr, 900.3, 474.6, 400, 0, 6.283185307179586);
        cairo_fill(ct.cr);
    }
    cairo_surface_flush(ct.surface);
    benchmark::DoNotOptimize(ct.t.pixels.data());
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(SmallCircles_Canvas);
BENCHMARK(SmallCircles_Cairo);
BENCHMARK(FullRect_Canvas);
BENCHMARK(FullRect_Cairo);
BENCHMARK(BigCircle_Canvas);
BENCHMARK(BigCircle_Cairo);
BENCHMARK_MAIN();
