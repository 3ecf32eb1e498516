// The effect's editor built on a real client and drawn headless: the 44
// widgets in creation order with their parameters and settings, reflow at
// the six sizes (boxes from the layout table, text sizes following the
// scale, nothing moved by a second reflow), the labels' texts, the meter
// feed lighting the bar graphs, and golden pictures of the whole editor at
// every size.
//
// Golden pictures: each run writes the six frames under png-output/ in the
// test's build folder, and compares them exactly with the digests in
// golden/editor_frames.txt (the drawing is integer blends and resampling in
// fixed single-precision arithmetic under -ffp-contract=off, so no tolerance
// is needed; the full-size pictures are too large to keep in the tree).
// After a deliberate change to artwork or drawing, rerun with
// VELTO_WRITE_GOLDEN=1, look at the new frames, and commit the digests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brumo/client/params.h"
#include "brumo/core/nogc.h"
#include "brumo/graphics/pngout.h"
#include "effect/editor/gui.h"
#include "effect/main.h"
#include "tests/effect/effect_test_support.h"

using brumo::Box;
using brumo::RGBA;
using brumo::UIElement;
using velto::LayoutSlot;
using velto::VeltoTubeGUI;

namespace {

// Width and height in window pixels.
struct Size {
    int32_t w, h;
};
// The fourth size, 1200 wide, is scale 1. Reflow scales every box by width / 1200, so 780 gives
// 0.65 and 1800 gives 1.5.
constexpr Size kSizes[6] = {{780, 411}, {900, 474}, {1020, 537}, {1200, 632}, {1500, 790}, {1800, 948}};

// Fixture: a real client with its editor made eagerly. Destroying the client at scope end is what
// tears the editor down.
struct Editor {
    velto::VeltoTubeClient* client = brumo::Client::create<velto::VeltoTubeClient>();
    VeltoTubeGUI* gui = static_cast<VeltoTubeGUI*>(client->createGraphicsLazily());
    ~Editor() { brumo::destroyAndFree(client); }

    // Draws only what is dirty and returns the editor's window buffer. The meter test copies
    // pixels out before it draws again.
    brumo::ImageRef<RGBA> frame() {
        gui->recomputeDirtyAreas();
        gui->doDraw(brumo::WindowPixelFormat::RGBA8);
        return gui->windowBuffer();
    }
    // Resizes first, so the draw happens at the new size.
    brumo::ImageRef<RGBA> frame(Size s) {
        gui->doResize(s.w, s.h);
        return frame();
    }
};

// The directory comes from the build as VELTO_EDITOR_GOLDEN_DIR.
std::string goldenPath() {
    return std::string(VELTO_EDITOR_GOLDEN_DIR) + "/editor_frames.txt";
}

// FNV-1a over the colour bytes of every pixel, row by row.
uint64_t frameDigest(brumo::ImageRef<RGBA> frame, Size s) {
    // These are the 64-bit FNV offset basis and prime.
    uint64_t h = 1469598103934665603ull;
    for (int32_t y = 0; y < s.h; ++y)
        for (int32_t x = 0; x < s.w; ++x) {
            const RGBA p = frame.row(y)[x];
            for (uint8_t c : {p.r, p.g, p.b}) h = (h ^ c) * 1099511628211ull;
        }
    return h;
}

// A missing file yields an empty vector, so a missing golden table fails the comparison instead of
// the test crashing.
std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

// Colour text for failure messages, without alpha.
std::string str(RGBA c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

}  // namespace

TEST(VeltoTubeGUI, CreatesItsWidgetsInOrderOnTheirParameters) {
    velto::VeltoTubeClient* client = brumo::Client::create<velto::VeltoTubeClient>();
    // Listener counts taken before the editor exists, so the later difference counts only what its
    // widgets attached.
    size_t before[velto::kNumVeltoParams];
    for (int i = 0; i < velto::kNumVeltoParams; ++i) before[i] = client->param(i)->numListeners();
    auto* gui = static_cast<VeltoTubeGUI*>(client->createGraphicsLazily());
    ASSERT_NE(gui, nullptr);
    // A second call hands back the same editor rather than building another.
    EXPECT_EQ(client->createGraphicsLazily(), gui) << "one editor per client";
    using namespace velto;
    enum Kind { knob, label, toggle, fixedMenu, floatMenu, presets, bargraph, level, ledIn, ledOut, resizer };
    struct Expected {
        UIElement* widget;
        Kind kind;
        // -1 marks widgets bound to no parameter; these are checked by type only.
        int32_t param;  // -1: none
    } const expected[VeltoTubeGUI::kNumWidgets] = {
        {gui->inputGainKnob, knob, paramInputGain},
        {gui->outputGainKnob, knob, paramOutputGain},
        {gui->inputGainLabel, label, paramInputGain},
        {gui->outputGainLabel, label, paramOutputGain},
        {gui->bassKnob, knob, paramBassAmount},
        {gui->bassLabel, label, paramBassAmount},
        {gui->trebleKnob, knob, paramTrebleAmount},
        {gui->trebleLabel, label, paramTrebleAmount},
        {gui->exciterSwitch, toggle, paramExciter},
        {gui->bassSwitch, toggle, paramBassOn},
        {gui->trebleSwitch, toggle, paramTrebleOn},
        {gui->badtripKnob, knob, paramBadtripAmount},
        {gui->badtripLabel, label, paramBadtripAmount},
        {gui->badtripSwitch, toggle, paramBadtripOn},
        {gui->eqSwitch, toggle, paramEqOn},
        {gui->lowGainKnob, knob, paramLowGain},
        {gui->highGainKnob, knob, paramHighGain},
        {gui->midGainKnob, knob, paramMidGain},
        {gui->midFreqKnob, knob, paramMidFrequency},
        {gui->lowGainLabel, label, paramLowGain},
        {gui->highGainLabel, label, paramHighGain},
        {gui->midGainLabel, label, paramMidGain},
        {gui->midFreqLabel, label, paramMidFrequency},
        {gui->filterSwitch, toggle, paramFilterOn},
        {gui->lpModeMenu, fixedMenu, paramLpMode},
        {gui->lpCutoffKnob, knob, paramLpCutoff},
        {gui->lpResonanceKnob, knob, paramLpResonance},
        {gui->lpGainKnob, knob, paramLpGain},
        {gui->lpCutoffLabel, label, paramLpCutoff},
        {gui->lpResonanceLabel, label, paramLpResonance},
        {gui->lpGainLabel, label, paramLpGain},
        {gui->mixKnob, knob, paramMix},
        {gui->mixLabel, label, paramMix},
        {gui->limiterSwitch, toggle, paramLimiterOn},
        {gui->inputBargraph, bargraph, -1},
        {gui->outputBargraph, bargraph, -1},
        {gui->levelDisplay, level, -1},
        {gui->peakLevelDisplay, level, -1},
        {gui->rmsLevelDisplay, level, -1},
        {gui->ledInput, ledIn, -1},
        {gui->ledOutput, ledOut, -1},
        {gui->textureMenu, floatMenu, paramTextureLevels},
        {gui->resizer, resizer, -1},
        {gui->presetMenu, presets, paramPresets},
    };
    // Widget order is creation order, so the count must match before indexing by position.
    ASSERT_EQ(gui->children.length(), size_t(VeltoTubeGUI::kNumWidgets));
    size_t bound[kNumVeltoParams] = {};
    for (int32_t i = 0; i < VeltoTubeGUI::kNumWidgets; ++i) {
        const Expected& e = expected[i];
        // Messages number widgets from 1.
        ASSERT_NE(e.widget, nullptr) << "widget " << i + 1;
        EXPECT_EQ(gui->children[size_t(i)], e.widget) << "widget " << i + 1 << " out of order";
        EXPECT_EQ(e.widget->parent, gui);
        if (e.param >= 0) ++bound[e.param];
        // p stays null for unbound widgets, so a knob or toggle listed with -1 would have to carry
        // no parameter.
        brumo::Parameter* p = e.param >= 0 ? client->param(e.param) : nullptr;
        switch (e.kind) {
            case knob: {
                auto* k = dynamic_cast<brumo::UIFilmstripKnob*>(e.widget);
                ASSERT_NE(k, nullptr) << "widget " << i + 1;
                EXPECT_EQ(k->param, p);
                break;
            }
            case toggle: {
                auto* s = dynamic_cast<brumo::UIImageSwitch*>(e.widget);
                ASSERT_NE(s, nullptr) << "widget " << i + 1;
                EXPECT_EQ(s->param, p);
                break;
            }
            case label: {
                auto* l = dynamic_cast<UIAdvParamLabel*>(e.widget);
                ASSERT_NE(l, nullptr) << "widget " << i + 1;
                EXPECT_EQ(l->param(), p);
                EXPECT_EQ(l->font(), gui->font);
                EXPECT_EQ(l->color(), (RGBA{10, 10, 10, 255}));
                // Labels carry the Raw drawing flag and nothing else.
                EXPECT_EQ(l->flags, uint32_t(brumo::drawsRaw));
                break;
            }
            // Menus, meters and the resizer are checked only for their type.
            case fixedMenu:
                EXPECT_NE(dynamic_cast<UIFixedHorizontalmenu*>(e.widget), nullptr);
                break;
            case floatMenu:
                EXPECT_NE(dynamic_cast<UIhorizontalfloatmenu*>(e.widget), nullptr);
                break;
            case presets:
                EXPECT_NE(dynamic_cast<UIDownVerticalpresetmenu*>(e.widget), nullptr);
                break;
            case bargraph:
                EXPECT_NE(dynamic_cast<UIBargraph*>(e.widget), nullptr);
                break;
            case level:
                EXPECT_NE(dynamic_cast<UILevelDisplay*>(e.widget), nullptr);
                break;
            case ledIn:
                EXPECT_NE(dynamic_cast<UILedInputDisplay*>(e.widget), nullptr);
                break;
            case ledOut:
                EXPECT_NE(dynamic_cast<UILedOutputDisplay*>(e.widget), nullptr);
                break;
            case resizer:
                EXPECT_NE(dynamic_cast<brumo::UIWindowResizer*>(e.widget), nullptr);
                break;
        }
    }
    // Every parameter is listened to by exactly the widgets bound to it.
    for (int i = 0; i < kNumVeltoParams; ++i)
        EXPECT_EQ(client->param(i)->numListeners() - before[i], bound[i]) << client->param(i)->name();

    // Settings given at construction (reflow replaces the text sizes).
    struct LabelSetting {
        // These are read before any resize, so they are the construction values, not the reflowed
        // ones.
        UIAdvParamLabel* label;
        float size;
        bool decimals;
    } const settings[] = {
        {gui->inputGainLabel, 36, true}, {gui->outputGainLabel, 36, true},  {gui->bassLabel, 60, false},
        {gui->trebleLabel, 60, false},   {gui->badtripLabel, 60, false},    {gui->lowGainLabel, 30, true},
        {gui->highGainLabel, 30, true},  {gui->midGainLabel, 30, true},     {gui->midFreqLabel, 30, false},
        {gui->lpCutoffLabel, 30, false}, {gui->lpResonanceLabel, 30, true}, {gui->lpGainLabel, 30, true},
        {gui->mixLabel, 36, false},
    };
    for (const LabelSetting& s : settings) {
        EXPECT_EQ(s.label->textSize(), s.size) << s.label->param()->name();
        EXPECT_EQ(s.label->showDecimals(), s.decimals) << s.label->param()->name();
    }
    EXPECT_EQ(gui->lpModeMenu->textSize(), 30.0f);
    EXPECT_EQ(gui->textureMenu->textSize(), 18.0f);
    EXPECT_EQ(gui->presetMenu->textSize(), 18.0f);
    // The spans are 125 dB for input and 131 dB for output. The meter test normalizes by these.
    EXPECT_EQ(gui->inputBargraph->minValue, -119.0f);
    EXPECT_EQ(gui->inputBargraph->maxValue, 6.0f);
    EXPECT_EQ(gui->outputBargraph->minValue, -119.0f);
    EXPECT_EQ(gui->outputBargraph->maxValue, 12.0f);
    EXPECT_EQ(gui->levelDisplay->color, (RGBA{47, 117, 170, 55}));
    EXPECT_EQ(gui->peakLevelDisplay->color, (RGBA{47, 117, 170, 255}));
    EXPECT_EQ(gui->rmsLevelDisplay->secondColor, (RGBA{165, 35, 35, 255}));
    EXPECT_EQ(gui->ledInput->color, (RGBA{47, 117, 170, 55}));
    EXPECT_EQ(gui->ledOutput->color, (RGBA{47, 117, 170, 55}));
    const uint32_t meterFlags = brumo::drawsRaw | brumo::drawsPBR | brumo::animated;
    // Only these two meters have their flags pinned.
    for (UIElement* m : {static_cast<UIElement*>(gui->levelDisplay), static_cast<UIElement*>(gui->ledOutput)})
        EXPECT_EQ(m->flags, meterFlags);
    EXPECT_EQ(gui->resizer->normalColor, (RGBA{250, 250, 250, 96}));
    EXPECT_EQ(gui->resizer->hoverColor, (RGBA{70, 70, 70, 96}));

    brumo::destroyAndFree(client);
}

// Every slot's box must equal the base layout box scaled by width / 1200. Label text is 32 ×
// scale, so 20.8 at 780 wide.
TEST(VeltoTubeGUI, ReflowPlacesEveryWidgetAndScalesItsTextAtEverySize) {
    Editor e;
    for (Size s : kSizes) {
        e.gui->doResize(s.w, s.h);
        const float scale = static_cast<float>(s.w) / 1200.0f;
        for (int32_t i = 0; i < velto::kLayoutSlots; ++i) {
            const auto slot = static_cast<LayoutSlot>(i);
            UIElement* w = e.gui->widgetAt(slot);
            ASSERT_NE(w, nullptr) << velto::layoutSlotName(slot);
            EXPECT_EQ(w->bounds, velto::scaledBox(velto::baseLayoutBox(slot), scale))
                << velto::layoutSlotName(slot) << " at " << s.w;
            if (auto* label = dynamic_cast<velto::UIAdvParamLabel*>(w)) {
                EXPECT_EQ(label->textSize(), 32.0f * scale) << velto::layoutSlotName(slot);
                EXPECT_EQ(label->letterSpacing(), 2.0f * scale) << velto::layoutSlotName(slot);
            }
        }
        EXPECT_EQ(e.gui->lpModeMenu->textSize(), 24.0f * scale);
        EXPECT_EQ(e.gui->lpModeMenu->letterSpacing(), 1.0f * scale);
        EXPECT_EQ(e.gui->textureMenu->textSize(), 24.0f * scale);
        EXPECT_EQ(e.gui->textureMenu->letterSpacing(), 2.0f * scale);
        EXPECT_EQ(e.gui->presetMenu->textSize(), 20.0f * scale);
        EXPECT_EQ(e.gui->presetMenu->letterSpacing(), 2.0f * scale);
        // The resizer is a fixed 30-pixel square in the bottom-right corner, not scaled.
        EXPECT_EQ(e.gui->resizer->bounds, Box(s.w - 30, s.h - 30, s.w, s.h));
        // The level displays and lamps are never placed.
        for (UIElement* hidden :
             {static_cast<UIElement*>(e.gui->levelDisplay), static_cast<UIElement*>(e.gui->peakLevelDisplay),
              static_cast<UIElement*>(e.gui->rmsLevelDisplay), static_cast<UIElement*>(e.gui->ledInput),
              static_cast<UIElement*>(e.gui->ledOutput)})
            EXPECT_EQ(hidden->bounds, Box(0, 0, 0, 0)) << "at " << s.w;
        // An absolute check that does not rely on scaledBox. It is 52 wide at 0.65, and at 1.5 it
        // becomes 120, both consistent with a base width of 80.
        if (s.w == 780) {
            EXPECT_EQ(e.gui->inputGainKnob->bounds, Box(692, 65, 744, 117));
        }
    }
    // A larger window keeps the UI size, and so every box.
    e.gui->doResize(1800, 948);
    EXPECT_EQ(e.gui->inputGainKnob->bounds, Box(1598, 150, 1718, 270));
    // A window larger than the largest size keeps the 1800 × 948 layout.
    e.gui->doResize(1900, 1000);
    EXPECT_EQ(e.gui->inputGainKnob->bounds, Box(1598, 150, 1718, 270));

    // A second reflow at the same size moves nothing: only the labels, whose
    // text settings are set again, queue their own boxes.
    e.frame();
    e.gui->recomputeDirtyAreas();
    ASSERT_TRUE(e.gui->getDirtyRectangle().empty()) << "nothing left after a full frame";
    std::vector<Box> before;
    for (UIElement* c : e.gui->children) before.push_back(c->bounds);
    // The same size again; no box may move.
    e.gui->reflow();
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(e.gui->children[i]->bounds, before[i]) << "widget " << i + 1;
    e.gui->recomputeDirtyAreas();
    Box labels;
    bool first = true;
    for (UIElement* c : e.gui->children)
        if (dynamic_cast<velto::UIAdvParamLabel*>(c) != nullptr) {
            // Builds the union of all label boxes.
            labels = first ? c->bounds : labels.expand(c->bounds);
            first = false;
        }
    // Boxes are in UI coordinates and the dirty rectangle is in window coordinates, hence the
    // shift by the UI area's corner.
    EXPECT_EQ(e.gui->getDirtyRectangle(), labels.translated(e.gui->uiArea.min.x, e.gui->uiArea.min.y));
}

TEST(VeltoTubeGUI, LabelsShowTheDefaultValues) {
    Editor e;
    // At 1200 × 632, scale 1.
    e.frame(kSizes[3]);
    struct {
        velto::UIAdvParamLabel* label;
        const char* text;
    } const expected[] = {
        {e.gui->inputGainLabel, "-4.0 dB"}, {e.gui->outputGainLabel, "0.0 dB"},
        {e.gui->bassLabel, "20 %"},         {e.gui->trebleLabel, "20 %"},
        {e.gui->badtripLabel, "15 %"},      {e.gui->lowGainLabel, "0.00 db"},
        {e.gui->highGainLabel, "0.00 db"},  {e.gui->midGainLabel, "0.00 db"},
        {e.gui->midFreqLabel, "2200 hz"},   {e.gui->lpCutoffLabel, "12050 hz"},
        {e.gui->lpResonanceLabel, "2.00 "}, {e.gui->lpGainLabel, "32.0 dB"},
        {e.gui->mixLabel, "80 %"},
    };
    // Sized by the label's own buffer constant.
    char text[velto::UIAdvParamLabel::bufferSize];
    for (const auto& x : expected) {
        x.label->copyDisplayText(text);
        EXPECT_STREQ(text, x.text) << x.label->param()->name();
    }
    // A host change shows in the label at the next frame.
    e.client->param(velto::paramMix)->setFromHost(0.65);
    // The text changes only once a frame is drawn.
    e.frame();
    e.gui->mixLabel->copyDisplayText(text);
    EXPECT_STREQ(text, "65 %");
}

TEST(VeltoTubeGUI, MeterFeedLightsTheBarGraphs) {
    Editor e;
    const Size s = kSizes[3];
    // The frame before any feed, kept as the background for each lamp.
    std::vector<RGBA> silent;
    {
        const brumo::ImageRef<RGBA> f = e.frame(s);
        for (int32_t y = 0; y < s.h; ++y)
            for (int32_t x = 0; x < s.w; ++x) silent.push_back(f.row(y)[x]);
    }
    // A chunk peaking at 0.5 (-6.02 dB) on the input, 1/32 (-30.1 dB) on the
    // output, through the editor's two feed operations.
    float in[256], out[256];
    for (int i = 0; i < 256; ++i) {
        in[i] = i % 2 ? 0.25f : -0.125f;
        out[i] = i % 3 ? 0.01f : -0.03125f;
    }
    // One sample of magnitude 0.5 sets the input peak; every other input sample is at most 0.25.
    in[77] = -0.5f;
    e.gui->sendinputBargraphLinearValueToUI(in, 256, 48000.0f);
    e.gui->sendoutputBargraphLinearValueToUI(out, 256, 48000.0f);
    // The normalization is (dB + 119) / span. For the input, -6.02 dB gives ≈ 112.98 / 125 ≈
    // 0.904. For the output, -30.1 dB gives ≈ 88.9 / 131 ≈ 0.679.
    const float vin = (velto::UIBargraph::dB(0.5f) + 119.0f) / 125.0f;
    const float vout = (velto::UIBargraph::dB(0.03125f) + 119.0f) / 131.0f;
    // Both columns get the same value from one feed.
    EXPECT_EQ(e.gui->inputBargraph->getValue(0), vin);
    EXPECT_EQ(e.gui->inputBargraph->getValue(1), vin);
    EXPECT_EQ(e.gui->outputBargraph->getValue(0), vout);
    EXPECT_EQ(e.gui->outputBargraph->getValue(1), vout);
    // The timer tick queues the redraw; the frame shows it.
    e.gui->animate(1.0 / 60.0, 0.0);
    const brumo::ImageRef<RGBA> f = e.frame();
    // Written for inspection only; nothing compares it.
    savePNG(f, "editor-meters-1200x632");

    for (velto::UIBargraph* g : {e.gui->inputBargraph, e.gui->outputBargraph}) {
        const float v = g->getValue(0);
        const float W = float(g->bounds.width()), H = float(g->bounds.height());
        // 64 lamp steps share the height left after a 6% margin at top and bottom.
        const float marginX = 0.06f * W, step = (H - 0.06f * H - 0.06f * H) / 64.0f;
        const float columnWidth = (W - 2 * marginX) * 0.5f;
        int lit = 0;
        for (int column = 0; column < 2; ++column)
            for (int k = 0; k < 64; ++k) {
                // Samples a point well inside each lamp of each of the two columns.
                const int32_t x = g->bounds.min.x + int32_t((float(column) + 0.15f) * columnWidth + marginX +
                                                            0.7f * columnWidth);
                const int32_t y = g->bounds.min.y + int32_t((float(k) + 0.1f) * step + marginX + 0.8f * step);
                const RGBA bg = silent[size_t(y * s.w + x)], p = f.row(y)[x];
                // Lamp k stands for level t: 1 at the top, 0 at the bottom.
                const float t = 1.0f - float(k) / 63.0f;
                const bool gap = k == 7 || k == 15 || k == 23 || k == 63;
                // Gap rows and lamps above the level must show the untouched background.
                if (gap || t > v + 0.001f) {
                    // Lamps within one step below the level are skipped, since they may be partly
                    // lit.
                    EXPECT_EQ(p, bg) << "lamp " << k << " above the level or in a gap";
                } else if (t < v - 1.0f / 64.0f - 0.001f) {
                    // Zone colour at alpha 160 over the background.
                    const RGBA c = g->ledColors[k];
                    // Zone colour scaled by 415/510 with rounding: a channel of 200 becomes (83000
                    // + 255) / 510 = 163.
                    auto lamp = [](int ch) { return (ch * (160 + 255) + 255) / 510; };
                    // An alpha-160 blend over the background, rounded.
                    auto over = [](int src, int dst) { return (src * 160 + dst * 95 + 127) / 255; };
                    const RGBA want{uint8_t(over(lamp(c.r), bg.r)), uint8_t(over(lamp(c.g), bg.g)),
                                    uint8_t(over(lamp(c.b), bg.b)), 255};
                    // A summed tolerance of 6 allows rounding differences in the blend.
                    EXPECT_LE(std::abs(p.r - want.r) + std::abs(p.g - want.g) + std::abs(p.b - want.b), 6)
                        << "lamp " << k << " " << str(p) << " expected " << str(want);
                    ++lit;
                }
            }
        // At 0.904 and 0.679, each graph lights well over 60 of its 128 lamps.
        EXPECT_GT(lit, 2 * 30) << "most lamps lit at these levels";
    }
    // The meters redraw only the Raw layer over their boxes: the frame is
    // the one a redraw of every layer everywhere gives.
    std::vector<RGBA> incremental;
    for (int32_t y = 0; y < s.h; ++y)
        for (int32_t x = 0; x < s.w; ++x) incremental.push_back(f.row(y)[x]);
    e.gui->setDirtyWhole(brumo::UILayer::everyLayer);
    const brumo::ImageRef<RGBA> full = e.frame();
    size_t differing = 0;
    for (int32_t y = 0; y < s.h; ++y)
        for (int32_t x = 0; x < s.w; ++x) differing += !(full.row(y)[x] == incremental[size_t(y * s.w + x)]);
    // The partial redraw must leave no pixel unlike the full redraw.
    EXPECT_EQ(differing, 0u);
}

TEST(VeltoTubeGUI, ProcessingFeedsThePeaksOfTheChunk) {
    velto_test::Effect fx;
    auto* gui = static_cast<VeltoTubeGUI*>(fx.client->createGraphicsLazily());
    // 48 kHz with blocks of up to 512 frames.
    fx.reset(48000.0, 512);
    fx.setPlain(velto::paramInputGain, 0.0);  // the input meter reads after the input gain
    // One 512-frame chunk, the right channel a quarter of the left: the input
    // meter shows the peak of the two channels' mean magnitude, the output
    // meter the left output channel's peak.
    velto_test::Signal in(512);
    float inPeak = 0.0f;
    for (size_t i = 0; i < 512; ++i) {
        // Every seventh sample peaks at ±0.8 on the left and 0.2 on the right, so the
        // mean-magnitude peak is (0.8 + 0.2) / 2 = 0.5.
        in.left[i] = (i % 2 ? 0.8f : -0.8f) * float(i % 7) / 6.0f;
        in.right[i] = 0.25f * in.left[i];
        inPeak = std::fmax(inPeak, (std::fabs(in.left[i]) + std::fabs(in.right[i])) * 0.5f);
    }
    const velto_test::Signal out = fx.process(in, 512);
    float outPeak = 0.0f, rightPeak = 0.0f;
    for (float v : out.left) outPeak = std::fmax(outPeak, std::fabs(v));
    for (float v : out.right) rightPeak = std::fmax(rightPeak, std::fabs(v));
    // Without a gap of two times, a meter fed by the right channel could pass the check.
    ASSERT_GT(outPeak, 2.0f * rightPeak) << "the channels must be told apart";
    EXPECT_EQ(gui->inputBargraph->getValue(0), gui->inputBargraph->normalize(velto::UIBargraph::dB(inPeak)));
    // The second column shows the left peak too.
    EXPECT_EQ(gui->outputBargraph->getValue(1),
              gui->outputBargraph->normalize(velto::UIBargraph::dB(outPeak)));
}

TEST(VeltoTubeGUI, UnplacedMetersTakeTheirFeeds) {
    Editor e;
    float samples[512];
    for (float& v : samples) v = 0.9f;
    e.gui->sendLEDInputFeedbackToUI(samples, 512, 48000.0f);
    e.gui->sendLEDOutputFeedbackToUI(samples, 512, 48000.0f);
    EXPECT_TRUE(e.gui->ledInput->lampLit.load()) << "0.9 is above the input lamp's 0.775";
    // The lamp brightness is pinned exactly.
    EXPECT_EQ(e.gui->ledInput->lampBrightness.load(), 180.0f);
    EXPECT_FALSE(e.gui->ledOutput->lampLit.load()) << "0.9 is below the output lamp's 1.0";
    // An empty chunk turns the lamp off.
    e.gui->sendLEDOutputFeedbackToUI(samples, 0, 48000.0f);
    EXPECT_FALSE(e.gui->ledOutput->lampLit.load());

    // Each level display receives its own feed, in decibels or linear.
    e.gui->sendFeedbackToUI(samples, 512, 48000.0f);
    e.gui->sendPEAKFeedbackToUI(samples, 512, 48000.0f);
    e.gui->animate(1.0 / 60.0, 0.0);
    // The drained samples (one in 128) land at the front of the history.
    EXPECT_EQ(e.gui->levelDisplay->displayValues[0], 0.9f);
    EXPECT_NEAR(e.gui->peakLevelDisplay->displayValues[0], 20.0 * std::log10(0.9), 1e-4);
    // The RMS display still holds its -100 floor.
    EXPECT_EQ(e.gui->rmsLevelDisplay->displayValues[0], -100.0f) << "not fed";
    e.gui->sendRMSFeedbackToUI(samples, 512, 48000.0f);
    e.gui->animate(1.0 / 60.0, 0.0);
    EXPECT_NEAR(e.gui->rmsLevelDisplay->displayValues[0], 20.0 * std::log10(0.9), 1e-4);
}

TEST(VeltoTubeGUI, GoldenPicturesAtTheSixSizes) {
    const char* w = std::getenv("VELTO_WRITE_GOLDEN");
    // Only a value starting with '1' turns on writing.
    const bool write = w != nullptr && *w == '1';
    std::string table;
    for (Size s : kSizes) {
        // A fresh editor each time, so no earlier size leaves marks in the frame.
        Editor e;  // fresh each time: the first frame at each size
        const brumo::ImageRef<RGBA> frame = e.frame(s);
        char name[64];
        std::snprintf(name, sizeof name, "editor-%dx%d", s.w, s.h);
        savePNG(frame, name);
        char line[96];
        // Each line is width, height and a 16-hex-digit digest.
        std::snprintf(line, sizeof line, "%d %d %016llx\n", s.w, s.h,
                      static_cast<unsigned long long>(frameDigest(frame, s)));
        table += line;
    }
    // In write mode the table is written before it is read back, so the comparison passes and the
    // new PNGs are left for review.
    if (write) {
        FILE* f = std::fopen(goldenPath().c_str(), "wb");
        // Stops if the golden directory cannot be written.
        ASSERT_NE(f, nullptr);
        std::fwrite(table.data(), 1, table.size(), f);
        std::fclose(f);
    }
    const std::vector<uint8_t> golden = readFile(goldenPath());
    EXPECT_EQ(table, std::string(golden.begin(), golden.end()))
        << "a frame differs from its golden digest; the frames are in png-output/ of the test's build folder";
}
