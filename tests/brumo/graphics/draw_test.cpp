// Pins the fill primitives' integer results (weights, blends, ramps), their
// shapes, and that nothing outside the view changes, whatever the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "brumo/graphics/draw.h"

using namespace brumo;

namespace {

// A w x h view inside a buffer with a guard band of 4 pixels.
template <class P>
struct Guarded {
    // The pixel buffer is (w + 8) × (h + 8) in size, with 4 guard pixels on every side. stride
    // counts pixels, not bytes.
    int w, h, stride;
    P guard;
    std::vector<P> buffer;
    Guarded(int width, int height, P fill, P guardValue)
        : w(width), h(height), stride(width + 8), guard(guardValue), buffer(size_t((width + 8) * (height + 8)), guardValue) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) at(x, y) = fill;
    }
    // Coordinates are relative to the view, so -4 through w + 3 reaches into the guard band.
    P& at(int x, int y) { return buffer[size_t((y + 4) * stride + x + 4)]; }
    ImageRef<P> view() {
        ImageRef<P> v;
        v.width = w;
        v.height = h;
        // ImageRef takes its pitch in bytes, so the pixel stride is scaled by the pixel size.
        v.pitch = int64_t(stride) * int64_t(sizeof(P));
        v.pixels = &at(0, 0);
        return v;
    }
    // This scans only the band around the view and compares every band pixel with the guard value.
    // Writes inside the view are not checked.
    bool guardIntact() {
        for (int y = -4; y < h + 4; ++y)
            for (int x = -4; x < w + 4; ++x)
                if ((x < 0 || y < 0 || x >= w || y >= h) && !(at(x, y) == guard)) return false;
        return true;
    }
};

const RGBA kBg{10, 20, 30, 40};
// kCol is fully opaque, so a full-weight blend must reproduce it exactly.
const RGBA kCol{250, 128, 3, 255};
const RGBA kGuardRGBA{7, 7, 7, 7};

// This is the 8-bit reference blend. The weighted sum is at most 255 × 255 = 65025, and 65025 ×
// 32897 = 2139127425 still fits in an int. Shifting right by 23 turns that sum into 255, so a
// full-weight source comes back unchanged.
uint8_t blend8(int c, int d, int a) { return uint8_t(((c * a + d * (255 - a)) * 32897) >> 23); }
// Each of the four channels is blended at the same weight, alpha included.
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
    // The L16 overload takes its weight on the 0–65535 scale and divides by 65535 with truncation.
    draw_detail::blendPixel(l, L16{60000}, 32768);
    EXPECT_EQ(l.l, (60000ull * 32768 + 1000ull * (65535 - 32768)) / 65535);
}

TEST(Draw, AaFillRectIntegerCornersFillExactly) {
    // The corners are given in both orders and must give identical fills, so the function orders
    // them itself.
    for (bool swapped : {false, true}) {
        Guarded<RGBA> img(10, 8, kBg, kGuardRGBA);
        ImageRef<RGBA> v = img.view();
        if (swapped)
            aaFillRectFloat(v, 6, 5, 2, 3, kCol);
        else
            aaFillRectFloat(v, 2, 3, 6, 5, kCol);
        // With integer corners every edge coverage is either full or empty. Only the half-open
        // block x 2–5, y 3–4 changes, and it takes the opaque colour exactly.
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
    // A left edge at 2.5 covers half of column 2, which gives weight int(0.5 × 255 + 0.5) = 128.
    // Row 4 gets the same weight because the top and bottom edges are integers.
    EXPECT_EQ(img.at(2, 3), blendRGBA(kCol, kBg, 128));  // int(0.5 x 255 + 0.5)
    EXPECT_EQ(img.at(2, 4), blendRGBA(kCol, kBg, 128));
    EXPECT_EQ(img.at(3, 3), kCol);
    // Global alpha scales every weight; the inner part is blended with it.
    Guarded<RGBA> ga(10, 8, kBg, kGuardRGBA);
    ImageRef<RGBA> gv = ga.view();
    // The edges are: left 1.25 (column 1 covered 0.75), top 1.75 (row 1 covered 0.25), right 7.5
    // (column 7 covered 0.5) and bottom 6.0 (row 6 covered 0). For example, the left weight is
    // int(0.75 × 0.5 × 255 + 0.5) = int(96.125) = 96.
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
    // Both x values fall in column 2, so the left and right edges each cover 0.75 of that one
    // column. The column is blended twice at weight int(191.75) = 191, once over the first result.
    aaFillRectFloat(tv, 2.25f, 1, 2.75f, 4, kCol);
    const RGBA once = blendRGBA(kCol, kBg, int(0.75f * 255 + 0.5f));
    EXPECT_EQ(thin.at(2, 2), blendRGBA(kCol, once, int(0.75f * 255 + 0.5f)));
}

TEST(Draw, AaFillRectClipsAndRefusesNonFinite) {
    Guarded<RGBA> img(7, 5, kBg, kGuardRGBA);
    ImageRef<RGBA> v = img.view();
    // Every edge lies outside the 7 × 5 view, so each view pixel belongs to the inner part and is
    // stored opaque.
    aaFillRectFloat(v, -3.3f, -2.7f, 20.2f, 9.9f, kCol);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(img.at(x, y), kCol);
    // The cases cover NaN, infinities, values far beyond int range, a rectangle entirely off the
    // left side and a zero-size one. Only the guard band is checked, since some of them may
    // legally paint inside.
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
    // The inner weight at alpha 0.5 is int(0.5 × 65535 + 0.5) = 32768. Column 3, row 2 is interior
    // even though x runs out to ±1e20.
    aaFillRectFloat(dv, -1e20f, -5, 1e20f, 50, L16{60000}, 0.5f);
    EXPECT_EQ(d.at(3, 2).l, (60000ull * 32768 + 5ull * 32767) / 65535);
    EXPECT_TRUE(d.guardIntact());
}

TEST(Draw, FillRectFloatL16) {
    Guarded<L16> d(6, 4, L16{100}, L16{9});
    ImageRef<L16> v = d.view();
    // The corners reduce to the half-open area x 1–4, y 1–2, so column 5 and row 3 keep 100.
    fillRectFloat(v, 5, 3, 1, 1, L16{40000});  // corners in any order, half-open
    EXPECT_EQ(d.at(1, 1).l, 40000);
    EXPECT_EQ(d.at(4, 2).l, 40000);
    EXPECT_EQ(d.at(5, 2).l, 100);
    EXPECT_EQ(d.at(1, 3).l, 100);
    fillRectFloat(v, -10, -10, 100, 100, L16{0}, 0.0f);  // alpha 0: nothing
    EXPECT_EQ(d.at(1, 1).l, 40000);
    fillRectFloat(v, -10, -10, 100, 100, L16{0}, 0.25f);
    // The weight is int(0.25 × 65535 + 0.5) = 16384. Blending 0 over 100 then truncates 100 ×
    // 49151 / 65535 ≈ 74.9996 to 74.
    EXPECT_EQ(d.at(0, 0).l, (0ull + 100ull * (65535 - 16384)) / 65535);  // int(0.25 x 65535 + 0.5)
    EXPECT_TRUE(d.guardIntact());
}

TEST(Draw, SlopesRampAndKeepTheirRampWhenClipped) {
    Guarded<L16> d(3, 4, L16{7}, L16{9});
    ImageRef<L16> v = d.view();
    verticalSlope(v, Box(0, 0, 3, 4), L16{0}, L16{65535});
    // Row y takes 65535 × y / 4 rounded to nearest: 16383.75 → 16384, 32767.5 → 32768, 49151.25 →
    // 49151. The last row stays one step short of the end value.
    const uint16_t expected[4] = {0, 16384, 32768, 49151};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(d.at(x, y).l, expected[y]);
    // The same ramp clipped by the view: rows keep their values.
    Guarded<L16> c(3, 2, L16{7}, L16{9});
    ImageRef<L16> cv = c.view();
    // The box starts two rows above the view, so view rows 0 and 1 must carry ramp rows 2 and 3
    // rather than restart at the start value.
    verticalSlope(cv, Box(0, -2, 3, 2), L16{0}, L16{65535});
    EXPECT_EQ(c.at(1, 0).l, 32768);
    EXPECT_EQ(c.at(1, 1).l, 49151);
    EXPECT_TRUE(c.guardIntact());
    Guarded<L16> h(4, 2, L16{7}, L16{9});
    ImageRef<L16> hv = h.view();
    horizontalSlope(hv, Box(0, 0, 4, 2), L16{65535}, L16{0});
    // The reversed ramp along x mirrors the vertical one column for column.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(h.at(x, 1).l, 65535 - expected[x]);
    // A zero-width box must draw nothing and still return without dividing by its width.
    horizontalSlope(hv, Box(1, 1, 1, 2), L16{0}, L16{0});  // empty box: nothing, no division by 0
    EXPECT_TRUE(h.guardIntact());
}

TEST(Draw, SectorQuarterAndDegenerate) {
    Guarded<RGBA> img(21, 21, kBg, kGuardRGBA);
    ImageRef<RGBA> v = img.view();
    // The arguments are centre, inner radius, outer radius, start angle, end angle and colour.
    // Equal start and end angles give an empty sector.
    aaFillSector(v, 10, 10, 3, 9, 1.0f, 1.0f, kCol);  // equal angles: nothing
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x) ASSERT_EQ(img.at(x, y), kBg);
    // Angles come from atan2 with y pointing down, so -π/2 to 0 runs from straight up to straight
    // right: the upper-right quadrant.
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
    // (14,6) is 4 right and 4 up, at distance ≈ 5.66 and angle -π/4. That is more than one pixel
    // from both radii (3 and 9) and more than the angular width 1 / 5.66 from both angle limits,
    // so coverage is 1 and the opaque colour is stored.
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
    // With equal radii there is no falloff band, so the exponent does not matter. Pixels with
    // squared distance below 25 take the colour at full weight, and the rest stay 0.
    aaSoftDisc(v, 10, 10, 5, 5, L16{50000});  // rInner = rOuter: a hard disc
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x) {
            const int d2 = (x - 10) * (x - 10) + (y - 10) * (y - 10);
            EXPECT_EQ(d.at(x, y).l, d2 < 25 ? 50000 : 0) << x << "," << y;
        }
    Guarded<L16> s(21, 21, L16{0}, L16{9});
    ImageRef<L16> sv = s.view();
    // The literal test below pairs template argument 12 with falloff exponent 1.2.
    aaSoftDisc<12>(sv, 10, 10, 2, 8, L16{65535}, 1.0f);
    // Falloff is measured on squared distance: t = (16 − 2²) / (8² − 2²) = 12 / 60 = 0.2.
    const float t = (16.0f - 4.0f) / (64.0f - 4.0f);  // pixel (14, 10): d^2 = 16
    EXPECT_EQ(s.at(14, 10).l, uint16_t((1.0f - std::pow(t, 1.2f)) * 65535 + 0.5f));
    EXPECT_EQ(s.at(10, 10).l, 65535);
    // The band is half-open, so squared distance 64, equal to the outer radius squared, is not
    // painted.
    EXPECT_EQ(s.at(10, 18).l, 0);  // d^2 = 64: outside
    // A centre near -1e30 with an outer radius of 1e30, and an infinite outer radius: only the
    // guard band is checked.
    aaSoftDisc(sv, -1e30f, 3, 1, 1e30f, L16{1});
    aaSoftDisc(sv, 3, 3, 1, INFINITY, L16{1});
    EXPECT_TRUE(s.guardIntact());
}

// aaFillRectFloat on both pixel types against the nine regions painted
// literally: weight int(c x full + 0.5), corners always blended, edges
// skipped at weight 0 and stored at full weight, the inner rectangle stored
// at globalAlpha 1 and blended otherwise, everything clipped to the view.
TEST(Draw, AaFillRectMatchesTheNineRegionsLiterally) {
    // Fixed seeds make any failure reproducible from the iteration number in the message.
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> coord(-3.0f, 20.0f);
    std::uniform_int_distribution<int> byte(0, 255), pick(0, 3);
    const int W = 17, H = 13;
    for (int iter = 0; iter < 3000; ++iter) {
        float x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
        // x2 becomes x1 plus 0, 0.25, 0.5 or 0.75. This produces zero-width rectangles and
        // rectangles inside one column, where the left and right regions overlap.
        if (pick(rng) == 0) x2 = x1 + float(pick(rng)) * 0.25f;  // thin and one-column rectangles too
        // A floored y1 gives top edges at integers, where top coverage is exactly 1.
        if (pick(rng) == 0) y1 = std::floor(y1);
        const float gaChoices[4] = {1.0f, 0.5f, 0.37f, float(byte(rng)) / 255.0f};
        const float ga = gaChoices[pick(rng)];
        const RGBA col{uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng))};
        // The 16-bit colour takes any value from 0 to 65535 (255 × 257 + 255).
        const L16 col16{uint16_t(byte(rng) * 257 + byte(rng))};

        // Random backgrounds make every blend visible. got8 and got16 start as copies of the same
        // backgrounds.
        std::vector<RGBA> exp8(size_t(W * H));
        std::vector<L16> exp16(size_t(W * H));
        for (size_t i = 0; i < exp8.size(); ++i) {
            exp8[i] = RGBA{uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng))};
            exp16[i] = L16{uint16_t(byte(rng) * 251)};
        }
        std::vector<RGBA> got8 = exp8;
        std::vector<L16> got16 = exp16;

        // Literal reference.
        float ax = std::min(x1, x2), bx = std::max(x1, x2), ay = std::min(y1, y2), by = std::max(y1, y2);
        // X1, Y1 and X2, Y2 are the pixels holding the low and high corners after ordering. They
        // are equal when a corner pair shares a pixel.
        const int X1 = int(std::floor(ax)), Y1 = int(std::floor(ay)), X2 = int(std::floor(bx)), Y2 = int(std::floor(by));
        // The near edges are covered by the distance to the next integer, and the far edges by the
        // fraction past the floor. For example, ax = 2.25 gives left 0.75, and an integer bx gives
        // right 0.
        const float left = float(X1 + 1) - ax, top = float(Y1 + 1) - ay, right = bx - float(X2), bottom = by - float(Y2);
        // mode 0 corner (always blend), 1 edge (skip 0, store full), 2 inner
        auto paint = [&](int rx0, int ry0, int rx1, int ry1, float cov, int mode) {
            // Inner pixels ignore coverage and use only the global alpha. Edges and corners round
            // coverage × alpha onto each weight scale.
            const int a8 = mode == 2 ? int(ga * 255 + 0.5f) : int(cov * ga * 255 + 0.5f);
            const int a16 = mode == 2 ? int(ga * 65535 + 0.5f) : int(cov * ga * 65535 + 0.5f);
            for (int y = std::max(ry0, 0); y < std::min(ry1, H); ++y)
                for (int x = std::max(rx0, 0); x < std::min(rx1, W); ++x) {
                    RGBA& d = exp8[size_t(y * W + x)];
                    L16& e = exp16[size_t(y * W + x)];
                    // The store checks use full weight on each scale separately, and the inner
                    // store needs global alpha exactly 1.0f. Corners never store, even at full
                    // weight.
                    const bool store8 = (mode == 1 && a8 == 255) || (mode == 2 && ga == 1.0f);
                    const bool store16 = (mode == 1 && a16 == 65535) || (mode == 2 && ga == 1.0f);
                    if (store8)
                        d = col;
                    else if (!(mode == 1 && a8 == 0))
                        d = blendRGBA(col, d, a8);
                    if (store16)
                        e = col16;
                    else if (!(mode == 1 && a16 == 0))
                        e.l = uint16_t((uint64_t(col16.l) * uint64_t(a16) + uint64_t(e.l) * uint64_t(65535 - a16)) / 65535);
                }
        };
        // The regions are painted top row, middle sides, bottom row, then inner. When X1 == X2 or
        // Y1 == Y2 they overlap and blend on top of each other, so this order decides the expected
        // value.
        paint(X1, Y1, X1 + 1, Y1 + 1, left * top, 0);
        paint(X1 + 1, Y1, X2, Y1 + 1, top, 1);
        paint(X2, Y1, X2 + 1, Y1 + 1, right * top, 0);
        paint(X1, Y1 + 1, X1 + 1, Y2, left, 1);
        paint(X2, Y1 + 1, X2 + 1, Y2, right, 1);
        paint(X1, Y2, X1 + 1, Y2 + 1, left * bottom, 0);
        paint(X1 + 1, Y2, X2, Y2 + 1, bottom, 1);
        paint(X2, Y2, X2 + 1, Y2 + 1, right * bottom, 0);
        paint(X1 + 1, Y1 + 1, X2, Y2, 1.0f, 2);

        // These views have no guard band. Pitch is in bytes: 4 per RGBA pixel and 2 per L16 pixel.
        ImageRef<RGBA> v8;
        v8.width = W;
        v8.height = H;
        v8.pitch = W * 4;
        v8.pixels = got8.data();
        ImageRef<L16> v16;
        v16.width = W;
        v16.height = H;
        v16.pitch = W * 2;
        v16.pixels = got16.data();
        aaFillRectFloat(v8, x1, y1, x2, y2, col, ga);
        aaFillRectFloat(v16, x1, y1, x2, y2, col16, ga);
        for (int i = 0; i < W * H; ++i) {
            ASSERT_TRUE(got8[size_t(i)] == exp8[size_t(i)])
                << iter << ": (" << x1 << "," << y1 << ")-(" << x2 << "," << y2 << ") ga " << ga << " pixel " << i % W << ","
                << i / W;
            ASSERT_EQ(got16[size_t(i)].l, exp16[size_t(i)].l)
                << iter << ": (" << x1 << "," << y1 << ")-(" << x2 << "," << y2 << ") ga " << ga << " pixel " << i % W << ","
                << i / W;
        }
    }
}

// aaFillSector and aaSoftDisc against their steps written out literally:
// the visited pixel range, the squared-distance tests, the radial and
// angular coverage (sector), the falloff on squared distance (disc).
TEST(Draw, SectorAndSoftDiscFollowTheirStepsLiterally) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> c(-4.0f, 24.0f), rr(0.0f, 12.0f), ang(-7.0f, 7.0f), unit(0.0f, 1.0f);
    std::uniform_int_distribution<int> byte(0, 255);
    const int W = 21, H = 19;
    for (int iter = 0; iter < 1500; ++iter) {
        const float cx = c(rng), cy = c(rng);
        float r0 = rr(rng), r1 = rr(rng);
        // The sector and the disc both expect the inner radius not to exceed the outer one.
        if (r0 > r1) std::swap(r0, r1);
        float start = ang(rng), end = ang(rng);
        const RGBA col{uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng))};
        const L16 col16{uint16_t(byte(rng) * 257)};
        // Every third iteration uses global alpha 1 exactly. The others use a random fraction,
        // which applies only to the discs, because the sector is called without an alpha.
        const float ga = iter % 3 == 0 ? 1.0f : unit(rng);

        std::vector<RGBA> exp8(size_t(W * H));
        std::vector<L16> exp16(size_t(W * H)), exp12(size_t(W * H));
        for (size_t i = 0; i < exp8.size(); ++i) {
            exp8[i] = RGBA{uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng))};
            exp16[i] = exp12[i] = L16{uint16_t(byte(rng) * 199)};
        }
        std::vector<RGBA> got8 = exp8;
        std::vector<L16> got16 = exp16, got12 = exp12;

        // Sector.
        if (start != end) {
            const float twoPi = 6.2831855f, pi = 3.14159265f;
            float s = start, e = end;
            // After wrapping, e is at least s. If either limit lies below -π, both move up one
            // turn, so a wrapped sector can be matched by adding 2π to atan2's angle.
            if (e < s) e += twoPi;
            if (s < -pi || e < -pi) {
                s += twoPi;
                e += twoPi;
            }
            // The sector visits a square from floor(c − r1 − 1) to ceil(c + r1 + 1), both
            // inclusive, clipped to the view.
            for (int py = int(std::floor(cy - r1 - 1)); py <= int(std::ceil(cy + r1 + 1)); ++py)
                for (int px = int(std::floor(cx - r1 - 1)); px <= int(std::ceil(cx + r1 + 1)); ++px) {
                    if (px < 0 || py < 0 || px >= W || py >= H) continue;
                    const float dx = float(px) - cx, dy = float(py) - cy, d2 = dx * dx + dy * dy;
                    // This is a cheap squared-distance test against radii widened by one pixel,
                    // with the inner one clamped at 0. The exact half-open ring test follows on
                    // the square root.
                    const float lo = std::max(r0 - 1, 0.0f);
                    if (!(lo * lo <= d2 && d2 <= (r1 + 1) * (r1 + 1))) continue;
                    const float d = std::sqrt(d2);
                    if (!(r0 <= d && d < r1)) continue;
                    // Within one pixel of the outer radius, coverage is r1 − d; otherwise within
                    // one pixel of the inner radius, it is d − r0. The outer case wins when both
                    // apply.
                    float cov = r1 < d + 1 ? r1 - d : d < r0 + 1 ? d - r0 : 1.0f;
                    float th = std::atan2(dy, dx);
                    // atan2 returns angles between -π and π, so a pixel outside the range gets one
                    // more try a full turn higher.
                    if (th < s || th > e) th += twoPi;
                    if (th < s || th > e) continue;
                    // One pixel at distance d spans about 1 / d radians. Within that width of
                    // either angle limit, coverage scales linearly with the angle.
                    const float wd = 1 / d;
                    if (th < s + wd)
                        cov *= (th - s) / wd;
                    else if (e < th + wd)
                        cov *= (e - th) / wd;
                    exp8[size_t(py * W + px)] = blendRGBA(col, exp8[size_t(py * W + px)], int(cov * 255 + 0.5f));
                }
        }
        // Soft discs, exponent 1.0 and 1.2.
        for (int p = 0; p < 2; ++p) {
            std::vector<L16>& e = p == 0 ? exp16 : exp12;
            // Unlike the sector, the disc range uses int() truncation with an exclusive upper
            // bound. For negative coordinates this rounds toward zero.
            for (int py = int(cy - r1 - 1); py < int(cy + r1 + 1); ++py)
                for (int px = int(cx - r1 - 1); px < int(cx + r1 + 1); ++px) {
                    if (px < 0 || py < 0 || px >= W || py >= H) continue;
                    const float d2 = (cx - float(px)) * (cx - float(px)) + (cy - float(py)) * (cy - float(py));
                    float wgt;
                    // Inside the inner radius the weight is the global alpha. In the band, t runs
                    // from 0 to 1 on squared distance, and the weight is 1 − t (or 1 − t^1.2)
                    // times the alpha. Beyond the outer radius pixels are skipped.
                    if (d2 < r0 * r0)
                        wgt = ga;
                    else if (d2 < r1 * r1) {
                        const float t = (d2 - r0 * r0) / (r1 * r1 - r0 * r0);
                        wgt = (1 - (p == 0 ? t : std::pow(t, 1.2f))) * ga;
                    } else
                        continue;
                    // The weight is rounded onto 0–65535, and the blend truncates in 64-bit
                    // arithmetic.
                    const uint64_t a = uint64_t(int(wgt * 65535 + 0.5f));
                    L16& d = e[size_t(py * W + px)];
                    d.l = uint16_t((col16.l * a + d.l * (65535 - a)) / 65535);
                }
        }

        ImageRef<RGBA> v8;
        v8.width = W;
        v8.height = H;
        v8.pitch = W * 4;
        v8.pixels = got8.data();
        // The aggregate order is width, height, pitch in bytes, pixels.
        ImageRef<L16> v16 = {W, H, W * 2, got16.data()}, v12 = {W, H, W * 2, got12.data()};
        aaFillSector(v8, cx, cy, r0, r1, start, end, col);
        aaSoftDisc<10>(v16, cx, cy, r0, r1, col16, ga);
        aaSoftDisc<12>(v12, cx, cy, r0, r1, col16, ga);
        for (int i = 0; i < W * H; ++i) {
            ASSERT_TRUE(got8[size_t(i)] == exp8[size_t(i)]) << iter << " sector pixel " << i % W << "," << i / W;
            ASSERT_EQ(got16[size_t(i)].l, exp16[size_t(i)].l) << iter << " disc 1.0 pixel " << i % W << "," << i / W;
            ASSERT_EQ(got12[size_t(i)].l, exp12[size_t(i)].l) << iter << " disc 1.2 pixel " << i % W << "," << i / W;
        }
    }
}
