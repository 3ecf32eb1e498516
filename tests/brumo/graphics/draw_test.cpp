// Pins the fill primitives' integer results (weights, blends, ramps), their
// shapes, and that nothing outside the view changes, whatever the input.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "brumo/graphics/draw.h"

using namespace brumo;

namespace {

// A w x h view inside a buffer with a guard band of 4 pixels.
template <class P>
struct Guarded {
    int w, h, stride;
    P guard;
    std::vector<P> buffer;
    Guarded(int width, int height, P fill, P guardValue)
        : w(width), h(height), stride(width + 8), guard(guardValue), buffer(size_t((width + 8) * (height + 8)), guardValue) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) at(x, y) = fill;
    }
    P& at(int x, int y) { return buffer[size_t((y + 4) * stride + x + 4)]; }
    ImageRef<P> view() {
        ImageRef<P> v;
        v.width = w;
        v.height = h;
        v.pitch = int64_t(stride) * int64_t(sizeof(P));
        v.pixels = &at(0, 0);
        return v;
    }
    bool guardIntact() {
        for (int y = -4; y < h + 4; ++y)
            for (int x = -4; x < w + 4; ++x)
                if ((x < 0 || y < 0 || x >= w || y >= h) && !(at(x, y) == guard)) return false;
        return true;
    }
};

const RGBA kBg{10, 20, 30, 40};
const RGBA kCol{250, 128, 3, 255};
const RGBA kGuardRGBA{7, 7, 7, 7};

uint8_t blend8(int c, int d, int a) { return uint8_t(((c * a + d * (255 - a)) * 32897) >> 23); }
RGBA blendRGBA(RGBA c, RGBA d, int a) {
    return RGBA{blend8(c.r, d.r, a), blend8(c.g, d.g, a), blend8(c.b, d.b, a), blend8(c.a, d.a, a)};
}

}  // namespace

TEST(Draw, BlendWeightsAreExact) {
    for (int a : {0, 1, 127, 128, 254, 255}) {
        RGBA d = kBg;
        draw_detail::blendPixel(d, kCol, uint32_t(a));
        EXPECT_EQ(d, blendRGBA(kCol, kBg, a)) << a;
    }
    RGBA d = kBg;
    draw_detail::blendPixel(d, kCol, 255);
    EXPECT_EQ(d, kCol);  // full weight gives the colour exactly
    d = kBg;
    draw_detail::blendPixel(d, kCol, 0);
    EXPECT_EQ(d, kBg);
    L16 l{1000};
    draw_detail::blendPixel(l, L16{60000}, 32768);
    EXPECT_EQ(l.l, (60000ull * 32768 + 1000ull * (65535 - 32768)) / 65535);
}

TEST(Draw, AaFillRectIntegerCornersFillExactly) {
    for (bool swapped : {false, true}) {
        Guarded<RGBA> img(10, 8, kBg, kGuardRGBA);
        ImageRef<RGBA> v = img.view();
        if (swapped)
            aaFillRectFloat(v, 6, 5, 2, 3, kCol);
        else
            aaFillRectFloat(v, 2, 3, 6, 5, kCol);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x)
                EXPECT_EQ(img.at(x, y), (x >= 2 && x < 6 && y >= 3 && y < 5) ? kCol : kBg) << x << "," << y;
        EXPECT_TRUE(img.guardIntact());
    }
}

TEST(Draw, AaFillRectFractionalEdges) {
    Guarded<RGBA> img(10, 8, kBg, kGuardRGBA);
    ImageRef<RGBA> v = img.view();
    aaFillRectFloat(v, 2.5f, 3, 6, 5, kCol);
    EXPECT_EQ(img.at(2, 3), blendRGBA(kCol, kBg, 128));  // int(0.5 x 255 + 0.5)
    EXPECT_EQ(img.at(2, 4), blendRGBA(kCol, kBg, 128));
    EXPECT_EQ(img.at(3, 3), kCol);
    // Global alpha scales every weight; the inner part is blended with it.
    Guarded<RGBA> ga(10, 8, kBg, kGuardRGBA);
    ImageRef<RGBA> gv = ga.view();
    aaFillRectFloat(gv, 1.25f, 1.75f, 7.5f, 6.0f, kCol, 0.5f);
    EXPECT_EQ(ga.at(4, 4), blendRGBA(kCol, kBg, 128));                      // inner
    EXPECT_EQ(ga.at(1, 4), blendRGBA(kCol, kBg, int(0.75f * 0.5f * 255 + 0.5f)));  // left edge
    EXPECT_EQ(ga.at(4, 1), blendRGBA(kCol, kBg, int(0.25f * 0.5f * 255 + 0.5f)));  // top edge
    EXPECT_EQ(ga.at(1, 1), blendRGBA(kCol, kBg, int(0.75f * 0.25f * 0.5f * 255 + 0.5f)));
    EXPECT_EQ(ga.at(7, 4), blendRGBA(kCol, kBg, int(0.5f * 0.5f * 255 + 0.5f)));  // right edge
    EXPECT_EQ(ga.at(4, 6), kBg);  // bottom coverage 0: skipped
    // Within one pixel column both side coverages apply to the same pixels.
    Guarded<RGBA> thin(6, 6, kBg, kGuardRGBA);
    ImageRef<RGBA> tv = thin.view();
    aaFillRectFloat(tv, 2.25f, 1, 2.75f, 4, kCol);
    const RGBA once = blendRGBA(kCol, kBg, int(0.75f * 255 + 0.5f));
    EXPECT_EQ(thin.at(2, 2), blendRGBA(kCol, once, int(0.75f * 255 + 0.5f)));
}

TEST(Draw, AaFillRectClipsAndRefusesNonFinite) {
    Guarded<RGBA> img(7, 5, kBg, kGuardRGBA);
    ImageRef<RGBA> v = img.view();
    aaFillRectFloat(v, -3.3f, -2.7f, 20.2f, 9.9f, kCol);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(img.at(x, y), kCol);
    const float cases[][4] = {{NAN, 0, 3, 3},          {0, 0, INFINITY, 3},   {-INFINITY, -1e30f, 1e30f, 2},
                              {1e30f, 1e30f, 2e30f, 2e30f}, {-1e9f, 2, -1e8f, 3}, {2, 2, 2, 2}};
    for (const auto& k : cases) {
        aaFillRectFloat(v, k[0], k[1], k[2], k[3], RGBA{1, 1, 1, 1});
        EXPECT_TRUE(img.guardIntact());
    }
    aaFillRectFloat(v, 0, 0, 3, 3, RGBA{1, 1, 1, 1}, NAN);
    EXPECT_EQ(img.at(1, 1), kCol);  // NaN alpha draws nothing

    Guarded<L16> d(6, 4, L16{5}, L16{9});
    ImageRef<L16> dv = d.view();
    aaFillRectFloat(dv, -1e20f, -5, 1e20f, 50, L16{60000}, 0.5f);
    EXPECT_EQ(d.at(3, 2).l, (60000ull * 32768 + 5ull * 32767) / 65535);
    EXPECT_TRUE(d.guardIntact());
}

TEST(Draw, FillRectFloatL16) {
    Guarded<L16> d(6, 4, L16{100}, L16{9});
    ImageRef<L16> v = d.view();
    fillRectFloat(v, 5, 3, 1, 1, L16{40000});  // corners in any order, half-open
    EXPECT_EQ(d.at(1, 1).l, 40000);
    EXPECT_EQ(d.at(4, 2).l, 40000);
    EXPECT_EQ(d.at(5, 2).l, 100);
    EXPECT_EQ(d.at(1, 3).l, 100);
    fillRectFloat(v, -10, -10, 100, 100, L16{0}, 0.0f);  // alpha 0: nothing
    EXPECT_EQ(d.at(1, 1).l, 40000);
    fillRectFloat(v, -10, -10, 100, 100, L16{0}, 0.25f);
    EXPECT_EQ(d.at(0, 0).l, (0ull + 100ull * (65535 - 16384)) / 65535);  // int(0.25 x 65535 + 0.5)
    EXPECT_TRUE(d.guardIntact());
}

TEST(Draw, SlopesRampAndKeepTheirRampWhenClipped) {
    Guarded<L16> d(3, 4, L16{7}, L16{9});
    ImageRef<L16> v = d.view();
    verticalSlope(v, Box(0, 0, 3, 4), L16{0}, L16{65535});
    const uint16_t expected[4] = {0, 16384, 32768, 49151};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(d.at(x, y).l, expected[y]);
    // The same ramp clipped by the view: rows keep their values.
    Guarded<L16> c(3, 2, L16{7}, L16{9});
    ImageRef<L16> cv = c.view();
    verticalSlope(cv, Box(0, -2, 3, 2), L16{0}, L16{65535});
    EXPECT_EQ(c.at(1, 0).l, 32768);
    EXPECT_EQ(c.at(1, 1).l, 49151);
    EXPECT_TRUE(c.guardIntact());
    Guarded<L16> h(4, 2, L16{7}, L16{9});
    ImageRef<L16> hv = h.view();
    horizontalSlope(hv, Box(0, 0, 4, 2), L16{65535}, L16{0});
    for (int x = 0; x < 4; ++x) EXPECT_EQ(h.at(x, 1).l, 65535 - expected[x]);
    horizontalSlope(hv, Box(1, 1, 1, 2), L16{0}, L16{0});  // empty box: nothing, no division by 0
    EXPECT_TRUE(h.guardIntact());
}

TEST(Draw, SectorQuarterAndDegenerate) {
    Guarded<RGBA> img(21, 21, kBg, kGuardRGBA);
    ImageRef<RGBA> v = img.view();
    aaFillSector(v, 10, 10, 3, 9, 1.0f, 1.0f, kCol);  // equal angles: nothing
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x) ASSERT_EQ(img.at(x, y), kBg);
    aaFillSector(v, 10, 10, 3, 9, -float(M_PI) / 2, 0, kCol);
    int painted = 0;
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x)
            if (!(img.at(x, y) == kBg)) {
                ++painted;
                EXPECT_GE(x, 10) << x << "," << y;  // right of the centre
                EXPECT_LE(y, 10) << x << "," << y;  // above it
            }
    EXPECT_GT(painted, 30);
    EXPECT_EQ(img.at(14, 6), kCol);  // well inside the ring and the angles
    // A sector that wraps (end below start) and one clipped by the view.
    aaFillSector(v, 0, 0, 0, 40, 1.0f, 0.5f, kCol);
    aaFillSector(v, 10, 10, NAN, 5, 0, 1, kCol);
    aaFillSector(v, 1e30f, 10, 1, 5, 0, 1, kCol);
    EXPECT_TRUE(img.guardIntact());
}

TEST(Draw, SoftDisc) {
    Guarded<L16> d(21, 21, L16{0}, L16{9});
    ImageRef<L16> v = d.view();
    aaSoftDisc(v, 10, 10, 5, 5, L16{50000});  // rInner = rOuter: a hard disc
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x) {
            const int d2 = (x - 10) * (x - 10) + (y - 10) * (y - 10);
            EXPECT_EQ(d.at(x, y).l, d2 < 25 ? 50000 : 0) << x << "," << y;
        }
    Guarded<L16> s(21, 21, L16{0}, L16{9});
    ImageRef<L16> sv = s.view();
    aaSoftDisc<12>(sv, 10, 10, 2, 8, L16{65535}, 1.0f);
    const float t = (16.0f - 4.0f) / (64.0f - 4.0f);  // pixel (14, 10): d^2 = 16
    EXPECT_EQ(s.at(14, 10).l, uint16_t((1.0f - std::pow(t, 1.2f)) * 65535 + 0.5f));
    EXPECT_EQ(s.at(10, 10).l, 65535);
    EXPECT_EQ(s.at(10, 18).l, 0);  // d^2 = 64: outside
    aaSoftDisc(sv, -1e30f, 3, 1, 1e30f, L16{1});
    aaSoftDisc(sv, 3, 3, 1, INFINITY, L16{1});
    EXPECT_TRUE(s.guardIntact());
}
