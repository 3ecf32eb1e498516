// What an editor holds and gives back, drawn headless: closing frees its
// buffers, maps, pictures and artwork and joins its workers, and opening
// again draws the very same frame; the editors of one process share one
// copy of the artwork and each still draws its own values; a resize whose
// buffers cannot be had (a refusal injected into the system-block
// allocator) leaves the editor drawing at its old size; a client destroyed
// with its editor open and drawing stops the window before the editor's
// artwork goes, and leaves nothing behind.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "brumo/core/nogc.h"
#include "brumo/core/sysblock.h"
#include "brumo/flatwidgets/picture.h"
#include "brumo/window/x11window.h"
#include "effect/editor/gui.h"
#include "effect/main.h"
// After GoogleTest and our headers: Xlib's macros clash with their names.
#include "support/x11_host.h"

using brumo::RGBA;
using velto::VeltoTubeGUI;
using velto_test::threadCount;

namespace {

struct Size {
    int32_t w, h;
};

struct Editor {
    velto::VeltoTubeClient* client = brumo::Client::create<velto::VeltoTubeClient>();
    VeltoTubeGUI* gui = static_cast<VeltoTubeGUI*>(client->createGraphicsLazily());
    ~Editor() { brumo::destroyAndFree(client); }

    // The whole frame at size s, copied out.
    std::vector<RGBA> frame(Size s) {
        gui->doResize(s.w, s.h);
        return redraw();
    }
    // Everything redrawn at the current size, copied out.
    std::vector<RGBA> redraw() {
        gui->setDirtyWhole(brumo::UILayer::everyLayer);
        gui->recomputeDirtyAreas();
        gui->doDraw(brumo::WindowPixelFormat::RGBA8);
        const brumo::ImageRef<RGBA> b = gui->windowBuffer();
        std::vector<RGBA> out;
        for (int32_t y = 0; y < b.height; ++y) out.insert(out.end(), b.row(y), b.row(y) + b.width);
        return out;
    }
    void set(int32_t param, float normalized) { client->setParameterFromHost(param, normalized); }
};

bool samePixels(const std::vector<RGBA>& a, const std::vector<RGBA>& b) {
    return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof(RGBA)) == 0;
}

}  // namespace

TEST(EditorMemory, ClosingGivesEverythingBackAndReopeningDrawsTheSameFrame) {
    const int threadsBefore = threadCount();
    const size_t blocksBefore = brumo::systemBlockBytesInUse();
    ASSERT_EQ(brumo::sharedPicturesHeld(), 0);
    for (Size s : {Size{1200, 632}, Size{1800, 948}, Size{780, 411}}) {
        Editor e;
        e.set(velto::paramInputGain, 0.8f);
        e.set(velto::paramBassOn, 1.0f);
        const std::vector<RGBA> first = e.frame(s);
        EXPECT_GT(threadCount(), threadsBefore) << "the editor draws on its workers";
        EXPECT_GT(brumo::systemBlockBytesInUse(), blocksBefore);
        EXPECT_EQ(brumo::sharedPicturesHeld(), VeltoTubeGUI::kNumPictures + 1);

        e.gui->closeUI();
        EXPECT_EQ(threadCount(), threadsBefore) << "a worker of the closed editor is left";
        EXPECT_EQ(brumo::systemBlockBytesInUse(), blocksBefore) << "a big block of the closed editor is left";
        EXPECT_EQ(brumo::sharedPicturesHeld(), 0) << "the closed editor still holds artwork";
        EXPECT_EQ(e.gui->windowBuffer().pixels, nullptr);
        EXPECT_EQ(e.gui->inputGainKnob->scaledFilmstrip.data, nullptr);
        EXPECT_EQ(e.gui->bassSwitch->scaledOnImage.data, nullptr);
        EXPECT_EQ(e.gui->scaledBackground.data, nullptr);

        // Opened again: the same size, the same pixels.
        const std::vector<RGBA> again = e.frame(s);
        int32_t w = 0, h = 0;
        e.gui->getGUISize(&w, &h);
        EXPECT_EQ(w, s.w);
        EXPECT_EQ(h, s.h);
        EXPECT_TRUE(samePixels(first, again)) << "the reopened editor draws another frame at " << s.w << "x" << s.h;
    }
    EXPECT_EQ(threadCount(), threadsBefore);
    EXPECT_EQ(brumo::systemBlockBytesInUse(), blocksBefore);
    EXPECT_EQ(brumo::sharedPicturesHeld(), 0);
}

TEST(EditorMemory, TwoEditorsShareTheArtworkAndEachDrawsItsOwnValues) {
    constexpr Size s{1200, 632};
    std::vector<RGBA> aloneB;
    {
        Editor b;
        b.set(velto::paramBassOn, 1.0f);
        b.set(velto::paramMix, 0.2f);
        aloneB = b.frame(s);
    }
    auto* a = new Editor;
    Editor b;
    b.set(velto::paramBassOn, 1.0f);
    b.set(velto::paramMix, 0.2f);
    // One copy of each picture and of the font for both.
    EXPECT_EQ(&a->gui->gainKnobStrip, &b.gui->gainKnobStrip);
    EXPECT_EQ(&a->gui->mixKnobStrip, &b.gui->mixKnobStrip);
    EXPECT_EQ(a->gui->switchOnPicture.data, b.gui->switchOnPicture.data);
    EXPECT_EQ(a->gui->mixKnobStrip.data, b.gui->mixKnobStrip.data);
    EXPECT_NE(a->gui->mixKnobStrip.data, nullptr);
    EXPECT_EQ(a->gui->background.data, b.gui->background.data);
    EXPECT_EQ(a->gui->font, b.gui->font);
    EXPECT_EQ(a->gui->bassLabel->font(), b.gui->bassLabel->font());

    const std::vector<RGBA> frameA = a->frame(s), frameB = b.frame(s);
    EXPECT_FALSE(samePixels(frameA, frameB)) << "the editors show different values";
    EXPECT_TRUE(samePixels(frameB, aloneB)) << "an editor drew another's values";

    // A closes, then goes; B keeps drawing its own frame.
    a->gui->closeUI();
    EXPECT_NE(b.gui->mixKnobStrip.data, nullptr) << "B's artwork went with A";
    EXPECT_TRUE(samePixels(b.redraw(), aloneB));
    delete a;
    EXPECT_TRUE(samePixels(b.redraw(), aloneB));
    EXPECT_FALSE(samePixels(b.frame(Size{1800, 948}), Editor().frame(Size{1800, 948})))
        << "a fresh editor shows the defaults, B its own values";
}

// Each allocation of a resize refused in turn: until the resize can have
// every buffer, it is refused, the editor keeps its size and draws exactly
// what it drew; then it takes the new size. No refusal ends the process.
TEST(EditorMemory, AResizeWithoutItsBuffersIsRefusedAndTheEditorKeepsDrawing) {
    constexpr Size from{1200, 632}, to{1500, 790};
    std::vector<RGBA> expected;
    {
        Editor reference;
        reference.set(velto::paramTrebleAmount, 0.7f);
        expected = reference.frame(to);
    }
    Editor e;
    e.set(velto::paramTrebleAmount, 0.7f);
    const std::vector<RGBA> before = e.frame(from);
    int refusals = 0;
    bool resized = false;
    for (int64_t allowed = 0; allowed < 64 && !resized; ++allowed) {
        brumo::failSystemBlocksAfter(allowed);
        const brumo::ImageRef<RGBA> b = e.gui->doResize(to.w, to.h);
        brumo::failSystemBlocksAfter(-1);
        int32_t w = 0, h = 0;
        e.gui->getGUISize(&w, &h);
        if (b.width == from.w) {
            ++refusals;
            EXPECT_EQ(b.height, from.h);
            EXPECT_EQ(w, from.w);
            EXPECT_EQ(h, from.h);
            EXPECT_EQ(e.gui->bounds.width(), from.w);
            EXPECT_TRUE(samePixels(e.redraw(), before)) << "refused after " << allowed << " blocks";
        } else {
            resized = true;
            EXPECT_EQ(b.width, to.w);
            EXPECT_EQ(w, to.w);
            EXPECT_EQ(h, to.h);
        }
    }
    EXPECT_GE(refusals, 3) << "the maps, images and window buffer are each refusable";
    ASSERT_TRUE(resized);
    EXPECT_TRUE(samePixels(e.redraw(), expected));
}

// The host destroys the plug-in while the editor's window is open and busy:
// every parameter automated and the whole editor queued for redrawing, so
// that the window draws frame after frame until the end. The editor's font
// and pictures must outlive the window's last frame (the sanitizers stop a
// frame that draws from them once freed: a label's text with the destroyed
// font, the background from its unmapped copy), and nothing of the editor
// is left: no window, no thread, no big block, no artwork.
TEST(EditorMemory, AClientDestroyedWithItsEditorOpenAndDrawingLeavesNothing) {
    velto_test::XvfbHost x;
    ASSERT_TRUE(x.start(1280, 720, 1200, 632)) << x.error();
    const int threadsBefore = threadCount();
    const size_t blocksBefore = brumo::systemBlockBytesInUse();

    for (int round = 0; round < 3; ++round) {
        auto* client = brumo::Client::create<velto::VeltoTubeClient>();
        brumo::IGraphics* graphics = client->createGraphicsLazily();
        auto* gui = static_cast<VeltoTubeGUI*>(graphics);
        void* handle = graphics->openUI(x.parent(), nullptr, nullptr, brumo::GraphicsBackend::autodetect);
        ASSERT_NE(handle, nullptr);
        const Window child = Window(uintptr_t(handle));
        std::atomic<bool> stop{false};
        std::atomic<long> changes{0};
        std::thread automation([&] {
            for (uint32_t k = 0; !stop.load(std::memory_order_relaxed); ++k) {
                for (int32_t p = 0; p < client->numParams(); ++p)
                    client->setParameterFromHost(p, float((k * 7 + uint32_t(p) * 13) % 101) / 100.0f);
                gui->setDirtyWhole(brumo::UILayer::everyLayer);
                changes.fetch_add(1, std::memory_order_relaxed);
            }
        });
        // Until the window shows the editor (not black) and the automation
        // has run for a while.
        const bool shown = velto_test::waitUntil([&] {
            int w = 0, h = 0;
            for (const RGBA& p : velto_test::windowPixels(x.display, child, &w, &h))
                if (p.r != 0 || p.g != 0 || p.b != 0) return true;
            return false;
        });
        const bool automated = velto_test::waitUntil([&] { return changes.load() > 100; });
        stop = true;
        automation.join();
        EXPECT_TRUE(shown) << "the window never showed the editor";
        EXPECT_TRUE(automated);
        brumo::destroyAndFree(client);  // the window open, its frames still coming

        EXPECT_EQ(brumo::X11Window::openWindowCount(), 0);
        EXPECT_TRUE(velto_test::childWindows(x.display, x.window).empty());
        EXPECT_EQ(threadCount(), threadsBefore) << "a thread of the destroyed editor is left";
        EXPECT_EQ(brumo::systemBlockBytesInUse(), blocksBefore);
        EXPECT_EQ(brumo::sharedPicturesHeld(), 0);
    }
}
