// Pins text layout and drawing byte for byte against a literal reference
// built here on stb_truetype's own readers: scale from the vertical metrics,
// kerning, advances from the horizontal metrics, eighth-pixel shifts, glyph
// boxes, letter spacing, alignment and the coverage blend of fillText.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>
#undef STB_TRUETYPE_IMPLEMENTATION

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "brumo/core/nogc.h"
#include "brumo/graphics/font.h"
#include "effect/editor/editor_font.h"

using namespace brumo;

namespace {

// This holds one reference glyph: its code point, its pixel box, the font scale and the pen's
// fractional position rounded to eighths.
struct RefGlyph {
    uint32_t cp;
    Box box;
    float scale, xShift, yShift;
};

// Nearest integer, halves away from zero (the values here are >= 0).
float nearestEighth(float v) { return std::floor(v * 8.0f + 0.5f) / 8.0f; }

// scale divides size by the font's ascent-to-descent height, so size is that height in pixels. The
// pen's integer part positions the box and its eighth-rounded fraction shifts the outline. For
// example, a pen at 0.9375 gives ix 0 and shift 1.0, not a carry into ix. After each glyph the pen
// moves by the scaled advance plus spacing, and penY never moves.
std::vector<RefGlyph> referenceLayout(const stbtt_fontinfo& info, const char* text, float size, float spacing,
                                      float fx, float fy) {
    int ascent, descent, gap;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    const float scale = size / float(ascent - descent);
    std::vector<RefGlyph> out;
    float penX = fx, penY = fy;
    for (size_t i = 0; text[i] != 0; ++i) {
        const int cp = static_cast<unsigned char>(text[i]);  // ASCII texts only
        // Kerning for the previous code point and this one is added before this glyph is placed,
        // so the first glyph gets none.
        if (i > 0) penX += float(stbtt_GetCodepointKernAdvance(&info, static_cast<unsigned char>(text[i - 1]), cp)) * scale;
        const float ix = std::floor(penX), iy = std::floor(penY);
        const float xs = nearestEighth(penX - ix), ys = nearestEighth(penY - iy);
        const int glyph = stbtt_FindGlyphIndex(&info, cp);
        int advance, lsb;
        stbtt_GetGlyphHMetrics(&info, glyph, &advance, &lsb);
        int x0, y0, x1, y1;
        Box b{int32_t(ix), int32_t(iy), int32_t(ix), int32_t(iy)};
        // The font's y axis points up, so -y1 becomes the box's top and -y0 its bottom. When
        // stb_truetype reports no box, the glyph keeps an empty box at the pen's integer position.
        if (stbtt_GetGlyphBox(&info, glyph, &x0, &y0, &x1, &y1))
            b = Box(int(ix) + int(std::floor(float(x0) * scale + xs)), int(iy) + int(std::floor(-float(y1) * scale + ys)),
                    int(ix) + int(std::ceil(float(x1) * scale + xs)), int(iy) + int(std::ceil(-float(y0) * scale + ys)));
        out.push_back({uint32_t(cp), b, scale, xs, ys});
        penX += float(advance) * scale + spacing;
    }
    return out;
}

struct Case {
    const char* text;
    float size, spacing, x, y;
    HorizontalAlignment h;
    VerticalAlignment v;
};

// The cases mix all three vertical and two horizontal alignments, fractional and negative origins,
// and positive, zero and negative letter spacing.
const Case kCases[] = {
    {"AVAWAY To Ty", 31.3f, 0.0f, 10.0f, 60.0f, HorizontalAlignment::left, VerticalAlignment::baseline},
    {"Velto -12.5 dB", 17.0f, 0.75f, 150.37f, 40.81f, HorizontalAlignment::center, VerticalAlignment::center},
    {"LP Cutoff", 11.0f, -0.3f, 3.49f, 2.06f, HorizontalAlignment::left, VerticalAlignment::top},
    {"yY, Fa.", 48.0f, 2.0f, 151.9375f, 70.5f, HorizontalAlignment::center, VerticalAlignment::baseline},
    {"WAVE", 23.7f, 0.0f, -7.2f, 33.3f, HorizontalAlignment::left, VerticalAlignment::center},
};

// The Font under test and the stb_truetype reader are built over the same font bytes. The Font is
// created with mallocNew and must be released with destroyAndFree.
class FontLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        bytes = velto::editorFontBytes();
        font = mallocNew<Font>(bytes.data, bytes.length);
        // stbtt_InitFont reads the first font in the data. A failure stops this test's setup.
        ASSERT_TRUE(stbtt_InitFont(&info, bytes.data, stbtt_GetFontOffsetForIndex(bytes.data, 0)));
    }
    void TearDown() override { destroyAndFree(font); }
    velto::FontBytes bytes;
    Font* font = nullptr;
    stbtt_fontinfo info;
};

}  // namespace

TEST_F(FontLayoutTest, PositionsFollowKerningAdvancesAndEighthPixelShifts) {
    for (const Case& k : kCases) {
        for (float fx : {0.0f, 0.0625f, 0.4375f, 0.9375f}) {
            // y is 1 − fx, so the vertical fraction takes the values 1.0, 0.9375, 0.5625 and
            // 0.0625. Both shifts therefore go through the eighth rounding.
            const std::vector<RefGlyph> ref = referenceLayout(info, k.text, k.size, k.spacing, fx, 1.0f - fx);
            size_t n = 0;
            font->iterateCharacterPositions(k.text, strlen(k.text), k.size, k.spacing, fx, 1.0f - fx,
                                            [&](int32_t i, uint32_t cp, Box b, float scale, float xs, float ys) {
                                                ASSERT_LT(size_t(i), ref.size());
                                                const RefGlyph& r = ref[size_t(i)];
                                                EXPECT_EQ(cp, r.cp);
                                                EXPECT_EQ(b, r.box) << k.text << " glyph " << i << " at " << fx;
                                                EXPECT_EQ(scale, r.scale);
                                                EXPECT_EQ(xs, r.xShift);
                                                EXPECT_EQ(ys, r.yShift);
                                                ++n;
                                            });
            // The callback must run exactly once for each character, with indices in text order.
            EXPECT_EQ(n, ref.size());
        }
        // The measure is the first box extended by every later one, from (0, 0).
        const std::vector<RefGlyph> at0 = referenceLayout(info, k.text, k.size, k.spacing, 0, 0);
        Box m = at0[0].box;
        for (const RefGlyph& g : at0) {
            m.min.x = std::min(m.min.x, g.box.min.x);
            m.min.y = std::min(m.min.y, g.box.min.y);
            m.max.x = std::max(m.max.x, g.box.max.x);
            m.max.y = std::max(m.max.y, g.box.max.y);
        }
        EXPECT_EQ(font->measureText(k.text, k.size, k.spacing), m) << k.text;
    }
}

TEST_F(FontLayoutTest, FillTextBlendsEachGlyphsCoverageAtItsAlignedPosition) {
    // Only the colour's red, green and blue are weighted by coverage. The reference writes the
    // colour's alpha unweighted.
    const RGBA color{200, 40, 90, 180};
    for (const Case& k : kCases) {
        const int w = 300, h = 100;
        std::vector<RGBA> expected(size_t(w * h));
        // The background differs from pixel to pixel and wraps at 256, so a write to the wrong
        // pixel shows up.
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = RGBA{uint8_t(i * 7), uint8_t(i * 13), uint8_t(i * 3), uint8_t(i)};
        std::vector<RGBA> actual = expected;

        // Reference: measure at (0, 0), align on the floored point, lay out
        // again from the fractional part, blend each glyph's coverage.
        const std::vector<RefGlyph> at0 = referenceLayout(info, k.text, k.size, k.spacing, 0, 0);
        Box m = at0[0].box;
        for (const RefGlyph& g : at0) {
            m.min.x = std::min(m.min.x, g.box.min.x);
            m.min.y = std::min(m.min.y, g.box.min.y);
            m.max.x = std::max(m.max.x, g.box.max.x);
            m.max.y = std::max(m.max.y, g.box.max.y);
        }
        // Alignment works on the floored origin. Center subtracts the midpoint of the measured
        // box, using integer division that truncates toward zero. Top subtracts its minimum y, and
        // left and baseline subtract nothing.
        int ox = int(std::floor(k.x)), oy = int(std::floor(k.y));
        if (k.h == HorizontalAlignment::center) ox -= (m.min.x + m.max.x) / 2;
        if (k.v == VerticalAlignment::top) oy -= m.min.y;
        if (k.v == VerticalAlignment::center) oy -= (m.min.y + m.max.y) / 2;
        for (const RefGlyph& g : referenceLayout(info, k.text, k.size, k.spacing, k.x - std::floor(k.x),
                                                 k.y - std::floor(k.y))) {
            const int gw = g.box.max.x - g.box.min.x, gh = g.box.max.y - g.box.min.y;
            // Glyphs with an empty box, such as a space, draw nothing.
            if (gw <= 0 || gh <= 0) continue;
            std::vector<uint8_t> bitmap(size_t(gw * gh), 0);
            // The glyph is rendered at its own scale and eighth-pixel shifts into a buffer exactly
            // the size of its box, with stride gw.
            stbtt_MakeGlyphBitmapSubpixel(&info, bitmap.data(), gw, gh, gw, g.scale, g.scale, g.xShift, g.yShift,
                                          stbtt_FindGlyphIndex(&info, int(g.cp)));
            for (int by = 0; by < gh; ++by)
                for (int bx = 0; bx < gw; ++bx) {
                    const int x = g.box.min.x + ox + bx, y = g.box.min.y + oy + by;
                    if (x < 0 || y < 0 || x >= w || y >= h) continue;
                    const uint32_t c = bitmap[size_t(by * gw + bx)];
                    RGBA& p = expected[size_t(y * w + x)];
                    // This divides by 256 with rounding, not by 255, and covers every pixel of the
                    // glyph box, coverage 0 included. For example, a background of 255 under
                    // coverage 0 becomes (65025 + 128) >> 8 = 254.
                    p.r = uint8_t((color.r * c + p.r * (255 - c) + 128) >> 8);
                    p.g = uint8_t((color.g * c + p.g * (255 - c) + 128) >> 8);
                    p.b = uint8_t((color.b * c + p.b * (255 - c) + 128) >> 8);
                    p.a = color.a;
                }
        }

        ImageRef<RGBA> view;
        view.width = w;
        view.height = h;
        view.pitch = w * 4;
        view.pixels = actual.data();
        fillText(view, *font, k.text, k.size, k.spacing, color, k.x, k.y, k.h, k.v);
        // Every pixel is counted, so a single stray or missing write anywhere in the view fails
        // the case.
        int differing = 0;
        for (size_t i = 0; i < expected.size(); ++i) differing += !(expected[i] == actual[i]);
        EXPECT_EQ(differing, 0) << k.text;
    }
}
