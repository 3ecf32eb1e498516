// Cost of a whole frame in process, without a window: dirty areas, draw
// lists, PBR batches, mipmaps, compositing, Raw batches, byte order and the
// copy into the window buffer. A stand-in editor at the six sizes of the
// effect's editor (1200 x 632 at scales 0.65 to 1.5): an opaque Raw
// background, 24 knob-sized Raw elements and two meter columns whose boxes
// go to the Raw list, as the effect's meters do (their lamps never need the
// PBR layer). Measured: the whole UI redrawn in every layer (the first
// frame), one knob's Raw change, the two meter columns' Raw change, and a
// knob plus the meters; each with 1, 2 and 3 workers. Arguments: size index
// (0..5), workers.
#include <benchmark/benchmark.h>

#include "brumo/core/nogc.h"
#include "brumo/gui/graphics.h"

using namespace brumo;

namespace {

const float kScales[] = {0.65f, 0.75f, 0.85f, 1.0f, 1.25f, 1.5f};

// Fills its dirty rectangles with a colour that depends on the position, as
// a film-strip frame or background picture copy would.
struct Filler : UIElement {
    Filler(UIContext* c, uint8_t tint) : UIElement(c, drawsRaw), tint(tint) {}
    void onDrawRaw(ImageRef<RGBA> map, const Box* r, size_t n) override {
        for (size_t i = 0; i < n; ++i)
            for (int32_t y = r[i].min.y; y < r[i].max.y; ++y) {
                RGBA* row = map.row(y);
                for (int32_t x = r[i].min.x; x < r[i].max.x; ++x) row[x] = RGBA{uint8_t(x), uint8_t(y), tint, 255};
            }
    }
    uint8_t tint;
};

class BenchEditor final : public GUIGraphics {
public:
    explicit BenchEditor(int32_t workers)
        : GUIGraphics(SizeConstraints::scaleList(1200, 632, kScales, 6), drawsRaw | animated) {
        destroyAndFree(threadPool);  // before the compositor is made with it
        threadPool = mallocNew<ThreadPool>(workers, workers, 0);
        setUpdateMargin(0);  // as the effect's editor does
        background = mallocNew<Filler>(context, 10);
        appendChild(background);
        for (int i = 0; i < 24; ++i) {
            knobs[i] = mallocNew<Filler>(context, uint8_t(40 + i));
            appendChild(knobs[i]);
        }
        for (int i = 0; i < 2; ++i) {
            meters[i] = mallocNew<Filler>(context, uint8_t(200 + i));
            appendChild(meters[i]);
        }
    }

    void reflow() override {
        const float s = float(uiWidth) / 1200.0f;
        auto scaled = [s](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
            return Box(int32_t(x0 * s), int32_t(y0 * s), int32_t(x1 * s), int32_t(y1 * s));
        };
        background->setBounds(Box(0, 0, uiWidth, uiHeight));
        for (int i = 0; i < 24; ++i) {
            const int32_t x = 60 + (i % 8) * 130, y = 120 + (i / 8) * 150;
            knobs[i]->setBounds(scaled(x, y, x + 80, y + 80));
        }
        meters[0]->setBounds(scaled(1100, 150, 1116, 550));
        meters[1]->setBounds(scaled(1130, 150, 1146, 550));
    }

    void frame() {
        recomputeDirtyAreas();
        doDraw(WindowPixelFormat::BGRA8);
    }

    Filler* background;
    Filler* knobs[24];
    Filler* meters[2];
};

struct Fixture {
    BenchEditor* editor;
    Fixture(benchmark::State& state) {
        editor = mallocNew<BenchEditor>(int32_t(state.range(1)));
        const float s = kScales[state.range(0)];
        int32_t w, h;
        editor->sizeConstraints.sizeOfScale(s, &w, &h);
        editor->doResize(w, h);
        editor->frame();
        state.SetLabel(std::to_string(w) + "x" + std::to_string(h) + (editor->compositor ? "" : " no compositor"));
    }
    ~Fixture() { destroyAndFree(editor); }
};

void BM_FullFrame(benchmark::State& state) {
    Fixture f(state);
    for (auto _ : state) {
        f.editor->setDirtyWhole(UILayer::everyLayer);
        f.editor->frame();
    }
}

void BM_KnobFrame(benchmark::State& state) {
    Fixture f(state);
    for (auto _ : state) {
        f.editor->knobs[5]->setDirtyWhole();
        f.editor->frame();
    }
}

void BM_MetersFrame(benchmark::State& state) {
    Fixture f(state);
    for (auto _ : state) {
        for (Filler* m : f.editor->meters) m->setDirtyWhole(UILayer::rawLayer);
        f.editor->frame();
    }
}

void BM_KnobAndMetersFrame(benchmark::State& state) {
    Fixture f(state);
    for (auto _ : state) {
        f.editor->knobs[5]->setDirtyWhole();
        for (Filler* m : f.editor->meters) m->setDirtyWhole(UILayer::rawLayer);
        f.editor->frame();
    }
}

void sizesAndWorkers(benchmark::internal::Benchmark* b) {
    for (int64_t workers = 1; workers <= 3; ++workers)
        for (int64_t size = 0; size < 6; ++size) b->Args({size, workers});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_FullFrame)->Apply(sizesAndWorkers);
BENCHMARK(BM_KnobFrame)->Apply(sizesAndWorkers);
BENCHMARK(BM_MetersFrame)->Apply(sizesAndWorkers);
BENCHMARK(BM_KnobAndMetersFrame)->Apply(sizesAndWorkers);

BENCHMARK_MAIN();
