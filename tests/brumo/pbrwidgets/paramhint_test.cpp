// The parameter hint: its text (value, blank, unit; cut to its buffer), its
// fade in, hold and fade out as frames go by, that only edits refresh the
// text, and what it draws at chosen visibilities against the panel and box
// formulas, blended onto the maps only inside its bounds.
#include "brumo/pbrwidgets/paramhint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "brumo/core/nogc.h"
#include "effect/editor/editor_font.h"
#include "guarded_maps.h"
#include "test_font.h"

using namespace brumo;
using namespace pbrtest;

namespace {

// A float parameter whose display text the test chooses.
struct ShownParameter : LinearFloatParameter {
    ShownParameter(const char* label) : LinearFloatParameter(0, "Drive", label, 0.0, 1.0, 0.5) {}
    void toDisplayN(char* buffer, size_t size) override { snprintf(buffer, size, "%s", shown.c_str()); }
    std::string shown = "0.50";
};

// The hint's six buffers, drawn at a visibility.
struct Buffers {
    OwnedImage<RGBA> diffuse, material;
    OwnedImage<L16> depth;
    OwnedImage<L8> diffuseOpacity, depthOpacity, materialOpacity;
    Buffers(UIParamHint& hint, float visibility, int32_t w, int32_t h) {
        diffuse.size(w, h);
        material.size(w, h);
        depth.size(w, h);
        diffuseOpacity.size(w, h);
        depthOpacity.size(w, h);
        materialOpacity.size(w, h);
        // As the base clears them.
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                diffuse.toRef().row(y)[x] = RGBA{128, 128, 128, 0};
                depth.toRef().row(y)[x] = L16{15000};
                material.toRef().row(y)[x] = RGBA{128, 255, 128, 255};
            }
        hint.visibility = visibility;
        hint.onDrawBufferedPBR(diffuse.toRef(), depth.toRef(), material.toRef(), diffuseOpacity.toRef(),
                               depthOpacity.toRef(), materialOpacity.toRef());
    }
    RGBA d(int x, int y) { return diffuse.toRef().row(y)[x]; }
    RGBA m(int x, int y) { return material.toRef().row(y)[x]; }
    uint16_t z(int x, int y) { return depth.toRef().row(y)[x].l; }
    // Every opacity buffer holds `v` everywhere.
    bool opacityEverywhere(uint8_t v) {
        for (OwnedImage<L8>* o : {&diffuseOpacity, &depthOpacity, &materialOpacity})
            for (int32_t y = 0; y < o->height; ++y)
                for (int32_t x = 0; x < o->width; ++x)
                    if (o->toRef().row(y)[x].l != v) return false;
        return true;
    }
};

}  // namespace

TEST(ParamHint, TextIsValueBlankAndLabelCutToItsBuffer) {
    UIContext ctx(nullptr);
    const std::string label128(128, 'L'), label300(300, 'M');
    struct Case {
        std::string shown;
        const char* label;
        std::string expected;
    } cases[] = {
        {"0.50", "dB", "0.50 dB"},
        {"-inf", "", "-inf "},
        // 127 bytes of value and a 128-byte label fill the 256 bytes exactly.
        {std::string(127, 'v'), label128.c_str(), std::string(127, 'v') + " " + label128},
        // The value text is cut at 127 bytes, a too long label at what is left.
        {std::string(200, 'w'), label300.c_str(), std::string(127, 'w') + " " + std::string(128, 'M')},
    };
    for (const Case& c : cases) {
        ShownParameter p(c.label);
        p.shown = c.shown;
        UIParamHint hint(&ctx, &p, &testFont());
        EXPECT_EQ(std::string(hint.paramString()), c.expected);
        EXPECT_EQ(hint.textLength, c.expected.size());
    }
}

TEST(ParamHint, FadesInWhileEditedHoldsThenFadesOut) {
    UIContext ctx(nullptr);
    ShownParameter p("dB");
    UIParamHint hint(&ctx, &p, &testFont());
    hint.setBounds(Box(0, 0, 40, 16));
    hint.startListening();
    EXPECT_EQ(p.numListeners(), 1u);
    Vec<Box> pulled;
    const double dt = 0.05;
    auto frame = [&] {
        ctx.pbrDirtyList.pullAllRectangles(pulled);
        hint.onAnimate(dt, 0.0);
        return ctx.pbrDirtyList.length() != 0;
    };
    EXPECT_FALSE(frame());  // hidden and idle: nothing to redraw
    EXPECT_EQ(hint.visibility, 0.0f);

    p.beginParamEdit();
    EXPECT_TRUE(frame());
    EXPECT_STREQ(hint.text, "0.50 dB");
    EXPECT_FLOAT_EQ(hint.visibility, float(dt / 0.15));
    frame();
    frame();
    EXPECT_EQ(hint.visibility, 1.0f);  // 0.15 s in: shown
    EXPECT_FALSE(frame());             // shown, unchanged: nothing to redraw

    // A change during the edit refreshes the text on the next frame.
    p.shown = "0.75";
    p.setFromGUINormalized(0.75);
    EXPECT_TRUE(frame());
    EXPECT_STREQ(hint.text, "0.75 dB");
    p.endParamEdit();

    // Held 0.85 s after the last frame that saw the edit, then 0.3 s out.
    int shownFrames = 0;
    while (hint.visibility == 1.0f && shownFrames < 100) {
        frame();
        ++shownFrames;
    }
    EXPECT_EQ(shownFrames, 17);  // 0.85 / 0.05
    EXPECT_FLOAT_EQ(hint.visibility, float(1.0 - dt / 0.3));
    frame();

    // A host change without an edit never refreshes the text, nor shows it.
    p.shown = "0.10";
    p.setFromHost(0.1);
    frame();
    EXPECT_STREQ(hint.text, "0.75 dB");
    // A new edit during the fade-out fades in again at once.
    const float before = hint.visibility;
    p.beginParamEdit();
    frame();
    EXPECT_FLOAT_EQ(hint.visibility, float(double(before) + dt / 0.15));
    EXPECT_STREQ(hint.text, "0.10 dB");
    p.endParamEdit();
    for (int i = 0; i < 40; ++i) frame();
    EXPECT_EQ(hint.visibility, 0.0f);
    EXPECT_FALSE(frame());
}

// Construction does not register (another thread could reach the hint half
// built); start does, once however often it is called; stop and, as a last
// resort, destruction unregister.
TEST(ParamHint, ListensOnlyBetweenStartAndStop) {
    UIContext ctx(nullptr);
    ShownParameter p("dB");
    {
        UIParamHint hint(&ctx, &p, &testFont());
        EXPECT_EQ(p.numListeners(), 0u);
        hint.startListening();
        hint.startListening();
        EXPECT_EQ(p.numListeners(), 1u);
        hint.stopListening();
        hint.stopListening();
        EXPECT_EQ(p.numListeners(), 0u);
        hint.startListening();
    }
    EXPECT_EQ(p.numListeners(), 0u);
    p.beginParamEdit();  // would reach a destroyed hint if it still listened
    p.endParamEdit();
}

TEST(ParamHint, PanelAndBoxAgainstTheirFormulas) {
    UIContext ctx(nullptr);
    ShownParameter p("dB");
    UIParamHint hint(&ctx, &p, &testFont());
    hint.paramString();
    const int32_t W = 40, H = 20;

    // Hidden: nothing shows (opacity 0 everywhere).
    EXPECT_TRUE(Buffers(hint, 0.0f, W, H).opacityEverywhere(0));

    // Fully shown: the box is the whole element.
    {
        Buffers b(hint, 1.0f, W, H);
        EXPECT_TRUE(b.opacityEverywhere(255));
        for (auto [x, y] : {std::pair{0, 0}, {W - 1, 0}, {0, H - 1}, {W - 1, H - 1}}) {
            EXPECT_EQ(b.z(x, y), 50000);
            EXPECT_EQ(b.m(x, y), (RGBA{0, 255, 192, 255}));
            EXPECT_EQ(b.d(x, y), (RGBA{245, 245, 245, 30}));
        }
        // The text in (42, 42, 42): the darkest pixel of the box is a glyph's.
        int darkest = 255;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) darkest = std::min(darkest, int(b.d(x, y).r));
        EXPECT_LT(darkest, 120);
        EXPECT_GE(darkest, 42);
    }

    // Three quarters: s = 0.5, o = 0.9; the box is (2, 1)-(38, 19), depth
    // 25000, diffuse halfway; the panel around it has depth 0.
    {
        Buffers b(hint, 0.75f, W, H);
        EXPECT_TRUE(b.opacityEverywhere(255));
        EXPECT_EQ(b.z(0, 0), 0);
        EXPECT_EQ(b.d(0, 0), (RGBA{90, 90, 90, 0}));
        EXPECT_EQ(b.z(2, 1), 25000);
        EXPECT_EQ(b.z(37, 18), 25000);
        EXPECT_EQ(b.z(38, 10), 0);
        EXPECT_EQ(b.d(3, 2), (RGBA{168, 168, 168, 15}));  // int(90 x 0.5 + 245 x 0.5 + 0.5)
        EXPECT_EQ(b.m(3, 2), (RGBA{0, 255, 192, 255}));
    }

    // A quarter: the panel fills the lower half (f = 10); s = -0.5 makes the
    // box depth and alpha negative (clamped to 0) and its colour
    // int(1.5 x 90 - 0.5 x 245 + 0.5) = 13; opacity int(127.5 + 0.5).
    {
        Buffers b(hint, 0.25f, W, H);
        EXPECT_TRUE(b.opacityEverywhere(128));
        EXPECT_EQ(b.z(20, 5), 15000);  // above the panel: untouched depth
        EXPECT_EQ(b.d(20, 5), (RGBA{128, 128, 128, 0}));
        // The upper material blended at 0.05: weight int(0.05 x 255 + 0.5) = 13.
        const RGBA up = b.m(20, 5);
        EXPECT_EQ(up.r, uint8_t(((155 * 13 + 128 * 242) * 32897u) >> 23));
        EXPECT_EQ(b.z(0, 12), 0);
        EXPECT_EQ(b.d(0, 12), (RGBA{90, 90, 90, 0}));
        // Box: o = 0.7, (6, 3)-(34, 17) clipped to the panel: (6, 10)-(34, 17).
        EXPECT_EQ(b.d(10, 12), (RGBA{13, 13, 13, 0}));
        EXPECT_EQ(b.z(10, 12), 0);
        EXPECT_EQ(b.m(10, 12), (RGBA{0, 255, 192, 255}));
        EXPECT_EQ(b.d(10, 17), (RGBA{90, 90, 90, 0}));
    }
}

TEST(ParamHint, BlendsOntoTheMapsOnlyInsideItsDirtyRectangles) {
    UIContext ctx(nullptr);
    ShownParameter p("dB");
    UIParamHint hint(&ctx, &p, &testFont());
    hint.setBounds(Box(0, 0, 30, 12));
    hint.paramString();
    hint.visibility = 0.6f;
    const PBRMaps blank(30, 12);
    PBRMaps maps(30, 12);
    const std::vector<Box> rects = {Box(2, 1, 11, 7), Box(20, 5, 30, 12)};
    hint.onDrawPBR(maps.diffuse.view(), maps.depth.view(), maps.material.view(), rects.data(), rects.size());
    EXPECT_TRUE(maps.onlyInside(blank, rects, false));
    EXPECT_NE(maps.depth.at(25, 10).l, PBRMaps::kDepth.l);
}
