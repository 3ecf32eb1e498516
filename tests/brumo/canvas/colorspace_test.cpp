// Colour-space conversions of gradient stops against their formulas: 8-bit
// and 16-bit channels through the float intermediate, rounding to the
// nearest step, and HSL in its 30-degree sectors.
#include <gtest/gtest.h>

#include <cmath>

#include "brumo/canvas/colorspace.h"

namespace {

using brumo::Color;
using brumo::Colorspace;

void expectFloats(Color c, float r, float g, float b, float a) {
    EXPECT_EQ(c.colorSpace, Colorspace::rgbaf32);
    EXPECT_FLOAT_EQ(c.floatAt(0), r);
    EXPECT_FLOAT_EQ(c.floatAt(1), g);
    EXPECT_FLOAT_EQ(c.floatAt(2), b);
    EXPECT_FLOAT_EQ(c.floatAt(3), a);
}

TEST(ColorSpace, IntegerChannelsThroughTheIntermediate) {
    expectFloats(brumo::toColorSpace(Color::rgba8(255, 0, 51, 128), Colorspace::rgbaf32), 1.0f, 0.0f, 0.2f,
                 128.0f / 255.0f);
    expectFloats(brumo::toColorSpace(Color::rgba16(65535, 0, 13107, 32768), Colorspace::rgbaf32), 1.0f, 0.0f, 0.2f,
                 32768.0f / 65535.0f);

    // 8-bit to 16-bit: x / 255, then int(x x 65535 + 0.5): 255 -> 65535, 1 -> 257.
    const Color wide = brumo::toColorSpace(Color::rgba8(255, 1, 0, 128), Colorspace::rgba16);
    EXPECT_EQ(wide.colorSpace, Colorspace::rgba16);
    EXPECT_EQ(wide.components[0], 65535u);
    EXPECT_EQ(wide.components[1], 257u);
    EXPECT_EQ(wide.components[2], 0u);
    EXPECT_EQ(wide.components[3], 32896u);

    // 16-bit to 8-bit rounds to the nearest step: 32767 / 65535 x 255 = 127.498 -> 127,
    // 32896 -> 128.
    const Color narrow = brumo::toColorSpace(Color::rgba16(32767, 32896, 65535, 0), Colorspace::rgba8);
    EXPECT_EQ(narrow.components[0], 127u);
    EXPECT_EQ(narrow.components[1], 128u);
    EXPECT_EQ(narrow.components[2], 255u);
    EXPECT_EQ(narrow.components[3], 0u);
}

TEST(ColorSpace, FloatsRoundHalfUpAndStayInRange) {
    // 0.5 x 255 + 0.5 = 128 exactly; out-of-range floats and NaN clamp.
    const Color c = brumo::toColorSpace(Color::rgbaf32(0.5f, 2.0f, -0.25f, NAN), Colorspace::rgba8);
    EXPECT_EQ(c.components[0], 128u);
    EXPECT_EQ(c.components[1], 255u);
    EXPECT_EQ(c.components[2], 0u);
    EXPECT_EQ(c.components[3], 0u);

    // The same space comes back untouched, even when out of range.
    const Color same = brumo::toColorSpace(Color::rgbaf32(2.0f, -1.0f, 0.5f, 1.0f), Colorspace::rgbaf32);
    EXPECT_FLOAT_EQ(same.floatAt(0), 2.0f);
    EXPECT_FLOAT_EQ(same.floatAt(1), -1.0f);
}

// HSL written out: k = (n + sector) mod 12, channel = l - a x max(-1, min(k - 3, 9 - k, 1)).
TEST(ColorSpace, HslSectors) {
    struct Case {
        float hue, saturation, lightness;
        float r, g, b;
    };
    const Case cases[] = {
        {0, 1, 0.5f, 1, 0, 0},          // red
        {120, 1, 0.5f, 0, 1, 0},        // green
        {240, 1, 0.5f, 0, 0, 1},        // blue
        {60, 1, 0.5f, 1, 1, 0},         // sector 2: yellow
        {30, 1, 0.5f, 1, 0.5f, 0},      // sector 1: k = 1, 9, 5 gives l + a, l, l - a
        {59.4f, 1, 0.5f, 1, 0.5f, 0},   // rounds to 59: still sector 1
        {59.5f, 1, 0.5f, 1, 1, 0},      // rounds to 60: sector 2
        {-120, 1, 0.5f, 0, 0, 1},       // modulo 360: 240
        {720, 1, 0.5f, 1, 0, 0},        // modulo 360: 0
        {300, 1, 0.5f, 1, 0, 1},        // magenta
        {0, 0.5f, 0.25f, 0.375f, 0.125f, 0.125f},  // a = 0.5 x 0.25
        {180, 1, 0.8f, 0.6f, 1, 1},     // a = 1 x 0.2: cyan tint
        {90, 0, 0.3f, 0.3f, 0.3f, 0.3f},  // no saturation: grey
    };
    for (const Case& c : cases) {
        const Color rgb = brumo::convertToIntermediate(Color::hsla(c.hue, c.saturation, c.lightness, 0.75f),
                                                       Colorspace::hsla);
        SCOPED_TRACE(c.hue);
        expectFloats(rgb, c.r, c.g, c.b, 0.75f);
    }
    // And on to 8 bits.
    const Color yellow = brumo::toColorSpace(Color::hsla(60, 1, 0.5f, 1), Colorspace::rgba8);
    EXPECT_EQ(yellow.components[0], 255u);
    EXPECT_EQ(yellow.components[1], 255u);
    EXPECT_EQ(yellow.components[2], 0u);
    EXPECT_EQ(yellow.components[3], 255u);
}

TEST(ColorSpaceDeath, HslOrAnUnknownSpaceCannotBeATarget) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(brumo::toColorSpace(Color::rgba8(1, 2, 3, 4), Colorspace::hsla),
                 "colour space 3 cannot be a conversion target");
    EXPECT_DEATH(brumo::toColorSpace(Color::rgba8(1, 2, 3, 4), Colorspace(4)),
                 "colour space 4 cannot be a conversion target");
    Color unknown = Color::rgba8(1, 2, 3, 4);
    unknown.colorSpace = Colorspace(5);
    EXPECT_DEATH(brumo::toColorSpace(unknown, Colorspace::rgba8), "colour space 5 cannot be a conversion source");
}

}  // namespace
