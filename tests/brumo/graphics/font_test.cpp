// Pins text layout, measuring, alignment and clipping of fillText on the
// compiled-in font, the glyph cache's behaviour (hits, growth that stops),
// UTF-8 decoding, and that no request writes outside the destination.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "brumo/core/nogc.h"
#include "brumo/graphics/font.h"
#include "effect/editor/editor_font.h"
#include "guarded_view.h"
#include "pngout.h"

using namespace brumo;

namespace {

using graphicstest::kGuard;

// Adds to the guarded view a search for the pixels of one alpha value. The default guard band of 6
// pixels is what guardIntact checks after each draw.
struct Surface : graphicstest::GuardedView {
    Surface(int width, int height, RGBA fill, int guard = 6) : GuardedView(width, height, fill, guard) {}
    // Bounding box of the pixels whose alpha is `a`.
    Box alphaBox(uint8_t a) {
        // The default Box is returned when no pixel matches, and the tests compare against Box()
        // to mean that nothing was drawn.
        Box b;
        bool any = false;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (at(x, y).a == a) {
                    // The first match seeds the box as its own 1x1 box, so the default box's
                    // coordinates never enter the min/max below. A single match at (3, 5) gives
                    // (3,5,4,6).
                    if (!any) b = Box(x, y, x + 1, y + 1);
                    b.min.x = std::min(b.min.x, x);
                    b.min.y = std::min(b.min.y, y);
                    // Max edges are exclusive, hence x + 1 and y + 1.
                    b.max.x = std::max(b.max.x, x + 1);
                    b.max.y = std::max(b.max.y, y + 1);
                    any = true;
                }
        return b;
    }
};

// SetUp builds a new Font for each test, so each test's glyph cache counts start from an empty
// cache.
class FontTest : public ::testing::Test {
protected:
    void SetUp() override {
        const velto::FontBytes bytes = velto::editorFontBytes();
        // Built from the compiled-in font bytes and released in TearDown with destroyAndFree, the
        // partner of mallocNew.
        font = mallocNew<Font>(bytes.data, bytes.length);
    }
    void TearDown() override { destroyAndFree(font); }
    Font* font = nullptr;
};

// Formats a box as (min.x,min.y,max.x,max.y) for failure messages.
std::string boxText(const Box& b) {
    return "(" + std::to_string(b.min.x) + "," + std::to_string(b.min.y) + "," + std::to_string(b.max.x) + "," +
           std::to_string(b.max.y) + ")";
}

}  // namespace

// Each byte string is decoded to its end, one code point per call. decodeUTF8 moves pos past the
// bytes it consumed, so the count of U+FFFD shows how far a bad sequence reaches. "\xC0\xAF"
// yields two replacements because the overlong lead consumes only itself. "\xE2\x82" "A" yields
// one replacement and then A, because the truncated sequence stops at the A.
TEST(UTF8, DecodesAndReplacesInvalidSequences) {
    struct Case {
        const char* bytes;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"A%7", {'A', '%', '7'}},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB8", {0xE9, 0x20AC, 0x1F3B8}},
        {"\xFF" "A", {0xFFFD, 'A'}},                  // invalid lead byte
        {"\x80\x80", {0xFFFD, 0xFFFD}},               // stray continuations
        {"\xC0\xAF", {0xFFFD, 0xFFFD}},               // overlong lead, then a stray byte
        {"\xE0\x80\xAF", {0xFFFD}},                   // overlong three-byte form
        {"\xED\xA0\x80", {0xFFFD}},                   // surrogate
        {"\xF4\x90\x80\x80", {0xFFFD}},               // above U+10FFFF
        {"\xE2\x82" "A", {0xFFFD, 'A'}},              // truncated, resumes at A
        {"\xF0\x9F\x8E", {0xFFFD}},                   // truncated at the end
    };
    for (const Case& k : cases) {
        std::vector<uint32_t> got;
        size_t pos = 0;
        // The length comes from strlen, so no case may contain a zero byte, and none does.
        const size_t n = strlen(k.bytes);
        while (pos < n) got.push_back(decodeUTF8(k.bytes, n, &pos));
        EXPECT_EQ(got, k.expected) << k.bytes;
    }
}

TEST_F(FontTest, ReadsTheMetrics) {
    EXPECT_GT(font->ascent, 0);
    // Descent is below the baseline and so is negative.
    EXPECT_LT(font->descent, 0);
    EXPECT_GE(font->lineGap, 0);
    const float xHeight = font->getHeightOfx(48);
    EXPECT_GT(xHeight, 10);
    // The x-height must fit in the ascent's share of the size. If ascent were 800 and descent
    // -200, the bound at 48 would be 48 x 0.8 = 38.4.
    EXPECT_LT(xHeight, 48 * float(font->ascent) / float(font->ascent - font->descent));
}

TEST_F(FontTest, EmptyTextMeasuresNothingAndDrawsNothing) {
    EXPECT_EQ(font->measureText("", 20, 0), Box(0, 0, 0, 0));
    // The background alpha is 9, so alphaBox(255) can only find pixels that the draw wrote.
    Surface s(40, 20, RGBA{9, 9, 9, 9});
    fillText(s.view(), *font, "", 20, 0, RGBA{255, 255, 255, 255}, 5, 15);
    EXPECT_EQ(s.alphaBox(255), Box());
    // Empty text must not rasterise anything into the fresh cache.
    EXPECT_EQ(font->glyphCache.tree.count, 0u);
}

TEST_F(FontTest, DrawnGlyphBoxesMatchTheMeasuredBox) {
    // Alpha is written over the whole box of every glyph, so the pixels that
    // took the colour's alpha span exactly the measured box at the origin.
    for (float size : {11.0f, 17.5f, 48.0f}) {
        for (const char* text : {"Velto", "-12.5 dB", "MIX 100%", "g_y"}) {
            // The background has alpha 0 and the colour alpha 77, so only the glyph boxes carry
            // 77.
            Surface s(400, 120, RGBA{0, 0, 0, 0});
            fillText(s.view(), *font, text, size, 0, RGBA{255, 255, 255, 77}, 20, 80);
            // The box is measured at the origin and then moved to the pen position. Sizes include
            // the fractional 17.5.
            const Box measured = font->measureText(text, size, 0).translated(20, 80);
            EXPECT_EQ(s.alphaBox(77), measured) << text << " @" << size << " drawn " << boxText(s.alphaBox(77))
                                                << " measured " << boxText(measured);
        }
    }
}

TEST_F(FontTest, CenterAlignmentUsesTheHalfSumsOfTheMeasuredBox) {
    const char* text = "Drive";
    const float size = 24;
    Surface s(200, 100, RGBA{0, 0, 0, 0});
    // The centre point has fractions in both axes, so the layout must split whole-pixel and
    // subpixel parts.
    fillText(s.view(), *font, text, size, 1.5f, RGBA{10, 20, 30, 200}, 100.5f, 50.25f, HorizontalAlignment::center,
             VerticalAlignment::center);
    const Box m = font->measureText(text, size, 1.5f);
    // The whole parts 100 and 50 minus the half sums of the measured box give the pixel offset,
    // using C++ integer division that truncates toward zero. A measured box (0,-17,60,5) would
    // give ox = 100 - 30 = 70 and oy = 50 - (-12/2) = 56.
    const int ox = 100 - (m.min.x + m.max.x) / 2, oy = 50 - (m.min.y + m.max.y) / 2;
    Box expected;
    // The fractions 0.5 and 0.25 that were left out of the offset are passed here as the subpixel
    // origin, so the expected glyph boxes match what the draw placed.
    font->iterateCharacterPositions(text, strlen(text), size, 1.5f, 0.5f, 0.25f,
                                    [&](int32_t i, uint32_t, Box p, float, float, float) {
                                        // The first glyph seeds the union, so the default Box
                                        // never widens it.
                                        expected = i == 0 ? p : expected.expand(p);
                                    });
    EXPECT_EQ(s.alphaBox(200), expected.translated(ox, oy));
    // Top alignment puts the top of the measured box at y.
    Surface t(200, 100, RGBA{0, 0, 0, 0});
    fillText(t.view(), *font, text, size, 0, RGBA{10, 20, 30, 200}, 30, 40, HorizontalAlignment::left,
             VerticalAlignment::top);
    // The y position 40 has no fraction, so the top edge must land exactly on row 40.
    EXPECT_EQ(t.alphaBox(200).min.y, 40);
}

TEST_F(FontTest, SecondDrawHitsTheCacheAndGrowthStops) {
    Surface s(300, 80, RGBA{0, 0, 0, 255});
    // The fractional pen position makes the cache key include a subpixel offset.
    fillText(s.view(), *font, "Velto Tube 0.5", 20, 0, RGBA{255, 255, 255, 255}, 10.5f, 40.25f);
    // The rasterised count is the number of glyphs rasterised so far.
    const size_t first = font->glyphCache.rasterised;
    EXPECT_GT(first, 0u);
    const std::vector<RGBA> picture = s.buffer;
    fillText(s.view(), *font, "Velto Tube 0.5", 20, 0, RGBA{255, 255, 255, 255}, 10.5f, 40.25f);
    // An identical second draw rasterises nothing more.
    EXPECT_EQ(font->glyphCache.rasterised, first);
    // Entries equal rasterisations, so each rasterisation made exactly one cache entry.
    EXPECT_EQ(font->glyphCache.tree.count, first);
    // Every size at every eighth-pixel position: after one full pass, a
    // second pass adds no entry.
    auto pass = [&] {
        for (float size : {12.0f, 20.0f, 48.0f})
            for (int i = 0; i < 8; ++i)
                for (int j = 0; j < 8; ++j)
                    fillText(s.view(), *font, "0123456789 dB%", size, 0.25f, RGBA{200, 200, 200, 255},
                             5 + i / 8.0f, 60 + j / 8.0f);
    };
    // Sizes times 64 eighth-pixel offsets times the digit string give the set of keys that one
    // pass can reach.
    pass();
    const size_t entries = font->glyphCache.tree.count;
    pass();
    EXPECT_EQ(font->glyphCache.tree.count, entries);
    // Rasterised equals entries after both passes, so no glyph was rasterised twice.
    EXPECT_EQ(font->glyphCache.rasterised, entries);
}

TEST_F(FontTest, ClipsAtEveryEdgeAndStillCachesGlyphsOutside) {
    Surface s(60, 30, RGBA{0, 0, 0, 0});
    const RGBA col{255, 255, 255, 255};
    // Pen x -15.3 starts the first W left of the view.
    fillText(s.view(), *font, "WMW", 40, 0, col, -15.3f, 25, HorizontalAlignment::left, VerticalAlignment::baseline);
    // At (40, 38), "Qg" runs past the right edge and below the 30-row view.
    fillText(s.view(), *font, "Qg", 40, 0, col, 40, 38);
    // At size 40 with baseline 5, "Top" rises above row 0.
    fillText(s.view(), *font, "Top", 40, 0, col, 20, 5);
    EXPECT_TRUE(s.guardIntact());
    const size_t before = font->glyphCache.tree.count;
    fillText(s.view(), *font, "Z", 30, 0, col, 500, 500);  // wholly outside: nothing drawn
    EXPECT_TRUE(s.guardIntact());
    // The count grows by exactly one, for the single "Z".
    EXPECT_EQ(font->glyphCache.tree.count, before + 1);  // but rasterised and cached
}

TEST_F(FontTest, ZeroAlphaColourClearsAlphaOverGlyphBoxes) {
    // The background is opaque, so alphaBox(0) finds only what the draw set to alpha 0.
    Surface s(120, 60, RGBA{100, 100, 100, 255});
    fillText(s.view(), *font, "AV", 36, 0, RGBA{255, 0, 0, 0}, 10, 45);
    const Box m = font->measureText("AV", 36, 0).translated(10, 45);
    EXPECT_EQ(s.alphaBox(0), m);
    bool blended = false;
    for (int y = m.min.y; y < m.max.y; ++y)
        for (int x = m.min.x; x < m.max.x; ++x) blended |= s.at(x, y).r >= 250 && s.at(x, y).g < 5;
    EXPECT_TRUE(blended);  // colour still blended by coverage
}

TEST_F(FontTest, SpaceAdvancesWithoutDrawingButCountsInTheMeasure) {
    Surface s(100, 40, RGBA{0, 0, 0, 0});
    // Spaces draw nothing, and the background alpha 0 would show any write of 255.
    fillText(s.view(), *font, "   ", 30, 0, RGBA{255, 255, 255, 255}, 10, 30);
    EXPECT_EQ(s.alphaBox(255), Box());
    const Box a = font->measureText("A", 30, 0);
    const Box aSpace = font->measureText("A ", 30, 0);
    EXPECT_GE(aSpace.max.x, a.max.x);
    EXPECT_LE(aSpace.min.y, 0);  // the space's empty box sits on the baseline
    const Box spaceA = font->measureText(" A", 30, 0);
    EXPECT_EQ(spaceA.min.x, 0);  // the space at the pen origin starts the box
    EXPECT_GT(spaceA.max.x, a.max.x);
}

TEST_F(FontTest, InvalidUTF8DrawsTheReplacementGlyph) {
    // The invalid lead byte must lay out exactly like U+FFFD given as three bytes.
    const Box invalid = font->measureText("\xFF", 30, 0);
    const Box replacement = font->measureText("\xEF\xBF\xBD", 30, 0);
    EXPECT_EQ(invalid, replacement);
    Surface s(60, 40, RGBA{0, 0, 0, 0});
    // The string ends in a lead byte whose continuation never comes, and the guard shows that
    // nothing was written outside the view.
    fillText(s.view(), *font, "A\xC3", 30, 0, RGBA{255, 255, 255, 255}, 5, 30);
    EXPECT_TRUE(s.guardIntact());
}

TEST_F(FontTest, UnusableSizesAndPositionsDrawNothing) {
    Surface s(50, 30, RGBA{0, 0, 0, 0});
    const RGBA col{255, 255, 255, 255};
    // The bad sizes are NaN, both infinities, zero, negative, huge, and 4096.
    const float bad[] = {NAN, INFINITY, -INFINITY, 0, -12, 1e9f, 4096};
    for (float size : bad) {
        fillText(s.view(), *font, "Abc", size, 0, col, 10, 20);
        // Each unusable size must also measure as Box(), not as a partial box.
        EXPECT_EQ(font->measureText("Abc", size, 0), Box()) << size;
    }
    for (float pos : {NAN, INFINITY, -INFINITY, 1e9f}) {
        fillText(s.view(), *font, "Abc", 20, 0, col, pos, 20);
        // In float, pos * 1e30f turns 1e9 into infinity and leaves NaN as NaN, so y sees NaN,
        // +inf, -inf and +inf.
        fillText(s.view(), *font, "Abc", 20, 0, col, 10, pos * 1e30f);
    }
    fillText(s.view(), *font, "Abc", 20, NAN, col, 10, 20);
    fillText(s.view(), *font, "Abcdefgh", 20, 1e30f, col, 10, 20);  // layout stops far away
    fillText(s.view(), *font, "Abcdefgh", 20, -3e6f, col, 10, 20);
    EXPECT_TRUE(s.guardIntact());
    // The expected box is that of "A" alone at (10, 20), the first glyph of the widely spaced
    // strings. Any other ink, from any earlier request, would widen it.
    EXPECT_EQ(s.alphaBox(255), font->measureText("A", 20, 0).translated(10, 20));
}

// Four threads share one Font and its glyph cache. Each thread draws its own size, 12 to 15, at 20
// eighth-pixel positions into its own surface. The sequential redraws afterwards use the cache the
// threads filled, and must match byte for byte.
TEST(FontThreads, ParallelDrawsMatchSequentialOnes) {
    const velto::FontBytes bytes = velto::editorFontBytes();
    Font* font = mallocNew<Font>(bytes.data, bytes.length);
    auto draw = [&](int k, Surface& s) {
        for (int i = 0; i < 20; ++i)
            fillText(s.view(), *font, "Level -3.2 dB", 12.0f + float(k), 0, RGBA{255, 255, 255, 255},
                     2 + i / 8.0f, 30);
    };
    // Each element is a copy with its own buffer.
    std::vector<Surface> parallel(4, Surface(160, 40, RGBA{0, 0, 0, 255}));
    std::vector<std::thread> threads;
    // k is captured by value so each thread keeps its own index. The vector is not resized while
    // threads run, so the references stay valid.
    for (int k = 0; k < 4; ++k) threads.emplace_back([&, k] { draw(k, parallel[size_t(k)]); });
    for (auto& t : threads) t.join();
    for (int k = 0; k < 4; ++k) {
        Surface one(160, 40, RGBA{0, 0, 0, 255});
        draw(k, one);
        // The comparison is 4 bytes per RGBA over the whole buffer, the guard band included.
        EXPECT_EQ(0, memcmp(one.buffer.data(), parallel[size_t(k)].buffer.data(), one.buffer.size() * 4));
    }
    destroyAndFree(font);
}

TEST_F(FontTest, SavesAPictureOfText) {
    Surface s(360, 150, RGBA{24, 26, 30, 255});
    const RGBA white{235, 235, 235, 255}, amber{255, 176, 60, 255};
    // The title is centred on x 180, with its baseline on row 50.
    fillText(s.view(), *font, "Velto-Tube-Demo", 48, 0, white, 180, 50, HorizontalAlignment::center,
             VerticalAlignment::baseline);
    fillText(s.view(), *font, "DRIVE 7.5 dB   MIX 100%", 20, 1, amber, 180, 85, HorizontalAlignment::center,
             VerticalAlignment::center);
    for (int i = 0; i < 6; ++i)
        fillText(s.view(), *font, "0123456789", 9.0f + 2.0f * float(i), 0, white, 8 + 58.0f * float(i) + i / 8.0f,
                 135);
    // The baseline lies on the bottom edge at row 150, and the word runs past the right edge.
    fillText(s.view(), *font, "clipped", 40, 0, white, 330, 150);
    // A non-empty result from savePNG is taken to mean the file was written.
    EXPECT_FALSE(savePNG(s.view(), "font_text").empty()) << "the picture was not written";
    EXPECT_TRUE(s.guardIntact());

    // What the picture shows: each line where it was asked for, in its
    // colour, the digit rows growing with their size, the last word cut by
    // the edges. (Exact boxes and alignment are pinned by the tests above.)
    const RGBA bg{24, 26, 30, 255};
    struct Ink {
        Box box;
        RGBA brightest{0, 0, 0, 0};
    };
    // Finds the box of the pixels that differ from the background in [x0,x1) x [y0,y1), and the
    // brightest of them by r+g+b.
    auto ink = [&](int x0, int y0, int x1, int y1) {
        Ink k;
        bool any = false;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const RGBA p = s.at(x, y);
                if (p == bg) continue;
                // The first differing pixel seeds the box.
                k.box = any ? k.box.expand(Box(x, y, x + 1, y + 1)) : Box(x, y, x + 1, y + 1);
                any = true;
                if (p.r + p.g + p.b > k.brightest.r + k.brightest.g + k.brightest.b) k.brightest = p;
            }
        return k;
    };
    // The title band is rows 0 to 62, and the amber line band is rows 62 to 100.
    const Ink title = ink(0, 0, 360, 62), line = ink(0, 62, 360, 100);
    EXPECT_NEAR((title.box.min.x + title.box.max.x) / 2.0, 180, 2);
    // A tolerance of 0.5 around 50.5 allows max.y of 50 or 51.
    EXPECT_NEAR(title.box.max.y, 50.5, 0.5) << "the title sits on its baseline (its edge may touch the row below)";
    EXPECT_NEAR(title.box.width(), font->measureText("Velto-Tube-Demo", 48, 0).width(), 3);
    // The fullest coverage rounds a level short of the colour.
    auto near = [](RGBA a, RGBA b) {
        return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2 && a.a == b.a;
    };
    EXPECT_TRUE(near(title.brightest, white));
    EXPECT_NEAR((line.box.min.x + line.box.max.x) / 2.0, 180, 2);
    EXPECT_NEAR((line.box.min.y + line.box.max.y) / 2.0, 85, 2);
    EXPECT_TRUE(near(line.brightest, amber));
    int lastWidth = 0;
    for (int i = 0; i < 5; ++i) {  // the sixth row runs into the clipped word
        // Each column is 58 pixels wide and starts at x 8, matching the pen steps of the rows.
        const Ink row = ink(8 + 58 * i, 100, 8 + 58 * (i + 1), 150);
        EXPECT_GT(row.box.width(), lastWidth) << "row " << i;
        // max.y of 135 or 136 puts each row on its baseline.
        EXPECT_NEAR(row.box.max.y, 135.5, 0.5) << "row " << i;
        lastWidth = row.box.width();
    }
    // Only the clipped word reaches this strip at the right edge.
    const Ink cut = ink(340, 100, 360, 150);
    EXPECT_EQ(cut.box.max.x, 360) << "the last word runs off the right edge";
}
