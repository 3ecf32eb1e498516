// The procedural PBR knob in the headless editor: the depth, diffuse and
// material it writes for chosen values and states against the formulas of
// its body, LED dots and trail, that nothing outside its box changes, and
// its drags, clicks and wheel as tables with the edit calls a host sees.
#include <gtest/gtest.h>

#include <cmath>

#include "pbr_editor.h"
#include "support/drag_table.h"

using namespace brumo;
using namespace pbrtest;

namespace {

// The knob is at (10, 10), 60 x 60: centre (39.5, 39.5) in UI pixels, half
// side s = 30, body radius R = 22.5, LED radius 0.127 R.
constexpr float kCx = 39.5f, kCy = 39.5f, kS = 30.0f, kR = 22.5f;
constexpr float kPi = 3.14159265f;

float valueAngle(float n) {
    return (3 * kPi / 4) * (1 - n) + (9 * kPi / 4) * n;
}

// The 16-bit blend of a soft disc's weight over `under`.
uint16_t over16(uint32_t value, uint32_t under, float coverage) {
    const uint32_t w = uint32_t(std::clamp(coverage, 0.0f, 1.0f) * 65535.0f + 0.5f);
    return uint16_t((uint64_t(value) * w + uint64_t(under) * (65535u - w)) / 65535u);
}

uint8_t over8(uint32_t s, uint32_t d, float coverage) {
    const uint32_t a = uint32_t(std::clamp(coverage, 0.0f, 1.0f) * 255.0f + 0.5f);
    return uint8_t(((s * a + d * (255u - a)) * 32897u) >> 23);
}

// Every map pixel outside `inside` still holds the panel.
void expectPanelOutside(PBREditor* e, std::initializer_list<Box> inside, const char* what) {
    int changed = 0;
    for (int32_t y = 0; y < PBREditor::kHeight; ++y)
        for (int32_t x = 0; x < PBREditor::kWidth; ++x) {
            bool in = false;
            for (const Box& b : inside)
                in = in || (x >= b.min.x && x < b.max.x && y >= b.min.y && y < b.max.y);
            if (in) continue;
            if (!(e->diffuse(x, y) == kPanelDiffuse) || e->depth(x, y) != kPanelDepth.l ||
                !(e->material(x, y) == kPanelMaterial))
                ++changed;
        }
    EXPECT_EQ(changed, 0) << what;
}

const Box kKnobBox(10, 10, 70, 70), kSliderBox(90, 10, 120, 110), kSwitchBox(140, 10, 180, 40),
    kPictureKnobBox(130, 60, 170, 100);

}  // namespace

TEST_F(PBRWidgets, KnobBodyLEDsAndTrailFollowTheValue) {
    const RGBA trail{230, 80, 43, 192}, trailMat{150, 40, 20, 8}, ledMat{128, 128, 255, 255};
    for (const float n : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(n);
        gain.setFromHost(n);
        editor->frame();

        // Body: the dome at the centre pixel (29, 29 local), colour and
        // material copied at full weight, emissive 0 at rest.
        const float inner = 3 * kR / 5, d2 = 0.5f;
        const uint32_t w = uint32_t((1 - d2 / (inner * inner)) * 65535.0f);
        EXPECT_EQ(editor->depth(39, 39),
                  uint16_t((uint64_t(w) * 38400u + uint64_t(65535u - w) * 65535u) / 65535u));
        EXPECT_EQ(editor->diffuse(39, 39), (RGBA{233, 235, 236, 0}));
        EXPECT_EQ(editor->material(39, 39), (RGBA{0, 255, 128, 255}));

        // LED 0 sits at 0.8 R along the value's angle; its material core.
        const float theta = valueAngle(n);
        const float lx = kCx + 0.8f * kR * std::cos(theta), ly = kCy + 0.8f * kR * std::sin(theta);
        const int32_t ix = int32_t(std::lround(lx)), iy = int32_t(std::lround(ly));
        EXPECT_EQ(editor->material(ix, iy), ledMat);
        // Its diffuse: the unlit colour weighted by 1 - d^2 / rho^2 over the body.
        const float rho = 0.127f * kR;
        const float dd = (float(ix) - lx) * (float(ix) - lx) + (float(iy) - ly) * (float(iy) - ly);
        const float cov = 1 - dd / (rho * rho);
        EXPECT_EQ(editor->diffuse(ix, iy), (RGBA{over8(255, 233, cov), over8(140, 235, cov),
                                                 over8(220, 236, cov), over8(40, 0, cov)}));

        // Trail from the base angle (the minimum) to the value: the left
        // pixel at radius 27.5 is in it from 0.5 up, the right one at 1.
        const bool left = n >= 0.5f, right = n >= 1.0f;
        EXPECT_EQ(editor->diffuse(12, 39), left ? trail : kPanelDiffuse);
        EXPECT_EQ(editor->material(12, 39), left ? trailMat : kPanelMaterial);
        EXPECT_EQ(editor->diffuse(67, 39), right ? trail : kPanelDiffuse);
        // The trail writes no depth.
        EXPECT_EQ(editor->depth(12, 39), kPanelDepth.l);

        expectPanelOutside(editor, {kKnobBox, kSliderBox, kSwitchBox, kPictureKnobBox},
                           "outside the widgets");
    }
    savePNG(editor->windowBuffer(), "pbr-knob");
}

TEST_F(PBRWidgets, KnobDepthStyles) {
    // Centre pixel, at rest (drag animation 0): style 1 and 3 are opaque
    // there, style 2 fades from the centre, an unknown style leaves the
    // panel's depth.
    const float d2 = 0.5f;
    struct Case {
        int32_t style;
        uint16_t depth;
    } cases[] = {
        {1, 65535},
        {2, over16(65535, kPanelDepth.l, 1 - d2 / (kR * kR))},
        {3, 65535},
        {9, kPanelDepth.l},
    };
    for (const Case& c : cases) {
        editor->knob->knobStyle = c.style;
        editor->knob->setDirtyWhole();
        editor->frame();
        EXPECT_EQ(editor->depth(39, 39), c.depth) << c.style;
        // Style 1 is opaque up to R - 5 and fades to R; outside R nothing.
        if (c.style == 1) {
            EXPECT_EQ(editor->depth(39 - 16, 39), 65535);  // between two LEDs
            EXPECT_LT(editor->depth(39 - 18, 39), 65535);
            EXPECT_EQ(editor->depth(39 + 24, 39), kPanelDepth.l);
        }
    }
}

TEST_F(PBRWidgets, KnobStatesChangeEmissiveLEDsAndTrail) {
    gain.setFromHost(0.5);
    // Hovered inside the circle: emissive 30 at the body.
    editor->hover(40, 40);
    editor->frame();
    EXPECT_EQ(editor->diffuse(39, 39).a, 30);
    // In the box's corner, outside the circle: no longer hovered.
    editor->hover(11, 11);
    editor->frame();
    EXPECT_EQ(editor->diffuse(39, 39).a, 0);

    // Dragged: emissive 0, trail alpha doubled (capped), the drag animation
    // eases to 1 and pulls the lit LEDs to 0.7 R.
    editor->press(40, 40);
    for (int i = 0; i < 3; ++i) editor->animate(1.0, double(i));
    EXPECT_EQ(editor->knob->dragAnimation, 1.0f);
    editor->frame();
    EXPECT_EQ(editor->diffuse(39, 39).a, 0);
    EXPECT_EQ(editor->diffuse(12, 39), (RGBA{230, 80, 43, 255}));
    const float ly = kCy - 0.7f * kR;  // value 0.5: straight up
    EXPECT_EQ(editor->material(39, int32_t(std::lround(ly))), (RGBA{128, 128, 255, 255}));
    EXPECT_EQ(editor->material(39, 20), (RGBA{0, 255, 128, 255})) << "the dot left 0.8 R";
    editor->release();
    for (int i = 0; i < 3; ++i) editor->animate(1.0, double(i));
    EXPECT_LT(editor->knob->dragAnimation, 0.001f);
    // Settled: no more redraws queued by the animation.
    editor->frame();
    editor->animate(1.0, 9.0);
    editor->recomputeDirtyAreas();
    EXPECT_TRUE(editor->pulledPBR.isEmpty());
}

TEST_F(PBRWidgets, KnobDragsAsTables) {
    // Height 60, sensitivity 0.25: 1/240 per pixel, a tenth with ctrl or
    // shift; up raises.
    MouseState plain, shift, ctrl, alt;
    shift.shiftHeld = true;
    ctrl.ctrlHeld = true;
    alt.altHeld = true;
    const velto_test::DragCase cases[] = {
        {"24 px up in two steps", 0.5, {{-12, plain}, {-12, plain}}, 0.6, 2},
        {"48 px down", 0.5, {{48, plain}}, 0.3, 1},
        {"shift: a tenth", 0.5, {{-24, shift}}, 0.51, 1},
        {"ctrl: a tenth", 0.5, {{-12, ctrl}, {-12, ctrl}}, 0.51, 2},
        {"overshoot below 0 holds", 0.1, {{48, plain}, {20, plain}, {-10, plain}}, 0.0, 1},
        {"back past the crossing moves again", 0.1, {{48, plain}, {-30, plain}}, 0.125, 2},
        {"overshoot above 1 holds", 0.9, {{-48, plain}, {-10, plain}, {5, plain}}, 1.0, 1},
        {"alt jumps to the default", 0.9, {{1, alt}}, 0.5, 1},
        {"no movement, no automation", 0.3, {{0, plain}}, 0.3, 0},
    };
    velto_test::runDragCases(editor, host.calls, gain, 40, 40, cases);
}

TEST_F(PBRWidgets, IntegerKnobAccumulatesSlowDragsUntilTheNextStep) {
    // 0..4 on a 60 px knob: a step is 0.25, i.e. 60 px; 20 px moves a third
    // of a step, and the thirds add up.
    UIKnob* k = add(mallocNew<UIKnob>(editor->context, &steps), Box(10, 75, 70, 135));
    ASSERT_NE(k, nullptr);
    editor->press(40, 105);
    const int expected[] = {2, 3, 3, 3, 4, 4};
    int32_t y = 105;
    for (int e : expected) {
        editor->moveTo(40, y -= 20);
        EXPECT_EQ(steps.value(), e) << "after " << 105 - y << " px";
    }
    editor->release();
    EXPECT_EQ(steps.editCount(), 0);
}

TEST_F(PBRWidgets, KnobClicksWheelAndResets) {
    gain.setFromHost(0.9);
    host.calls.clear();
    // Outside the inscribed circle, and the wheel: not taken.
    editor->press(11, 11);
    editor->moveTo(11, 0);
    editor->release();
    EXPECT_FALSE(editor->wheel(40, 40, 1));
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(gain.value(), 0.9);

    // Alt-click: the reset is an edit of its own, then the (empty) drag's.
    MouseState altKey;
    altKey.altHeld = true;
    editor->press(40, 40, altKey);
    editor->release();
    EXPECT_EQ(gain.value(), 0.5);
    std::vector<std::string> expected = {"begin 0", "automate 0 0.5000", "end 0", "begin 0", "end 0"};
    EXPECT_EQ(host.calls, expected);

    // A double click on the same knob resets, then drags from the default.
    gain.setFromHost(0.9);
    host.calls.clear();
    editor->press(40, 40);
    editor->release();
    editor->press(40, 40, {}, true);
    editor->moveTo(40, 28);
    editor->release();
    EXPECT_NEAR(gain.value(), 0.55, 1e-6);
    expected = {"begin 0", "end 0",   "begin 0",           "automate 0 0.5000",
                "end 0",   "begin 0", "automate 0 0.5500", "end 0"};
    EXPECT_EQ(host.calls, expected);

    // Destroyed in the middle of a drag: the gesture is closed.
    host.calls.clear();
    editor->press(40, 40);
    editor->moveTo(40, 30);
    teardown();
    expected = {"begin 0", "automate 0 0.5917", "end 0"};
    EXPECT_EQ(host.calls, expected);
    EXPECT_EQ(gain.editCount(), 0);
}
