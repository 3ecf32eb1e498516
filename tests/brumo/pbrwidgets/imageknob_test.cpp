// The picture knob in the headless editor: the maps its tiles make (both
// picture layouts) for chosen values, states and samplings against the
// blends they follow, that the picture turns with the value, that pictures
// which do not fit their layout draw nothing, that resized tiles come from
// the context's resizer, and that its input is the knob's (the edit calls a
// host sees).
#include <gtest/gtest.h>

#include "pbr_editor.h"

using namespace brumo;
using namespace pbrtest;

namespace {

// The picture knob is at (130, 60), 40 x 40, the picture's own size, so at
// value 0.5 (no turn) every pixel samples its own tile pixel.
constexpr int32_t kX = 130, kY = 60;
constexpr RGBA kRed{255, 0, 0, 0}, kBlue{0, 0, 255, 0};

class PictureKnob : public PBRWidgets {
protected:
    void SetUp() override {
        PBRWidgets::SetUp();
        k = editor->imageKnob;
        k->drawTrailEnabled = false;  // the trail is the UIKnob's, tested there
        redraw();
    }
    void redraw() {
        editor->setDirtyWhole();
        editor->frame();
    }
    UIImageKnob* k = nullptr;
};

// Half-covered ring pixel over the panel: k + d (255 - a) / 255 with a 128.
RGBA ringOverPanel(uint8_t emissive) {
    const RGBA p = kPanelDiffuse;
    return RGBA{uint8_t(128 + p.r * 127 / 255), uint8_t(p.g * 127 / 255), uint8_t(p.b * 127 / 255),
                uint8_t(128 * emissive / 255 + p.a * 127 / 255)};
}

}  // namespace

TEST_F(PictureKnob, TilesBlendOverTheMaps) {
    struct Case {
        const char* name;
        int32_t sampling;  // all three maps
        uint8_t hoverEmissive;
        bool hover;
    } cases[] = {
        {"bilinear", 0, 0, false},
        {"bicubic", 1, 0, false},
        {"hovered, emissive 100", 0, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        k->diffuseSampling = k->depthSampling = k->materialSampling = c.sampling;
        k->pictureEmissiveHovered = c.hoverEmissive;
        editor->hover(c.hover ? kX + 20 : 230, c.hover ? kY + 20 : 130);
        redraw();
        const uint8_t e = c.hover ? c.hoverEmissive : 0;
        // Opaque core: colour and material copied, the fourth byte a x e / 255
        // and 0, depth the tile's.
        EXPECT_EQ(editor->diffuse(kX + 19, kY + 10), (RGBA{255, 0, 0, e}));
        EXPECT_EQ(editor->diffuse(kX + 19, kY + 30), (RGBA{0, 0, 255, e}));
        EXPECT_EQ(editor->material(kX + 19, kY + 10), (RGBA{0, 255, 0, 0}));
        EXPECT_EQ(editor->depth(kX + 19, kY + 10), 50000);
        // Half-covered ring (17.5 from the centre).
        EXPECT_EQ(editor->diffuse(kX + 2, kY + 19), ringOverPanel(e));
        const RGBA m = kPanelMaterial;
        EXPECT_EQ(editor->material(kX + 2, kY + 19),
                  (RGBA{uint8_t(m.r * 127 / 255), uint8_t(128 + m.g * 127 / 255), uint8_t(m.b * 127 / 255),
                        uint8_t(m.a * 127 / 255)}));
        EXPECT_EQ(editor->depth(kX + 2, kY + 19), 26000);  // 12000 x (1 - 32768 / 65535) + 20000
        // Uncovered corner: the panel.
        EXPECT_EQ(editor->diffuse(kX + 1, kY + 1), kPanelDiffuse);
        EXPECT_EQ(editor->depth(kX + 1, kY + 1), kPanelDepth.l);
    }
    savePNG(editor->windowBuffer(), "pbr-picture-knob");
}

TEST_F(PictureKnob, PictureTurnsWithTheValueAndKeepsItsPlaceAtAnySizeFactor) {
    // The picture's top (red) turns by the value's angle + pi/2: up at 0.5,
    // down-left at 0, down-right at 1.
    struct Case {
        double value;
        float sizeFactor;
        int32_t redX, redY, blueX, blueY;  // local pixels 9.5 from the centre
    } cases[] = {
        {0.5, 1.0f, 19, 10, 19, 29}, {0.0, 1.0f, 13, 26, 26, 13}, {1.0, 1.0f, 26, 26, 13, 13},
        {0.5, 2.0f, 19, 10, 19, 29}, {0.5, 0.5f, 19, 10, 19, 29}, {1.0, 0.75f, 26, 26, 13, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " x" << c.sizeFactor);
        tone.setFromHost(c.value);
        k->sizeFactor = c.sizeFactor;
        redraw();
        EXPECT_EQ(k->laidOutWidth, int32_t(40 * c.sizeFactor + 0.5f));
        ASSERT_EQ(k->tileMipmap.level(0).width, 3 * k->laidOutWidth);
        const RGBA red = editor->diffuse(kX + c.redX, kY + c.redY);
        const RGBA blue = editor->diffuse(kX + c.blueX, kY + c.blueY);
        EXPECT_GT(red.r, 240);
        EXPECT_LT(red.b, 15);
        EXPECT_GT(blue.b, 240);
        EXPECT_LT(blue.r, 15);
        if (c.sizeFactor == 1.0f && c.value == 0.5) {
            EXPECT_EQ(red, kRed);
            EXPECT_EQ(blue, kBlue);
        }
    }
}

TEST_F(PictureKnob, LegacyPictureFromFiveEightBitTiles) {
    // Opacity 255 inside radius 16 (0 beyond), diffuse red above the middle
    // and blue below (alpha 200), depth grey 196, material green; tile 4 is
    // never read (filled with a colour that must not show).
    const int32_t t = 40;
    vimora::Image im = zeroedPicture(vimora::rgba8, 5 * t, t, 4);
    for (int32_t y = 0; y < t; ++y) {
        RGBA* row = reinterpret_cast<RGBA*>(im.data + y * im.pitch);
        for (int32_t x = 0; x < t; ++x) {
            const float dx = float(x) - 19.5f, dy = float(y) - 19.5f;
            row[x] = dx * dx + dy * dy < 256.0f ? RGBA{255, 0, 0, 0} : RGBA{0, 0, 0, 0};
            row[t + x] = y < t / 2 ? RGBA{255, 0, 0, 200} : RGBA{0, 0, 255, 200};
            row[2 * t + x] = RGBA{196, 196, 196, 255};
            row[3 * t + x] = RGBA{0, 255, 0, 255};
            row[4 * t + x] = RGBA{1, 2, 3, 4};
        }
    }
    KnobImage legacy;
    legacy.adopt(0, im);
    EXPECT_EQ(im.allocation, nullptr);
    k->knobImage = &legacy;
    k->pictureEmissive = 100;  // added to the fourth byte, kept to 8 bits
    k->reflow();
    redraw();
    EXPECT_EQ(editor->diffuse(kX + 19, kY + 10), (RGBA{255, 0, 0, 255}));
    EXPECT_EQ(editor->diffuse(kX + 19, kY + 30), (RGBA{0, 0, 255, 255}));
    EXPECT_EQ(editor->material(kX + 19, kY + 10), (RGBA{0, 255, 0, 255}));
    EXPECT_EQ(editor->depth(kX + 19, kY + 10), 196 * 257);
    EXPECT_EQ(editor->diffuse(kX + 1, kY + 1), kPanelDiffuse);
    EXPECT_EQ(editor->depth(kX + 1, kY + 1), kPanelDepth.l);
    // Only some maps.
    k->drawDiffuse = false;
    k->drawDepth = false;
    redraw();
    EXPECT_EQ(editor->diffuse(kX + 19, kY + 10), kPanelDiffuse);
    EXPECT_EQ(editor->depth(kX + 19, kY + 10), kPanelDepth.l);
    EXPECT_EQ(editor->material(kX + 19, kY + 10), (RGBA{0, 255, 0, 255}));
    // At 60 x 60 the tiles are resampled: the same picture, larger.
    k->drawDiffuse = k->drawDepth = true;
    k->setBounds(Box(kX, kY, kX + 60, kY + 60));
    redraw();
    const RGBA top = editor->diffuse(kX + 29, kY + 14), bottom = editor->diffuse(kX + 29, kY + 45);
    EXPECT_GT(top.r, 240);
    EXPECT_LT(top.b, 15);
    EXPECT_GT(bottom.b, 240);
    EXPECT_LT(bottom.r, 15);
    EXPECT_NEAR(editor->depth(kX + 29, kY + 29), 196 * 257, 2);
    EXPECT_EQ(editor->material(kX + 29, kY + 29), (RGBA{0, 255, 0, 255}));
    EXPECT_EQ(editor->diffuse(kX + 2, kY + 2), kPanelDiffuse);
    savePNG(editor->windowBuffer(), "pbr-legacy-picture-knob");
    k->knobImage = &picture;
    k->setBounds(Box(kX, kY, kX + 40, kY + 40));
}

TEST_F(PictureKnob, PicturesThatDoNotFitTheirLayoutDrawNothing) {
    struct Case {
        const char* name;
        int32_t format, type, width, height;
    } cases[] = {
        {"16-bit layout in 8-bit pixels", 1, vimora::rgba8, 120, 40},
        {"8-bit layout in 16-bit pixels", 0, vimora::rgba16, 200, 40},
        {"narrower than three tiles", 1, vimora::rgba16, 2, 40},
        {"shorter than a tile", 1, vimora::rgba16, 120, 39},
        {"no pixels", 1, vimora::unknown, 0, 0},
    };
    for (const Case& c : cases) {
        vimora::Image im;
        im.width = c.width;
        im.height = c.height;
        im.pitch = c.width * 8;
        im.type = c.type;
        im.allocation =
            c.width > 0 ? static_cast<uint8_t*>(vimora::allocateMemory(size_t(im.pitch) * size_t(c.height))) : nullptr;
        if (im.allocation) memset(im.allocation, 0xFF, size_t(im.pitch) * size_t(c.height));
        im.data = im.allocation;
        im.error = nullptr;
        KnobImage bad;
        bad.adopt(c.format, im);
        k->knobImage = &bad;
        k->reflow();
        redraw();
        int changed = 0;
        for (int32_t y = kY; y < kY + 40; ++y)
            for (int32_t x = kX; x < kX + 40; ++x)
                changed += !(editor->diffuse(x, y) == kPanelDiffuse) ||
                           editor->depth(x, y) != kPanelDepth.l ||
                           !(editor->material(x, y) == kPanelMaterial);
        EXPECT_EQ(changed, 0) << c.name;
        k->knobImage = &picture;
        k->reflow();
    }
}

TEST_F(PictureKnob, InputIsTheKnobs) {
    tone.setFromHost(0.5);
    editor->press(kX + 20, kY + 20);
    editor->moveTo(kX + 20, kY + 12);  // 8 px of 40 at 0.25: +0.05
    editor->release();
    EXPECT_NEAR(tone.value(), 0.55, 1e-6);
    const std::vector<std::string> expected = {"begin 4", "automate 4 0.5500", "end 4"};
    EXPECT_EQ(host.calls, expected);
}

// Tiles at another size are the context resizer's pictures of the picture's
// tiles (filter 11 for the diffuse and the material, 13 for the depth);
// tiles at the picture's size are copies. Without a resizer only the copies
// are made.
TEST_F(PictureKnob, TilesComeFromTheContextsResizerOrAreCopied) {
    ImageResizer* resizer = editor->uiContext->globalImageResizer();
    ASSERT_EQ(resizer, &editor->uiContext->imageResizer);
    const vimora::Image& im = picture.image;
    ImageRef<RGBA16> whole;
    whole.width = im.width;
    whole.height = im.height;
    whole.pitch = im.pitch;
    whole.pixels = reinterpret_cast<RGBA16*>(im.data);
    const int32_t t = im.height;
    const int32_t filters[3] = {11, 13, 11};
    struct Case {
        float sizeFactor;
        bool withResizer;
    } cases[] = {{2.0f, true}, {0.75f, true}, {1.0f, true}, {1.0f, false}, {1.5f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x" << c.sizeFactor << (c.withResizer ? "" : " without resizer"));
        k->sizeFactor = c.sizeFactor;
        k->lazyResizeBADAMA16(c.withResizer ? resizer : nullptr);
        const int32_t S = k->laidOutWidth, V = k->laidOutHeight;
        ASSERT_EQ(S, int32_t(40 * c.sizeFactor + 0.5f));
        const ImageRef<RGBA16> tiles = k->tileMipmap.level(0).toRef();
        for (int32_t tile = 0; tile < 3; ++tile) {
            const ImageRef<RGBA16> from = whole.crop(Box(tile * t, 0, (tile + 1) * t, t));
            OwnedImage<RGBA16> want;
            want.size(S, V);  // zeroed: what a tile nobody could resample holds
            if (S == t) {
                for (int32_t y = 0; y < V; ++y) memcpy(want.toRef().row(y), from.row(y), size_t(S) * 8);
            } else if (c.withResizer) {
                ASSERT_TRUE(resizer->resizeRGBA16Premultiplied(from, want.toRef(), filters[tile]));
            }
            int wrong = 0;
            for (int32_t y = 0; y < V; ++y)
                for (int32_t x = 0; x < S; ++x)
                    wrong += !(tiles.row(y)[tile * S + x] == want.toRef().row(y)[x]);
            EXPECT_EQ(wrong, 0) << "tile " << tile;
        }
    }
}
