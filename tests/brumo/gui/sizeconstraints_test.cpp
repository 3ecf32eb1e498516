// Size constraints: the four kinds answer the largest fitting size and the
// nearest size by their rules, with the effect's six scales as the main table.
#include <gtest/gtest.h>

#include "brumo/gui/sizeconstraints.h"

using namespace brumo;

namespace {

const float kEditorScales[] = {0.65f, 0.75f, 0.85f, 1.0f, 1.25f, 1.5f};

SizeConstraints editor() { return SizeConstraints::scaleList(1200, 632, kEditorScales, 6); }

struct Case {
    int32_t w, h, expectW, expectH;
};

void checkMaxSmaller(const SizeConstraints& c, const Case& k) {
    int32_t w = k.w, h = k.h;
    c.getMaxSmallerValidSize(&w, &h);
    EXPECT_EQ(w, k.expectW) << "for " << k.w << "x" << k.h;
    EXPECT_EQ(h, k.expectH) << "for " << k.w << "x" << k.h;
}

void checkNearest(const SizeConstraints& c, const Case& k) {
    int32_t w = k.w, h = k.h;
    c.getNearestValidSize(&w, &h);
    EXPECT_EQ(w, k.expectW) << "for " << k.w << "x" << k.h;
    EXPECT_EQ(h, k.expectH) << "for " << k.w << "x" << k.h;
}

}  // namespace

TEST(SizeConstraints, EditorScalesGiveTheSixSizes) {
    const SizeConstraints c = editor();
    const int32_t sizes[6][2] = {{780, 411}, {900, 474}, {1020, 537}, {1200, 632}, {1500, 790}, {1800, 948}};
    for (int i = 0; i < 6; ++i) {
        int32_t w, h;
        c.sizeOfScale(kEditorScales[i], &w, &h);
        EXPECT_EQ(w, sizes[i][0]);
        EXPECT_EQ(h, sizes[i][1]);
        // Every valid size is its own largest fitting and nearest size.
        checkMaxSmaller(c, {sizes[i][0], sizes[i][1], sizes[i][0], sizes[i][1]});
        checkNearest(c, {sizes[i][0], sizes[i][1], sizes[i][0], sizes[i][1]});
    }
}

TEST(SizeConstraints, ScaleListPicksLeastLeftoverOrFirstScale) {
    const Case cases[] = {
        {1000, 600, 900, 474},    // 780x411 fits too but leaves more
        {700, 300, 780, 411},     // nothing fits: the first scale
        {1800, 947, 1500, 790},   // one pixel short of the largest
        {5000, 5000, 1800, 948},  // everything fits: the largest leaves least
        {0, 0, 780, 411},
    };
    for (const Case& k : cases) checkMaxSmaller(editor(), k);
}

TEST(SizeConstraints, ScaleListNearestByMeanRatio) {
    const Case cases[] = {
        {1000, 600, 1020, 537},  // mean ratio between 0.85 and 1.0, nearer 0.85
        {100, 100, 780, 411},
        {9000, 9000, 1800, 948},
    };
    for (const Case& k : cases) checkNearest(editor(), k);
}

TEST(SizeConstraints, ScaleRangeClampsTheScale) {
    const SizeConstraints c = SizeConstraints::scaleRange(400, 300, 0.5f, 2.0f);
    const Case maxCases[] = {{1000, 450, 600, 450}, {100, 100, 200, 150}, {4000, 4000, 800, 600}};
    for (const Case& k : maxCases) checkMaxSmaller(c, k);
    // Nearest: mean of the two ratios, (1.0 + 2.0) / 2 = 1.5.
    checkNearest(c, {400, 600, 600, 450});
}

TEST(SizeConstraints, SizeRangeClampsEachAxisMaximumWinning) {
    const SizeConstraints c = SizeConstraints::sizeRange(400, 300, 300, 200, 800, 600);
    checkMaxSmaller(c, {1000, 100, 800, 200});
    checkNearest(c, {1000, 100, 800, 200});
    checkMaxSmaller(c, {500, 400, 500, 400});
    const SizeConstraints inverted = SizeConstraints::sizeRange(400, 300, 900, 700, 800, 600);
    checkMaxSmaller(inverted, {100, 100, 800, 600});
}

TEST(SizeConstraints, AxisScaleListsChooseEachAxisAlone) {
    const float sx[] = {1.0f, 2.0f, 1.5f};
    const float sy[] = {0.5f, 1.0f};
    const SizeConstraints c = SizeConstraints::axisScaleLists(100, 200, sx, 3, sy, 2);
    // x: r = 180.5 / 100 -> largest not above is 1.5; y: r = 150.5 / 200 -> 0.5.
    checkMaxSmaller(c, {180, 150, 150, 100});
    // x: nothing at or below 0.5 -> nearest 1.0; y: r = 1000.5/200 -> 1.0.
    checkMaxSmaller(c, {50, 1000, 100, 200});
    // Nearest, no 0.5 added: x 1.74 -> 1.5 (first among none tied), y 0.74 -> 0.5 (|0.24| < |0.26|).
    checkNearest(c, {174, 148, 150, 100});
}

TEST(SizeConstraints, ResizableQueriesFollowTheKind) {
    const float one[] = {1.0f};
    EXPECT_TRUE(editor().isResizable());
    EXPECT_TRUE(editor().isAspectRatioPreserved());
    const SizeConstraints single = SizeConstraints::scaleList(10, 10, one, 1);
    EXPECT_FALSE(single.isResizable());
    EXPECT_FALSE(single.isAspectRatioPreserved());
    EXPECT_TRUE(single.isResizableHorizontally());  // by kind, whatever the count
    const SizeConstraints range = SizeConstraints::sizeRange(10, 10, 10, 5, 10, 20);
    EXPECT_TRUE(range.isResizable());
    EXPECT_FALSE(range.isResizableHorizontally());
    EXPECT_TRUE(range.isResizableVertically());
    EXPECT_FALSE(range.isAspectRatioPreserved());
    const float two[] = {1.0f, 2.0f};
    const SizeConstraints axes = SizeConstraints::axisScaleLists(10, 10, one, 1, two, 2);
    EXPECT_TRUE(axes.isResizable());
    EXPECT_FALSE(axes.isResizableHorizontally());
    EXPECT_TRUE(axes.isResizableVertically());
    EXPECT_TRUE(SizeConstraints::scaleRange(10, 10, 1, 2).isAspectRatioPreserved());
}
