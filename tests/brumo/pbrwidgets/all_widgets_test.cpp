// One editor placing one of each PBR widget (procedural and picture knobs,
// slider, on/off switch, link label, logo, text box, parameter hint, colour
// correction), drawn headless with the toolkit's lit compositor and written
// as PNG files for a person to look at. Through it, the widgets working
// together: dragging the knob opens one edit that the hint bound to the
// same parameter shows while it runs, with the value the knob set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brumo/pbrwidgets/colorcorrection.h"
#include "brumo/pbrwidgets/label.h"
#include "brumo/pbrwidgets/logo.h"
#include "brumo/pbrwidgets/paramhint.h"
#include "brumo/pbrwidgets/textbox.h"
#include "effect/editor/editor_font.h"
#include "pbr_editor.h"

using namespace brumo;
using namespace pbrtest;

namespace {

bool refuseToStart(void*, char* const*) {
    return false;
}

// A 32 x 32 logo: a teal disc with a light ring, transparent around.
void makeLogo(OwnedImage<RGBA>& p) {
    p.size(32, 32);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x) {
            const float dx = float(x) - 15.5f, dy = float(y) - 15.5f, d2 = dx * dx + dy * dy;
            p.toRef().row(y)[x] = d2 >= 225.0f                  ? RGBA{0, 0, 0, 0}
                                  : d2 >= 100.0f && d2 < 144.0f ? RGBA{240, 240, 225, 255}
                                                                : RGBA{30, 150, 150, 255};
        }
}

// Layout at 360 x 200:
//   knob 10,10 60 x 60        picture knob 90,20 40 x 40   slider 150,10 30 x 100
//   switch 200,10 50 x 30     logo 270,10 60 x 60          hint 200,60 120 x 36
//   label 10,120 170 x 30     text box 10,160 170 x 28
//   colour correction 300,5 50 x 70 (over the logo's right half; green and blue x 0.5)
class AllWidgetsEditor : public GUIGraphics {
public:
    static constexpr int32_t kWidth = 360, kHeight = 200;

    AllWidgetsEditor(Font* font, FloatParameter* gain, FloatParameter* level, BoolParameter* on,
                     FloatParameter* tone, KnobImage* picture, OwnedImage<RGBA>& logoPicture)
        : GUIGraphics(oneScale(kWidth, kHeight), drawsPBR | animated) {
        knob = mallocNew<UIKnob>(context, gain);
        imageKnob = mallocNew<UIImageKnob>(context, tone, picture);
        slider = mallocNew<UISlider>(context, level);
        toggle = mallocNew<UIOnOffSwitch>(context, on);
        logo = mallocNew<UILogo>(context, logoPicture.toRef());
        hint = mallocNew<UIParamHint>(context, gain, font);
        label = mallocNew<UILabel>(context, font, "Velto-Tube-Demo", true);
        label->textSize(24.0f);
        label->textColor(RGBA{235, 225, 200, 10});
        textBox = mallocNew<UITextBox>(context, font, 16, RGBA{25, 25, 30, 0}, RGBA{220, 222, 210, 0});
        correction = mallocNew<UIColorCorrection>(context);
        correction->setLiftGammaGainRGB(0, 1, 1, 0, 1, 0.5f, 0, 1, 0.5f);
        // Nothing may start a browser from a test.
        label->opener.setStarter(&refuseToStart, nullptr);
        logo->opener.setStarter(&refuseToStart, nullptr);
        for (UIElement* e : std::initializer_list<UIElement*>{knob, imageKnob, slider, toggle, logo, hint,
                                                              label, textBox, correction})
            appendChild(e);
        startListeningTree();
    }

    void reflow() override {
        knob->setBounds(Box(10, 10, 70, 70));
        imageKnob->setBounds(Box(90, 20, 130, 60));
        slider->setBounds(Box(150, 10, 180, 110));
        toggle->setBounds(Box(200, 10, 250, 40));
        logo->setBounds(Box(270, 10, 330, 70));
        hint->setBounds(Box(200, 60, 320, 96));
        label->setBounds(Box(10, 120, 180, 150));
        textBox->setBounds(Box(10, 160, 180, 188));
        correction->setBounds(Box(300, 5, 350, 75));
    }

    void onDrawPBR(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material, const Box* r,
                   size_t n) override {
        paintPanel(diffuse, depth, material, r, n);
    }

    // Frames of 1/60 s, as the timer and event threads run them.
    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            animate(1.0 / 60, i / 60.0);
            recomputeDirtyAreas();
            doDraw(WindowPixelFormat::RGBA8);
        }
    }
    uint16_t depth(int32_t x, int32_t y) { return depthMipmap->level(0).toRef().row(y)[x].l; }
    void mouse(int32_t x, int32_t y, bool held) {
        MouseState ms;
        ms.leftHeld = held;
        windowListener->onMouseMove(x, y, x - px, y - py, ms);
        px = x;
        py = y;
    }
    int32_t px = 0, py = 0;

    UIKnob* knob;
    UIImageKnob* imageKnob;
    UISlider* slider;
    UIOnOffSwitch* toggle;
    UILogo* logo;
    UIParamHint* hint;
    UILabel* label;
    UITextBox* textBox;
    UIColorCorrection* correction;
};

}  // namespace

TEST(AllPBRWidgets, OneOfEachDrawnLitAndWrittenWhileTheKnobIsDragged) {
    const velto::FontBytes fb = velto::editorFontBytes();
    Font* font = mallocNew<Font>(fb.data, fb.length);
    Host host;
    paramtest::BareClient* client = Client::create<paramtest::BareClient>();
    client->setHostCommand(&host);
    LinearFloatParameter gain{0, "Gain", "dB", -12.0, 12.0, 0.0};
    LinearFloatParameter level{1, "Level", "", 0.0, 1.0, 0.6};
    BoolParameter on{2, "On", true};
    LinearFloatParameter tone{3, "Tone", "", 0.0, 1.0, 0.3};
    for (Parameter* p : std::initializer_list<Parameter*>{&gain, &level, &on, &tone}) p->setClient(client);
    KnobImage picture;
    makeKnobPicture(picture);
    OwnedImage<RGBA> logoPicture;
    makeLogo(logoPicture);
    AllWidgetsEditor* e = mallocNew<AllWidgetsEditor>(font, &gain, &level, &on, &tone, &picture, logoPicture);
    e->doResize(AllWidgetsEditor::kWidth, AllWidgetsEditor::kHeight);
    e->frames(2);
    EXPECT_EQ(e->depth(260, 78), kPanelDepth.l);  // the hint hidden: the panel shows

    e->windowListener->onMouseClick(20, 170, MouseButton::left, false, MouseState{});
    e->windowListener->onMouseRelease(20, 170, MouseButton::left, MouseState{});
    for (Key k : {Key::upperT, Key::lowerU, Key::lowerB, Key::lowerE}) e->windowListener->onKeyDown(k);

    // Drag the knob 15 pixels up and hold it there.
    e->mouse(40, 40, false);
    e->windowListener->onMouseClick(40, 40, MouseButton::left, false, MouseState{});
    e->mouse(40, 25, true);
    e->frames(30);
    char value[128];
    gain.toDisplayN(value, sizeof value);
    EXPECT_GT(gain.getNormalized(), 0.5);
    EXPECT_EQ(std::string(e->hint->text), std::string(value) + " dB");
    EXPECT_EQ(e->depth(260, 78), 50000);  // the hint's box at full visibility

    const ImageRef<RGBA> win = e->windowBuffer();
    EXPECT_FALSE(savePNG(win, "pbr-all-widgets").empty());
    OwnedImage<RGBA> depth;
    depth.size(AllWidgetsEditor::kWidth, AllWidgetsEditor::kHeight);
    for (int32_t y = 0; y < AllWidgetsEditor::kHeight; ++y)
        for (int32_t x = 0; x < AllWidgetsEditor::kWidth; ++x) {
            const uint8_t v = uint8_t(e->depth(x, y) >> 8);
            depth.toRef().row(y)[x] = RGBA{v, v, v, 255};
        }
    EXPECT_FALSE(savePNG(depth.toRef(), "pbr-all-widgets-depth").empty());

    e->windowListener->onMouseRelease(40, 25, MouseButton::left, MouseState{});
    ASSERT_GE(host.calls.size(), 3u);
    EXPECT_EQ(host.calls.front(), "begin 0");
    EXPECT_EQ(host.calls.back(), "end 0");
    EXPECT_STREQ(e->textBox->getText(), "Tube");
    // Held 0.85 s after the edit, faded out 0.3 s later.
    e->frames(75);
    EXPECT_EQ(e->depth(260, 78), kPanelDepth.l);

    destroyAndFree(e);
    destroyAndFree(client);
    destroyAndFree(font);
}
