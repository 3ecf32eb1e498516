// Pins the mipmap level chain, the exact integer results of the level
// filters, the growth of changed areas between levels, and the samplers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "brumo/graphics/mipmap.h"

using namespace brumo;

using MipRGBA = Mipmap<RGBA>;
using MipL16 = Mipmap<L16>;

// Each level halves the sides, rounding down, and a level is kept only while both halved sides
// stay at least 1. So 600x400 gives 300x200, 150x100, 75x50, 37x25, 18x12, six levels at maxLevel
// 5. A zero side or a negative maxLevel gives no levels.
TEST(Mipmap, LevelCounts) {
    struct Case {
        int maxLevel, w, h, levels, lastW, lastH;
    } cases[] = {
        {5, 600, 400, 6, 18, 12}, {4, 600, 400, 5, 37, 25}, {0, 30, 20, 1, 30, 20},
        {5, 1, 1, 1, 1, 1},       {3, 0, 10, 0, 0, 0},      {-1, 64, 64, 0, 0, 0},
        {12, 4096, 2048, 12, 2, 1},
    };
    for (const Case& k : cases) {
        MipRGBA m;
        m.size(k.maxLevel, k.w, k.h);
        ASSERT_EQ(m.numLevels(), k.levels) << k.maxLevel << " " << k.w << "x" << k.h;
        if (k.levels > 0) {
            EXPECT_EQ(m.level(k.levels - 1).width, k.lastW);
            EXPECT_EQ(m.level(k.levels - 1).height, k.lastH);
        }
    }
    // Resizing keeps working both ways.
    MipL16 m;
    m.size(4, 600, 400);
    // 20x8 gives 10x4, 5x2 and 2x1, and the next level would be 1x0. So there are 4 levels even
    // though maxLevel allows 5.
    m.size(4, 20, 8);
    EXPECT_EQ(m.numLevels(), 4);
    m.size(4, 800, 800);
    // 800x800 halves to 400, 200, 100 and 50, which is 5 levels with level 4 at width 50.
    EXPECT_EQ(m.numLevels(), 5);
    EXPECT_EQ(m.level(4).width, 50);
}

TEST(Mipmap, ImpactOnNextLevel) {
    using Q = MipL16::Quality;
    struct Case {
        Q q;
        Box area;
        int w, h;
        Box expected;
    } cases[] = {
        {Q::box, Box(3, 3, 5, 5), 10, 10, Box(1, 1, 3, 3)},
        {Q::cubic, Box(3, 3, 5, 5), 10, 10, Box(1, 1, 3, 3)},
        {Q::cubic, Box(0, 0, 2, 2), 10, 10, Box(0, 0, 2, 2)},
        {Q::box, Box(9, 9, 10, 10), 10, 10, Box(4, 4, 5, 5)},
        {Q::boxAlphaCovIntoPremul, Box(0, 0, 10, 10), 10, 10, Box(0, 0, 5, 5)},
        {Q::cubic, Box(7, 1, 10, 9), 10, 10, Box(3, 0, 5, 5)},  // clipped to the next level
        {Q::box, Box(0, 0, 1, 1), 1, 1, Box(0, 0, 0, 0)},       // a 1-pixel level has no next level
    };
    // The box filter maps area (3,3,5,5) by halving min rounded down and max rounded up. Cubic
    // output x reads source 2x-1 to 2x+2, so source 7..9 by 1..8 touches x 3..4 and y 0..4. That
    // is (3,0,5,5) after clipping to the 5x5 next level.
    for (const Case& k : cases) {
        const Box r = MipL16::impactOnNextLevel(k.q, k.area, k.w, k.h);
        EXPECT_EQ(r, k.expected) << int(k.q) << " (" << k.area.min.x << "," << k.area.min.y << ","
                                 << k.area.max.x << "," << k.area.max.y << ") -> (" << r.min.x << "," << r.min.y
                                 << "," << r.max.x << "," << r.max.y << ")";
    }
}

TEST(Mipmap, BoxFiltersRoundTheAverage) {
    MipL16 d;
    d.size(1, 4, 2);
    ImageRef<L16> l0 = d.level(0).toRef();
    const uint16_t v[2][4] = {{1, 2, 65535, 65535}, {2, 2, 65535, 65534}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) l0.row(y)[x].l = v[y][x];
    // The area is given in level-1 coordinates, and level 1 of 4x2 is 2x1.
    d.generateLevel(1, MipL16::Quality::box, Box(0, 0, 2, 1));
    EXPECT_EQ(d.level(1).toRef().row(0)[0].l, (1 + 2 + 2 + 2 + 2) >> 2);  // 9 >> 2 = 2
    EXPECT_EQ(d.level(1).toRef().row(0)[1].l, 65535);                     // (262139 + 2) >> 2

    // RGBA channels are rounded the same way, (sum + 2) >> 2, alpha included.
    MipRGBA c;
    c.size(1, 2, 2);
    ImageRef<RGBA> p = c.level(0).toRef();
    p.row(0)[0] = RGBA{10, 0, 255, 1};
    p.row(0)[1] = RGBA{11, 0, 255, 2};
    p.row(1)[0] = RGBA{11, 0, 255, 0};
    p.row(1)[1] = RGBA{11, 3, 254, 0};
    c.generateMipmaps(MipRGBA::Quality::box);
    EXPECT_EQ(c.level(1).toRef().row(0)[0], (RGBA{11, 1, 255, 1}));  // 45+2>>2, 3+2>>2, 1019+2>>2, 3+2>>2
}

TEST(Mipmap, AlphaCoverageLevelIsPremultipliedSquaredColour) {
    MipRGBA m;
    m.size(1, 2, 2);
    ImageRef<RGBA> p = m.level(0).toRef();
    p.row(0)[0] = RGBA{255, 0, 0, 255};
    p.row(0)[1] = p.row(1)[0] = p.row(1)[1] = RGBA{0, 0, 0, 0};
    m.generateMipmaps(MipRGBA::Quality::boxAlphaCovIntoPremul);
    // One opaque red pixel among four: red 1² x 1 x 0.25 x 255 = 63.75 rounds to 64, and alpha
    // (255 + 2) >> 2 = 64.
    EXPECT_EQ(m.level(1).toRef().row(0)[0], (RGBA{64, 0, 0, 64}));
    // Half-grey at half alpha everywhere: c^2 x alpha = 0.25 x 0.5 (about).
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) p.row(y)[x] = RGBA{128, 128, 128, 128};
    // Box(0,0,1,1) covers the single level-1 pixel.
    m.generateLevel(1, MipRGBA::Quality::boxAlphaCovIntoPremul, Box(0, 0, 1, 1));
    const float c = 128 / 255.0f, a = 128 * (1.0f / 255.0f);
    // With c about 0.502 and a about 0.502, c² x a x 255 ≈ 32.25, which rounds to 32. Alpha stays
    // at the 128 average.
    const int expected = int(4 * c * c * a * 0.25f * 255 + 0.5f);
    EXPECT_EQ(m.level(1).toRef().row(0)[0], (RGBA{uint8_t(expected), uint8_t(expected), uint8_t(expected), 128}));
}

TEST(Mipmap, CubicFilterMatchesTheWeightedSum) {
    std::mt19937 rng(5);
    MipL16 m;
    // Level 1 of 13x9 is 6x4, so the area passed is the whole level.
    m.size(2, 13, 9);  // odd sizes: the last column and row are clamped
    ImageRef<L16> l0 = m.level(0).toRef();
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 13; ++x) l0.row(y)[x].l = uint16_t(rng());
    m.generateLevel(1, MipL16::Quality::cubic, Box(0, 0, 6, 4));
    // Weights 1,3,3,1 on each axis sum to 64 over the 4x4 taps, hence the rounding (sum + 32) >>
    // 6.
    const int w[4] = {1, 3, 3, 1};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            uint64_t sum = 0;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    // Taps are clamped to the source, so at x 0 the tap at -1 reads column 0.
                    const int sx = std::min(std::max(2 * x - 1 + i, 0), 12);
                    const int sy = std::min(std::max(2 * y - 1 + j, 0), 8);
                    sum += uint64_t(w[i] * w[j]) * l0.row(sy)[sx].l;
                }
            EXPECT_EQ(m.level(1).toRef().row(y)[x].l, (sum + 32) >> 6) << x << "," << y;
        }
    // A uniform area stays exactly uniform.
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 13; ++x) l0.row(y)[x].l = 40000;
    // 64 x 40000 + 32 >> 6 = 40000, so a uniform level regenerates exactly.
    m.generateMipmaps(MipL16::Quality::cubic);
    for (int k = 1; k < 3; ++k) {
        const ImageRef<L16> v = m.level(k).toRef();
        for (int y = 0; y < v.height; ++y)
            for (int x = 0; x < v.width; ++x) EXPECT_EQ(v.row(y)[x].l, 40000);
    }
}

TEST(Mipmap, RegeneratingAChangedAreaMatchesAFullRegeneration) {
    std::mt19937 rng(9);
    MipRGBA a, b;
    a.size(5, 97, 61);
    b.size(5, 97, 61);
    auto fill = [&](MipRGBA& m, uint32_t seed) {
        std::mt19937 r(seed);
        ImageRef<RGBA> v = m.level(0).toRef();
        for (int y = 0; y < v.height; ++y)
            for (int x = 0; x < v.width; ++x) v.row(y)[x] = RGBA{uint8_t(r()), uint8_t(r()), uint8_t(r()), uint8_t(r())};
    };
    fill(a, 1);
    fill(b, 1);
    a.generateMipmaps(MipRGBA::Quality::cubic);
    b.generateMipmaps(MipRGBA::Quality::cubic);
    // Change a box of level 0 in both; regenerate b fully, a by areas.
    const Box changed(40, 20, 47, 29);
    // Both maps get the same changed pixels from seed 77.
    for (MipRGBA* m : {&a, &b}) {
        ImageRef<RGBA> v = m->level(0).toRef();
        std::mt19937 r(77);
        for (int y = changed.min.y; y < changed.max.y; ++y)
            for (int x = changed.min.x; x < changed.max.x; ++x) v.row(y)[x] = RGBA{uint8_t(r()), 0, 9, 255};
    }
    b.generateMipmaps(MipRGBA::Quality::cubic);
    Box area = changed;
    for (int k = 1; k < a.numLevels(); ++k) {
        // Each level's area is derived from the previous level's area and size. Cubic maps
        // (40,20,47,29) on 97x61 to (19,9,24,15) on level 1.
        area = MipRGBA::impactOnNextLevel(MipRGBA::Quality::cubic, area, a.level(k - 1).width, a.level(k - 1).height);
        a.generateLevel(k, MipRGBA::Quality::cubic, area);
    }
    for (int k = 1; k < a.numLevels(); ++k) {
        const ImageRef<RGBA> va = a.level(k).toRef(), vb = b.level(k).toRef();
        for (int y = 0; y < va.height; ++y)
            for (int x = 0; x < va.width; ++x) ASSERT_EQ(va.row(y)[x], vb.row(y)[x]) << k << ":" << x << "," << y;
    }
    (void)rng;
}

TEST(Mipmap, Sampling) {
    MipRGBA m;
    m.size(1, 4, 4);
    ImageRef<RGBA> l0 = m.level(0).toRef();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) l0.row(y)[x] = RGBA{uint8_t(10 * x), uint8_t(10 * y), 0, 255};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) m.level(1).toRef().row(y)[x] = RGBA{200, 200, 200, 200};
    // Pixel centres read the pixel; halfway between two centres reads the mean.
    Vector4f s = m.linearSample(0, 2.5f, 1.5f);
    EXPECT_FLOAT_EQ(s[0], 20);
    EXPECT_FLOAT_EQ(s[1], 10);
    s = m.linearSample(0, 2.0f, 1.5f);
    EXPECT_FLOAT_EQ(s[0], 15);
    // An integer level reads exactly one level; a fractional one blends two.
    s = m.linearMipmapSample(1.0f, 2.0f, 2.0f);
    EXPECT_FLOAT_EQ(s[0], 200);
    s = m.linearMipmapSample(0.25f, 2.5f, 1.5f);
    // Level 0.25 blends 0.75 of level 0 with 0.25 of level 1.
    EXPECT_FLOAT_EQ(s[0], 0.75f * 20 + 0.25f * 200);
    // Beyond the edges, and for NaN or infinite positions, samples clamp.
    s = m.linearSample(0, 1e30f, -1e30f);
    // x clamps to column 3, giving red 30, and y clamps to row 0, giving green 0.
    EXPECT_FLOAT_EQ(s[0], 30);
    EXPECT_FLOAT_EQ(s[1], 0);
    s = m.linearSample(7, NAN, INFINITY);  // level clamped to 1
    EXPECT_FLOAT_EQ(s[0], 200);
    s = m.cubicSample(0, NAN, -INFINITY);
    EXPECT_TRUE(std::isfinite(s[0]));
    // Catmull-Rom reproduces a linear ramp between pixel centres.
    s = m.cubicSample(0, 2.0f, 1.5f);
    EXPECT_NEAR(s[0], 15, 1e-4);
    EXPECT_NEAR(s[1], 10, 1e-4);

    MipL16 d;
    d.size(0, 3, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) d.level(0).toRef().row(y)[x].l = 65535;
    // Catmull-Rom weights sum to 1 but can overshoot, and the result is held at 65535.
    EXPECT_FLOAT_EQ(d.cubicSample(0, 1.3f, 1.7f)[0], 65535);  // clamped to 65535
}

// The samplers against their formulas written out literally, over positions
// inside, between and beyond the pixels of each level.
TEST(Mipmap, SamplersFollowTheirFormulasEverywhere) {
    std::mt19937 rng(31);
    MipRGBA m;
    m.size(2, 11, 7);
    for (int k = 0; k < m.numLevels(); ++k) {
        ImageRef<RGBA> v = m.level(k).toRef();
        for (int y = 0; y < v.height; ++y)
            for (int x = 0; x < v.width; ++x) v.row(y)[x] = RGBA{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    }
    // Reads channel c by stepping from the r field, so it relies on r, g, b, a being laid out in
    // that order.
    auto px = [&](int k, int i, int j, int c) { return float((&m.level(k).toRef().row(j)[i].r)[c]); };
    auto bilinear = [&](int k, float x, float y, int c) {
        const int w = m.level(k).width, h = m.level(k).height;
        // Scaling by 2^-k maps level-0 units to level k, and subtracting 0.5 moves pixel centres
        // to integers. At k 1, x 3.0 gives u 1.0, exactly pixel 1.
        float u = x * std::ldexp(1.0f, -k) - 0.5f, v = y * std::ldexp(1.0f, -k) - 0.5f;
        u = std::max(u, 0.0f);
        v = std::max(v, 0.0f);
        const int i = std::min(int(u), w - 1), j = std::min(int(v), h - 1);
        const int i1 = std::min(int(u) + 1, w - 1), j1 = std::min(int(v) + 1, h - 1);
        const float fu = u - float(int(u)), fv = v - float(int(v));
        return (1 - fv) * ((1 - fu) * px(k, i, j, c) + fu * px(k, i1, j, c)) +
               fv * ((1 - fu) * px(k, i, j1, c) + fu * px(k, i1, j1, c));
    };
    // The Catmull-Rom cubic between p1 and p2 returns p1 at t 0 and p2 at t 1.
    auto cr = [](float p0, float p1, float p2, float p3, float t) {
        return p1 + t * (p2 - p0) / 2 + t * t * (p0 - 2.5f * p1 + 2 * p2 - 0.5f * p3) +
               t * t * t * (1.5f * p1 - 0.5f * p0 - 1.5f * p2 + 0.5f * p3);
    };
    auto cubic = [&](int k, float x, float y, int c) {
        const int w = m.level(k).width, h = m.level(k).height;
        const float u = x * std::ldexp(1.0f, -k) - 0.5f, v = y * std::ldexp(1.0f, -k) - 0.5f;
        int cols[4] = {int(u - 1), int(u), int(u + 1), int(u + 2)}, rows[4] = {int(v - 1), int(v), int(v + 1), int(v + 2)};
        for (int t = 0; t < 4; ++t) {
            cols[t] = std::clamp(cols[t], 0, w - 1);
            rows[t] = std::clamp(rows[t], 0, h - 1);
        }
        // The fraction is taken of u + 1 so that it stays non-negative for u down to -1.
        const float fu = (u + 1) - float(int(u + 1)), fv = (v + 1) - float(int(v + 1));
        float along[4];
        for (int j = 0; j < 4; ++j)
            along[j] = cr(px(k, cols[0], rows[j], c), px(k, cols[1], rows[j], c), px(k, cols[2], rows[j], c),
                          px(k, cols[3], rows[j], c), fu);
        // The clamp to 0..65535 applies to the 8-bit channels too.
        return std::clamp(cr(along[0], along[1], along[2], along[3], fv), 0.0f, 65535.0f);
    };
    // Positions run past the edges on every side at each level.
    for (float y = -3.1f; y < 10.0f; y += 0.43f)
        for (float x = -3.3f; x < 15.0f; x += 0.37f)
            for (int k = 0; k < 3; ++k) {
                const Vector4f b = m.linearSample(k, x, y), cs = m.cubicSample(k, x, y);
                for (int c = 0; c < 4; ++c) {
                    // The equality is exact, so the samplers' float arithmetic must match these
                    // formulas to the last bit.
                    ASSERT_EQ(b[c], bilinear(k, x, y, c)) << "bilinear level " << k << " at " << x << "," << y;
                    ASSERT_EQ(cs[c], cubic(k, x, y, c)) << "cubic level " << k << " at " << x << "," << y;
                }
                // The levels tried are 0, 0.75 and 1.5.
                const float level = float(k) * 0.75f;
                const Vector4f t = m.linearMipmapSample(level, x, y);
                // The upper level is held at 2, the last level.
                const int k0 = int(level), k1 = std::min(k0 + 1, 2);
                const float f = level - float(int(level));
                for (int c = 0; c < 4; ++c) {
                    const float s0 = bilinear(k0, x, y, c);
                    // An integer level reads one level only, so no blend weight is applied.
                    ASSERT_EQ(t[c], f == 0 ? s0 : bilinear(k1, x, y, c) * f + s0 * (1 - f)) << level;
                }
            }
}
