// fillText at 48 px: cold (a fresh font, every glyph rasterised) against
// warm (every glyph already in the cache: lookups and blends only).
#include <benchmark/benchmark.h>

#include <vector>

#include "brumo/core/nogc.h"
#include "brumo/graphics/font.h"
#include "effect/editor/editor_font.h"

using namespace brumo;

namespace {

// The same text in both cases, so cold and warm draw the same glyphs.
constexpr const char* kText = "DRIVE -12.5 dB";

// A 400 x 80 grey surface with packed rows: a pitch of 400 * 4 bytes.
struct Surface {
    std::vector<RGBA> pixels = std::vector<RGBA>(400 * 80, RGBA{20, 20, 20, 255});
    ImageRef<RGBA> view() {
        ImageRef<RGBA> v;
        v.width = 400;
        v.height = 80;
        v.pitch = 400 * 4;
        v.pixels = pixels.data();
        return v;
    }
};

void FillText48_Cold(benchmark::State& state) {
    const velto::FontBytes bytes = velto::editorFontBytes();
    Surface s;
    for (auto _ : state) {
        // A new Font per iteration starts with an empty glyph cache; creating and freeing it is
        // timed too.
        Font* font = mallocNew<Font>(bytes.data, bytes.length);
        // Centred on 200.5, 40.25, the middle of the surface, with both axes off the pixel grid.
        fillText(s.view(), *font, kText, 48, 0, RGBA{255, 255, 255, 255}, 200.5f, 40.25f,
                 HorizontalAlignment::center, VerticalAlignment::center);
        destroyAndFree(font);
    }
    benchmark::DoNotOptimize(s.pixels.data());
}

void FillText48_Warm(benchmark::State& state) {
    const velto::FontBytes bytes = velto::editorFontBytes();
    Surface s;
    Font* font = mallocNew<Font>(bytes.data, bytes.length);
    // One untimed draw first puts every glyph of kText in the cache.
    fillText(s.view(), *font, kText, 48, 0, RGBA{255, 255, 255, 255}, 200.5f, 40.25f, HorizontalAlignment::center,
             VerticalAlignment::center);
    for (auto _ : state) {
        fillText(s.view(), *font, kText, 48, 0, RGBA{255, 255, 255, 255}, 200.5f, 40.25f,
                 HorizontalAlignment::center, VerticalAlignment::center);
    }
    benchmark::DoNotOptimize(s.pixels.data());
    // Freed only after the loop, since the cache has to persist across iterations.
    destroyAndFree(font);
}

}  // namespace

BENCHMARK(FillText48_Cold);
BENCHMARK(FillText48_Warm);
BENCHMARK_MAIN();
