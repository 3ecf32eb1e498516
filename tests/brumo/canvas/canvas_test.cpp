// Pins the canvas fill against exact results: integer rectangles, half
// coverage, winding rules, clip-edge winding, arc sweeps, coverage of curved
// shapes against the exact area of the flattened polygon, composite
// operations, and that nothing is ever written outside the view; and the
// gradients' stops and lookup tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "../graphics/guarded_view.h"
#include "../graphics/pngout.h"
#include "brumo/canvas/canvas.h"
#include "brumo/canvas/angularblit.h"
#include "brumo/canvas/ellipticalblit.h"
#include "brumo/canvas/linearblit.h"

using namespace brumo;

namespace {

using graphicstest::kGuard;

struct GuardedImage : graphicstest::GuardedView {
    // Defaults to a transparent black fill and a guard of 8, so most tests give only the size.
    GuardedImage(int width, int height, RGBA fill = RGBA{0, 0, 0, 0}, int guard = 8)
        : GuardedView(width, height, fill, guard) {}
};

// --- exact reference: the flattened polygon and its area per pixel --------

struct Pt {
    double x, y;
};

// The same flattening rule as the canvas (flat when the control points lie
// within sqrt(0.5) px of the chord together), in double precision.
void flattenRef(Pt p0, Pt p1, Pt p2, Pt p3, std::vector<Pt>& out, int depth = 0) {
    // c1 and c2 are each a control point's distance from the chord times the chord length. The
    // test 0.5 L^2 > (c1 + c2)^2 is therefore d1 + d2 < sqrt(0.5). Depth 16 stops the recursion
    // whatever the shape.
    const double dx = p3.x - p0.x, dy = p3.y - p0.y;
    const double c1 = std::fabs(dy * (p1.x - p3.x) - dx * (p1.y - p3.y));
    const double c2 = std::fabs(dy * (p2.x - p3.x) - dx * (p2.y - p3.y));
    if (0.5 * (dx * dx + dy * dy) > (c1 + c2) * (c1 + c2) || depth >= 16) {
        // Only the end point is appended. The caller supplies the start, as the first vertex in
        // circlePolygon or the previous end point.
        out.push_back(p3);
        return;
    }
    auto mid = [](Pt a, Pt b) { return Pt{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
    // Splits the cubic at t = 1/2 by de Casteljau, and m lies on the curve.
    const Pt p01 = mid(p0, p1), p12 = mid(p1, p2), p23 = mid(p2, p3);
    const Pt a = mid(p01, p12), b = mid(p12, p23), m = mid(a, b);
    flattenRef(p0, p01, a, m, out, depth + 1);
    flattenRef(m, b, p23, p3, out, depth + 1);
}

// Polygon of a full circle as the canvas builds it: 4 cubic segments with
// h = 4/3 tan(theta/4) r, flattened; vertices truncated to 1/256 px.
std::vector<Pt> circlePolygon(double cx, double cy, double r) {
    std::vector<Pt> poly{{cx + r, cy}};
    // Each of the four segments spans pi/2, so h = 4/3 x tan(pi/8) x r, about 0.5523 r.
    const double theta = 2 * M_PI / 4, h = 4.0 / 3.0 * std::tan(theta / 4) * r;
    for (int i = 0; i < 4; ++i) {
        const double a = i * theta, b = a + theta;
        // The control points lie along the tangents at angles a and b, each h from its end point.
        flattenRef(poly.back(), {cx + r * cos(a) - h * sin(a), cy + r * sin(a) + h * cos(a)},
                   {cx + r * cos(b) + h * sin(b), cy + r * sin(b) - h * cos(b)}, {cx + r * cos(b), cy + r * sin(b)},
                   poly);
    }
    // std::trunc rounds toward zero, so negative coordinates move up and right. This matches the
    // canvas's fixed point (see TruncationTowardZero).
    for (Pt& p : poly) {
        p.x = std::trunc(p.x * 256) / 256;
        p.y = std::trunc(p.y * 256) / 256;
    }
    return poly;
}

// Area of the polygon inside the unit square at (px, py) (Sutherland-Hodgman).
double areaInPixel(const std::vector<Pt>& poly, int px, int py) {
    // Clips the polygon against the four half-planes of the pixel square in turn, then takes the
    // shoelace area. A polygon wholly outside clips to nothing and gives 0.
    std::vector<Pt> cur = poly, next;
    auto clip = [&](auto inside, auto intersect) {
        next.clear();
        for (size_t i = 0; i < cur.size(); ++i) {
            const Pt a = cur[i], b = cur[(i + 1) % cur.size()];
            // Keeps a if it lies inside and adds the crossing point when the edge a to b changes
            // side. atX and atY are only called when the sides differ, so their divisors are never
            // zero.
            const bool ia = inside(a), ib = inside(b);
            if (ia) next.push_back(a);
            if (ia != ib) next.push_back(intersect(a, b));
        }
        cur.swap(next);
    };
    const double x0 = px, x1 = px + 1, y0 = py, y1 = py + 1;
    auto atX = [](Pt a, Pt b, double x) { return Pt{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)}; };
    auto atY = [](Pt a, Pt b, double y) { return Pt{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y}; };
    clip([&](Pt p) { return p.x >= x0; }, [&](Pt a, Pt b) { return atX(a, b, x0); });
    clip([&](Pt p) { return p.x <= x1; }, [&](Pt a, Pt b) { return atX(a, b, x1); });
    clip([&](Pt p) { return p.y >= y0; }, [&](Pt a, Pt b) { return atY(a, b, y0); });
    clip([&](Pt p) { return p.y <= y1; }, [&](Pt a, Pt b) { return atY(a, b, y1); });
    double s = 0;
    for (size_t i = 0; i < cur.size(); ++i) {
        const Pt a = cur[i], b = cur[(i + 1) % cur.size()];
        s += a.x * b.y - b.x * a.y;
    }
    // The absolute value makes the result independent of the polygon's orientation.
    return std::fabs(s) / 2;
}

void fillRect(Canvas& c, float x, float y, float w, float h) {
    c.beginPath();
    c.rect(x, y, w, h);
    c.fill();
}

}  // namespace

TEST(Canvas, IntegerRectangleSetsExactlyItsPixels) {
    const RGBA bg{10, 20, 30, 40}, col{200, 100, 50, 255};
    GuardedImage img(10, 10, bg);
    Canvas c;
    c.initialize(img.view());
    c.fillStyle(col);
    // Covers exactly [2, 6) x [3, 8). An opaque fill replaces those pixels with col and leaves
    // every other pixel at bg.
    fillRect(c, 2, 3, 4, 5);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 3 && y < 8;
            EXPECT_EQ(img.at(x, y), inside ? col : bg) << x << "," << y;
        }
    EXPECT_TRUE(img.guardIntact());
}

TEST(Canvas, HalfCoveredColumnsGetHalfWeight) {
    GuardedImage img(10, 10);
    Canvas c;
    c.initialize(img.view());
    c.fillStyle(RGBA{200, 100, 50, 255});
    // The edges at x = 2.5 and 6.5 half cover columns 2 and 6. Red, for example, becomes 200 x
    // 32640 >> 16 = 99.
    fillRect(c, 2.5f, 3, 4, 5);
    // c = 32768 gives a = 32768 x 255 x 256 >> 16 = 32640 on a zero background.
    const RGBA half{uint8_t(200 * 32640 >> 16), uint8_t(100 * 32640 >> 16), uint8_t(50 * 32640 >> 16),
                    uint8_t(255 * 32640 >> 16)};
    for (int y = 3; y < 8; ++y) {
        EXPECT_EQ(img.at(2, y), half);
        EXPECT_EQ(img.at(6, y), half);
        for (int x = 3; x < 6; ++x) EXPECT_EQ(img.at(x, y), (RGBA{200, 100, 50, 255}));
    }
    EXPECT_EQ(img.at(2, 2), (RGBA{0, 0, 0, 0}));
    EXPECT_EQ(img.at(7, 5), (RGBA{0, 0, 0, 0}));
}

TEST(Canvas, WindingRulesOnOverlappingRectangles) {
    const RGBA col{255, 255, 255, 255};
    for (WindingRule rule : {WindingRule::NonZero, WindingRule::EvenOdd}) {
        GuardedImage img(12, 12);
        Canvas c;
        c.initialize(img.view());
        c.fillStyle(col);
        c.state().fillRule = rule;
        c.beginPath();
        // The rectangles overlap on [3, 5) x [3, 5), where the winding is 2: NonZero fills it and
        // EvenOdd leaves it empty.
        c.rect(1, 1, 4, 4);  // both clockwise
        c.rect(3, 3, 4, 4);
        c.fill();
        const bool overlapFilled = img.at(3, 3) == col && img.at(4, 4) == col;
        EXPECT_EQ(overlapFilled, rule == WindingRule::NonZero);
        if (rule == WindingRule::EvenOdd) {
            EXPECT_EQ(img.at(4, 4), (RGBA{0, 0, 0, 0}));
        }
        EXPECT_EQ(img.at(1, 1), col);
        EXPECT_EQ(img.at(6, 6), col);
        // (5, 1) lies just right of the first rectangle and above the second, so it stays empty
        // under both rules.
        EXPECT_EQ(img.at(5, 1), (RGBA{0, 0, 0, 0}));
    }
}

TEST(Canvas, OppositeDirectionsCancelUnderNonZero) {
    GuardedImage img(12, 12);
    Canvas c;
    c.initialize(img.view());
    c.fillStyle(RGBA{255, 255, 255, 255});
    c.beginPath();
    c.rect(1, 1, 8, 8);
    // A negative height runs from y = 7 up to 3, so the second rectangle winds the other way and
    // the sum in the hole is 0.
    c.rect(3, 7, 4, -4);  // anticlockwise hole [3, 7) x [3, 7)
    c.fill();
    EXPECT_EQ(img.at(4, 4), (RGBA{0, 0, 0, 0}));
    EXPECT_EQ(img.at(2, 2), (RGBA{255, 255, 255, 255}));
}

TEST(Canvas, ShapesCrossingTheLeftEdgeFillFromIt) {
    const RGBA col{9, 99, 199, 255};
    GuardedImage img(10, 10);
    Canvas c;
    c.initialize(img.view());
    c.fillStyle(col);
    fillRect(c, -20, 1, 5, 3);  // wholly left: nothing
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(img.at(x, y), (RGBA{0, 0, 0, 0}));
    fillRect(c, -5, 2, 8, 3);  // crosses: [0, 3) x [2, 5)
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(img.at(x, y), (x < 3 && y >= 2 && y < 5) ? col : RGBA{}) << x << y;
    // A slanted shape whose left part lies outside: a triangle with its apex
    // far left fills the rows it spans from the edge.
    GuardedImage tri(10, 10);
    c.initialize(tri.view());
    c.fillStyle(col);
    c.beginPath();
    c.moveTo(-30, 5);
    // At x = 0 the edges from the apex are at y = 5 -/+ 5 x 30/34, so 0.59 and 9.41. Rows 1 to 8
    // are fully covered, and row 0 about 0.41.
    c.lineTo(4, 0);
    c.lineTo(4, 10);
    c.fill();
    for (int y = 1; y < 9; ++y) EXPECT_EQ(tri.at(0, y), col) << y;
    EXPECT_GT(tri.at(0, 0).a, 0);
    EXPECT_TRUE(tri.guardIntact());
}

TEST(Canvas, TruncationTowardZero) {
    GuardedImage a(6, 6), b(6, 6);
    Canvas c;
    auto square = [&](float lo) {
        c.beginPath();
        c.moveTo(lo, lo);
        c.lineTo(2, lo);
        c.lineTo(2, 2);
        c.lineTo(lo, 2);
        c.fill();
    };
    c.initialize(a.view());
    square(-0.001f);  // -0.001 x 256 = -0.256 truncates to 0
    c.initialize(b.view());
    square(0);
    EXPECT_EQ(0, memcmp(a.buffer.data(), b.buffer.data(), a.buffer.size() * 4));
}

TEST(Canvas, CircleCoverageMatchesTheFlattenedPolygonArea) {
    struct Case {
        float cx, cy, r;
    } cases[] = {{5.3f, 5.7f, 3}, {20.2f, 15.1f, 10.5f}, {19.5f, 19.5f, 17.25f}, {7.0f, 30.0f, 0.7f}};
    for (const Case& k : cases) {
        GuardedImage img(40, 40);
        Canvas c;
        c.initialize(img.view());
        c.fillStyle(RGBA{255, 255, 255, 255});
        c.fillCircle(k.cx, k.cy, k.r);
        const std::vector<Pt> poly = circlePolygon(k.cx, k.cy, k.r);
        double total = 0, drawn = 0;
        int worst = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const double area = areaInPixel(poly, x, y);
                total += area;
                drawn += img.at(x, y).a / 255.0;
                // The worst per-pixel difference from 255 x the exact area must stay within 2
                // levels. The summed coverage must stay within 0.5% of the total area plus 0.02.
                worst = std::max(worst, int(std::lround(std::fabs(img.at(x, y).a - 255 * area))));
            }
        EXPECT_LE(worst, 2) << "r=" << k.r;
        EXPECT_NEAR(drawn, total, 0.005 * total + 0.02) << "r=" << k.r;
        EXPECT_TRUE(img.guardIntact());
    }
}

TEST(Canvas, ZeroRadiusCircleDrawsNothing) {
    GuardedImage img(10, 10);
    Canvas c;
    c.initialize(img.view());
    c.fillCircle(5, 5, 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(img.at(x, y), (RGBA{0, 0, 0, 0}));
}

TEST(Canvas, ArcSweeps) {
    const RGBA col{255, 255, 255, 255};
    // 0 to 3 pi clockwise sweeps exactly 2 pi: the same pixels as a circle.
    GuardedImage full(30, 30), circle(30, 30);
    Canvas c;
    c.initialize(full.view());
    c.beginPath();
    // The move is to the arc's own start point (15 + 10, 15), so no extra segment is added and the
    // path matches fillCircle byte for byte.
    c.moveTo(25, 15);
    c.arc(15, 15, 10, 0, 3 * float(M_PI));
    c.fill();
    c.initialize(circle.view());
    c.fillCircle(15, 15, 10);
    EXPECT_EQ(0, memcmp(full.buffer.data(), circle.buffer.data(), full.buffer.size() * 4));

    // 0 to -pi/2 clockwise sweeps 3 pi/2: a pie missing the upper right.
    GuardedImage pie(30, 30);
    c.initialize(pie.view());
    c.fillStyle(col);
    c.beginPath();
    // Moving to the centre first closes the arc into a pie through the centre. With y pointing
    // down, -pi/2 points up.
    c.moveTo(15, 15);
    c.arc(15, 15, 10, 0, -float(M_PI) / 2);
    c.fill();
    EXPECT_EQ(pie.at(20, 10), (RGBA{0, 0, 0, 0}));  // upper right
    EXPECT_EQ(pie.at(10, 10), col);                 // upper left
    EXPECT_EQ(pie.at(10, 20), col);
    EXPECT_EQ(pie.at(20, 20), col);

    // Anticlockwise from 0 to -pi/2 sweeps only the upper right quarter.
    GuardedImage quarter(30, 30);
    c.initialize(quarter.view());
    c.beginPath();
    c.moveTo(15, 15);
    c.arc(15, 15, 10, 0, -float(M_PI) / 2, true);
    c.fill();
    EXPECT_EQ(quarter.at(20, 10).a, 255);
    EXPECT_EQ(quarter.at(10, 10).a, 0);
    EXPECT_EQ(quarter.at(20, 20).a, 0);
}

TEST(Canvas, TranslateMovesTheShape) {
    GuardedImage a(12, 12), b(12, 12);
    Canvas c;
    c.initialize(a.view());
    // Every coordinate here is a multiple of 1/4 and exact in float, so translating by (-3, -2)
    // must give identical bytes.
    c.translate(-3, -2);
    fillRect(c, 5.25f, 4.5f, 3, 3);
    c.initialize(b.view());
    fillRect(c, 2.25f, 2.5f, 3, 3);
    EXPECT_EQ(0, memcmp(a.buffer.data(), b.buffer.data(), a.buffer.size() * 4));
}

TEST(Canvas, CompositeOperations) {
    const RGBA bg{100, 100, 100, 255}, col{50, 200, 10, 255};
    struct Case {
        CompositeOp op;
        RGBA expected;
    } cases[] = {
        {CompositeOp::add, {150, 255, 110, 255}},
        {CompositeOp::subtract, {50, 0, 90, 255}},
        // (d x sa) >> 8 = 99 with sa = 255
        {CompositeOp::lighten, {99, 200, 99, 255}},
        {CompositeOp::darken, {50, 99, 10, 255}},
        {CompositeOp(17), col},  // unknown: blend
    };
    for (const Case& k : cases) {
        GuardedImage img(13, 6, bg);
        Canvas c;
        c.initialize(img.view());
        c.fillStyle(col);
        c.state().compositeOp = k.op;
        fillRect(c, 1, 1, 11, 4);
        // Only row 2 is checked across [1, 12). Columns 0 and 12 must keep bg.
        for (int x = 1; x < 12; ++x) EXPECT_EQ(img.at(x, 2), k.expected) << int(k.op) << " x=" << x;
        EXPECT_EQ(img.at(0, 2), bg);
        EXPECT_EQ(img.at(12, 2), bg);
        EXPECT_TRUE(img.guardIntact());
    }
}

TEST(Canvas, NeverWritesPastTheRightEdgeOfItsView) {
    // Views whose width is not a multiple of four, inside a wider row, with
    // shapes crossing every edge: the pixels of the last group of four that
    // lie past the view keep their values.
    for (int w : {1, 2, 3, 5, 6, 7, 13, 21}) {
        for (CompositeOp op : {CompositeOp::blend, CompositeOp::add}) {
            GuardedImage img(w, 9);
            Canvas c;
            c.initialize(img.view());
            c.fillStyle(RGBA{255, 0, 0, 200});
            c.state().compositeOp = op;
            // The rectangle overhangs all four edges, and the circles are centred on or just
            // inside the right edge, so each shape reaches the last partial group of four.
            fillRect(c, -3.5f, -2.25f, float(w) + 7.3f, 20);
            c.fillCircle(float(w) - 0.5f, 4.5f, 3.3f);
            c.fillCircle(float(w), 0, 9);
            EXPECT_TRUE(img.guardIntact()) << "width " << w;
            // Checks that the last column really was drawn, so an intact guard does not just mean
            // that nothing was written near the edge.
            EXPECT_GT(img.at(w - 1, 4).r, 200);
        }
    }
}

TEST(Canvas, NonFiniteAndHugeCoordinatesStayInside) {
    GuardedImage img(20, 20);
    Canvas c;
    c.initialize(img.view());
    c.fillStyle(RGBA{255, 255, 255, 255});
    const float inf = INFINITY, nan = NAN;
    c.beginPath();
    c.moveTo(nan, 3);
    c.lineTo(10, inf);
    c.lineTo(-inf, 1e30f);
    c.lineTo(1e30f, -1e30f);
    c.arc(5, 5, nan, 0, 1);
    c.arc(5, 5, 3, 0, inf);
    // A radius of 1e20 must not make flattening run unbounded, since depth caps it.
    c.arc(5, 5, 1e20f, 0, 6);  // flattening of a huge curve is bounded
    c.arc(5, 5, 3, -1e30f, 1e30f, true);
    c.fill();
    EXPECT_TRUE(img.guardIntact());
    // A huge rectangle covering the view fills it exactly.
    GuardedImage big(20, 20);
    c.initialize(big.view());
    // The fill style in force after initialize is expected to be opaque black, not the white set
    // above.
    fillRect(c, -1e9f, -1e9f, 2e9f, 2e9f);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(big.at(x, y), (RGBA{0, 0, 0, 255}));
    EXPECT_TRUE(big.guardIntact());
}

TEST(Canvas, EdgeBlocksAreReusedAcrossPaths) {
    GuardedImage img(64, 64);
    Canvas c;
    c.initialize(img.view());
    auto star = [&] {
        c.beginPath();
        c.moveTo(32, 2);
        // Each step turns by 0.4 of a full circle, 144 degrees, so the 250 edges cross over one
        // another many times.
        for (int i = 1; i <= 250; ++i) {
            const double a = i * 2 * M_PI * 0.4;
            c.lineTo(32 + 30 * float(std::sin(a)), 32 - 30 * float(std::cos(a)));
        }
        c.fill();
    };
    star();
    const size_t blocks = c.rasterizer.edgeBlockCount();
    EXPECT_GE(blocks, 2u);
    for (int i = 0; i < 5; ++i) star();
    // Five more fills of the same path must reuse the blocks of the first one rather than allocate
    // more.
    EXPECT_EQ(c.rasterizer.edgeBlockCount(), blocks);
    // A path that was never filled is forgotten by the next beginPath.
    c.beginPath();
    c.rect(0, 0, 64, 64);
    GuardedImage other(64, 64);
    c.initialize(other.view());
    c.fillStyle(RGBA{255, 255, 255, 255});
    fillRect(c, 10, 10, 2, 2);
    EXPECT_EQ(other.at(0, 0), (RGBA{0, 0, 0, 0}));
    EXPECT_EQ(other.at(10, 10), (RGBA{255, 255, 255, 255}));
}

TEST(Gradient, LookupTable) {
    Gradient g;
    g.addStop(0, 0xFF000000u);
    g.addStop(1, 0xFFFFFFFFu);
    // The largest channel step is 255 over a distance of 1, giving 255 entries. Entry j has red j.
    ASSERT_EQ(g.lutLength(), 255);
    const uint32_t* t = g.getLookup();
    for (int j = 0; j < 255; ++j) ASSERT_EQ(t[j] & 0xFF, uint32_t(j)) << j;
    EXPECT_TRUE(g.isOpaque());

    Gradient same;
    same.addStop(0.5f, 0xFF0000FFu);
    same.addStop(0.5f, 0xFFFF0000u);
    // Two stops at the same position give a distance of 0, which is below 0.0005, so the table
    // keeps its minimum of 32 entries.
    EXPECT_EQ(same.lutLength(), 32);

    Gradient clamp;
    clamp.addStop(1.5f, 0x80FFFFFFu);
    clamp.addStop(-0.2f, 0xFF000000u);
    // Positions are clamped to [0, 1] and kept in the order they were added, not sorted.
    EXPECT_EQ(clamp.stops[0].position, 1.0f);
    EXPECT_EQ(clamp.stops[1].position, 0.0f);
    EXPECT_FALSE(clamp.isOpaque());
    // reset removes every stop, restores opacity and leaves a table of 32 zero entries.
    clamp.reset();
    EXPECT_TRUE(clamp.isOpaque());
    EXPECT_EQ(clamp.length(), 0);
    EXPECT_EQ(clamp.lutLength(), 32);
    EXPECT_EQ(clamp.getLookup()[5], 0u);
}

// A colour stop given as a Color becomes the 8-bit stop its conversion
// gives (half up, out-of-range floats clamped, HSL by its sector formula),
// in the order the stops come.
TEST(CanvasGradient, ColourStopsOfEverySpaceBecomeRGBAStops) {
    Color wide8 = Color::rgba8(1, 2, 3, 4);
    wide8.components[1] = 300;  // no 8-bit channel, read as 255
    struct Case {
        const char* name;
        Color color;
        RGBA want;
    } cases[] = {
        {"8-bit as it is", Color::rgba8(10, 20, 30, 255), RGBA{10, 20, 30, 255}},
        {"8-bit word above 255", wide8, RGBA{1, 255, 3, 4}},
        {"16-bit", Color::rgba16(65535, 32768, 32767, 257), RGBA{255, 128, 127, 1}},
        {"float, clamped", Color::rgbaf32(0.5f, 2.0f, -1.0f, NAN), RGBA{128, 255, 0, 0}},
        {"HSL green", Color::hsla(120, 1, 0.5f, 1), RGBA{0, 255, 0, 255}},
        {"HSL, hue -15 wraps to sector 11", Color::hsla(-14.6f, 1, 0.25f, 0.5f), RGBA{128, 0, 64, 128}},
    };
    CanvasGradient g;
    for (size_t i = 0; i < std::size(cases); ++i) g.addColorStop(float(i) / 8, cases[i].color);
    ASSERT_EQ(g.gradient->length(), int32_t(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(unpackRGBA(g.gradient->stops[i].color), cases[i].want) << cases[i].name;
        EXPECT_EQ(g.gradient->stops[i].position, float(i) / 8) << cases[i].name;
    }
    // Several stops have alpha below 255, so the gradient is not opaque.
    EXPECT_FALSE(g.gradient->isOpaque());
}

// Table size from two stops: n = int(m / d), taken as 1024 only when n is
// above 1023 (a quotient between 1023 and 1024 gives 1023).
TEST(Gradient, TableSizeFollowsTheLargestStepPerDistance) {
    struct Case {
        float p0, p1;
        uint32_t c0, c1;
    };
    const Case cases[] = {
        {0.0f, 0.2491f, 0xFF000000u, 0xFFFFFFFFu},   // 255 / 0.2491 = 1023.7
        {0.0f, 0.24995f, 0xFF000000u, 0xFF0000FFu},  // 1020.2
        {0.5f, 0.7493f, 0x00000000u, 0xFF000000u},   // 1023.9 (alpha channel)
        {0.0f, 0.249f, 0xFF000000u, 0xFFFFFFFFu},    // 1024.1
        {0.0f, 0.1f, 0xFF000000u, 0xFFFFFFFFu},      // 2550
        {0.0f, 1.0f, 0xFF101010u, 0xFF202020u},      // 16 -> 32
        {0.3f, 0.3004f, 0xFF000000u, 0xFFFFFFFFu},   // d below 0.0005
    };
    for (const Case& k : cases) {
        const float d = k.p1 - k.p0;
        int m = 0;
        // m is the largest difference over the four bytes of the two colours, alpha included.
        for (int b = 0; b < 32; b += 8) m = std::max(m, std::abs(int((k.c0 >> b) & 255) - int((k.c1 >> b) & 255)));
        int expected = 32;
        if (d >= 0.0005f) {
            int n = int(float(m) / d);
            if (n > 1023) n = 1024;
            expected = std::max(expected, n);
        }
        Gradient g;
        // Stops are added in reverse position order, so the size must not depend on the order they
        // are added in.
        g.addStop(k.p1, k.c1);
        g.addStop(k.p0, k.c0);
        EXPECT_EQ(g.lutLength(), expected) << k.p0 << " " << k.p1;
    }
}

TEST(Gradient, LinearBlitIndexesTheTable) {
    Gradient g;
    g.addStop(0, 0xFF000000u);
    g.addStop(1, 0xFFFFFFFFu);
    LinearBlit lb;
    lb.gradient = &g;
    lb.x0 = 2;
    lb.y0 = 0;
    // Index = (x - 2) x 10, clamped to the 255-entry table: x = 10 gives 80, and x = 28 gives 260,
    // clamped to 254. yInc = 0 makes every row the same.
    lb.xInc = 10;
    lb.yInc = 0;
    GuardedImage img(30, 4);
    Canvas c;
    c.initialize(img.view());
    c.fillStyleBlit(kFillLinear, &lb);
    fillRect(c, 0, 0, 30, 4);
    for (int x = 0; x < 30; ++x) {
        const int index = std::clamp((x - 2) * 10, 0, 254);
        EXPECT_EQ(img.at(x, 1), (RGBA{uint8_t(index), uint8_t(index), uint8_t(index), 255})) << x;
    }
    EXPECT_TRUE(img.guardIntact());
}

// Elliptical and angular gradients over a fully covered view: each pixel
// takes the table entry its formula gives, stored for an opaque table and
// blended as a pixel of a flagged group otherwise.
TEST(Gradient, EllipticalAndAngularBlitsFollowTheirIndexFormulas) {
    auto ellipticalIndex = [](float u, float v, int L) {
        // The index is the distance from the origin in (u, v), truncated and clamped to [0, L -
        // 1].
        const float t = std::sqrt(u * u + v * v);
        return t <= 0 ? 0 : t >= float(L - 1) ? L - 1 : int(t);
    };
    auto angularIndex = [](float u, float v, int L) {
        // Approximates the angle as a fraction of a turn. r = 0, the diagonal, gives 0.125. r = 1
        // (v = 0) gives 0.00079, and r = -1 (u = 0) gives 0.2492.
        const float r = (std::fabs(u) - std::fabs(v)) / std::max(std::fabs(u) + std::fabs(v), 0.001f);
        float p = 0.125f - 0.15476136f * r + 0.03054949f * r * r * r;
        // Mirrors p in the second and fourth quadrants, adds half a turn for u < 0, and wraps
        // negative values into [0, 1).
        if ((u < 0 && v > 0) || (u > 0 && v < 0)) p = -p;
        if (u < 0) p += 0.5f;
        if (p < 0) p += 1.0f;
        const float t = p * float(L);
        return t <= 0 ? 0 : t >= float(L - 1) ? L - 1 : int(t);
    };
    for (const bool opaque : {true, false}) {
        Gradient g;
        g.addStop(0.0f, 0xFF2010F0u);
        g.addStop(0.35f, opaque ? 0xFFF0F020u : 0x80F0F020u);
        g.addStop(1.0f, 0xFF00A000u);
        const int L = g.lutLength();
        const uint32_t* lut = g.getLookup();
        // The table itself: entries between stops interpolated per channel.
        const float pos[3] = {0.0f, 0.35f, 1.0f};
        const uint32_t cols[3] = {0xFF2010F0u, opaque ? 0xFFF0F020u : 0x80F0F020u, 0xFF00A000u};
        for (int k = 1; k < 3; ++k) {
            // Entries from int(p x L) up to the next stop's entry mix the two stop colours
            // linearly, per channel, rounding half up.
            const int i0 = int(pos[k - 1] * float(L)), i1 = int(pos[k] * float(L));
            for (int j = i0; j < i1; ++j) {
                const float t = float(j - i0) / float(i1 - i0);
                for (int b = 0; b < 32; b += 8) {
                    const float ck = float((cols[k] >> b) & 255), cp = float((cols[k - 1] >> b) & 255);
                    ASSERT_EQ((lut[j] >> b) & 255, uint32_t(int(ck * t + cp * (1 - t) + 0.5f))) << j;
                }
            }
        }
        for (int kind : {kFillElliptical, kFillAngular}) {
            // Origin off the pixel grid, so no pixel lies on an axis (u or v exactly 0).
            EllipticalBlit eb{&g, 16.3f, 9.6f, 7.5f, -3.25f, 2.5f, 11.0f};
            AngularBlit ab{&g, 16.3f, 9.6f, 0.9f, -0.4f, 0.4f, 0.9f};
            GuardedImage img(37, 21, RGBA{90, 60, 30, 200});
            std::vector<RGBA> before;
            for (int y = 0; y < 21; ++y)
                for (int x = 0; x < 37; ++x) before.push_back(img.at(x, y));
            Canvas c;
            c.initialize(img.view());
            c.fillStyleBlit(kind, kind == kFillElliptical ? static_cast<void*>(&eb) : static_cast<void*>(&ab));
            fillRect(c, 0, 0, 37, 21);
            for (int y = 0; y < 21; ++y)
                for (int x = 0; x < 37; ++x) {
                    const float dx = float(x) - 16.3f, dy = float(y) - 9.6f;
                    const float u = kind == kFillElliptical ? dx * eb.xInc0 + dy * eb.yInc0 : dx * ab.xInc0 + dy * ab.yInc0;
                    const float v = kind == kFillElliptical ? dx * eb.xInc1 + dy * eb.yInc1 : dx * ab.xInc1 + dy * ab.yInc1;
                    const int index = kind == kFillElliptical ? ellipticalIndex(u, v, L) : angularIndex(u, v, L);
                    const RGBA col = unpackRGBA(lut[index]);
                    RGBA expected = col;
                    if (col.a != 255) {
                        // For alpha 128 this gives 65535 x 128 x 256 >> 16 = 32767. Each channel
                        // then becomes d + (c x a >> 16) - (d x a >> 16), clamped to 0..255.
                        const uint32_t a = (65535u * col.a * 256u) >> 16;
                        const RGBA d = before[size_t(y * 37 + x)];
                        auto ch = [a](int cv, int dv) {
                            return uint8_t(std::clamp(dv + int((uint32_t(cv) * a) >> 16) - int((uint32_t(dv) * a) >> 16), 0, 255));
                        };
                        expected = RGBA{ch(col.r, d.r), ch(col.g, d.g), ch(col.b, d.b), ch(col.a, d.a)};
                    }
                    ASSERT_EQ(img.at(x, y), expected) << (kind == kFillElliptical ? "elliptical" : "angular") << " at "
                                                      << x << "," << y << " index " << index;
                }
            EXPECT_TRUE(img.guardIntact());
        }
    }
}

TEST(Canvas, SavesAPictureOfItsShapes) {
    GuardedImage img(160, 100, RGBA{30, 34, 40, 255});
    Canvas c;
    c.initialize(img.view());
    c.fillStyle(RGBA{230, 80, 40, 255});
    c.fillCircle(30, 30, 20);
    c.fillStyle(RGBA{80, 200, 120, 160});
    c.fillCircle(45, 45, 18.5f);
    c.fillStyle(RGBA{240, 240, 240, 255});
    fillRect(c, 80.5f, 10.25f, 60, 8.5f);
    c.state().fillRule = WindingRule::EvenOdd;
    c.fillStyle(RGBA{250, 200, 40, 255});
    c.beginPath();
    // Each vertex steps 4 pi / 5, every second point of a pentagon, which draws a pentagram.
    // Even-odd leaves its inner pentagon empty.
    for (int i = 0; i < 5; ++i) {
        const double a = i * 4 * M_PI / 5 - M_PI / 2;
        if (i == 0) {
            c.moveTo(110 + 30 * float(std::cos(a)), 62 + 30 * float(std::sin(a)));
        } else {
            c.lineTo(110 + 30 * float(std::cos(a)), 62 + 30 * float(std::sin(a)));
        }
    }
    c.fill();
    c.state().fillRule = WindingRule::NonZero;
    c.fillStyle(RGBA{90, 160, 250, 255});
    c.beginPath();
    c.moveTo(30, 80);
    // From -pi to 0 clockwise passes through -pi/2, which points up, so the centre and the line
    // back to it close the upper half disc.
    c.arc(30, 80, 15, -float(M_PI), 0);
    c.fill();
    for (int i = 0; i < 12; ++i) {
        c.fillStyle(RGBA{255, 255, 255, 255});
        c.fillCircle(8 + i * 5.3f, 96, 1.5f + 0.1f * i);
    }
    EXPECT_FALSE(savePNG(img.view(), "canvas_shapes").empty()) << "the picture was not written";
    EXPECT_TRUE(img.guardIntact());

    // What the picture shows, at pixels well inside each shape: the colours
    // as filled, the translucent disc blended over the other and over the
    // background (every channel, alpha too, mixes by the source's alpha), a
    // hole in the middle of the even-odd star, the upper half
    // of the last disc only, a dot and a gap. Within 3 levels: the exact
    // blending arithmetic is pinned by the tests above.
    const RGBA bg{30, 34, 40, 255}, orange{230, 80, 40, 255}, green{80, 200, 120, 160};
    // Straight source-over with rounding: each channel becomes (source x sa + dest x (255 - sa)) /
    // 255.
    auto over = [](RGBA s, RGBA d) {
        auto mixed = [&](uint8_t a, uint8_t b) { return uint8_t(std::lround((a * s.a + b * (255 - s.a)) / 255.0)); };
        return RGBA{mixed(s.r, d.r), mixed(s.g, d.g), mixed(s.b, d.b), mixed(s.a, d.a)};
    };
    const struct {
        int x, y;
        RGBA expected;
        const char* what;
    } spots[] = {
        {20, 20, orange, "opaque disc"},
        {38, 38, over(green, orange), "translucent disc over the opaque one"},
        {55, 55, over(green, bg), "translucent disc over the background"},
        {100, 14, RGBA{240, 240, 240, 255}, "bar"},
        {110, 40, RGBA{250, 200, 40, 255}, "star's upper point"},
        {110, 62, bg, "star's centre: even-odd leaves it empty"},
        {30, 72, RGBA{90, 160, 250, 255}, "upper half disc"},
        {30, 88, bg, "below the half disc"},
        {66, 96, RGBA{255, 255, 255, 255}, "a dot"},
        {10, 96, bg, "between the first two dots"},
    };
    for (const auto& p : spots) {
        const RGBA got = img.at(p.x, p.y);
        const int worst = std::max({std::abs(got.r - p.expected.r), std::abs(got.g - p.expected.g),
                                    std::abs(got.b - p.expected.b), std::abs(got.a - p.expected.a)});
        EXPECT_LE(worst, 3) << p.what << " at " << p.x << "," << p.y << ": " << int(got.r) << " " << int(got.g)
                            << " " << int(got.b) << " " << int(got.a);
    }
}

TEST(Canvas, RandomPathsNeverLeaveTheView) {
    // Random paths mixing ordinary, huge, infinite and NaN coordinates, every
    // winding rule and composite operation, into views of awkward widths.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> near(-20, 60);
    const float specials[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 8388607.0f, -8388608.0f, 0.0f};
    // About one coordinate in 16 comes from the special values.
    auto coord = [&]() { return rng() % 16 == 0 ? specials[rng() % 8] : near(rng); };
    for (int round = 0; round < 400; ++round) {
        const int w = 1 + int(rng() % 41), h = 1 + int(rng() % 41);
        GuardedImage img(w, h, RGBA{50, 60, 70, 80});
        Canvas c;
        c.initialize(img.view());
        c.fillStyle(RGBA{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
        c.state().fillRule = WindingRule(rng() % 2);
        c.state().compositeOp = CompositeOp(rng() % 6);
        c.translate(near(rng) / 4, near(rng) / 4);
        c.beginPath();
        const int commands = 1 + int(rng() % 12);
        for (int k = 0; k < commands; ++k) {
            switch (rng() % 4) {
                case 0: c.moveTo(coord(), coord()); break;
                case 1: c.lineTo(coord(), coord()); break;
                case 2: c.rect(coord(), coord(), coord(), coord()); break;
                // The radius is made non-negative (NaN stays NaN) and the angles are divided by 8.
                // The last argument picks anticlockwise at random.
                default: c.arc(coord(), coord(), std::fabs(coord()) / 2, coord() / 8, coord() / 8, rng() % 2); break;
            }
        }
        c.fill();
        // ASSERT stops at the first round whose guard is touched and reports its number.
        ASSERT_TRUE(img.guardIntact()) << "round " << round;
    }
}
