// The image-based widgets in an editor drawn through the headless frame:
// which frame or picture shows for which value, what drags, fine drags,
// overshoots, resets and clicks do to the parameters, the edit calls a host
// sees (in order), and the window resizer's refused state and size rules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brumo/graphics/pngout.h"
#include "support/drag_table.h"
#include "widget_editor.h"

using namespace brumo;
using namespace widgettest;

using Calls = std::vector<std::string>;

// Every "begin i" is closed by one later "end i", and no end comes without
// its begin.
static bool balanced(const Calls& calls) {
    int open[8] = {};
    bool sawBegin = false;
    for (const std::string& c : calls) {
        int i;
        if (sscanf(c.c_str(), "begin %d", &i) == 1) {
            ++open[i];
            sawBegin = true;
        } else if (sscanf(c.c_str(), "end %d", &i) == 1 && --open[i] < 0) {
            return false;
        }
    }
    for (int o : open)
        if (o != 0) return false;
    return sawBegin;
}

class Widgets : public ::testing::Test {
protected:
    void SetUp() override { build(true); }
    void TearDown() override { teardown(); }

    void build(bool resizable) {
        client = Client::create<paramtest::BareClient>();
        client->setHostCommand(&host);
        for (Parameter* p : std::initializer_list<Parameter*>{&gain, &tone, &steps, &on, &level}) p->setClient(client);
        editor = mallocNew<WidgetEditor>(art, &gain, &tone, &steps, &on, &level, resizable);
        editor->doResize(200, 120);
        editor->frame();
    }
    void teardown() {
        if (editor) destroyAndFree(editor);
        editor = nullptr;
        if (client) destroyAndFree(client);
        client = nullptr;
    }
    // The frame shown by the knob whose box starts at (x, y): its centre's red.
    int knobFrameAt(int32_t x, int32_t y) {
        editor->frame();
        const RGBA p = editor->pixel(x + 10, y + 10);
        EXPECT_EQ(p.g, 100) << "not a knob frame";
        return p.r;
    }

    Artwork art;
    Host host;
    paramtest::BareClient* client = nullptr;
    LinearFloatParameter gain{0, "Gain", "", 0.0, 1.0, 0.5};
    LinearFloatParameter tone{1, "Tone", "", 0.0, 1.0, 0.2};
    IntegerParameter steps{2, "Steps", "", 0, 4, 2};
    BoolParameter on{3, "On", false};
    LinearFloatParameter level{4, "Level", "", 0.0, 1.0, 0.3};
    WidgetEditor* editor = nullptr;
};

TEST_F(Widgets, KnobShowsTheFrameOfItsValue) {
    struct Case {
        double value;
        int frame;
    } cases[] = {{0.0, 0}, {0.004, 0}, {0.006, 1}, {0.25, 25}, {0.5, 50}, {0.994, 99}, {0.995, 100}, {1.0, 100}};
    for (const Case& c : cases) {
        gain.setFromHost(c.value);  // the listener queues the knob's box
        EXPECT_EQ(knobFrameAt(10, 10), c.frame) << c.value;
    }
    // Outside the disc the transparent strip leaves the background alone.
    EXPECT_EQ(editor->pixel(10, 10), kRootColor);
    EXPECT_EQ(editor->pixel(29, 29), kRootColor);
    // The integer knob: 0..4 over 101 frames.
    steps.setFromHost(0.75);
    EXPECT_EQ(knobFrameAt(70, 10), 75);
    savePNG(editor->windowBuffer(), "widgets-knobs");
}

TEST_F(Widgets, KnobDragsAsTables) {
    // Knob height 20, sensitivity 0.25: 0.0125 per pixel, a tenth with ctrl
    // or shift; up raises.
    MouseState plain, shift, ctrl, alt;
    shift.shiftHeld = true;
    ctrl.ctrlHeld = true;
    alt.altHeld = true;
    const velto_test::DragCase cases[] = {
        {"20 px up in four steps", 0.5, {{-5, plain}, {-5, plain}, {-5, plain}, {-5, plain}}, 0.75, 4},
        {"20 px down", 0.5, {{20, plain}}, 0.25, 1},
        {"shift: a tenth", 0.5, {{-20, shift}}, 0.525, 1},
        {"ctrl: a tenth", 0.5, {{-10, ctrl}, {-10, ctrl}}, 0.525, 2},
        {"overshoot below 0 holds", 0.1, {{20, plain}, {30, plain}, {-10, plain}}, 0.0, 1},
        // Back up in small steps: only the step that passes the crossing counts.
        {"back past the crossing moves again", 0.1, {{20, plain}, {30, plain}, {-29, plain}, {-2, plain}}, 0.025, 2},
        {"overshoot above 1 holds", 0.9, {{-40, plain}, {-10, plain}, {5, plain}}, 1.0, 1},
        {"alt jumps to the default", 0.9, {{1, alt}}, 0.5, 1},
        {"no movement, no automation", 0.3, {{0, plain}}, 0.3, 0},
    };
    velto_test::runDragCases(editor, host.calls, gain, 20, 20, cases);
}

TEST_F(Widgets, KnobHoldAtZeroUntilThePointerPassesTheCrossing) {
    gain.setFromHost(0.1);
    editor->press(20, 20);
    editor->moveTo(20, 28);  // -0.1: 0 reached at y 28
    EXPECT_EQ(gain.value(), 0.0);
    editor->moveTo(20, 60);  // far below, off the knob: held
    editor->moveTo(20, 40);  // back up but still below 28: held
    EXPECT_EQ(gain.value(), 0.0);
    EXPECT_EQ(knobFrameAt(10, 10), 0);
    editor->moveTo(20, 27);  // above the crossing: the value moves with this step
    EXPECT_NEAR(gain.value(), 13 * 0.0125, 1e-6);
    editor->release();
    const Calls expected = {"begin 0", "automate 0 0.0000", "automate 0 0.1625", "end 0"};
    EXPECT_EQ(host.calls, expected);
}

TEST_F(Widgets, KnobClicksOutsideItsCircleAreNotTaken) {
    host.calls.clear();
    editor->press(11, 11);  // the knob's corner, outside the inscribed circle
    editor->moveTo(11, 0);
    editor->release();
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(gain.value(), 0.5);
}

TEST_F(Widgets, ResetsByAltClickAndByADoubleClickOnTheSameWidget) {
    gain.setFromHost(0.9);
    host.calls.clear();
    MouseState alt;
    alt.altHeld = true;
    editor->press(20, 20, alt);
    EXPECT_EQ(gain.value(), 0.5);
    editor->release();
    Calls expected = {"begin 0", "automate 0 0.5000", "end 0", "begin 0", "end 0"};
    EXPECT_EQ(host.calls, expected);

    // Click, release, click again within the double-click time: reset, then
    // a drag starts at the default.
    gain.setFromHost(0.9);
    host.calls.clear();
    editor->press(20, 20);
    editor->release();
    editor->press(20, 20, {}, true);
    editor->moveTo(20, 16);
    editor->release();
    EXPECT_NEAR(gain.value(), 0.55, 1e-6);
    expected = {"begin 0", "end 0", "begin 0", "automate 0 0.5000", "end 0", "begin 0", "automate 0 0.5500", "end 0"};
    EXPECT_EQ(host.calls, expected);

    // A double click resets only the widget its first click went to: a
    // knob or the slider, after a click on another widget or on the
    // background, keeps its value.
    struct Place {
        const char* name;
        int32_t x, y;
        FloatParameter* param;  // null: the background
    };
    const Place places[] = {{"knob A", 20, 20, &gain},
                            {"knob B", 50, 20, &tone},
                            {"slider", 30, 65, &level},
                            {"background", 150, 50, nullptr}};
    for (const Place& target : places) {
        if (target.param == nullptr) continue;
        for (const Place& first : places) {
            target.param->setFromHost(0.9);
            editor->press(first.x, first.y);
            editor->release();
            editor->press(target.x, target.y, {}, true);
            editor->release();
            const double expected = &first == &target ? target.param->defaultValue() : 0.9;
            EXPECT_NEAR(target.param->value(), expected, 1e-9) << first.name << ", then " << target.name;
        }
    }
}

TEST_F(Widgets, EveryGestureIsClosedWhateverEndsTheDrag) {
    struct Case {
        const char* name;
        void (*end)(WidgetEditor*);
    } cases[] = {
        {"release", [](WidgetEditor* e) { e->release(); }},
        {"capture lost", [](WidgetEditor* e) { e->windowListener->onMouseCaptureCancelled(); }},
        {"editor closed", [](WidgetEditor* e) { e->closeUI(); }},
        {"another widget's drag", [](WidgetEditor* e) { e->press(108, 18); }},
    };
    for (const Case& c : cases) {
        host.calls.clear();
        editor->press(20, 20);
        editor->moveTo(20, 12);
        c.end(editor);
        EXPECT_EQ(gain.editCount(), 0) << c.name;
        editor->release();
        EXPECT_TRUE(balanced(host.calls)) << c.name;
        EXPECT_EQ(on.editCount(), 0) << c.name;
    }
    // The editor destroyed in the middle of a drag.
    host.calls.clear();
    editor->press(20, 20);
    teardown();
    const Calls expected = {"begin 0", "end 0"};
    EXPECT_EQ(host.calls, expected);
    EXPECT_EQ(gain.editCount(), 0);
}

TEST_F(Widgets, IntegerKnobMovesInSteps) {
    steps.setFromHost(0.5);  // 2
    host.calls.clear();
    editor->press(80, 20);
    editor->moveTo(80, 10);  // +0.125: 2.5 rounds to 3
    editor->moveTo(80, 0);   // +0.25 in all: 3
    editor->moveTo(80, -20); // +0.5: 4
    editor->release();
    EXPECT_EQ(steps.value(), 4);
    const Calls expected = {"begin 2", "automate 2 0.7500", "automate 2 0.7500", "automate 2 1.0000", "end 2"};
    EXPECT_EQ(host.calls, expected);
}

TEST_F(Widgets, SwitchTogglesOncePerClickAndShowsItsPicture) {
    editor->frame();
    EXPECT_EQ(editor->pixel(108, 18), kOffColor);
    host.calls.clear();
    editor->press(101, 11);
    editor->moveTo(110, 20);  // held and moved: no second toggle
    editor->moveTo(300, 20);
    editor->release();
    EXPECT_TRUE(on.value());
    Calls expected = {"begin 3", "automate 3 1.0000", "end 3"};
    EXPECT_EQ(host.calls, expected);
    editor->frame();
    EXPECT_EQ(editor->pixel(108, 18), kOnColor);

    // A double click is two toggles.
    editor->press(108, 18);
    editor->release();
    editor->press(108, 18, {}, true);
    editor->release();
    EXPECT_TRUE(on.value());
    // Alt-click sets the default (off) instead of toggling.
    MouseState alt;
    alt.altHeld = true;
    editor->press(108, 18, alt);
    editor->release();
    EXPECT_FALSE(on.value());
    editor->press(108, 18, alt);
    editor->release();
    EXPECT_FALSE(on.value());
    EXPECT_EQ(on.editCount(), 0);
    // A change from the host redraws it.
    on.setFromHost(1.0);
    editor->frame();
    EXPECT_EQ(editor->pixel(108, 18), kOnColor);
}

TEST_F(Widgets, SwitchPicturesAreScaledOncePerSize) {
    UIImageSwitch* s = editor->toggle;
    s->scaledOnImage.data[0] = RGBA{1, 2, 3, 4};  // a mark that a resample would erase
    s->setBounds(Box(120, 40, 136, 56));           // moved, same size
    EXPECT_EQ(s->scaledOnImage.data[0], (RGBA{1, 2, 3, 4}));
    s->setBounds(Box(120, 40, 152, 72));  // 32 x 32: resampled from the 16 x 16 picture
    EXPECT_EQ(s->scaledOnImage.width, 32);
    EXPECT_EQ(s->scaledOnImage.data[0], kOnColor);
}

TEST_F(Widgets, HorizontalSliderFollowsTheXAxisAndClampsItsFrame) {
    level.setFromHost(0.3);
    editor->frame();
    EXPECT_EQ(editor->pixel(30, 65).r, 30);  // frame 3 of 11
    host.calls.clear();
    editor->press(30, 65);
    editor->moveTo(38, 80);   // 8 px right on 40 px with sensitivity 0.5: +0.1; dy ignored
    editor->moveTo(98, 80);   // far right: 1, crossing at x 98... held beyond
    editor->moveTo(120, 80);
    editor->release();
    EXPECT_EQ(level.value(), 1.0);
    editor->frame();
    EXPECT_EQ(editor->pixel(30, 65).r, 100);  // the last frame
    const Calls expected = {"begin 4", "automate 4 0.4000", "automate 4 1.0000", "end 4"};
    EXPECT_EQ(host.calls, expected);
}

TEST_F(Widgets, ResizerAsksForTheNearestValidSizeAndShowsARefusal) {
    editor->openUI(nullptr, nullptr, client, GraphicsBackend(0));
    ASSERT_NE(editor->fakeWindow, nullptr);
    editor->frame();
    const RGBA idle = editor->pixel(199, 119);
    host.calls.clear();

    // Scales 1 and 1.5: +60 x +30 stays nearer to 200 x 120: nothing asked.
    editor->press(195, 115);
    editor->moveTo(235, 135);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(editor->fakeWindow->resizeRequests, 0);
    // +100 x +60 is 300 x 180: the host is asked, then the window resized.
    editor->moveTo(295, 175);
    const Calls expected = {"resize 300x180"};
    EXPECT_EQ(host.calls, expected);
    EXPECT_EQ(editor->fakeWindow->resizeRequests, 1);
    EXPECT_EQ(editor->uiWidth, 300);
    EXPECT_EQ(editor->resizer->bounds, Box(280, 160, 300, 180));
    EXPECT_EQ(editor->resizer->refusedTimeLeft, 0.0f);
    // Back to the small size, but the window refuses: the grip turns red.
    editor->fakeWindow->refuse = true;
    editor->moveTo(195, 115);
    EXPECT_EQ(editor->resizer->refusedTimeLeft, 1.2f);
    EXPECT_EQ(editor->uiWidth, 300);
    editor->release();
    editor->frame();
    const RGBA refused = editor->pixel(299, 179);
    EXPECT_GT(refused.r, refused.g);
    savePNG(editor->windowBuffer(), "widgets-resizer-refused");
    // The refusal shows for 1.2 s of animation, then the idle colour returns.
    for (int i = 0; i < 5; ++i) editor->animate(0.25, 0.25 * i);
    EXPECT_EQ(editor->resizer->refusedTimeLeft, 0.0f);
    editor->moveTo(150, 50);  // pointer away: not hovered
    editor->frame();
    EXPECT_EQ(editor->pixel(299, 179), idle);
    // A host that declines while the window agrees is not a refusal.
    editor->fakeWindow->refuse = false;
    host.acceptResize = false;
    editor->press(295, 175);
    editor->moveTo(195, 115);
    editor->release();
    EXPECT_EQ(editor->uiWidth, 200);
    EXPECT_EQ(editor->resizer->refusedTimeLeft, 0.0f);
    editor->closeUI();
}

TEST_F(Widgets, ResizerOfAFixedSizeEditorTakesNoPointer) {
    teardown();
    build(false);
    EXPECT_FALSE(editor->resizer->contains(5, 5));
    editor->press(195, 115);
    EXPECT_NE(editor->uiContext->dragged, editor->resizer);
    EXPECT_NE(editor->uiContext->hovered, editor->resizer);
    editor->release();
}
