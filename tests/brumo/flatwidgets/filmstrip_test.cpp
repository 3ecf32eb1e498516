// Pins what the film-strip widgets compute on their own: the frame a value
// shows (NaN and out-of-range values included), the knob's round grip, the
// drag arithmetic with its fine modifier and the holds at the ends, and the
// frame cache that resamples each frame once per size.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "brumo/flatwidgets/filmstrip.h"

using namespace brumo;

TEST(FilmstripFrame, ValueToFrameTable) {
    struct Case {
        double value;
        int32_t numFrames, frame;
    } cases[] = {
        {0.5, 101, 50},       {1.0, 101, 100},     {0.0, 101, 0},         {0.004, 101, 0},
        {0.006, 101, 1},      {0.995, 101, 100},   {0.994, 101, 99},      {-0.5, 101, 0},
        {1.5, 101, 100},      {NAN, 101, 0},       {INFINITY, 101, 100},  {-INFINITY, 101, 0},
        {1e300, 101, 100},    {0.5, 1, 0},         {0.5, 2, 1},           {0.49, 2, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(filmstripFrameForValue(c.value, c.numFrames), c.frame) << c.value << " of " << c.numFrames;
}

TEST(FilmstripKnob, GripIsTheInscribedCircle) {
    struct Case {
        int32_t x, y, w, h;
        bool inside;
    } cases[] = {
        {20, 20, 40, 40, true},  {0, 0, 40, 40, false},  {39, 39, 40, 40, false}, {0, 20, 40, 40, true},
        {39, 20, 40, 40, true},  {20, 0, 40, 40, true},  {5, 5, 40, 40, false},
        // Wider than high: the square is centred horizontally (x 10..50).
        {9, 20, 60, 40, false},  {10, 20, 60, 40, true}, {49, 20, 60, 40, true},  {50, 20, 60, 40, false},
        // Higher than wide: centred vertically (y 10..50).
        {20, 9, 40, 60, false},  {20, 10, 40, 60, true},
        // Outside the widget altogether.
        {-30, -30, 40, 40, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(knobGripContains(c.x, c.y, c.w, c.h), c.inside) << c.x << "," << c.y << " in " << c.w << "x" << c.h;
}

TEST(FilmstripDrag, TargetTable) {
    struct Case {
        double start;
        int32_t delta, extent;
        float sensitivity;
        bool fine;
        double target;
    } cases[] = {
        {0.5, -40, 40, 0.25f, false, 0.75},   // 40 px up on a 40 px knob: +0.25
        {0.5, -40, 40, 0.25f, true, 0.525},   // fine: a tenth
        {0.5, 40, 40, 0.25f, false, 0.25},    // down lowers
        {0.5, -10, 80, 0.25f, false, 0.53125},
        {0.5, -400, 40, 0.25f, false, 3.0},   // the target may leave the range; followDrag clamps
        {0.5, -40, 0, 0.25f, false, 0.5},     // no extent: no movement (no division by zero)
        {0.5, -40, -5, 0.25f, false, 0.5},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(filmstripDragTarget(c.start, c.delta, c.extent, c.sensitivity, c.fine), c.target, 1e-6)
            << c.delta << " over " << c.extent;
}

// Drives followDrag the way the knob does: each event moves the pointer by
// dy to y; the value follows, held beyond the ends.
struct DragRun {
    explicit DragRun(double start) : value(start) {}
    double value;
    int32_t extent = 40;
    float sensitivity = 0.25f;
    DragCrosspoints cross;
    int changes = 0;
    void move(int32_t y, int32_t dy) {
        double v;
        if (followDrag(value, filmstripDragTarget(value, dy, extent, sensitivity, false), float(y), cross, &v)) {
            value = v;
            ++changes;
        }
    }
};

TEST(FilmstripDrag, OvershootHoldsAtZeroUntilThePointerComesBack) {
    DragRun run(0.1);
    struct Step {
        int32_t y, dy;
        double value;
        float crossAtZero;
    } steps[] = {
        {108, 8, 0.05, INFINITY},   // 8 px down: -0.05
        {124, 16, 0.0, 124.0f},     // reaches 0 at y 124
        {144, 20, 0.0, 124.0f},     // further down: held
        {134, -10, 0.0, 124.0f},    // back up, still below 124: held
        {124, -10, 0.0625, INFINITY},  // at the crossing point: moves again
        {114, -10, 0.125, INFINITY},
    };
    for (const Step& s : steps) {
        run.move(s.y, s.dy);
        EXPECT_NEAR(run.value, s.value, 1e-6) << "at y " << s.y;
        EXPECT_EQ(run.cross.crossAtZero, s.crossAtZero) << "at y " << s.y;
        EXPECT_EQ(run.cross.crossAtOne, -INFINITY);
    }
    EXPECT_EQ(run.changes, 4);
}

TEST(FilmstripDrag, OvershootHoldsAtOne) {
    DragRun run(0.9);
    run.move(84, -16);  // +0.1: reaches 1 at y 84
    EXPECT_EQ(run.value, 1.0);
    EXPECT_EQ(run.cross.crossAtOne, 84.0f);
    run.move(60, -24);  // further up: held
    run.move(80, 20);   // back down, still above 84: held
    EXPECT_EQ(run.value, 1.0);
    EXPECT_EQ(run.changes, 1);
    run.move(88, 8);  // below the crossing: -0.05
    EXPECT_NEAR(run.value, 0.95, 1e-6);
    EXPECT_EQ(run.cross.crossAtOne, -INFINITY);
    // A cleared pair (end of drag) holds nothing.
    run.cross.clear();
    EXPECT_EQ(run.cross.crossAtZero, INFINITY);
}

TEST(FilmstripDrag, NoChangeAndNaNNeverMoveTheValue) {
    DragCrosspoints cross;
    double v = -1;
    EXPECT_FALSE(followDrag(0.5, 0.5, 10, cross, &v));     // same value: no automation
    EXPECT_FALSE(followDrag(0.0, -0.2, 10, cross, &v));    // already at 0 and pushed down
    EXPECT_EQ(cross.crossAtZero, INFINITY) << "start at 0 is not a crossing";
    EXPECT_FALSE(followDrag(NAN, 0.5, 10, cross, &v));
    EXPECT_FALSE(followDrag(0.5, NAN, 10, cross, &v));
    EXPECT_FALSE(followDrag(0.5, 0.6, NAN, cross, &v));
    EXPECT_EQ(v, -1);
    EXPECT_TRUE(followDrag(0.5, -INFINITY, 10, cross, &v));
    EXPECT_EQ(v, 0.0);
}

// A strip of `frames` solid frames w x h; frame k has colour (k, 255 - k, 7, 255).
static void makeStrip(OwnedImage<RGBA>& strip, int32_t w, int32_t h, int32_t frames) {
    strip.size(w, h * frames);
    for (int32_t y = 0; y < h * frames; ++y)
        for (int32_t x = 0; x < w; ++x) strip.toRef().row(y)[x] = RGBA{uint8_t(y / h), uint8_t(255 - y / h), 7, 255};
}

// The scaled strip's content is undefined after sizing: the tests paint a
// mark over it and check which frames still hold the mark.
constexpr RGBA kMark{42, 43, 44, 45};

static void markAll(OwnedImage<RGBA>& scaled) {
    for (int32_t y = 0; y < scaled.height; ++y)
        for (int32_t x = 0; x < scaled.width; ++x) scaled.toRef().row(y)[x] = kMark;
}

static bool frameRowsMarked(const OwnedImage<RGBA>& scaled, int32_t frames, int32_t frame) {
    const Box r = filmstripFrameRect(scaled, frames, frame);
    for (int32_t y = r.min.y; y < r.max.y; ++y)
        for (int32_t x = 0; x < scaled.width; ++x)
            if (!(scaled.toRef().row(y)[x] == kMark)) return false;
    return true;
}

TEST(FilmstripCache, OnlyShownFramesAreResampledOncePerSize) {
    const int32_t frames = 5;
    OwnedImage<RGBA> strip, scaled;
    makeStrip(strip, 8, 8, frames);
    uint8_t cached[frames] = {1, 1, 1, 1, 1};

    EXPECT_TRUE(sizeScaledFilmstrip(scaled, cached, frames, 12, 12));
    EXPECT_EQ(scaled.width, 12);
    EXPECT_EQ(scaled.height, 60);
    for (uint8_t c : cached) EXPECT_EQ(c, 0);

    markAll(scaled);
    cacheFilmstripFrame(strip, scaled, cached, frames, 3, false);
    EXPECT_EQ(cached[3], 1);
    for (int32_t f = 0; f < frames; ++f)
        EXPECT_EQ(frameRowsMarked(scaled, frames, f), f != 3) << "frame " << f;
    // A solid frame resamples to the same solid colour, edges clamped.
    const Box r = filmstripFrameRect(scaled, frames, 3);
    EXPECT_EQ(r, Box(0, 36, 12, 48));
    for (int32_t y = r.min.y; y < r.max.y; ++y)
        for (int32_t x = 0; x < 12; ++x) {
            const RGBA p = scaled.toRef().row(y)[x];
            EXPECT_NEAR(p.r, 3, 1);
            EXPECT_NEAR(p.g, 252, 1);
            EXPECT_EQ(p.a, 255);
        }

    // Drawing the frame again does not resample: scribble on it and see it stay.
    scaled.toRef().row(40)[0] = RGBA{9, 9, 9, 9};
    cacheFilmstripFrame(strip, scaled, cached, frames, 3, false);
    EXPECT_EQ(scaled.toRef().row(40)[0], (RGBA{9, 9, 9, 9}));

    // The same size again: no work, the cache survives.
    EXPECT_FALSE(sizeScaledFilmstrip(scaled, cached, frames, 12, 12));
    EXPECT_EQ(cached[3], 1);
    // A new size forgets everything.
    EXPECT_TRUE(sizeScaledFilmstrip(scaled, cached, frames, 8, 8));
    EXPECT_EQ(cached[3], 0);
    markAll(scaled);
    cacheFilmstripFrame(strip, scaled, cached, frames, 1, true);
    // Equal sizes copy the frame exactly.
    for (int32_t y = 8; y < 16; ++y)
        for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(scaled.toRef().row(y)[x], (RGBA{1, 254, 7, 255}));
    EXPECT_TRUE(frameRowsMarked(scaled, frames, 3));
}

TEST(FilmstripCache, FramesOutsideTheStripAndEmptySizesAreHarmless) {
    const int32_t frames = 3;
    OwnedImage<RGBA> strip, scaled;
    makeStrip(strip, 4, 4, frames);
    uint8_t cached[frames] = {};
    sizeScaledFilmstrip(scaled, cached, frames, 0, 0);
    cacheFilmstripFrame(strip, scaled, cached, frames, 1, false);  // zero-sized widget: nothing to draw
    cacheFilmstripFrame(strip, scaled, cached, frames, -1, false);
    cacheFilmstripFrame(strip, scaled, cached, frames, 3, false);
    EXPECT_EQ(cached[0] + cached[2], 0);
}
