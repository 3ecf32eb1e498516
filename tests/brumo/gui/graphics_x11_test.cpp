// The root under a real X server (a private Xvfb): openUI puts a child of
// the editor's size into the host window, the picture on screen becomes the
// headless frame of the same state, a drag cut short by closeUI ends with
// onStopDrag, and closing leaves no child window and no window open; an
// editor destroyed with its window open stops the window before any of its
// parts goes.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) would clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "brumo/window/x11window.h"
#include "support/x11_host.h"
#include "test_editor.h"

using namespace brumo;
using namespace testeditor;
using namespace velto_test;

namespace {

// Counts its drag hooks; touched by the window's event thread.
struct DragProbe : UIElement {
    explicit DragProbe(UIContext* c) : UIElement(c, drawsRaw) {}
    Click onMouseClick(int32_t, int32_t, MouseButton, bool, MouseState) override { return Click::beginDrag; }
    void onBeginDrag() override { ++begun; }
    void onStopDrag() override { ++stopped; }
    std::atomic<int> begun{0}, stopped{0};
};

// What the window's threads did with a PictureEditor; outlives the editor.
struct FrameWitness {
    std::atomic<bool> pictureFreed{false};
    std::atomic<int> frames{0};
    std::atomic<int> framesAfterFree{0};
};

// An editor with a picture of its own, drawn by its root in every frame and
// freed by its destructor, as an editor class frees its artwork. While its
// window is open the whole UI is dirty at every tick, so the window draws
// frame after frame. Freed with the window still open, the destructor waits
// for the window's next frames: the freed picture is then certainly drawn
// (AddressSanitizer reports the read; the witness counts the frame).
struct PictureEditor : TestEditor {
    static constexpr int32_t kPictureWidth = 200, kPictureHeight = 6;

    explicit PictureEditor(FrameWitness* w) : witness(w) {
        picture = static_cast<RGBA*>(malloc(sizeof(RGBA) * kPictureWidth * kPictureHeight));
        for (int32_t i = 0; i < kPictureWidth * kPictureHeight; ++i)
            picture[i] = RGBA{uint8_t(i), 40, 90, 255};
    }
    ~PictureEditor() override {
        witness->pictureFreed = true;
        free(picture);
        if (window != nullptr) {
            const int seen = witness->frames;
            waitUntil([&] { return witness->frames >= seen + 2; }, 5.0);
        }
    }
    void onAnimate(double, double) override { setDirtyWhole(UILayer::rawLayer); }
    void onDrawRaw(ImageRef<RGBA> map, const Box* r, size_t n) override {
        if (witness->pictureFreed) ++witness->framesAfterFree;
        for (size_t i = 0; i < n; ++i)
            for (int32_t y = r[i].min.y; y < r[i].max.y && y < kPictureHeight; ++y)
                for (int32_t x = r[i].min.x; x < r[i].max.x && x < kPictureWidth; ++x)
                    map.row(y)[x] = picture[y * kPictureWidth + x];
        ++witness->frames;
    }

    FrameWitness* witness;
    RGBA* picture;
};

}  // namespace

TEST(GUIGraphicsX11, OpensDrawsTheFrameAndClosesCleanly) {
    XvfbHost x;
    ASSERT_TRUE(x.start(640, 480, 400, 300)) << x.error();
    Display* host = x.display;
    const Window hostWindow = x.window;

    TestEditor* editor = mallocNew<TestEditor>();
    DragProbe* probe = mallocNew<DragProbe>(editor->context);
    probe->bounds = Box(150, 80, 190, 110);
    probe->zOrder = 10;
    editor->appendChild(probe);
    TestEditor* reference = renderFromScratch(editor->state, 200, 120);

    void* handle = editor->openUI(reinterpret_cast<void*>(uintptr_t(hostWindow)), nullptr, nullptr,
                                  GraphicsBackend::autodetect);
    ASSERT_NE(handle, nullptr);
    const Window child = Window(uintptr_t(handle));
    std::vector<Window> kids = childWindows(host, hostWindow);
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(kids[0], child);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(host, child, &attributes));
    EXPECT_EQ(attributes.width, 200);
    EXPECT_EQ(attributes.height, 120);

    EXPECT_TRUE(windowEventuallyShows(host, child, reference->windowBuffer(), 2.0))
        << "the window never showed the headless frame";

    // Press on the probe and close before releasing.
    XTestFakeMotionEvent(host, DefaultScreen(host), 160, 90, CurrentTime);
    XTestFakeButtonEvent(host, 1, True, CurrentTime);
    XSync(host, False);
    for (int i = 0; i < 200 && probe->begun == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(probe->begun, 1);
    editor->closeUI();
    EXPECT_EQ(probe->stopped, 1);
    XTestFakeButtonEvent(host, 1, False, CurrentTime);
    XSync(host, False);
    EXPECT_TRUE(childWindows(host, hostWindow).empty());
    EXPECT_EQ(X11Window::openWindowCount(), 0);

    destroyAndFree(reference);
    destroyAndFree(editor);
}

// Destroyed as its own type and as the IGraphics its client holds.
TEST(GUIGraphicsX11, AnEditorDestroyedWithItsWindowOpenStopsTheWindowFirst) {
    XvfbHost x;
    ASSERT_TRUE(x.start(640, 480, 400, 300)) << x.error();
    const int threadsBefore = threadCount();

    for (const bool asIGraphics : {false, true}) {
        SCOPED_TRACE(asIGraphics ? "destroyed as IGraphics" : "destroyed as the editor");
        FrameWitness witness;
        PictureEditor* editor = mallocNew<PictureEditor>(&witness);
        ASSERT_NE(editor->openUI(x.parent(), nullptr, nullptr, GraphicsBackend::autodetect), nullptr);
        ASSERT_TRUE(waitUntil([&] { return witness.frames >= 3; }))
            << "the window does not redraw the editor";

        // The window still open and drawing.
        if (asIGraphics)
            destroyAndFree(static_cast<IGraphics*>(editor));
        else
            destroyAndFree(editor);
        EXPECT_EQ(witness.framesAfterFree, 0) << "the window drew the editor's freed picture";
        EXPECT_EQ(X11Window::openWindowCount(), 0);
        EXPECT_TRUE(childWindows(x.display, x.window).empty());
        EXPECT_EQ(threadCount(), threadsBefore) << "a thread of the destroyed editor is left";
    }
}
