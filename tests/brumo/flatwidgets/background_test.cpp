// The background root: the compiled-in JPEG shown at the UI's size, copied
// exactly at its own size, resampled once per size change and never per
// frame, black margins around a centred UI, and a missing picture that
// leaves a black editor instead of ending the process.
#include <gtest/gtest.h>

#include <cstring>

#include "brumo/core/nogc.h"
#include "brumo/flatwidgets/flatbackgroundgui.h"
#include "brumo/graphics/pngout.h"

using namespace brumo;

namespace {

constexpr float kScales[] = {0.5f, 1.0f};

template <class Root>
struct Headless : Root {
    Headless() : Root(SizeConstraints::scaleList(1200, 632, kScales, 2)) {}
    void frame() {
        this->recomputeDirtyAreas();
        this->doDraw(WindowPixelFormat::RGBA8);
    }
};

using Background = Headless<FlatBackgroundGUI<"new-veltotubebck-demo.jpg">>;
using Missing = Headless<FlatBackgroundGUI<"no-such-picture.jpg">>;

bool sameRows(ImageRef<RGBA> a, ImageRef<RGBA> b, Box area, int32_t ax, int32_t ay) {
    for (int32_t y = area.min.y; y < area.max.y; ++y)
        for (int32_t x = area.min.x; x < area.max.x; ++x) {
            RGBA p = b.row(y - area.min.y)[x - area.min.x];
            p.a = 255;  // the window buffer is opaque
            if (!(a.row(y + ay)[x + ax] == p)) return false;
        }
    return true;
}

}  // namespace

TEST(FlatBackground, ShowsThePictureAtEverySize) {
    Background* bg = mallocNew<Background>();
    ASSERT_EQ(bg->background.width, 1200);
    ASSERT_EQ(bg->background.height, 632);

    bg->doResize(1200, 632);
    bg->frame();
    EXPECT_TRUE(sameRows(bg->windowBuffer(), bg->background.toRef(), Box(0, 0, 1200, 632), 0, 0))
        << "at its own size the picture is copied exactly";

    // Half size, in a window 40 pixels wider and 10 taller: centred on black.
    bg->doResize(640, 326);
    bg->frame();
    EXPECT_EQ(bg->scaledBackground.width, 600);
    EXPECT_EQ(bg->scaledBackground.height, 316);
    OwnedImage<RGBA> expected;
    scalePictureTo(bg->background, expected, 600, 316, false);
    EXPECT_TRUE(sameRows(bg->windowBuffer(), expected.toRef(), Box(0, 0, 600, 316), 20, 5));
    EXPECT_EQ(bg->windowBuffer().row(2)[2], (RGBA{0, 0, 0, 255}));
    EXPECT_EQ(bg->windowBuffer().row(323)[630], (RGBA{0, 0, 0, 255}));
    savePNG(bg->windowBuffer(), "background-half-in-larger-window");

    // Later frames at the same size do not resample: a mark in the scaled
    // copy reaches the window on the next full redraw.
    bg->scaledBackground.data[0] = RGBA{1, 2, 3, 255};
    bg->setDirtyWhole();
    bg->frame();
    EXPECT_EQ(bg->windowBuffer().row(5)[20], (RGBA{1, 2, 3, 255}));
    // A window resize that keeps the UI size keeps the copy too.
    bg->doResize(650, 330);
    bg->frame();
    EXPECT_EQ(bg->scaledBackground.data[0], (RGBA{1, 2, 3, 255}));
    destroyAndFree(bg);
}

TEST(FlatBackground, AMissingPictureGivesABlackEditor) {
    Missing* bg = mallocNew<Missing>();
    EXPECT_EQ(bg->background.width, 0);
    bg->doResize(600, 316);
    bg->frame();
    EXPECT_EQ(bg->windowBuffer().row(100)[100], (RGBA{0, 0, 0, 255}));
    destroyAndFree(bg);
}
