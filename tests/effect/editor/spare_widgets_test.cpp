// The editor widgets no editor of ours creates, used as a second editor
// would use them, each against its live relative: the up menu against the
// preset selector (the same clicks give the same edits, states and pixels),
// the bar-level label against the parameter label (the same value text from
// paramString, but it always draws "90"), and the bass lamp against the
// level display and the clip lamp (the level display's feed and insets, a
// lamp's circle in its own colour, the same flat depth).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "brumo/graphics/pngout.h"
#include "effect/editor/upverticalmenu.h"
#include "effect/effect_test_support.h"
#include "menu_editor.h"
#include "spare_scene.h"

namespace {

using namespace brumo;
using namespace velto;

// ---- The up menu against the preset selector ----

// One preset list over a catch-all element, at the preset selector's place.
template <class Menu>
class PresetListEditor : public GUIGraphics {
public:
    explicit PresetListEditor(Client* client)
        : GUIGraphics(menutest::MenuEditor::constraints(), drawsRaw),
          font(editorFontBytes().data, editorFontBytes().length) {
        underneath = mallocNew<menutest::Underneath>(context);
        menu = mallocNew<Menu>(context, &font,
                               static_cast<IntegerParameter*>(client->params.ptr()[paramPresets]),
                               presetNames, kNumPresetNames, client);
        appendChild(underneath);
        appendChild(menu);
        startListeningTree();
    }
    void reflow() override {
        underneath->setBounds(Box(0, 0, uiWidth, uiHeight));
        menu->setBounds(menutest::kPresetBox);
        menu->textSize(20.0f);
        menu->letterSpacing(2.0f);
    }
    void onDrawRaw(ImageRef<RGBA> map, const Box* r, size_t n) override {
        for (size_t i = 0; i < n; ++i)
            for (int32_t y = r[i].min.y; y < r[i].max.y; ++y)
                for (int32_t x = r[i].min.x; x < r[i].max.x; ++x) map.row(y)[x] = menutest::kRootColor;
    }
    void click(int32_t x, int32_t y, bool alt) { menutest::clickAt(this, x, y, alt); }
    void frame() {
        recomputeDirtyAreas();
        doDraw(WindowPixelFormat::RGBA8);
    }

    Font font;
    menutest::Underneath* underneath;
    Menu* menu;
};

struct Pointer {
    enum Kind { click, altClick, hover, hostPreset } kind;
    int32_t x, y;  // for hostPreset: x is the preset index
};

// Everything a step leaves behind that a user or a host could see.
struct Outcome {
    std::vector<menutest::HostCall> calls;
    std::vector<double> plains;
    bool open;
    int underneath;
    std::vector<uint8_t> pixels;  // the whole window
};

template <class Menu>
std::vector<Outcome> run(const std::vector<Pointer>& steps, const char* picture) {
    menutest::Host host;
    velto_test::Effect fx;
    fx.client->setHostCommand(&host);
    auto* editor = mallocNew<PresetListEditor<Menu>>(fx.client);
    editor->doResize(1200, 632);
    editor->frame();
    std::vector<Outcome> out;
    for (const Pointer& s : steps) {
        host.calls.clear();
        switch (s.kind) {
            case Pointer::click:
                editor->click(s.x, s.y, false);
                break;
            case Pointer::altClick:
                editor->click(s.x, s.y, true);
                break;
            case Pointer::hover:
                editor->windowListener->onMouseMove(s.x + editor->uiArea.min.x, s.y + editor->uiArea.min.y, 0,
                                                    0, {});
                break;
            case Pointer::hostPreset:
                fx.setPlain(paramPresets, s.x);
                break;
        }
        editor->frame();
        Outcome o{host.calls, {}, editor->menu->isOpen(), editor->underneath->clicks, {}};
        for (int i = 0; i < kNumVeltoParams; ++i) {
            Parameter* p = fx.client->param(i);
            if (auto* f = dynamic_cast<FloatParameter*>(p))
                o.plains.push_back(f->value());
            else if (auto* b = dynamic_cast<BoolParameter*>(p))
                o.plains.push_back(b->value());
            else
                o.plains.push_back(static_cast<IntegerParameter*>(p)->value());
        }
        ImageRef<RGBA> w = editor->windowBuffer();
        for (int32_t y = 0; y < w.height; ++y) {
            const uint8_t* row = reinterpret_cast<const uint8_t*>(w.row(y));
            o.pixels.insert(o.pixels.end(), row, row + 4 * size_t(w.width));
        }
        out.push_back(std::move(o));
    }
    savePNG(editor->windowBuffer(), picture);
    destroyAndFree(editor);
    return out;
}

TEST(UpVerticalmenu, TheSameClicksGiveTheSameEditsStatesAndPixelsAsThePresetSelector) {
    const int32_t x = menutest::kPresetBox.min.x + 45;
    auto row = [](int r) { return menutest::kPresetBox.min.y + 28 * r + 14; };
    const std::vector<Pointer> steps = {
        {Pointer::click, x, row(5)},                          // closed: below the top row falls through
        {Pointer::click, x, row(0)},                          // opens (downwards)
        {Pointer::hover, x, row(9)},                          // lights row 9
        {Pointer::click, x, row(3)},                          // "GUITAR": the whole preset, closes
        {Pointer::hover, x, row(0)},                          // closed top row under the pointer
        {Pointer::altClick, x, row(0)},                       // resets "Presets" only
        {Pointer::click, x, row(0)},                          // opens
        {Pointer::click, x, menutest::kPresetBox.max.y - 3},  // below the last row: closes, falls through
        {Pointer::hostPreset, 11, 0},                         // a host change only redraws
        {Pointer::click, x, row(0)},                          // opens on "HIHAT"
        {Pointer::click, x, row(17)},                         // "LOFIVOICE"
        {Pointer::click, x, row(0)},                          // opens on "LOFIVOICE"
        {Pointer::hover, x, row(9)},                          // for the picture: open, one row lit
    };
    const std::vector<Outcome> twin = run<UIUpVerticalmenu>(steps, "up-vertical-menu");
    const std::vector<Outcome> relative = run<UIDownVerticalpresetmenu>(steps, "down-vertical-menu");
    ASSERT_EQ(twin.size(), steps.size());
    ASSERT_EQ(relative.size(), steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        EXPECT_TRUE(twin[i].calls == relative[i].calls);
        EXPECT_EQ(twin[i].plains, relative[i].plains);
        EXPECT_EQ(twin[i].open, relative[i].open);
        EXPECT_EQ(twin[i].underneath, relative[i].underneath);
        EXPECT_TRUE(twin[i].pixels == relative[i].pixels);
    }
    // And what they both did is the preset selector's behaviour, not a
    // shared mistake: "GUITAR" set 23 parameters, its cutoff among them;
    // the open list drew over the root below the top row.
    EXPECT_EQ(twin[3].calls.size(), size_t(3 * kNumVeltoParams));
    EXPECT_EQ(twin[3].plains[paramLpCutoff], 3700.0);
    EXPECT_EQ(twin[5].plains[paramPresets], 0.0);
    EXPECT_EQ(twin[5].plains[paramLpCutoff], 3700.0);
    EXPECT_TRUE(twin[8].calls.empty());
    EXPECT_EQ(twin[10].plains[paramPresets], 17.0);
    EXPECT_EQ(twin[7].underneath, 2);
    EXPECT_TRUE(twin[1].open && twin[2].open && !twin[3].open);
    EXPECT_FALSE(twin[0].pixels == twin[1].pixels);
}

// ---- The bar-level label and the bass lamp against their relatives ----

using sparescene::SpareScene;

struct SceneDeleter {
    void operator()(SpareScene* e) const { destroyAndFree(e); }
};
using ScenePtr = std::unique_ptr<SpareScene, SceneDeleter>;

ScenePtr openScene(Client* client) {
    ScenePtr e(mallocNew<SpareScene>(client));
    e->doResize(400, 600);
    e->tickAndFrame();
    return e;
}

RGBA at(SpareScene* e, int32_t x, int32_t y) {
    return e->windowBuffer().row(y)[x];
}

// Straight alpha blend of c over d, rounded.
RGBA over(RGBA c, RGBA d) {
    auto mix = [&](int s, int t) { return uint8_t((s * c.a + t * (255 - c.a) + 127) / 255); };
    return RGBA{mix(c.r, d.r), mix(c.g, d.g), mix(c.b, d.b), 255};
}

bool near(RGBA a, RGBA b, int tol) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

// The label's box as drawn, and the same box with text drawn on the panel
// by fillText directly.
void expectShowsText(SpareScene* e, const char* text) {
    const Box b = SpareScene::kBarLabelBox;
    OwnedImage<RGBA> expected;
    expected.size(b.width(), b.height());
    for (int32_t y = 0; y < b.height(); ++y)
        for (int32_t x = 0; x < b.width(); ++x) expected.toRef().row(y)[x] = meterscene::kPanel;
    fillText(expected.toRef(), *e->font, text, strlen(text), 10.0f, 0.5f, RGBA{10, 10, 10, 255},
             float(b.width()) / 2.0f, float(b.height()) / 2.0f, HorizontalAlignment::center,
             VerticalAlignment::center);
    int differing = 0, inked = 0;
    for (int32_t y = 0; y < b.height(); ++y)
        for (int32_t x = 0; x < b.width(); ++x) {
            const RGBA want = expected.toRef().row(y)[x];
            differing += !(at(e, b.min.x + x, b.min.y + y) == want);
            inked += !(want == meterscene::kPanel);
        }
    EXPECT_EQ(differing, 0) << "the label does not show \"" << text << "\"";
    EXPECT_GT(inked, 10);
}

TEST(BarLevelLabel, BuildsTheParameterLabelsTextButAlwaysDraws90) {
    velto_test::Effect fx;
    ScenePtr e = openScene(fx.client);
    UIBarLevelLabel* label = e->barLabel;
    EXPECT_STREQ(label->currentText(), "90");
    expectShowsText(e.get(), "90");

    // paramString: the relative's text, with and without decimals.
    struct Case {
        int index;
        double plain;
        bool decimals;
        const char* text;
    } cases[] = {{paramMix, 80.0, false, "80 %"},
                 {paramMix, 12.5, true, "12.50 %"},
                 {paramInputGain, -4.0, true, "-4.0 dB"},
                 {paramLpCutoff, 3700.0, false, "3700 hz"},
                 {paramOutputGain, -INFINITY, true, "-inf dB"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fx.setPlain(c.index, c.plain);
        auto* twin = mallocNew<UIBarLevelLabel>(e->context, fx.client->param(c.index), e->font, RGBA{});
        auto* relative =
            mallocNew<UIAdvParamLabel>(e->context, static_cast<FloatParameter*>(fx.client->param(c.index)));
        twin->showDecimals = c.decimals;
        relative->showDecimals(c.decimals);
        char a[UIBarLevelLabel::bufferSize], b[UIAdvParamLabel::bufferSize];
        EXPECT_EQ(twin->paramString(a), strlen(c.text));
        relative->paramString(b);
        EXPECT_STREQ(a, c.text);
        EXPECT_STREQ(a, b);
        destroyAndFree(relative);
        destroyAndFree(twin);
    }

    // A change of its parameter (host automation) and a tick each set
    // "45.0" and queue the box; the redraw puts "90" back. The relative
    // shows the value.
    struct Event {
        const char* what;
        bool hostChange;  // else an animation tick
    } events[] = {{"host change", true}, {"tick", false}};
    for (const Event& ev : events) {
        SCOPED_TRACE(ev.what);
        e->context->rawDirtyList.pullAllRectangles(e->pulledRaw);
        e->pulledRaw.clear();
        if (ev.hostChange)
            fx.setPlain(paramMix, 65.0);
        else
            e->animate(1.0 / 60.0, 0.0);
        EXPECT_STREQ(label->currentText(), "45.0");
        e->context->rawDirtyList.pullAllRectangles(e->pulledRaw);
        bool queued = false;
        for (size_t i = 0; i < e->pulledRaw.length(); ++i)
            queued |= e->pulledRaw[i] == SpareScene::kBarLabelBox;
        EXPECT_TRUE(queued);
        e->pulledRaw.clear();
        label->setDirtyWhole();  // the queued box was taken above
        e->recomputeDirtyAreas();
        e->doDraw(WindowPixelFormat::RGBA8);
        EXPECT_STREQ(label->currentText(), "90");
        expectShowsText(e.get(), "90");
    }
    char shown[UIAdvParamLabel::bufferSize];
    e->labels[6]->copyDisplayText(shown);  // the scene's Mix label
    EXPECT_STREQ(shown, "65 %");
}

TEST(LedBassDisplay, DrawsARedLampFedLikeALevelDisplay) {
    velto_test::Effect fx;
    ScenePtr e = openScene(fx.client);
    UILedBassDisplay* bass = e->bass;
    const Box b = SpareScene::kBassBox;
    // The level display's insets from the height.
    EXPECT_FLOAT_EQ(bass->unit, 20.0f / 130.0f);
    EXPECT_FLOAT_EQ(bass->levelMargin, 200.0f / 130.0f);

    // The lamp, by brightness; the clip lamp beside it stays grey.
    struct Case {
        float brightness;
        uint8_t alpha;
    } cases[] = {{1.0f, 255}, {0.5f, 127}, {0.0f, 0}, {3.0f, 255}, {-1.0f, 0}, {std::nanf(""), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.brightness);
        bass->brightness = c.brightness;
        EXPECT_EQ(bass->lampColor(), (RGBA{165, 35, 35, c.alpha}));
        bass->setDirtyWhole();
        e->tickAndFrame();
        const RGBA centre = at(e.get(), b.min.x + 10, b.min.y + 10);
        EXPECT_TRUE(near(centre, over(RGBA{165, 35, 35, c.alpha}, meterscene::kPanel), 2));
        EXPECT_EQ(at(e.get(), b.min.x + 1, b.min.y + 1), meterscene::kPanel);  // outside the circle
        EXPECT_TRUE(near(at(e.get(), 150, 30), RGBA{200, 200, 200, 255}, 1));  // the clip lamp
    }
    bass->brightness = 1.0f;

    // Nothing in the FIFO: a tick queues nothing. Fed: the tick drains up
    // to 512 values (one in 128 of what came) and queues the box.
    e->tickAndFrame();
    e->context->rawDirtyList.pullAllRectangles(e->pulledRaw);
    e->pulledRaw.clear();
    auto queuedBass = [&] {
        e->context->rawDirtyList.pullAllRectangles(e->pulledRaw);
        bool q = false;
        for (size_t i = 0; i < e->pulledRaw.length(); ++i) q |= e->pulledRaw[i] == b;
        e->pulledRaw.clear();
        return q;
    };
    bass->onAnimate(1.0 / 60.0, 0.0);
    EXPECT_FALSE(queuedBass());
    std::vector<float> ramp(512 * 128);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i / 128);  // one value per stored sample
    for (int i = 0; i < 128; ++i) bass->sendFeedbackToUI(ramp.data() + 512 * i, 512, 48000.0f);
    bass->onAnimate(0.0, 0.0);
    EXPECT_TRUE(queuedBass());
    // The FIFO held the newest 512 stored samples: 0..511 (sample 128 k + 127
    // is stored, whose ramp value is k).
    EXPECT_EQ(bass->drainedValues[0], 0.0f);
    EXPECT_EQ(bass->drainedValues[511], 511.0f);
    // The linear feed converts to decibels as the level display's does.
    const std::vector<float> fullScale(512 * 128, -1.0f);
    for (int i = 0; i < 128; ++i) bass->sendLinearFeedbackToUI(fullScale.data() + 512 * i, 512, 48000.0f);
    bass->onAnimate(0.0, 0.0);
    EXPECT_EQ(bass->drainedValues[511], 0.0f);
    e->tickAndFrame();
    EXPECT_TRUE(near(at(e.get(), b.min.x + 10, b.min.y + 10), RGBA{165, 35, 35, 255}, 0));
    savePNG(e->windowBuffer(), "spare-widgets");
}

// The three widgets that draw flat depth set 15000 under the dirty
// rectangles they are handed and nowhere else.
TEST(LedBassDisplay, FlatDepthLikeTheLevelDisplayAndTheLamp) {
    UIContext context(nullptr);
    UILevelDisplay level(&context, drawsPBR);
    UILedInputDisplay lamp(&context, drawsPBR);
    UILedBassDisplay bass(&context, drawsPBR);
    UIElement* widgets[] = {&level, &lamp, &bass};
    for (UIElement* w : widgets) {
        OwnedImage<L16> depth;
        depth.size(8, 6);
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 8; ++x) depth.toRef().row(y)[x] = L16{7};
        OwnedImage<RGBA> diffuse, material;
        diffuse.size(8, 6);
        material.size(8, 6);
        const Box rects[] = {Box(1, 1, 3, 2), Box(5, 3, 8, 6)};
        w->onDrawPBR(diffuse.toRef(), depth.toRef(), material.toRef(), rects, 2);
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 8; ++x) {
                const bool inside = (x >= 1 && x < 3 && y == 1) || (x >= 5 && y >= 3);
                EXPECT_EQ(depth.toRef().row(y)[x].l, inside ? 15000 : 7)
                    << typeid(*w).name() << " " << x << "," << y;
            }
    }
}

}  // namespace
