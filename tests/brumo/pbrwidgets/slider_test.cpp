// The PBR slider in the headless editor: track, fill and handle in the maps
// for chosen values, states and forms (bipolar or not), nothing outside its
// box, and its drags, clicks and wheel as tables with the host's edit calls.
#include <gtest/gtest.h>

#include "pbr_editor.h"

using namespace brumo;
using namespace pbrtest;

namespace {

// The slider is at (90, 10), 30 x 100: track x 12..18 (UI 102..108), rows
// 9..91; handle 21 x 25 at x 4..25 (UI 94..115), top row round((1 - v) 75).
constexpr int32_t kX = 90, kY = 10;
constexpr RGBA kClearDiffuse{128, 128, 128, 0}, kClearMaterial{128, 255, 128, 255};
constexpr RGBA kFill{240, 165, 102, 130}, kTrackMaterial{130, 90, 45, 5};
constexpr RGBA kHandle{248, 245, 233, 16}, kHandleMaterial{0, 255, 128, 255};

}  // namespace

TEST_F(PBRWidgets, SliderTrackFillAndHandleFollowTheValue) {
    struct Case {
        double value;
        int32_t top;               // handle's first local row
        int32_t fillFrom, fillTo;  // local rows of visible fill below the handle
    } cases[] = {
        {0.0, 75, 0, 0},  // the handle covers the fill's rows
        {0.3, 53, 78, 87},
        {1.0, 0, 25, 87},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        level.setFromHost(c.value);
        editor->frame();
        // Handle: depth style 0 anchors at its top, quarter, middle and
        // three quarters; its colour and material.
        const int32_t y0 = c.top, h = 25;
        const int32_t q1 = (h + 4 * y0 + 2) / 4, mid = (h + 2 * y0) / 2, q3 = (4 * y0 + 3 * h + 2) / 4;
        EXPECT_EQ(editor->depth(kX + 5, kY + y0), 15000);
        EXPECT_EQ(editor->depth(kX + 5, kY + q1), 65535);
        EXPECT_EQ(editor->depth(kX + 5, kY + mid), 51400);
        EXPECT_EQ(editor->depth(kX + 5, kY + q3), 65535);
        EXPECT_EQ(editor->diffuse(kX + 4, kY + y0 + 1), kHandle);
        EXPECT_EQ(editor->material(kX + 24, kY + y0 + h - 1), kHandleMaterial);
        // Just outside the handle's sides and rows, away from the track: panel.
        EXPECT_EQ(editor->depth(kX + 3, kY + y0 + 1), kPanelDepth.l);
        EXPECT_EQ(editor->depth(kX + 25, kY + y0 + 1), kPanelDepth.l);
        if (y0 > 0) {
            EXPECT_EQ(editor->diffuse(kX + 5, kY + y0 - 1), kPanelDiffuse);
        }
        // Fill, then the bare track down to its end at row 91.
        for (int32_t y = c.fillFrom; y < c.fillTo; ++y) {
            EXPECT_EQ(editor->diffuse(kX + 12, kY + y), kFill) << y;
            EXPECT_EQ(editor->material(kX + 17, kY + y), kTrackMaterial) << y;
            EXPECT_EQ(editor->depth(kX + 14, kY + y), 30000) << y;
        }
        if (c.top > 0) {
            EXPECT_EQ(editor->diffuse(kX + 14, kY + 9), kClearDiffuse);  // track above the handle
            EXPECT_EQ(editor->depth(kX + 14, kY + 9), 30000);
            EXPECT_EQ(editor->depth(kX + 14, kY + 8), kPanelDepth.l);  // above the track
        }
        if (c.top < 75) {
            EXPECT_EQ(editor->material(kX + 14, kY + 90), kClearMaterial);
        }
        if (c.top + 25 <= 91) {
            EXPECT_EQ(editor->depth(kX + 14, kY + 91), kPanelDepth.l);  // below the track
        }
    }
    savePNG(editor->windowBuffer(), "pbr-slider");
}

TEST_F(PBRWidgets, SliderFillFormsAndStates) {
    UISlider* s = editor->slider;
    const RGBA below{10, 200, 10, 77};
    s->fillDiffuseBelowBase = below;
    struct Case {
        const char* name;
        bool bipolar;
        float base;
        double value;
        int32_t row;  // a local row of the track the fill must cover
        RGBA color;
        int32_t bareRow;  // a local row of the track it must not
    } cases[] = {
        // Bipolar from 0.5 (position 50) down to 0.2 (handle 60..85).
        {"bipolar below the base", true, 0.5f, 0.2, 55, below, 45},
        // Bipolar from 0.5 up to 0.9 (handle 8..33, position 20).
        {"bipolar above the base", true, 0.5f, 0.9, 40, kFill, 52},
        // Not bipolar: from the value (handle 60..85) to the track's end.
        {"from the bottom", false, 0.5f, 0.2, 88, below, 58},
    };
    for (const Case& c : cases) {
        s->bipolar = c.bipolar;
        s->baseValue = c.base;
        level.setFromHost(c.value);
        editor->frame();
        EXPECT_EQ(editor->diffuse(kX + 14, kY + c.row), c.color) << c.name;
        EXPECT_EQ(editor->diffuse(kX + 14, kY + c.bareRow), kClearDiffuse) << c.name;
    }

    // Dragged: the fill's alpha x 1.5, the handle shrinks to 20 x 22 once
    // the animation settled, in the dragged colour.
    s->bipolar = true;
    s->baseValue = 0;
    level.setFromHost(0.3);
    s->handleDiffuseDragged = RGBA{1, 2, 3, 4};
    editor->press(kX + 15, kY + 60);
    for (int i = 0; i < 3; ++i) editor->animate(1.0, double(i));
    editor->frame();
    EXPECT_EQ(editor->diffuse(kX + 12, kY + 85), (RGBA{240, 165, 102, 195}));
    // Handle top round(0.7 x 78) = 55, x 5..25.
    EXPECT_EQ(editor->diffuse(kX + 5, kY + 55), (RGBA{1, 2, 3, 4}));
    EXPECT_EQ(editor->diffuse(kX + 4, kY + 56), kPanelDiffuse);
    EXPECT_EQ(editor->depth(kX + 5, kY + 54), kPanelDepth.l);
    editor->release();
    for (int i = 0; i < 3; ++i) editor->animate(1.0, double(i));
    // Hovered, bipolar: the normal colour with alpha + 50.
    editor->hover(kX + 15, kY + 60);
    editor->frame();
    EXPECT_EQ(editor->diffuse(kX + 5, kY + 54), (RGBA{248, 245, 233, 66}));
}

TEST_F(PBRWidgets, SliderDragsAsTables) {
    // Height 100, sensitivity 1: 0.01 per pixel, a tenth with ctrl or shift.
    MouseState plain, shift, alt;
    shift.shiftHeld = true;
    alt.altHeld = true;
    struct Case {
        const char* name;
        double start;
        std::vector<std::pair<int32_t, MouseState>> moves;
        double end;
        int automations;
    } cases[] = {
        {"10 px up", 0.3, {{-10, plain}}, 0.4, 1},
        {"20 px down in two steps", 0.3, {{10, plain}, {10, plain}}, 0.1, 2},
        {"shift: a tenth", 0.3, {{-10, shift}}, 0.31, 1},
        {"overshoot below 0 holds", 0.3, {{40, plain}, {10, plain}, {-5, plain}}, 0.0, 1},
        {"alt jumps to the default", 0.8, {{2, alt}}, 0.3, 1},
    };
    for (const Case& c : cases) {
        level.setFromHost(c.start);
        host.calls.clear();
        editor->press(kX + 2, kY + 50);  // anywhere in the box takes the click
        int32_t y = kY + 50;
        for (const auto& m : c.moves) editor->moveTo(kX + 2, y += m.first, m.second);
        editor->release();
        EXPECT_NEAR(level.value(), c.end, 1e-9) << c.name;
        ASSERT_GE(host.calls.size(), 2u) << c.name;
        EXPECT_EQ(host.calls.front(), "begin 1") << c.name;
        EXPECT_EQ(host.calls.back(), "end 1") << c.name;
        EXPECT_EQ(int(host.calls.size()) - 2, c.automations) << c.name;
    }
}

TEST_F(PBRWidgets, IntegerSliderKeepsTheRemainderOfSlowDrags) {
    // 0..4 on 100 px: a step is 25 px; 10 px moves 0.4 of one.
    UISlider* s = add(mallocNew<UISlider>(editor->context, &steps), Box(190, 10, 220, 110));
    editor->press(200, 60);
    const int expected[] = {2, 3, 3, 4};
    int32_t y = 60;
    for (int e : expected) {
        editor->moveTo(200, y -= 10);
        EXPECT_EQ(steps.value(), e) << "after " << 60 - y << " px";
    }
    EXPECT_NE(s->valueRemainder, 0.0f);
    editor->release();
    EXPECT_EQ(s->valueRemainder, 0.0f);
    EXPECT_EQ(steps.editCount(), 0);
}

TEST_F(PBRWidgets, SliderClicksWheelAndResets) {
    level.setFromHost(0.8);
    EXPECT_FALSE(editor->wheel(kX + 15, kY + 50, -1));
    EXPECT_EQ(level.value(), 0.8);
    EXPECT_TRUE(host.calls.empty());
    MouseState altKey;
    altKey.altHeld = true;
    editor->press(kX + 29, kY + 99, altKey);
    editor->release();
    EXPECT_NEAR(level.value(), 0.3, 1e-12);
    const std::vector<std::string> expected = {"begin 1", "automate 1 0.3000", "end 1", "begin 1", "end 1"};
    EXPECT_EQ(host.calls, expected);
}
