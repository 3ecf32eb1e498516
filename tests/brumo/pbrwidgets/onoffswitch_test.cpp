// The PBR on/off switch in the headless editor: its body's colour, material
// and depth slope for chosen switch positions and settings, nothing outside
// its box, and what clicks do to bool and integer parameters, with the
// host's edit calls.
#include <gtest/gtest.h>

#include <deque>

#include "pbr_editor.h"

using namespace brumo;
using namespace pbrtest;

namespace {

// The switch is at (140, 10), 40 x 30: body (4, 3)-(36, 27) local, UI
// (144, 13)-(176, 37).
constexpr int32_t kX = 140, kY = 10;
constexpr RGBA kMaterial{192, 10, 128, 255};

}  // namespace

TEST_F(PBRWidgets, SwitchBodyFollowsItsPositionAndSettings) {
    UIOnOffSwitch* s = editor->toggle;
    struct Case {
        const char* name;
        float position;  // switchAnimation
        int32_t slope;
        bool drawDiffuse, emissiveOnly, drawDepth, clearDepth;
        RGBA bodyDiffuse;
        uint16_t first, second;  // depth of the body's first and second row (or column)
        uint16_t around;         // depth inside the box, outside the body
    } cases[] = {
        {"off", 0.0f, 0, true, true, true, true, {230, 80, 43, 0}, 30000, 28749, 0},
        {"on", 1.0f, 0, true, true, true, true, {230, 80, 43, 200}, 0, 1250, 0},
        {"half way", 0.5f, 0, true, true, true, true, {230, 80, 43, 100}, 15000, 15000, 0},
        {"left to right", 0.0f, 1, true, true, true, true, {230, 80, 43, 0}, 30000, 29062, 0},
        {"emissive only", 1.0f, 0, false, true, true, true, {70, 72, 80, 200}, 0, 1250, 0},
        {"no diffuse at all", 1.0f, 0, false, false, true, true, kPanelDiffuse, 0, 1250, 0},
        {"depth not cleared", 0.0f, 0, true, true, true, false, {230, 80, 43, 0}, 30000, 28749, kPanelDepth.l},
        {"no depth", 0.0f, 0, true, true, false, true, {230, 80, 43, 0}, kPanelDepth.l, kPanelDepth.l,
         kPanelDepth.l},
    };
    for (const Case& c : cases) {
        s->switchAnimation = c.position;
        s->slopeDirection = c.slope;
        s->drawDiffuse = c.drawDiffuse;
        s->emissiveOnly = c.emissiveOnly;
        s->drawDepth = c.drawDepth;
        s->clearDepth = c.clearDepth;
        editor->setDirtyWhole();  // the panel below is redrawn too
        editor->frame();
        EXPECT_EQ(editor->diffuse(kX + 4, kY + 3), c.bodyDiffuse) << c.name;
        EXPECT_EQ(editor->diffuse(kX + 35, kY + 26), c.bodyDiffuse) << c.name;
        EXPECT_EQ(editor->material(kX + 20, kY + 15), kMaterial) << c.name;
        EXPECT_EQ(editor->depth(kX + 4, kY + 3), c.first) << c.name;
        if (c.slope == 0)
            EXPECT_EQ(editor->depth(kX + 4, kY + 4), c.second) << c.name;
        else
            EXPECT_EQ(editor->depth(kX + 5, kY + 3), c.second) << c.name;
        // Around the body: margins keep the panel's colours; depth as cleared.
        EXPECT_EQ(editor->diffuse(kX + 3, kY + 3), kPanelDiffuse) << c.name;
        EXPECT_EQ(editor->material(kX + 36, kY + 26), kPanelMaterial) << c.name;
        EXPECT_EQ(editor->depth(kX + 0, kY + 0), c.around) << c.name;
        EXPECT_EQ(editor->depth(kX + 20, kY + 27), c.around) << c.name;
        // Outside the box: the panel.
        EXPECT_EQ(editor->depth(kX - 1, kY + 5), kPanelDepth.l) << c.name;
        EXPECT_EQ(editor->depth(kX + 40, kY + 5), kPanelDepth.l) << c.name;
        EXPECT_EQ(editor->depth(kX + 5, kY + 30), kPanelDepth.l) << c.name;
    }
    // Hovered: alpha + 40.
    s->drawDiffuse = true;
    s->switchAnimation = 1.0f;
    editor->hover(kX + 20, kY + 15);
    editor->frame();
    EXPECT_EQ(editor->diffuse(kX + 20, kY + 15), (RGBA{230, 80, 43, 240}));
    savePNG(editor->windowBuffer(), "pbr-switch");
}

TEST_F(PBRWidgets, SwitchAnimatesTowardsItsParameter) {
    UIOnOffSwitch* s = editor->toggle;
    on.setFromHost(1.0);
    editor->animate(0.1, 0.0);  // rate 10: 1 - e^-1 of the way
    EXPECT_NEAR(s->switchAnimation, 1.0 - std::exp(-1.0), 1e-6);
    for (int i = 0; i < 4; ++i) editor->animate(1.0, double(i));
    EXPECT_GT(s->switchAnimation, 0.999f);
    editor->frame();
    editor->animate(1.0, 9.0);  // settled: no redraw queued
    editor->recomputeDirtyAreas();
    EXPECT_TRUE(editor->pulledPBR.isEmpty());
}

TEST_F(PBRWidgets, SwitchClickIsOneEditClosedByTheRelease) {
    MouseState altKey;
    altKey.altHeld = true;
    editor->press(kX + 20, kY + 15);
    EXPECT_TRUE(on.value());
    editor->press(kX + 20, kY + 15);  // a second press before the release
    EXPECT_TRUE(on.value());
    editor->release();
    editor->press(kX + 20, kY + 15);
    editor->release();
    EXPECT_FALSE(on.value());
    on.setFromHost(1.0);
    editor->press(kX + 1, kY + 1, altKey);  // the whole box, margins too
    editor->release();
    EXPECT_FALSE(on.value());
    EXPECT_FALSE(editor->wheel(kX + 20, kY + 15, 1));
    const std::vector<std::string> expected = {"begin 2", "automate 2 1.0000", "end 2",
                                               "begin 2", "automate 2 0.0000", "end 2",
                                               "begin 2", "automate 2 0.0000", "end 2"};
    EXPECT_EQ(host.calls, expected);
    EXPECT_EQ(on.editCount(), 0);
}

TEST_F(PBRWidgets, SwitchTogglesIntegersWithinTheirRange) {
    struct Case {
        int32_t min, max, start;
        bool alt;
        int32_t end;
    } cases[] = {
        {0, 4, 2, false, 0},  {0, 4, 0, false, 1},  {-2, 3, 2, false, 0},  {-2, 3, 0, false, 1},
        {-2, 3, -2, false, 0}, {1, 4, 3, false, 1}, {-3, -1, -2, false, -1}, {0, 4, 3, true, 2},
    };
    std::deque<IntegerParameter> params;  // outlive the switches (freed with the editor)
    int32_t x = 0;
    for (const Case& c : cases) {
        IntegerParameter& p = params.emplace_back(4, "Int", "", c.min, c.max, c.min < 2 && 2 <= c.max ? 2 : c.min);
        p.setClient(client);
        p.setPlainFromGUI(c.start);
        EXPECT_EQ(p.value(), c.start);
        add(mallocNew<UIOnOffSwitch>(editor->context, &p), Box(x, 120, x + 20, 140));
        MouseState ms;
        ms.altHeld = c.alt;
        editor->press(x + 10, 130, ms);
        editor->release();
        EXPECT_EQ(p.value(), c.end) << c.min << ".." << c.max << " from " << c.start;
        EXPECT_EQ(p.editCount(), 0);
        x += 20;
    }
    // A float parameter is shown off and takes no click.
    LinearFloatParameter f{5, "F", "", 0.0, 1.0, 1.0};
    f.setClient(client);
    add(mallocNew<UIOnOffSwitch>(editor->context, &f), Box(200, 60, 220, 80));
    host.calls.clear();
    editor->press(210, 70);
    editor->release();
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(f.value(), 1.0);
    teardown();
}
