// The effect's menus in a headless editor, driven by clicks: every factory
// preset applied through the preset menu (plain values and the host's edit
// calls, in order), alt-click resets, what a closed menu lets through, the
// choice strips as tables of clicks, what a host change does, the kinds a
// preset skips or clamps, and the pixels of closed and open menus.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <typeinfo>
#include <vector>

#include "brumo/client/params_fixture.h"
#include "brumo/graphics/pngout.h"
#include "menu_editor.h"

using namespace menutest;

namespace {

// The factory presets: name, then the plain values of parameters 1 to 22.
struct PresetRow {
    const char* name;
    const char* values;
};
const PresetRow kFactoryPresets[] = {
    {"INIT", "-4 2 1 20 1 20 0 15 0 0 0 2200 0 0 0 1 12050 2 32 0 80 0"},
    {"ENHANCE", "-4 2 1 25 1 20 0 15 1 0 5 2200 0 3 0 1 12050 2 32 0 100 0"},
    {"GLUE", "-4 2 1 15 1 15 0 15 1 0 2 1000 2 2 0 1 12050 2 32 1 100 0"},
    {"GUITAR", "-4 2 1 20 1 20 0 10 0 0 -12 4000 0 -6 1 1 3700 1.5 30 1 80 0"},
    {"FATGUITAR", "-4 2 0 20 0 20 1 70 0 1 -12 7200 -12 0 1 1 4000 1.5 30 1 80 0"},
    {"BASS", "-4 2 1 50 1 65 0 20 1 0 -12 7200 -4 0 0 1 3300 2 32 1 80 0"},
    {"FATBASS", "-4 2 1 50 1 65 0 20 1 1 4 7200 6 0 1 1 3300 2 32 1 100 0"},
    {"DRUM", "-4 2 1 20 1 25 0 15 1 0 2 1000 2 2 1 1 12050 1.75 30 1 100 0"},
    {"FATDRUM", "-4 2 1 35 1 40 1 5 1 1 0 600 -12 -5 0 1 12050 2 30 1 100 0"},
    {"KICK", "-4 2 0 35 1 40 0 5 1 1 1 600 -12 1 0 1 12050 2 32 1 100 0"},
    {"SNARE", "-4 2 0 25 1 10 0 5 1 1 1 1000 -12 6 0 1 12050 2 32 1 100 0"},
    {"HIHAT", "-4 2 1 40 0 10 0 5 0 1 1 1000 -12 6 1 0 12050 2 32 1 65 0"},
    {"LOFIHIHAT", "-4 2 1 40 0 10 0 5 0 1 1 1000 -12 6 1 1 12050 2 32 1 65 0"},
    {"BADTRIPE", "-4 1 0 35 1 40 1 25 1 1 0 600 -12 -5 0 1 12050 2 30 1 100 0"},
    {"DENSE", "-4 2 0 40 1 40 0 5 0 0 0 1000 2 2 0 1 12050 2 30 1 100 0"},
    {"BUZZ", "-4 1 0 35 1 40 1 25 1 1 0 600 -12 -5 1 1 12050 2 30 1 100 0"},
    {"VOICE", "-4 2 0 25 1 10 1 5 1 1 1 1000 -12 6 1 1 12050 2 32 1 65 0"},
    {"LOFIVOICE", "-4 1 1 15 1 15 0 5 1 1 0 600 -12 0 0 1 12050 2 30 1 100 0"},
};

double plainOf(Parameter* p) {
    if (auto* b = dynamic_cast<BoolParameter*>(p)) return b->value() ? 1.0 : 0.0;
    if (auto* i = dynamic_cast<IntegerParameter*>(p)) return i->value();
    return static_cast<FloatParameter*>(p)->value();
}

// The normalised value a host is told for the plain value v of p.
float normalizedOf(Parameter* p, double v) {
    if (dynamic_cast<BoolParameter*>(p)) return v != 0.0 ? 1.0f : 0.0f;
    if (auto* i = dynamic_cast<IntegerParameter*>(p)) return float(i->normalizedFromPlain(int32_t(v)));
    return float(static_cast<FloatParameter*>(p)->toNormalized(v));
}

std::vector<HostCall> editOf(Parameter* p, double v) {
    return {{HostCall::begin, p->index(), 0}, {HostCall::automate, p->index(), normalizedOf(p, v)},
            {HostCall::end, p->index(), 0}};
}

std::string describe(const std::vector<HostCall>& calls) {
    std::string s;
    for (const HostCall& c : calls) s += menutest::describe(c) + "\n";
    return s;
}

// Blend of a straight colour with opacity over an opaque pixel, exact.
double over(uint8_t s, uint8_t a, uint8_t d) { return (double(s) * a + double(d) * (255 - a)) / 255.0; }

void expectNear(RGBA got, RGBA fill, RGBA under, const char* what) {
    EXPECT_NEAR(got.r, over(fill.r, fill.a, under.r), 1.0) << what;
    EXPECT_NEAR(got.g, over(fill.g, fill.a, under.g), 1.0) << what;
    EXPECT_NEAR(got.b, over(fill.b, fill.a, under.b), 1.0) << what;
}

class Menus : public ::testing::Test {
protected:
    void SetUp() override {
        client = Client::create<VeltoTubeClient>();
        client->setHostCommand(&host);
        editor = mallocNew<MenuEditor>(client);
        editor->doResize(1200, 632);
        editor->frame();
    }
    void TearDown() override {
        destroyAndFree(editor);
        destroyAndFree(client);
    }
    Parameter* param(int i) { return client->params.ptr()[i]; }
    IntegerParameter* intParam(int i) { return static_cast<IntegerParameter*>(param(i)); }
    // Moves every parameter away from anything a preset holds.
    void scramble(double n) {
        for (int i = 0; i < kNumVeltoParams; ++i) param(i)->setFromHost(n);
    }
    std::vector<double> plains() {
        std::vector<double> v;
        for (int i = 0; i < kNumVeltoParams; ++i) v.push_back(plainOf(param(i)));
        return v;
    }
    // y of the middle of preset row r (rows of 28 pixels).
    static int32_t rowY(int r) { return kPresetBox.min.y + 28 * r + 14; }
    static constexpr int32_t kPresetX = kPresetBox.min.x + 45;

    Host host;
    VeltoTubeClient* client = nullptr;
    MenuEditor* editor = nullptr;
};

TEST_F(Menus, EveryFactoryPresetSetsItsPlainValuesAsBracketedEdits) {
    ASSERT_EQ(kNumFactoryPresets, int(sizeof kFactoryPresets / sizeof kFactoryPresets[0]));
    ASSERT_EQ(editor->presets->rowHeight(), 28);
    for (int r = 0; r < kNumFactoryPresets; ++r) {
        SCOPED_TRACE(kFactoryPresets[r].name);
        EXPECT_STREQ(presetNames[r], kFactoryPresets[r].name);
        scramble(r % 2 ? 0.0 : 0.61);
        editor->click(kPresetX, rowY(0));  // opens
        ASSERT_TRUE(editor->presets->isOpen());
        ASSERT_TRUE(host.calls.empty());
        editor->frame();
        editor->click(kPresetX, rowY(r));
        EXPECT_FALSE(editor->presets->isOpen());

        std::vector<HostCall> expected = editOf(param(0), r);
        const char* text = kFactoryPresets[r].values;
        for (int i = 1; i < kNumVeltoParams; ++i) {
            char* end;
            const double v = strtod(text, &end);
            ASSERT_NE(end, text);
            text = end;
            EXPECT_EQ(plainOf(param(i)), v) << param(i)->name();
            const std::vector<HostCall> edit = editOf(param(i), v);
            expected.insert(expected.end(), edit.begin(), edit.end());
        }
        EXPECT_EQ(plainOf(param(0)), r);
        EXPECT_EQ(describe(host.calls), describe(expected));
        EXPECT_TRUE(host.calls == expected);
        for (int i = 0; i < kNumVeltoParams; ++i) {
            EXPECT_EQ(param(i)->editCount(), 0);
            EXPECT_EQ(param(i)->numListeners(), i == paramPresets || i == paramTextureLevels || i == paramLpMode ? 1u
                                                                                                                : 0u)
                << param(i)->name();
        }
        host.calls.clear();
        editor->frame();
    }
}

TEST_F(Menus, ApplyingTheCurrentPresetAgainSetsItsValuesAgain) {
    editor->click(kPresetX, rowY(0));
    editor->click(kPresetX, rowY(3));
    param(paramLpCutoff)->setFromHost(0.0);
    host.calls.clear();
    editor->click(kPresetX, rowY(0));  // the closed row shows "GUITAR"
    editor->click(kPresetX, rowY(3));
    EXPECT_EQ(plainOf(param(paramLpCutoff)), 3700.0);
    EXPECT_EQ(host.calls.size(), size_t(3 * kNumVeltoParams));
}

TEST_F(Menus, AltClickResetsPresetsOnlyAndClosesTheList) {
    struct Case {
        const char* what;
        bool openFirst;
        int row;
    } cases[] = {{"closed top row", false, 0}, {"open list, row 7", true, 7}, {"open list, top row", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        editor->presets->onFocusExit();
        scramble(0.3);
        intParam(paramPresets)->setFromHost(12.0 / 17.0);
        const std::vector<double> before = plains();
        ASSERT_EQ(before[paramPresets], 12.0);
        if (c.openFirst) editor->click(kPresetX, rowY(0));
        host.calls.clear();
        editor->click(kPresetX, rowY(c.row), true);
        EXPECT_FALSE(editor->presets->isOpen());
        EXPECT_TRUE(host.calls == editOf(param(paramPresets), 0)) << describe(host.calls);
        std::vector<double> after = plains();
        EXPECT_EQ(after[paramPresets], 0.0);
        after[paramPresets] = before[paramPresets];
        EXPECT_EQ(after, before);
    }
}

TEST_F(Menus, AClosedPresetMenuTakesOnlyItsTopRow) {
    // Below the top row the click reaches the element beneath and the list
    // stays closed; the same point of the open list is a preset.
    for (int r : {1, 5, 17}) {
        editor->click(kPresetX, rowY(r));
        EXPECT_FALSE(editor->presets->isOpen());
    }
    // The 16 pixel rows below the last row belong to no row.
    editor->click(kPresetX, kPresetBox.max.y - 3);
    EXPECT_EQ(editor->underneath->clicks, 4);
    EXPECT_TRUE(host.calls.empty());
    editor->click(kPresetX, rowY(0));
    EXPECT_TRUE(editor->presets->isOpen());
    editor->click(kPresetX, kPresetBox.max.y - 3);  // not a row: focus leaves, the list closes
    EXPECT_FALSE(editor->presets->isOpen());
    EXPECT_EQ(editor->underneath->clicks, 5);
    EXPECT_TRUE(host.calls.empty());
    editor->click(kPresetX, rowY(0));
    editor->click(1100, 100);  // elsewhere
    EXPECT_FALSE(editor->presets->isOpen());
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(Menus, AHostChangeOfAMenuParameterOnlyRedrawsIt) {
    editor->frame();
    struct Case {
        int index;
        double normalized;
        UIBufferedElementRaw* menu;
    } cases[] = {{paramPresets, 5.0 / 17.0, editor->presets},
                 {paramTextureLevels, 1.0, editor->texture},
                 {paramLpMode, 0.0, editor->lpMode}};
    for (const Case& c : cases) {
        SCOPED_TRACE(param(c.index)->name());
        std::vector<double> before = plains();
        param(c.index)->setFromHost(c.normalized);
        EXPECT_TRUE(c.menu->buffersDirty.load());
        std::vector<double> after = plains();
        EXPECT_NE(after[c.index], before[c.index]);
        after[c.index] = before[c.index];
        EXPECT_EQ(after, before);
        EXPECT_TRUE(host.calls.empty());
        editor->frame();
        EXPECT_FALSE(c.menu->buffersDirty.load());
    }
    EXPECT_FALSE(editor->presets->isOpen());
    EXPECT_FALSE(editor->texture->isOpen());
}

// Clicks on the choice strips, in sequence, from the default state
// (Texture Levels 2 "WARM_x4", closed; LP Mode 1 "DIRTY").
TEST_F(Menus, ChoiceStripsSelectByClicks) {
    const int32_t tx = kTextureBox.min.x, ty = kTextureBox.min.y + 15;
    const int32_t lx = kLpModeBox.min.x, ly = kLpModeBox.min.y + 17;
    struct Step {
        const char* what;
        int32_t x, y;
        bool alt;
        int index;       // parameter expected to be edited, -1 for none
        int32_t value;   // Texture Levels / LP Mode after the click
        bool textureOpen;
        int underneath;  // clicks that reached the element beneath, so far
    } steps[] = {
        {"texture: closed, second cell falls through", tx + 100, ty, false, -1, 2, false, 1},
        {"texture: closed, fourth cell falls through", tx + 299, ty, false, -1, 2, false, 2},
        {"texture: first cell opens", tx + 10, ty, false, -1, 2, true, 2},
        {"texture: AIR_x8", tx + 225, ty, false, paramTextureLevels, 3, false, 2},
        {"texture: closed first cell now shows AIR_x8, opens", tx + 74, ty, false, -1, 3, true, 2},
        {"texture: RAW_X0", tx + 0, ty, false, paramTextureLevels, 0, false, 2},
        {"texture: alt on closed first cell resets", tx + 5, ty, true, paramTextureLevels, 2, false, 2},
        {"texture: open again", tx + 5, ty, false, -1, 2, true, 2},
        {"texture: alt on BURN_x2 resets and closes", tx + 80, ty, true, paramTextureLevels, 2, false, 2},
        {"texture: open, then a click elsewhere closes", tx + 5, ty, false, -1, 2, true, 2},
        {"elsewhere", 1100, 100, false, -1, 2, false, 3},
        {"lp mode: CLEAN", lx + 10, ly, false, paramLpMode, 0, false, 3},
        {"lp mode: CLEAN again", lx + 59, ly, false, paramLpMode, 0, false, 3},
        {"lp mode: DIRTY", lx + 60, ly, false, paramLpMode, 1, false, 3},
        {"lp mode: CLEAN", lx + 0, ly, false, paramLpMode, 0, false, 3},
        {"lp mode: alt on CLEAN resets to DIRTY", lx + 30, ly, true, paramLpMode, 1, false, 3},
        {"lp mode: alt on DIRTY", lx + 119, ly, true, paramLpMode, 1, false, 3},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const bool lp = s.x >= kLpModeBox.min.x && s.x < kLpModeBox.max.x && s.y >= kLpModeBox.min.y;
        host.calls.clear();
        editor->click(s.x, s.y, s.alt);
        if (s.index < 0) {
            EXPECT_TRUE(host.calls.empty()) << describe(host.calls);
        } else {
            EXPECT_TRUE(host.calls == editOf(param(s.index), s.value)) << describe(host.calls);
        }
        EXPECT_EQ(intParam(lp ? paramLpMode : paramTextureLevels)->value(), s.value);
        EXPECT_EQ(editor->texture->isOpen(), s.textureOpen);
        EXPECT_TRUE(editor->lpMode->isOpen());
        EXPECT_EQ(editor->underneath->clicks, s.underneath);
        editor->frame();
    }
}

// A client whose parameters are one of each kind, to see which kinds a
// preset sets, and that values beyond a range are clamped.
class KindsClient : public paramtest::BareClient {
public:
    void buildParameters(Vec<Parameter*>& p) override {
        static const char* const two[] = {"A", "B"};
        p.append(mallocNew<EnumParameter>(0, "Presets", presetNames, size_t(kNumPresetNames), 0));
        p.append(mallocNew<LinearFloatParameter>(1, "Narrow", "", -2.0, 2.0, 0.0));  // table: -4
        p.append(mallocNew<EnumParameter>(2, "Two", two, size_t(2), 0));              // table: 2
        p.append(mallocNew<PowFloatParameter>(3, "Pow", "", 0.0, 10.0, 3.0, 2.0));    // table: 1
        p.append(mallocNew<IntegerParameter>(4, "Int", "", 0, 100, 7));                // table: 20
        p.append(mallocNew<LogFloatParameter>(5, "Log", "", 40.0, 50.0, 45.0));        // table: 1
        p.append(mallocNew<GainParameter>(6, "Gain", 6.0, -3.0, 2.0));                 // table: 20
        p.append(mallocNew<BoolParameter>(7, "Bool", true));                           // table: 0
    }
};

TEST(PresetMenuKinds, SetsFloatsBoolsAndEnumsClampedAndSkipsOtherKinds) {
    Host host;
    KindsClient* client = Client::create<KindsClient>();
    client->setHostCommand(&host);
    Font font(editorFontBytes().data, editorFontBytes().length);
    auto* root = mallocNew<GUIGraphics>(MenuEditor::constraints(), uint32_t(drawsRaw));
    auto* menu = mallocNew<UIDownVerticalpresetmenu>(root->context, &font,
                                                     static_cast<IntegerParameter*>(client->params.ptr()[0]),
                                                     presetNames, kNumPresetNames, client);
    root->appendChild(menu);
    root->startListeningTree();
    menu->setBounds(Box(0, 0, 90, 520));
    MouseState ms;
    ASSERT_EQ(menu->onMouseClick(5, 5, MouseButton::left, false, ms), Click::beginDrag);  // opens
    ASSERT_TRUE(menu->isOpen());
    menu->onMouseClick(5, 5, MouseButton::left, false, ms);  // row 0, "INIT"
    Parameter* const* p = client->params.ptr();
    std::vector<HostCall> expected = editOf(p[0], 0);
    for (auto [i, v] : std::vector<std::pair<int, double>>{{1, -2.0}, {2, 1.0}, {5, 40.0}, {6, 6.0}, {7, 0.0}}) {
        EXPECT_EQ(plainOf(p[i]), v) << p[i]->name();
        const std::vector<HostCall> edit = editOf(p[i], v);
        expected.insert(expected.end(), edit.begin(), edit.end());
    }
    EXPECT_EQ(plainOf(p[3]), 3.0);
    EXPECT_EQ(plainOf(p[4]), 7.0);
    EXPECT_EQ(describe(host.calls), describe(expected));
    destroyAndFree(root);
    destroyAndFree(client);
}

TEST_F(Menus, ClosedAndOpenMenusShowTheirRowsOverWhatLiesBeneath) {
    const RGBA presetBg{13, 10, 7, 240}, presetSel{100, 87, 68, 240}, presetHover{145, 127, 104, 240};
    const int32_t x = kPresetBox.min.x + 2;  // left of any label
    editor->hover(1100, 100);
    editor->frame();
    expectNear(editor->pixel(x, rowY(0)), presetBg, kRootColor, "closed top row");
    for (int r : {1, 9, 17}) EXPECT_EQ(editor->pixel(x, rowY(r)), kRootColor) << "closed row " << r;
    // LP Mode: DIRTY selected (white), CLEAN in its background colour.
    expectNear(editor->pixel(kLpModeBox.min.x + 2, kLpModeBox.min.y + 2), RGBA{184, 179, 169, 150}, kRootColor,
               "CLEAN cell");
    expectNear(editor->pixel(kLpModeBox.min.x + 62, kLpModeBox.min.y + 2), RGBA{255, 255, 255, 240}, kRootColor,
               "DIRTY cell");
    // The closed texture strip: only its first cell.
    expectNear(editor->pixel(kTextureBox.min.x + 2, kTextureBox.min.y + 2), RGBA{13, 10, 7, 200}, kRootColor,
               "texture first cell");
    EXPECT_EQ(editor->pixel(kTextureBox.min.x + 80, kTextureBox.min.y + 2), kRootColor);
    EXPECT_FALSE(savePNG(editor->windowBuffer(), "menus-closed").empty());

    // Open: every row, the current one selected, the hovered one lit.
    // Only one drop-down is open at a time: opening one takes the focus
    // from the other.
    editor->click(kTextureBox.min.x + 5, kTextureBox.min.y + 5);
    editor->frame();
    expectNear(editor->pixel(kTextureBox.min.x + 152, kTextureBox.min.y + 2), RGBA{100, 87, 68, 240}, kRootColor,
               "WARM_x4 selected");
    expectNear(editor->pixel(kTextureBox.min.x + 230, kTextureBox.min.y + 2), RGBA{13, 10, 7, 200}, kRootColor,
               "AIR_x8");
    EXPECT_FALSE(savePNG(editor->windowBuffer(), "menus-texture-open").empty());
    intParam(paramPresets)->setFromHost(4.0 / 17.0);
    editor->click(kPresetX, rowY(0));
    EXPECT_FALSE(editor->texture->isOpen());
    editor->hover(kPresetX, rowY(9));
    editor->frame();
    expectNear(editor->pixel(x, rowY(4)), presetSel, kRootColor, "current row");
    expectNear(editor->pixel(x, rowY(9)), presetHover, kRootColor, "hovered row");
    for (int r : {0, 1, 17}) expectNear(editor->pixel(x, rowY(r)), presetBg, kRootColor, "other rows");
    EXPECT_EQ(editor->pixel(x, kPresetBox.max.y - 3), kRootColor) << "below the last row";
    EXPECT_EQ(editor->pixel(kTextureBox.min.x + 230, kTextureBox.min.y + 2), kRootColor) << "texture closed again";
    // Labels: some pixel of the current row's middle band is lighter than its fill.
    int lit = 0;
    for (int32_t px = kPresetBox.min.x; px < kPresetBox.max.x; ++px) lit += editor->pixel(px, rowY(4)).r > 180;
    EXPECT_GT(lit, 3) << "no label drawn";
    EXPECT_FALSE(savePNG(editor->windowBuffer(), "menus-open").empty());
}

}  // namespace

namespace {

// A picture with one solid, opaque band per item replaces the labels: the
// fixed strip's bands lie side by side, the preset menu's one under another.
TEST_F(Menus, PicturesShowOneBandPerItem) {
    auto* strip = mallocNew<OwnedImage<RGBA>>();
    strip->size(4, 2);  // resized to 120 x 35: two cells of 60
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 4; ++x) strip->toRef().row(y)[x] = x < 2 ? RGBA{200, 0, 0, 255} : RGBA{0, 200, 0, 255};
    editor->lpMode->setImage(strip);
    auto* list = mallocNew<OwnedImage<RGBA>>();
    list->size(90, kNumFactoryPresets * 28);
    for (int32_t y = 0; y < list->height; ++y)
        for (int32_t x = 0; x < 90; ++x) list->toRef().row(y)[x] = RGBA{uint8_t(10 * (y / 28)), 0, 250, 255};
    editor->presets->setImage(list);
    editor->presets->reflow();
    editor->lpMode->reflow();
    editor->presets->setDirtyWhole();
    editor->lpMode->setDirtyWhole();
    editor->hover(1100, 100);
    editor->frame();
    // The band replaces the cell's colour; the cell keeps its opacity (150
    // for the unselected CLEAN cell, 240 for the selected DIRTY one and for
    // the preset rows).
    expectNear(editor->pixel(kLpModeBox.min.x + 5, kLpModeBox.min.y + 17), RGBA{200, 0, 0, 150}, kRootColor, "CLEAN");
    expectNear(editor->pixel(kLpModeBox.min.x + 115, kLpModeBox.min.y + 17), RGBA{0, 200, 0, 240}, kRootColor,
               "DIRTY");
    // Closed on preset 6: band 6. Opened: band r in row r.
    intParam(paramPresets)->setFromHost(6.0 / 17.0);
    editor->frame();
    expectNear(editor->pixel(kPresetBox.min.x + 40, rowY(0)), RGBA{60, 0, 250, 240}, kRootColor, "closed");
    editor->click(kPresetX, rowY(0));
    editor->hover(1100, 100);
    editor->frame();
    for (int r : {0, 3, 17})
        expectNear(editor->pixel(kPresetBox.min.x + 40, rowY(r)), RGBA{uint8_t(10 * r), 0, 250, 240}, kRootColor,
                   "open");
    EXPECT_FALSE(savePNG(editor->windowBuffer(), "menus-pictures").empty());
}

}  // namespace
