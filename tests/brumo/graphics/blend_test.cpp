// Pins the widgets' picture blends against their integer formulas, over
// every weight and a spread of colours, and that rectangles are clipped to
// both views.
#include <gtest/gtest.h>

#include <vector>

#include "brumo/graphics/blend.h"
#include "guarded_view.h"

using namespace brumo;

// The source steps by 15 and the destination by 17, so both sweeps include 0 and 255 exactly (17 ×
// 15 = 255). The two bounds together pin truncation: the result may sit up to one below the exact
// quotient, but never above it.
TEST(Blend, EightBitIsTheRoundedDivisionBy255) {
    for (uint32_t a = 0; a <= 255; ++a)
        for (uint32_t s = 0; s <= 255; s += 15)
            for (uint32_t d = 0; d <= 255; d += 17) {
                const uint32_t got = blendChannel8(s, d, a);
                const double exact = (double(s) * a + double(d) * (255 - a)) / 255.0;
                ASSERT_LE(got, 255u);
                ASSERT_NEAR(double(got), exact, 1.0) << s << " " << d << " " << a;
                ASSERT_LE(double(got), exact + 1e-9) << "never rounds up";
            }
    // These are the ends of the weight range. Weight 255 gives the source and weight 0 gives the
    // destination. Weight 1 with source 255 over 0 lands exactly on 1, so truncation loses nothing
    // there.
    EXPECT_EQ(blendChannel8(255, 0, 255), 255);
    EXPECT_EQ(blendChannel8(255, 0, 1), 1);
    EXPECT_EQ(blendChannel8(0, 200, 0), 200);
    EXPECT_EQ(blendChannel8(77, 200, 255), 77);
}

// The 8-bit weight is widened by 257, which maps 255 to 65535, so weight 255 must return the
// source and weight 0 the destination unchanged.
TEST(Blend, SixteenBitUsesTheWeightTimes257) {
    EXPECT_EQ(blendChannel16(40000, 15000, 255), 40000);
    EXPECT_EQ(blendChannel16(40000, 15000, 0), 15000);
    // A = 128 x 257 = 32896: (40000 A + 15000 (65535 - A)) / 65535 truncated.
    EXPECT_EQ(blendChannel16(40000, 15000, 128), uint16_t((40000ull * 32896 + 15000ull * (65535 - 32896)) / 65535));
}

TEST(Blend, SourceAlphaAndOpacityInsideClippedRects) {
    graphicstest::GuardedView dst(6, 4, RGBA{100, 100, 100, 100}, 3);
    std::vector<RGBA> src(8 * 8);
    // The source alpha cycles with the pixel index: i % 4 == 0 gives 0, 1 gives 255, and 2 or 3
    // give 128. Each row and column therefore contains transparent, opaque and half-covered
    // pixels.
    for (int i = 0; i < 64; ++i) src[size_t(i)] = RGBA{200, 0, 50, uint8_t(i % 4 == 0 ? 0 : i % 4 == 1 ? 255 : 128)};
    // The row pitch is in bytes: 8 pixels of 4 bytes each.
    ImageRef<RGBA> s{8, 8, 8 * 4, src.data()};

    // A rectangle reaching beyond both views is clipped to the 6 x 4 common area.
    blendBySourceAlpha(dst.view(), s, Box(-5, 1, 50, 3));
    EXPECT_TRUE(dst.guardIntact());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const RGBA p = dst.at(x, y);
            const RGBA q = src[size_t(y * 8 + x)];
            // Only rows 1 and 2 lie inside the box, whose last two values are exclusive. Outside
            // them, or under a transparent source pixel, the layer must stay as it was.
            if (y < 1 || y >= 3 || q.a == 0) {
                EXPECT_EQ(p, (RGBA{100, 100, 100, 100})) << x << "," << y;
            } else if (q.a == 255) {
                EXPECT_EQ(p, q) << "opaque pixel replaces the layer, alpha included";
            } else {
                // A half-alpha source blends every channel at its own alpha, the alpha channel
                // included: 128 over 100 at weight 128.
                EXPECT_EQ(p.r, blendChannel8(200, 100, 128));
                EXPECT_EQ(p.a, blendChannel8(128, 100, 128));
            }
        }

    // With an opacity buffer the picture's own alpha is just a channel.
    std::vector<L8> op(8 * 8, L8{0});
    // Only (2,2) and (3,2) get opacity. Every other entry is 0, so those pixels must come through
    // unchanged.
    op[8 * 2 + 2].l = 255;
    op[8 * 2 + 3].l = 64;
    ImageRef<L8> o{8, 8, 8, op.data()};
    graphicstest::GuardedView dst2(6, 4, RGBA{10, 20, 30, 40}, 3);
    blendWithOpacity(dst2.view(), s, o, Box(0, 0, 6, 4));
    EXPECT_TRUE(dst2.guardIntact());
    // Opacity 255 copies the source pixel whole, even where the source's own alpha is 0 or 128.
    EXPECT_EQ(dst2.at(2, 2), src[8 * 2 + 2]);
    EXPECT_EQ(dst2.at(3, 2).g, blendChannel8(0, 20, 64));
    EXPECT_EQ(dst2.at(4, 2), (RGBA{10, 20, 30, 40}));
    // An inverted rectangle draws nothing.
    blendWithOpacity(dst2.view(), s, o, Box(4, 4, 0, 0));
    // The earlier blended value is still there, so the inverted box wrote nothing.
    EXPECT_EQ(dst2.at(3, 2).g, blendChannel8(0, 20, 64));
}

TEST(Blend, DepthWithOpacity) {
    std::vector<L16> d(4, L16{15000}), s(4, L16{60000});
    std::vector<L8> op = {{0}, {1}, {128}, {255}};
    // The L16 rows are 4 pixels of 2 bytes, giving an 8-byte pitch. The L8 opacity row has a
    // 4-byte pitch.
    blendWithOpacity(ImageRef<L16>{4, 1, 8, d.data()}, ImageRef<L16>{4, 1, 8, s.data()},
                     ImageRef<L8>{4, 1, 4, op.data()}, Box(0, 0, 4, 1));
    EXPECT_EQ(d[0].l, 15000);
    // Opacity 1 becomes the 16-bit weight 257, and 128 becomes 32896. Each result is the truncated
    // 16-bit blend.
    EXPECT_EQ(d[1].l, uint16_t((60000ull * 257 + 15000ull * (65535 - 257)) / 65535));
    EXPECT_EQ(d[2].l, uint16_t((60000ull * 32896 + 15000ull * (65535 - 32896)) / 65535));
    EXPECT_EQ(d[3].l, 60000);
}
