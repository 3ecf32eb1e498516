// The PBR controls together in one editor: lit by the toolkit's own
// compositor and written as PNG files for a person to look at (the
// composited frame and the depth map as grey; what a picture must show is
// pinned by the per-widget tests), every gesture closed whatever ends a
// drag, and widgets cut by the map's edge drawn as if whole.
#include <gtest/gtest.h>

#include <algorithm>

#include "brumo/graphics/pngout.h"
#include "pbr_editor.h"

using namespace brumo;
using namespace pbrtest;

TEST_F(PBRWidgets, WholeEditorLitAndWritten) {
    gain.setFromHost(0.7);
    level.setFromHost(0.6);
    on.setFromHost(1.0);
    for (int i = 0; i < 4; ++i) editor->animate(1.0, double(i));
    editor->frame();
    const ImageRef<RGBA> win = editor->windowBuffer();
    EXPECT_FALSE(savePNG(win, "pbr-editor").empty());

    OwnedImage<RGBA> depth;
    depth.size(PBREditor::kWidth, PBREditor::kHeight);
    for (int32_t y = 0; y < PBREditor::kHeight; ++y)
        for (int32_t x = 0; x < PBREditor::kWidth; ++x) {
            const uint8_t v = uint8_t(editor->depth(x, y) >> 8);
            depth.toRef().row(y)[x] = RGBA{v, v, v, 255};
        }
    EXPECT_FALSE(savePNG(depth.toRef(), "pbr-editor-depth").empty());

    int32_t opaque = 0;
    for (int32_t y = 0; y < win.height; ++y)
        for (int32_t x = 0; x < win.width; ++x) opaque += win.row(y)[x].a == 255;
    EXPECT_EQ(opaque, win.width * win.height);
    // The knob's centre, the slider's handle and the lit switch differ from
    // the bare panel far from them.
    const RGBA panel = win.row(130)[230];
    EXPECT_FALSE(win.row(40)[40] == panel);
    EXPECT_FALSE(win.row(10 + 30)[90 + 5] == panel);
    EXPECT_FALSE(win.row(25)[160] == panel);
}

TEST_F(PBRWidgets, EveryGestureIsClosedWhateverEndsTheDrag) {
    struct Widget {
        const char* name;
        int32_t x, y;  // a point that starts its drag
        Parameter* param;
    } widgets[] = {{"knob", 40, 40, &gain}, {"slider", 105, 60, &level}, {"switch", 160, 25, &on}};
    struct End {
        const char* name;
        void (*end)(PBREditor*);
    } ends[] = {
        {"release", [](PBREditor* e) { e->release(); }},
        {"capture lost", [](PBREditor* e) { e->windowListener->onMouseCaptureCancelled(); }},
        {"editor closed", [](PBREditor* e) { e->closeUI(); }},
        {"another widget's drag", [](PBREditor* e) { e->press(150, 80); }},
    };
    for (const Widget& w : widgets)
        for (const End& e : ends) {
            SCOPED_TRACE(testing::Message() << w.name << ", " << e.name);
            host.calls.clear();
            editor->press(w.x, w.y);
            editor->moveTo(w.x, w.y - 5);
            e.end(editor);
            EXPECT_EQ(w.param->editCount(), 0);
            editor->release();
            for (Parameter* p : std::initializer_list<Parameter*>{&gain, &level, &on, &tone})
                EXPECT_EQ(p->editCount(), 0) << p->name();
            const std::string begin = "begin " + std::to_string(w.param->index());
            ASSERT_FALSE(host.calls.empty());
            EXPECT_EQ(host.calls.front(), begin);
            EXPECT_EQ(
                std::count(host.calls.begin(), host.calls.end(), begin),
                std::count(host.calls.begin(), host.calls.end(), "end " + std::to_string(w.param->index())));
        }
}

TEST_F(PBRWidgets, ClippedWidgetsDrawAsIfWhole) {
    // The same knob, switch and picture knob once cut by the map's left or
    // top edge and once whole: the visible pixels match. Their views start at the first
    // visible pixel, so a widget drawing from its view's corner would shift.
    UIKnob* cut = add(mallocNew<UIKnob>(editor->context, &gain), Box(-30, 80, 30, 140));
    UIKnob* whole = add(mallocNew<UIKnob>(editor->context, &gain), Box(180, 80, 240, 140));
    UIOnOffSwitch* cutSwitch = add(mallocNew<UIOnOffSwitch>(editor->context, &on), Box(-20, 40, 20, 70));
    UIOnOffSwitch* wholeSwitch = add(mallocNew<UIOnOffSwitch>(editor->context, &on), Box(190, 40, 230, 70));
    cut->trailOffsetX = whole->trailOffsetX = 0.1f;
    cutSwitch->slopeDirection = wholeSwitch->slopeDirection = 1;
    // The picture knob cut by the top edge.
    add(mallocNew<UIImageKnob>(editor->context, &tone, &picture), Box(190, -20, 230, 20));
    add(mallocNew<UIImageKnob>(editor->context, &tone, &picture), Box(125, 100, 165, 140));
    tone.setFromHost(0.8);
    gain.setFromHost(0.3);
    editor->frame();
    int differ = 0;
    for (int32_t y = 80; y < 140; ++y)
        for (int32_t x = 0; x < 30; ++x)
            differ += !(editor->diffuse(x, y) == editor->diffuse(x + 210, y)) ||
                      editor->depth(x, y) != editor->depth(x + 210, y) ||
                      !(editor->material(x, y) == editor->material(x + 210, y));
    EXPECT_EQ(differ, 0);
    for (int32_t y = 40; y < 70; ++y)
        for (int32_t x = 0; x < 20; ++x) differ += editor->depth(x, y) != editor->depth(x + 210, y);
    EXPECT_EQ(differ, 0);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 190; x < 230; ++x)
            differ += !(editor->diffuse(x, y) == editor->diffuse(x - 65, y + 120)) ||
                      editor->depth(x, y) != editor->depth(x - 65, y + 120);
    EXPECT_EQ(differ, 0);
    // The cut knob still takes the pointer at its own centre only.
    host.calls.clear();
    editor->press(0, 110);  // its centre (local 29.5, 29.5 is UI -0.5, 109.5)
    editor->release();
    EXPECT_FALSE(host.calls.empty());
    host.calls.clear();
    editor->press(25, 85);  // its box's corner, outside the circle
    editor->release();
    EXPECT_TRUE(host.calls.empty());
}
