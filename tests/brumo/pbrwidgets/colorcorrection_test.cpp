// The colour correction: its tables against the lift / gamma / gain /
// contrast formula (in double, as an outside reference), its setters'
// channel order, and in an editor drawn through the headless frame that it
// recolours exactly the Raw pixels inside its bounds and lets clicks
// through to the element below.
#include "brumo/pbrwidgets/colorcorrection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "brumo/core/nogc.h"
#include "brumo/gui/graphics.h"
#include "guarded_maps.h"

using namespace brumo;

namespace {

// The formula in double precision, clamped, rounded half up.
int reference(int i, double lift, double gamma, double gain, double contrast) {
    const double t = i / 255.0;
    const double x = std::clamp(((1 - t) * lift + t) * gain, 0.0, 1.0);
    const double y = std::clamp(std::pow(x, 1 / gamma), 0.0, 1.0);
    const double smooth = y * y * (3 - 2 * y);
    const double out = std::clamp(y * (1 - contrast) + smooth * contrast, 0.0, 1.0);
    return int(out * 255 + 0.5);
}

}  // namespace

TEST(ColorCorrection, TablesFollowTheFormula) {
    uint8_t table[256];
    struct Probe {
        int i, entry;
    };
    struct Case {
        float lift, gamma, gain, contrast;
        std::vector<Probe> probes;
    } cases[] = {
        {0, 1, 1, 0, {{0, 0}, {1, 1}, {64, 64}, {128, 128}, {254, 254}, {255, 255}}},
        {0, 2, 1, 0, {{0, 0}, {64, 128}, {128, 181}, {255, 255}}},
        {0, 1, 1, 1, {{0, 0}, {64, 40}, {128, 128}, {192, 216}, {255, 255}}},
        {0, 1, 0.5f, 0, {{255, 128}, {128, 64}}},
        {0.2f, 1, 1, 0, {{0, 51}, {255, 255}}},
        // A contrast beyond 1 pushes dark entries below 0: they stay at 0
        // instead of wrapping around to bright values.
        {0, 1, 1, 2, {{10, 0}, {25, 0}, {245, 255}}},
    };
    for (const Case& c : cases) {
        buildColorCorrectionTable(table, c.lift, c.gamma, c.gain, c.contrast);
        for (const Probe& p : c.probes)
            EXPECT_EQ(table[p.i], p.entry) << "entry " << p.i << " gamma " << c.gamma;
        for (int i = 0; i < 256; ++i)
            EXPECT_NEAR(table[i], reference(i, c.lift, c.gamma, c.gain, c.contrast), 1) << i;
    }
    // Lift 1: every entry is clamp(gain)^(1 / gamma).
    for (float gain : {0.25f, 0.6f, 1.0f, 3.0f})
        for (float gamma : {0.5f, 1.0f, 2.2f}) {
            buildColorCorrectionTable(table, 1.0f, gamma, gain, 0.0f);
            const int want = int(std::pow(std::min(gain, 1.0f), 1.0f / gamma) * 255.0f + 0.5f);
            for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], want) << gain << " " << gamma;
        }
    // Settings that are not numbers give defined entries (0), not UB.
    buildColorCorrectionTable(table, NAN, NAN, NAN, NAN);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(table[i], 0);
    buildColorCorrectionTable(table, 0.0f, 0.0f, 1.0f, 0.0f);  // gamma 0: all dark but the top
    EXPECT_EQ(table[254], 0);
    EXPECT_EQ(table[255], 255);
}

TEST(ColorCorrection, SettersFillRedGreenBlueInOrder) {
    UIContext ctx(nullptr);
    UIColorCorrection cc(&ctx);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(cc.greenTable[i], i);  // identity before any setter
    EXPECT_EQ(cc.greenTable, cc.redTable + 256);
    EXPECT_EQ(cc.blueTable, cc.redTable + 512);

    cc.setLiftGammaGainRGB(0, 1, 0.5f, 0, 2, 1, 1, 1, 0.25f);
    EXPECT_EQ(cc.redTable[255], 128);
    EXPECT_EQ(cc.greenTable[64], 128);
    EXPECT_EQ(cc.blueTable[0], 64);

    uint8_t before[768];
    const Matrix<float, 3, 4> m{{0.1f, 1.2f, 0.9f, 0.3f, 0.0f, 0.8f, 1.0f, 0.5f, 0.2f, 2.0f, 0.7f, 1.0f}};
    cc.setLiftGammaGainContrastRGB(m);
    memcpy(before, cc.tableStorage, 768);
    cc.setLiftGammaGainContrastRGB(0.1f, 1.2f, 0.9f, 0.3f, 0.0f, 0.8f, 1.0f, 0.5f, 0.2f, 2.0f, 0.7f, 1.0f);
    EXPECT_EQ(memcmp(before, cc.tableStorage, 768), 0);

    cc.setLiftGammaGainContrast(0.0f, 2.0f, 1.0f, 0.0f);
    for (const uint8_t* t : {cc.redTable, cc.greenTable, cc.blueTable}) EXPECT_EQ(t[128], 181);

    // Every setter queues a redraw of its area in the Raw layer.
    cc.setBounds(Box(0, 0, 4, 4));
    Vec<Box> pulled;
    ctx.rawDirtyList.pullAllRectangles(pulled);
    cc.setLiftGammaGainContrast(0.0f, 1.0f, 1.0f, 0.0f);
    EXPECT_EQ(ctx.rawDirtyList.length(), 1u);
}

TEST(ColorCorrection, RecolorsOnlyItsDirtyRectanglesAndKeepsAlpha) {
    UIContext ctx(nullptr);
    UIColorCorrection cc(&ctx);
    cc.setLiftGammaGainRGB(0, 1, 0.5f, 0, 2, 1, 0, 1, 1);
    pbrtest::GuardedMap<RGBA> map(12, 8, RGBA{200, 64, 77, 33});
    const pbrtest::GuardedMap<RGBA> before = map;
    const std::vector<Box> rects = {Box(1, 1, 5, 4), Box(6, 2, 12, 8), Box(3, 3, 3, 6)};
    cc.onDrawRaw(map.view(), rects.data(), rects.size());
    EXPECT_TRUE(map.changedOutside(before, {rects[0], rects[1]}).empty());
    EXPECT_EQ(map.at(1, 1), (RGBA{100, 128, 77, 33}));
    EXPECT_EQ(map.at(11, 7), (RGBA{100, 128, 77, 33}));
}

namespace {

// A Raw gradient below the correction that also records the clicks it takes.
struct Pattern : UIElement {
    explicit Pattern(UIContext* c) : UIElement(c, drawsRaw) {}
    static RGBA at(int32_t x, int32_t y) { return RGBA{uint8_t(x * 3), uint8_t(y * 5), uint8_t(x + y), 255}; }
    void onDrawRaw(ImageRef<RGBA> map, const Box* r, size_t n) override {
        for (size_t i = 0; i < n; ++i)
            for (int32_t y = r[i].min.y; y < r[i].max.y; ++y)
                for (int32_t x = r[i].min.x; x < r[i].max.x; ++x) map.row(y)[x] = at(x, y);
    }
    Click onMouseClick(int32_t, int32_t, MouseButton, bool, MouseState) override {
        ++clicks;
        return Click::consumed;
    }
    int clicks = 0;
};

class CorrectedEditor : public GUIGraphics {
public:
    static SizeConstraints constraints() {
        static const float scales[] = {1.0f};
        return SizeConstraints::scaleList(80, 50, scales, 1);
    }
    CorrectedEditor() : GUIGraphics(constraints(), drawsRaw) {
        pattern = mallocNew<Pattern>(context);
        correction = mallocNew<UIColorCorrection>(context);
        appendChild(pattern);
        appendChild(correction);
    }
    void reflow() override {
        pattern->setBounds(Box(0, 0, 80, 50));
        correction->setBounds(Box(20, 10, 50, 40));
    }
    void frame() {
        recomputeDirtyAreas();
        doDraw(WindowPixelFormat::RGBA8);
    }
    RGBA pixel(int32_t x, int32_t y) const { return windowBuffer().row(y)[x]; }
    Pattern* pattern;
    UIColorCorrection* correction;
};

struct Deleter {
    void operator()(CorrectedEditor* e) const { destroyAndFree(e); }
};

}  // namespace

TEST(ColorCorrection, InAnEditorOnlyPixelsInsideItsBoundsChangeAndClicksPassThrough) {
    std::unique_ptr<CorrectedEditor, Deleter> e(mallocNew<CorrectedEditor>());
    e->doResize(80, 50);
    e->correction->setLiftGammaGainContrastRGB(0, 1, 0.5f, 0, 0, 2, 1, 0, 0.5f, 1, 1, 1);
    e->frame();
    const UIColorCorrection& cc = *e->correction;
    for (int32_t y = 0; y < 50; ++y)
        for (int32_t x = 0; x < 80; ++x) {
            const RGBA p = Pattern::at(x, y);
            const bool inside = x >= 20 && x < 50 && y >= 10 && y < 40;
            const RGBA want = inside ? RGBA{cc.redTable[p.r], cc.greenTable[p.g], cc.blueTable[p.b], p.a} : p;
            ASSERT_EQ(e->pixel(x, y), want) << x << "," << y;
        }
    // Inside, the tables really change something.
    EXPECT_NE(e->pixel(30, 20), Pattern::at(30, 20));

    e->windowListener->onMouseClick(30, 20, MouseButton::left, false, MouseState{});
    EXPECT_EQ(e->pattern->clicks, 1);
}
