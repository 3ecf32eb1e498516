// Frame pipeline without a window: after any sequence of value changes,
// moves, visibility changes and resizes, the window buffer equals a
// from-scratch render of the same state; plus the listed cases of the
// derived areas, the UI area, batches, screenshots, opening and closing.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../graphics/pngout.h"
#include "brumo/core/sysblock.h"
#include "recording_element.h"
#include "test_editor.h"

using namespace brumo;
using namespace testeditor;

namespace {

struct EditorDeleter {
    void operator()(TestEditor* e) const { destroyAndFree(e); }
};
using EditorPtr = std::unique_ptr<TestEditor, EditorDeleter>;

EditorPtr fresh(int32_t w = 200, int32_t h = 120) {
    EditorPtr e(mallocNew<TestEditor>());
    e->doResize(w, h);
    e->frame();
    return e;
}

std::vector<Box> boxes(const Vec<Box>& v) { return std::vector<Box>(v.begin(), v.end()); }

// Window buffer in RGBA order as a PNG, for a person to look at.
void writePNG(TestEditor* e, const std::string& name) { savePNG(e->windowBuffer(), name); }

// Where two window buffers differ, for the failure message.
std::string describeDifference(TestEditor* a, TestEditor* b) {
    const ImageRef<RGBA> x = a->windowBuffer(), y = b->windowBuffer();
    if (x.width != y.width || x.height != y.height) return "sizes differ";
    Box diff;
    int count = 0;
    for (int32_t r = 0; r < x.height; ++r)
        for (int32_t c = 0; c < x.width; ++c)
            if (!(x.row(r)[c] == y.row(r)[c])) {
                ++count;
                diff = diff.expand(Box(c, r, c + 1, r + 1));
            }
    return std::to_string(count) + " pixels in (" + std::to_string(diff.min.x) + "," + std::to_string(diff.min.y) +
           ")-(" + std::to_string(diff.max.x) + "," + std::to_string(diff.max.y) + ")";
}

}  // namespace

TEST(FrameHeadless, IncrementalFramesEqualFromScratchRenders) {
    std::mt19937 rng(2024);
    const int32_t sizes[][2] = {{200, 120}, {260, 150}, {300, 180}, {150, 100}, {301, 181}, {201, 121}};
    for (int run = 0; run < 12; ++run) {
        EditorPtr e = fresh();
        int32_t w = 200, h = 120;
        for (int step = 0; step < 25; ++step) {
            EditorState s = e->state;
            switch (rng() % 6) {
                case 0: s.knob[rng() % 2] = uint8_t(rng()); break;
                case 1: s.plate = uint8_t(rng()); break;
                case 2: {
                    const int i = int(rng() % 4);
                    s.dx[i] = int32_t(rng() % 140) - 60;
                    s.dy[i] = int32_t(rng() % 100) - 40;
                    break;
                }
                case 3: s.knobVisible[rng() % 2] ^= true; break;
                case 4: {
                    const auto& z = sizes[rng() % 6];
                    w = z[0];
                    h = z[1];
                    e->doResize(w, h);
                    break;
                }
                default: break;  // a frame with nothing queued
            }
            e->applyState(s);
            // Sometimes several changes reach one frame, sometimes a second
            // expose redraws the same areas again.
            if (rng() % 3 == 0) continue;
            e->frame();
            if (rng() % 4 == 0) e->doDraw(WindowPixelFormat::RGBA8);
            EditorPtr ref(renderFromScratch(e->state, w, h));
            if (!sameWindowPixels(e.get(), ref.get())) {
                writePNG(e.get(), "mismatch_incremental");
                writePNG(ref.get(), "mismatch_reference");
                FAIL() << "run " << run << " step " << step << ": " << describeDifference(e.get(), ref.get());
            }
        }
        if (run == 0) writePNG(e.get(), "frame_incremental");
    }
}

TEST(FrameHeadless, FirstFrameCentresTheUIOnBlack) {
    EditorPtr e = fresh(301, 140);  // 101 wider, 20 taller than 200 x 120
    EXPECT_EQ(e->uiArea, Box(50, 10, 250, 130));
    EXPECT_EQ(e->testCompositor->calls, 1);
    const ImageRef<RGBA> win = e->windowBuffer();
    EXPECT_EQ(win.row(5)[5], (RGBA{0, 0, 0, 255}));
    EXPECT_EQ(win.row(135)[280], (RGBA{0, 0, 0, 255}));
    EXPECT_EQ(win.row(10)[50], (RGBA{0, 40, 90, 255}));  // the root's strip, UI pixel (0, 0)
    writePNG(e.get(), "frame_centred");

    // BGRA: the window's own order swaps red and blue.
    EditorPtr b(mallocNew<TestEditor>());
    b->doResize(301, 140);
    b->frame(WindowPixelFormat::BGRA8);
    EXPECT_EQ(b->windowBuffer().row(10)[51], (RGBA{90, 40, 1, 255}));
    // A window smaller than the smallest UI shows its top-left part.
    EditorPtr small = fresh(150, 100);
    EXPECT_EQ(small->uiArea, Box(0, 0, 150, 100));
    EXPECT_EQ(small->uiWidth, 200);
}

TEST(FrameHeadless, RawChangeRecompositesNothingPBRChangeItsGrownArea) {
    EditorPtr e = fresh();
    const int callsBefore = e->testCompositor->calls;
    e->state.knob[0] = 77;
    e->knobs[0]->setDirtyWhole();
    e->recomputeDirtyAreas();
    EXPECT_TRUE(e->compositeAreas.isEmpty());
    EXPECT_EQ(boxes(e->displayAreas), std::vector<Box>{e->knobs[0]->bounds});
    EXPECT_EQ(e->getDirtyRectangle(), e->knobs[0]->bounds);
    e->doDraw(WindowPixelFormat::RGBA8);
    EXPECT_EQ(e->testCompositor->calls, callsBefore);

    e->setUpdateMargin(0);
    e->plate->setDirtyWhole();
    e->recomputeDirtyAreas();
    EXPECT_EQ(boxes(e->compositeAreas), std::vector<Box>{e->plate->bounds});
    e->setUpdateMargin(20);
    e->plate->setDirtyWhole();
    e->recomputeDirtyAreas();
    const Box p = e->plate->bounds;
    EXPECT_EQ(boxes(e->compositeAreas),
              std::vector<Box>{Box(p.min.x - 20, p.min.y - 20, std::min(200, p.max.x + 20), p.max.y + 20)});
}

TEST(FrameHeadless, BatchesSplitOnOverlapAndDrawAloneFlags) {
    UIContext ctx(nullptr);
    UIElement a(&ctx, drawsPBR), b(&ctx, drawsPBR), c(&ctx, drawsPBR), d(&ctx, drawsPBR);
    a.bounds = Box(0, 0, 10, 10);
    b.bounds = Box(20, 0, 30, 10);
    c.bounds = Box(5, 5, 25, 8);  // overlaps a and b
    d.bounds = Box(40, 0, 40, 0);  // empty: overlaps nothing
    Vec<UIElement*> list;
    for (UIElement* e : {&a, &b, &c, &d}) list.append(e);
    EXPECT_EQ(GUIGraphics::batchSize(list, 0, drawAlonePBR), 2u);
    EXPECT_EQ(GUIGraphics::batchSize(list, 2, drawAlonePBR), 2u);
    b.flags |= drawAlonePBR;
    EXPECT_EQ(GUIGraphics::batchSize(list, 0, drawAlonePBR), 1u);
    EXPECT_EQ(GUIGraphics::batchSize(list, 1, drawAlonePBR), 1u);
    EXPECT_EQ(GUIGraphics::batchSize(list, 1, drawAloneRaw), 1u);  // c overlaps b
    list.freeStorage();
}

TEST(FrameHeadless, RedrawRequestedDuringAFrameIsDrawnNextFrame) {
    // A knob that asks for another redraw while it draws (an animation
    // that keeps going): the request must survive the end of the frame.
    EditorPtr e = fresh();
    struct Again : UIElement {
        explicit Again(UIContext* c) : UIElement(c, drawsRaw) {}
        void onDrawRaw(ImageRef<RGBA>, const Box*, size_t) override {
            ++draws;
            if (draws < 3) setDirtyWhole();
        }
        int draws = 0;
    };
    Again* again = mallocNew<Again>(e->context);
    again->bounds = Box(150, 5, 170, 20);
    e->appendChild(again);
    again->setDirtyWhole();
    e->frame();
    e->frame();
    e->frame();
    e->frame();
    EXPECT_EQ(again->draws, 3);
}

TEST(FrameHeadless, ScreenshotOncePerRequestAndSameSizeResizeKeepsTheMaps) {
    EditorPtr e = fresh();
    e->uiContext->requestUIScreenshot();
    e->uiContext->requestUIScreenshot();
    e->frame();
    e->frame();
    EXPECT_EQ(e->screenshots, 1);

    // A second doResize at the same size keeps every map and buffer.
    const RGBA* diffuse = e->diffuseMipmap->level(0).data;
    const uint8_t* window = e->windowPixels;
    e->doResize(200, 120);
    EXPECT_EQ(e->diffuseMipmap->level(0).data, diffuse);
    EXPECT_EQ(e->windowPixels, window);
}

namespace {

struct FakeClient : IClient {
    bool requestResize(int32_t, int32_t) override {
        ++asked;
        return true;
    }
    bool notifyResized() override { return true; }
    DAW getDAW() override { return DAW(0); }
    PluginFormat getPluginFormat() override { return PluginFormat::lv2; }
    int asked = 0;
};

}  // namespace

TEST(FrameHeadless, OpenCloseResizeAndClosingDuringADrag) {
    WindowedEditor* e = mallocNew<WindowedEditor>();
    FakeClient client;
    void* handle = e->openUI(nullptr, nullptr, &client, GraphicsBackend::autodetect);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(e->windows, 1);
    EXPECT_EQ(e->bounds, Box(0, 0, 200, 120));
    e->frame();

    // Resize through the context: the current size does not ask the host.
    EXPECT_TRUE(e->uiContext->requestUIResize(200, 120));
    EXPECT_EQ(client.asked, 0);
    EXPECT_TRUE(e->uiContext->requestUIResize(300, 180));
    EXPECT_EQ(client.asked, 1);
    EXPECT_EQ(e->uiWidth, 300);
    int32_t w = 290, h = 170;
    e->uiContext->getUINearestValidSize(&w, &h);
    EXPECT_EQ(w, 300);
    EXPECT_TRUE(e->nativeWindowResize(300, 180));

    // Start a drag on an element, then close: the drag ends.
    std::string log;
    auto* knob = mallocNew<RecordingElement>(e->context, uint32_t(drawsRaw), "k", &log);
    knob->bounds = Box(250, 150, 280, 170);
    knob->zOrder = 5;
    knob->click = Click::beginDrag;
    knob->setCursorWhenDragged(MouseCursor::grabHand);
    e->appendChild(knob);
    EXPECT_EQ(e->windowListener->getMouseCursor(), MouseCursor::arrow);
    e->windowListener->onMouseClick(260, 160, MouseButton::left, false, MouseState());
    // The timer thread's view of the cursor follows each input.
    EXPECT_EQ(e->windowListener->getMouseCursor(), MouseCursor::grabHand);
    e->closeUI();
    EXPECT_EQ(e->windowListener->getMouseCursor(), MouseCursor::arrow);
    EXPECT_EQ(e->windows, 0);
    EXPECT_EQ(e->uiContext->dragged, nullptr);
    EXPECT_EQ(log, "k.click(10,10) k.enter k.beginDrag k.focusEnter k.stopDrag");
    EXPECT_FALSE(e->nativeWindowResize(100, 100));

    // Closing gave the maps back; reopening keeps the size and redraws
    // everything.
    EXPECT_EQ(e->diffuseMipmap->numLevels(), 0);
    EXPECT_EQ(e->windowPixels, nullptr);
    ASSERT_NE(e->openUI(nullptr, nullptr, &client, GraphicsBackend::x11), nullptr);
    EXPECT_EQ(e->uiWidth, 300);
    e->recomputeDirtyAreas();
    EXPECT_EQ(boxes(e->rawRedrawAreas), std::vector<Box>{Box(0, 0, 300, 180)});
    destroyAndFree(e);  // closes the window first
}

// The host is told a size it set until the window tells that size: a size
// asked before it comes back first without ending it; a size from
// elsewhere (the host resizing the window itself) ends it, and so does its
// own size refused for want of memory; a size the window will not tell again
// (it tells a size only when it changes) is not waited for. The test hands
// the window's sizes to the editor as its event thread would.
TEST(FrameHeadless, TheHostIsToldTheSizeItSetUntilTheWindowTellsIt) {
    struct LaterWindow : IWindow {
        LaterWindow(IWindowListener* l, int32_t w, int32_t h) { l->onResized(w, h); }
        void waitEventAndDispatch() override {}
        bool terminated() override { return false; }
        uint32_t getTimeMs() override { return 0; }
        void* systemHandle() override { return this; }
        bool requestResize(int32_t, int32_t, bool) override { return true; }
    };
    struct Editor : TestEditor {
        IWindow* createWindow(void*, IWindowListener* l, int32_t w, int32_t h) override {
            return mallocNew<LaterWindow>(l, w, h);
        }
    };
    EditorPtr e(mallocNew<Editor>());
    ASSERT_NE(e->openUI(nullptr, nullptr, nullptr, GraphicsBackend::autodetect), nullptr);
    const auto told = [&] {
        int32_t w = 0, h = 0;
        e->getGUISize(&w, &h);
        return std::to_string(w) + "x" + std::to_string(h);
    };
    enum Kind { set, windowTakes, windowRefuses };
    const struct {
        Kind kind;
        int32_t w, h;
        const char* told;
    } steps[] = {
        {set, 300, 180, "300x180"},         {set, 200, 120, "200x120"},
        {windowTakes, 300, 180, "200x120"}, {windowTakes, 200, 120, "200x120"},
        {set, 300, 180, "300x180"},         {windowTakes, 250, 150, "250x150"},
        {set, 300, 180, "300x180"},         {windowRefuses, 300, 180, "250x150"},
        {set, 300, 180, "250x150"},         {windowTakes, 200, 120, "200x120"},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const auto& step = steps[i];
        if (step.kind == set) {
            EXPECT_TRUE(e->nativeWindowResize(step.w, step.h)) << i;
        } else {
            failSystemBlocksAfter(step.kind == windowRefuses ? 0 : -1);
            const int32_t width = e->doResize(step.w, step.h).width;
            failSystemBlocksAfter(-1);
            EXPECT_EQ(width, step.kind == windowRefuses ? 250 : step.w) << i;
        }
        EXPECT_EQ(told(), step.told) << "step " << i;
    }
    // Closed before the window told it: the size set is the editor's.
    EXPECT_TRUE(e->nativeWindowResize(300, 180));
    e->closeUI();
    EXPECT_EQ(told(), "300x180");
    ASSERT_NE(e->openUI(nullptr, nullptr, nullptr, GraphicsBackend::autodetect), nullptr);
    EXPECT_EQ(e->windowBuffer().width, 300);
    EXPECT_EQ(told(), "300x180");
}

// Closing gives the maps and buffers back; the reopened editor makes them
// again and draws the frame it showed before, in both layers.
TEST(FrameHeadless, ReopenDrawsTheSameFrame) {
    WindowedEditor* e = mallocNew<WindowedEditor>();
    FakeClient client;
    ASSERT_NE(e->openUI(nullptr, nullptr, &client, GraphicsBackend::x11), nullptr);
    EditorState s;
    s.knob[0] = 77;
    s.plate = 140;
    s.dx[1] = 7;
    e->applyState(s);
    e->frame();
    const ImageRef<RGBA> shown = e->windowBuffer();
    std::vector<RGBA> before;
    for (int32_t y = 0; y < shown.height; ++y) before.insert(before.end(), shown.row(y), shown.row(y) + shown.width);

    e->closeUI();
    ASSERT_EQ(e->windowPixels, nullptr);
    ASSERT_NE(e->openUI(nullptr, nullptr, &client, GraphicsBackend::x11), nullptr);
    e->frame();
    const ImageRef<RGBA> again = e->windowBuffer();
    ASSERT_EQ(again.width, shown.width);
    ASSERT_EQ(again.height, shown.height);
    int differing = 0;
    for (int32_t y = 0; y < again.height; ++y)
        for (int32_t x = 0; x < again.width; ++x) differing += !(again.row(y)[x] == before[size_t(y * again.width + x)]);
    EXPECT_EQ(differing, 0) << "pixels the reopened editor draws otherwise";
    destroyAndFree(e);
}

TEST(FrameHeadless, DefaultCompositorLightsThePBRLayer) {
    // The stock root (lit compositor) with one element in the default PBR
    // look and a Raw element over part of it.
    struct Root : GUIGraphics {
        Root() : GUIGraphics(TestEditor::constraints(), drawsRaw | animated) {}
    };
    Root* root = mallocNew<Root>();
    UIElement* plate = mallocNew<UIElement>(root->context, uint32_t(drawsPBR));
    plate->bounds = Box(20, 20, 180, 100);
    root->appendChild(plate);
    const uint8_t knobValue = 200;
    Knob* knob = mallocNew<Knob>(root->context, &knobValue);
    knob->bounds = Box(140, 60, 171, 91);
    root->appendChild(knob);
    root->doResize(200, 120);
    root->recomputeDirtyAreas();
    root->doDraw(WindowPixelFormat::RGBA8);
    ASSERT_NE(root->compositor, nullptr);
    const ImageRef<RGBA> win = root->windowBuffer();
    savePNG(win, "frame_pbr");
    // Lit checkerboard: opaque, and its two squares differ.
    EXPECT_EQ(win.row(30)[30].a, 255);
    EXPECT_FALSE(win.row(24)[24] == win.row(24)[32]);
    destroyAndFree(root);
}
