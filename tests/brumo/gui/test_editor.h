// A small editor for the frame tests and the event fuzzer: a PBR
// checkerboard panel, a PBR plate whose colour follows a value, two Raw
// knobs whose looks follow their values, and a root that draws a Raw strip.
// Its whole state (values, offsets, visibility) is a plain record, so a
// second editor can render the same state from scratch. The test compositor
// reads levels 0 and 1 of the maps, so missed mipmap updates show.
#pragma once

#include <cstring>

#include "brumo/core/nogc.h"
#include "brumo/gui/graphics.h"

namespace testeditor {

using namespace brumo;

struct EditorState {
    uint8_t knob[2] = {10, 200};
    uint8_t plate = 90;
    int32_t dx[4] = {0, 0, 0, 0};  // offsets of panel, plate, knob 0, knob 1
    int32_t dy[4] = {0, 0, 0, 0};
    bool knobVisible[2] = {true, true};
};

// out = (diffuse.r, diffuse level 1 .g, depth >> 8, 255): per pixel, but
// reading the next level too.
class TestCompositor final : public ICompositor {
public:
    void resizeBuffers(int32_t, int32_t, int32_t, int32_t) override {}
    void compositeTile(ImageRef<RGBA> output, const Box* areas, size_t n, Mipmap<RGBA>* diffuse, Mipmap<RGBA>*,
                       Mipmap<L16>* depth, IProfiler*) override {
        const ImageRef<RGBA> d0 = diffuse->level(0).toRef();
        const bool hasLevel1 = diffuse->numLevels() > 1;
        const ImageRef<RGBA> d1 = hasLevel1 ? diffuse->level(1).toRef() : d0;
        const ImageRef<L16> z = depth->level(0).toRef();
        for (size_t i = 0; i < n; ++i)
            for (int32_t y = areas[i].min.y; y < areas[i].max.y; ++y)
                for (int32_t x = areas[i].min.x; x < areas[i].max.x; ++x) {
                    const int32_t x1 = hasLevel1 ? (x / 2 < d1.width ? x / 2 : d1.width - 1) : x;
                    const int32_t y1 = hasLevel1 ? (y / 2 < d1.height ? y / 2 : d1.height - 1) : y;
                    output.row(y)[x] = RGBA{d0.row(y)[x].r, d1.row(y1)[x1].g, uint8_t(z.row(y)[x].l >> 8), 255};
                }
        ++calls;
    }
    int calls = 0;
};

struct Plate : UIElement {
    Plate(UIContext* c, const uint8_t* v) : UIElement(c, drawsPBR), value(v) {}
    void onDrawPBR(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material, const Box* r,
                   size_t n) override {
        for (size_t i = 0; i < n; ++i)
            for (int32_t y = r[i].min.y; y < r[i].max.y; ++y)
                for (int32_t x = r[i].min.x; x < r[i].max.x; ++x) {
                    diffuse.row(y)[x] = RGBA{*value, uint8_t(x * 5 + *value), uint8_t(y), 255};
                    depth.row(y)[x] = L16{uint16_t(20000 + x * 97 + y * 31)};
                    material.row(y)[x] = RGBA{1, 2, 3, 4};
                }
    }
    const uint8_t* value;
};

// A disc: only pixels inside it are painted, so what lies below shows.
struct Knob : UIElement {
    Knob(UIContext* c, const uint8_t* v) : UIElement(c, drawsRaw), value(v) {}
    void onDrawRaw(ImageRef<RGBA> map, const Box* r, size_t n) override {
        // Local coordinates relative to the clipped view: recover the
        // element's own corner to keep the picture fixed to the element.
        const int32_t ox = bounds.min.x < 0 ? -bounds.min.x : 0, oy = bounds.min.y < 0 ? -bounds.min.y : 0;
        const int32_t cx = bounds.width() / 2, cy = bounds.height() / 2, rr = cx * cx;
        for (size_t i = 0; i < n; ++i)
            for (int32_t y = r[i].min.y; y < r[i].max.y; ++y)
                for (int32_t x = r[i].min.x; x < r[i].max.x; ++x) {
                    const int32_t ex = x + ox - cx, ey = y + oy - cy;
                    if (ex * ex + ey * ey > rr) continue;
                    map.row(y)[x] = RGBA{uint8_t(*value + ex), *value, uint8_t(ey * 3), 255};
                }
    }
    const uint8_t* value;
};

class TestEditor : public GUIGraphics {
public:
    static SizeConstraints constraints() {
        static const float scales[] = {1.0f, 1.5f};
        return SizeConstraints::scaleList(200, 120, scales, 2);
    }

    TestEditor() : GUIGraphics(constraints(), drawsRaw | animated) {
        panel = mallocNew<UIElement>(context, uint32_t(drawsPBR));
        plate = mallocNew<Plate>(context, &state.plate);
        knobs[0] = mallocNew<Knob>(context, &state.knob[0]);
        knobs[1] = mallocNew<Knob>(context, &state.knob[1]);
        knobs[1]->zOrder = 1;
        appendChild(panel);
        appendChild(plate);
        appendChild(knobs[0]);
        appendChild(knobs[1]);
    }

    ICompositor* buildCompositor(CompositorCreationContext*) override {
        testCompositor = mallocNew<TestCompositor>();
        return testCompositor;
    }

    UIElement* element(int i) { if (i == 0) return panel;
        if (i == 1) return plate;
        return knobs[i - 2]; }

    // Layout from the UI size and the state's offsets.
    Box layoutOf(int i) const {
        const int32_t w = uiWidth, h = uiHeight;
        Box b;
        switch (i) {
            case 0: b = Box(w / 10, h / 6, w * 6 / 10, h * 5 / 6); break;
            case 1: b = Box(w / 2, h / 3, w * 9 / 10, h * 2 / 3); break;
            case 2: b = Box(w / 5, h / 4, w / 5 + 31, h / 4 + 31); break;
            default: b = Box(w * 3 / 5, h / 2, w * 3 / 5 + 25, h / 2 + 25); break;
        }
        return b.translated(state.dx[i], state.dy[i]);
    }

    void reflow() override {
        for (int i = 0; i < 4; ++i) element(i)->setBounds(layoutOf(i));
    }

    // Applies a whole state as a user would: each change queues its areas.
    void applyState(const EditorState& s) {
        const EditorState old = state;
        state = s;
        for (int k = 0; k < 2; ++k) {
            if (old.knob[k] != s.knob[k]) knobs[k]->setDirtyWhole();
            if (old.knobVisible[k] != s.knobVisible[k]) knobs[k]->setVisibility(s.knobVisible[k]);
        }
        if (old.plate != s.plate) plate->setDirtyWhole();
        reflow();
    }

    void onDrawRaw(ImageRef<RGBA> map, const Box* r, size_t n) override {
        // A strip along the top, opaque; the rest shows the composite.
        for (size_t i = 0; i < n; ++i)
            for (int32_t y = r[i].min.y; y < r[i].max.y && y < 6; ++y)
                for (int32_t x = r[i].min.x; x < r[i].max.x; ++x) map.row(y)[x] = RGBA{uint8_t(x), 40, 90, 255};
    }

    void onScreenshot(ImageRef<RGBA>, WindowPixelFormat, ImageRef<RGBA>, ImageRef<L16>, ImageRef<RGBA>) override {
        ++screenshots;
    }

    // One frame as the window's threads would run it.
    void frame(WindowPixelFormat format = WindowPixelFormat::RGBA8) {
        recomputeDirtyAreas();
        doDraw(format);
    }

    EditorState state;
    UIElement* panel;
    Plate* plate;
    Knob* knobs[2];
    TestCompositor* testCompositor = nullptr;
    int screenshots = 0;
};

// Stands in for the platform window: reports its size at construction, as
// the X11 window does, and takes resize requests.
struct FakeWindow : IWindow {
    FakeWindow(IWindowListener* l, int32_t w, int32_t h, int* alive) : listener(l), liveCount(alive) {
        ++*liveCount;
        listener->onResized(w, h);
    }
    ~FakeWindow() override { --*liveCount; }
    void waitEventAndDispatch() override {}
    bool terminated() override { return false; }
    uint32_t getTimeMs() override { return 0; }
    void* systemHandle() override { return this; }
    bool requestResize(int32_t w, int32_t h, bool) override {
        ++resizes;
        listener->onResized(w, h);
        return true;
    }
    IWindowListener* listener;
    int* liveCount;
    int resizes = 0;
};

class WindowedEditor : public TestEditor {
public:
    IWindow* createWindow(void*, IWindowListener* l, int32_t w, int32_t h) override {
        return mallocNew<FakeWindow>(l, w, h, &windows);
    }
    int windows = 0;
};

// A fresh editor showing state s in a window of the given size.
inline TestEditor* renderFromScratch(const EditorState& s, int32_t w, int32_t h) {
    TestEditor* e = mallocNew<TestEditor>();
    e->applyState(s);
    e->doResize(w, h);
    e->frame();
    return e;
}

inline bool sameWindowPixels(TestEditor* a, TestEditor* b) {
    const ImageRef<RGBA> x = a->windowBuffer(), y = b->windowBuffer();
    if (x.width != y.width || x.height != y.height) return false;
    for (int32_t r = 0; r < x.height; ++r)
        if (memcmp(x.row(r), y.row(r), size_t(x.width) * 4) != 0) return false;
    return true;
}

}  // namespace testeditor
