// The label, logo, text box, parameter hint and colour correction together
// in one editor, drawn through the toolkit's headless frame with its lit
// compositor and written as PNG files for a person to look at. Through the
// editor's own input and frame: a link label lights up under the pointer
// and opens its address (a recording starter stands in for the browser),
// typing shows in the maps, the hint shows during an edit and leaves every
// map pixel outside its bounds alone, and the correction tints only its
// area of the final picture.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brumo/client/params.h"
#include "brumo/client/params_fixture.h"
#include "brumo/core/nogc.h"
#include "brumo/graphics/pngout.h"
#include "brumo/gui/graphics.h"
#include "brumo/pbrwidgets/colorcorrection.h"
#include "brumo/pbrwidgets/label.h"
#include "brumo/pbrwidgets/logo.h"
#include "brumo/pbrwidgets/paramhint.h"
#include "brumo/pbrwidgets/textbox.h"
#include "effect/editor/editor_font.h"
#include "pbr_panel.h"
#include "start_recorder.h"

using namespace brumo;
using namespace pbrtest;

namespace {

constexpr RGBA kLabelColor{240, 220, 180, 20};

// A 32 x 32 logo: an orange disc with a light bar across it, transparent
// around.
void makeLogo(OwnedImage<RGBA>& p) {
    p.size(32, 32);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x) {
            const float dx = float(x) - 15.5f, dy = float(y) - 15.5f;
            const bool disc = dx * dx + dy * dy < 15.0f * 15.0f;
            const bool bar = std::fabs(dx + dy) < 3.0f;
            p.toRef().row(y)[x] = !disc ? RGBA{0, 0, 0, 0}
                                  : bar ? RGBA{250, 245, 230, 255}
                                        : RGBA{230, 120, 30, 255};
        }
}

// Layout at 240 x 140:
//   label 10,10 140 x 30 (a link)      logo 170,10 60 x 60
//   text box 10,50 140 x 25            hint 10,90 100 x 35
//   colour correction 120,90 110 x 40 (red kept, green and blue x 0.6)
class TextEditor : public GUIGraphics {
public:
    static constexpr int32_t kWidth = 240, kHeight = 140;

    TextEditor(Font* font, OwnedImage<RGBA>& logoPicture, Parameter* param, Recorder* links)
        : GUIGraphics(oneScale(kWidth, kHeight), drawsPBR | animated) {
        label = mallocNew<UILabel>(context, font, "Velto-Tube-Demo", true, "https://norvika.example/velto");
        label->textSize(22.0f);
        label->textColor(kLabelColor);
        logo = mallocNew<UILogo>(context, logoPicture.toRef());
        textBox = mallocNew<UITextBox>(context, font, 16, RGBA{20, 20, 24, 0}, RGBA{225, 225, 215, 0});
        hint = mallocNew<UIParamHint>(context, param, font);
        correction = mallocNew<UIColorCorrection>(context);
        correction->setLiftGammaGainRGB(0, 1, 1, 0, 1, 0.6f, 0, 1, 0.6f);
        label->opener.setStarter(&Recorder::start, links);
        logo->opener.setStarter(&Recorder::start, links);
        for (UIElement* e : std::initializer_list<UIElement*>{label, logo, textBox, hint, correction})
            appendChild(e);
        startListeningTree();
    }

    void reflow() override {
        label->setBounds(Box(10, 10, 150, 40));
        logo->setBounds(Box(170, 10, 230, 70));
        textBox->setBounds(Box(10, 50, 150, 75));
        hint->setBounds(Box(10, 90, 110, 125));
        correction->setBounds(Box(120, 90, 230, 130));
    }

    void onDrawPBR(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material, const Box* r,
                   size_t n) override {
        paintPanel(diffuse, depth, material, r, n);
    }

    void frame() {
        recomputeDirtyAreas();
        doDraw(WindowPixelFormat::RGBA8);
    }
    // Frames of 1/60 s until the animations settle.
    void settle(int frames = 90) {
        for (int i = 0; i < frames; ++i) {
            animate(1.0 / 60, i / 60.0);
            frame();
        }
    }
    RGBA diffuse(int32_t x, int32_t y) { return diffuseMipmap->level(0).toRef().row(y)[x]; }
    uint16_t depth(int32_t x, int32_t y) { return depthMipmap->level(0).toRef().row(y)[x].l; }
    RGBA material(int32_t x, int32_t y) { return materialMipmap->level(0).toRef().row(y)[x]; }
    RGBA pixel(int32_t x, int32_t y) { return windowBuffer().row(y)[x]; }

    void moveTo(int32_t x, int32_t y) { windowListener->onMouseMove(x, y, 0, 0, MouseState{}); }
    void press(int32_t x, int32_t y) {
        moveTo(x, y);
        windowListener->onMouseClick(x, y, MouseButton::left, false, MouseState{});
    }
    void release(int32_t x, int32_t y) {
        windowListener->onMouseRelease(x, y, MouseButton::left, MouseState{});
    }

    UILabel* label;
    UILogo* logo;
    UITextBox* textBox;
    UIParamHint* hint;
    UIColorCorrection* correction;
};

// The three maps at level 0, copied.
struct MapsCopy {
    std::vector<RGBA> diffuse, material;
    std::vector<uint16_t> depth;
    explicit MapsCopy(TextEditor& e) {
        for (int32_t y = 0; y < TextEditor::kHeight; ++y)
            for (int32_t x = 0; x < TextEditor::kWidth; ++x) {
                diffuse.push_back(e.diffuse(x, y));
                material.push_back(e.material(x, y));
                depth.push_back(e.depth(x, y));
            }
    }
    // Pixels that differ outside box b.
    int changedOutside(const MapsCopy& o, Box b) const {
        int n = 0;
        for (int32_t y = 0; y < TextEditor::kHeight; ++y)
            for (int32_t x = 0; x < TextEditor::kWidth; ++x) {
                if (x >= b.min.x && x < b.max.x && y >= b.min.y && y < b.max.y) continue;
                const size_t i = size_t(y * TextEditor::kWidth + x);
                n += !(diffuse[i] == o.diffuse[i]) || !(material[i] == o.material[i]) ||
                     depth[i] != o.depth[i];
            }
        return n;
    }
};

class TextWidgets : public ::testing::Test {
protected:
    void SetUp() override {
        const velto::FontBytes fb = velto::editorFontBytes();
        font = mallocNew<Font>(fb.data, fb.length);
        makeLogo(logoPicture);
        client = Client::create<paramtest::BareClient>();
        client->setHostCommand(&host);
        drive.setClient(client);
        editor = mallocNew<TextEditor>(font, logoPicture, &drive, &links);
        editor->doResize(TextEditor::kWidth, TextEditor::kHeight);
        editor->frame();
    }
    void TearDown() override {
        destroyAndFree(editor);
        destroyAndFree(client);
        destroyAndFree(font);
    }
    // The emissive byte under the label's glyphs: the largest alpha in its box.
    int labelEmissive() {
        int a = 0;
        for (int32_t y = 10; y < 40; ++y)
            for (int32_t x = 10; x < 150; ++x) a = std::max(a, int(editor->diffuse(x, y).a));
        return a;
    }

    Font* font = nullptr;
    OwnedImage<RGBA> logoPicture;
    paramtest::RecordingHost host;
    paramtest::BareClient* client = nullptr;
    LinearFloatParameter drive{0, "Drive", "dB", -12.0, 12.0, 0.0};
    Recorder links;
    TextEditor* editor = nullptr;
};

}  // namespace

TEST_F(TextWidgets, WholeEditorLitAndWritten) {
    // Typed text, a hint held by a running edit, the logo hovered.
    editor->press(40, 60);
    editor->release(40, 60);
    for (Key k :
         {Key::upperD, Key::lowerR, Key::lowerI, Key::lowerV, Key::lowerE, Key::space, Key::num4, Key::num2})
        EXPECT_TRUE(editor->windowListener->onKeyDown(k));
    drive.beginParamEdit();
    drive.setFromGUINormalized(0.75);
    editor->moveTo(200, 40);
    editor->settle();
    const ImageRef<RGBA> win = editor->windowBuffer();
    EXPECT_FALSE(savePNG(win, "pbr-text-editor").empty());
    OwnedImage<RGBA> diffuse;
    diffuse.size(TextEditor::kWidth, TextEditor::kHeight);
    for (int32_t y = 0; y < TextEditor::kHeight; ++y)
        for (int32_t x = 0; x < TextEditor::kWidth; ++x) {
            RGBA p = editor->diffuse(x, y);
            p.a = 255;
            diffuse.toRef().row(y)[x] = p;
        }
    EXPECT_FALSE(savePNG(diffuse.toRef(), "pbr-text-editor-diffuse").empty());
    drive.endParamEdit();

    EXPECT_STREQ(editor->textBox->getText(), "Drive 42");
    EXPECT_STREQ(editor->hint->text, "6.00 dB");
    for (int32_t y = 0; y < win.height; ++y)
        for (int32_t x = 0; x < win.width; ++x) ASSERT_EQ(win.row(y)[x].a, 255);
    // The box background and the hint's full box are in the diffuse map.
    EXPECT_EQ(editor->diffuse(12, 52), (RGBA{225, 225, 215, 0}));
    EXPECT_EQ(editor->diffuse(12, 92), (RGBA{245, 245, 245, 30}));
    EXPECT_EQ(editor->depth(12, 92), 50000);
    // The logo hovered: its emissive factor is 40.
    EXPECT_EQ(editor->logo->emissiveFactor(), 40);
}

TEST_F(TextWidgets, CorrectionTintsOnlyItsAreaOfTheFinalPicture) {
    editor->settle(2);
    // The flat panel is lit alike at both places; inside, green and blue
    // are scaled by 0.6 and red kept.
    const RGBA outside = editor->pixel(200, 135), inside = editor->pixel(200, 125);
    const RGBA left = editor->pixel(116, 110), right = editor->pixel(121, 110);
    for (auto [in, out] : {std::pair{inside, outside}, std::pair{right, left}}) {
        EXPECT_NEAR(in.r, out.r, 2);
        EXPECT_NEAR(in.g, 0.6 * out.g, 3);
        EXPECT_NEAR(in.b, 0.6 * out.b, 3);
    }
}

TEST_F(TextWidgets, LinkLabelLightsUnderThePointerAndOpensItsAddress) {
    editor->settle(2);
    EXPECT_EQ(labelEmissive(), kLabelColor.a);
    editor->moveTo(80, 25);
    editor->settle(2);
    EXPECT_EQ(labelEmissive(), kLabelColor.a + 40);
    editor->press(80, 25);
    editor->release(80, 25);
    const std::vector<std::string> run = {"xdg-open", "https://norvika.example/velto"};
    EXPECT_EQ(links.runs, (std::vector<std::vector<std::string>>{run}));
    editor->moveTo(80, 135);
    editor->settle(2);
    EXPECT_EQ(labelEmissive(), kLabelColor.a);
    // Clicks on the text box and the hint open nothing.
    editor->press(40, 60);
    editor->release(40, 60);
    editor->press(40, 100);
    editor->release(40, 100);
    EXPECT_EQ(links.runs.size(), 1u);
}

TEST_F(TextWidgets, HintShowsDuringAnEditOnlyInsideItsBounds) {
    editor->settle(2);
    const MapsCopy before(*editor);
    EXPECT_EQ(editor->diffuse(50, 110), kPanelDiffuse);
    drive.beginParamEdit();
    drive.setFromGUINormalized(0.25);
    editor->settle(30);
    const MapsCopy during(*editor);
    EXPECT_EQ(during.changedOutside(before, Box(10, 90, 110, 125)), 0);
    EXPECT_EQ(editor->depth(12, 92), 50000);
    EXPECT_STREQ(editor->hint->text, "-6.00 dB");
    drive.endParamEdit();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"begin 0", "automate 0 0.250000", "end 0"}));
    // 0.85 s held, 0.3 s out: gone after 1.2 s.
    editor->settle(72);
    const MapsCopy after(*editor);
    EXPECT_EQ(after.changedOutside(before, Box()), 0);
}
