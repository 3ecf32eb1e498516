// The effect's editor built on a real client and drawn headless: widget
// creation order and parameter bindings, reflow at the six sizes (boxes
// from the layout table, nothing queued when nothing moved), and golden
// pictures of the whole editor at every size.
//
// Golden pictures: each run writes the six frames under png-output/ in the
// test's build folder, and compares them exactly with the digests in
// golden/editor_frames.txt (the drawing is integer blends and resampling in
// fixed single-precision arithmetic under -ffp-contract=off, so no tolerance
// is needed; the full-size pictures are too large to keep in the tree).
// After a deliberate change to artwork or drawing, rerun with
// VELTO_WRITE_GOLDEN=1, look at the new frames, and commit the digests.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "brumo/client/params.h"
#include "brumo/core/nogc.h"
#include "brumo/graphics/pngout.h"
#include "effect/editor/gui.h"
#include "effect/main.h"

using brumo::Box;
using velto::LayoutSlot;
using velto::VeltoTubeGUI;

namespace {

struct Size {
    int32_t w, h;
};
constexpr Size kSizes[6] = {{780, 411}, {900, 474}, {1020, 537}, {1200, 632}, {1500, 790}, {1800, 948}};

struct Editor {
    velto::VeltoTubeClient* client = brumo::Client::create<velto::VeltoTubeClient>();
    VeltoTubeGUI* gui = static_cast<VeltoTubeGUI*>(client->createGraphicsLazily());
    ~Editor() { brumo::destroyAndFree(client); }

    brumo::ImageRef<brumo::RGBA> frame(Size s) {
        gui->doResize(s.w, s.h);
        gui->recomputeDirtyAreas();
        gui->doDraw(brumo::WindowPixelFormat::RGBA8);
        return gui->windowBuffer();
    }
};

std::string goldenPath() {
    return std::string(VELTO_EDITOR_GOLDEN_DIR) + "/editor_frames.txt";
}

// FNV-1a over the colour bytes of every pixel, row by row.
uint64_t frameDigest(brumo::ImageRef<brumo::RGBA> frame, Size s) {
    uint64_t h = 1469598103934665603ull;
    for (int32_t y = 0; y < s.h; ++y)
        for (int32_t x = 0; x < s.w; ++x) {
            const brumo::RGBA p = frame.row(y)[x];
            for (uint8_t c : {p.r, p.g, p.b}) h = (h ^ c) * 1099511628211ull;
        }
    return h;
}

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

}  // namespace

TEST(VeltoTubeGUI, CreatesItsWidgetsBoundToTheirParameters) {
    Editor e;
    ASSERT_NE(e.gui, nullptr);
    EXPECT_EQ(e.client->createGraphicsLazily(), e.gui) << "one editor per client";
    // The knobs and switches, each on its parameter, in creation order.
    struct Bound {
        brumo::UIElement* widget;
        int32_t param;
    } const bound[] = {
        {e.gui->inputGainKnob, velto::paramInputGain},     {e.gui->outputGainKnob, velto::paramOutputGain},
        {e.gui->bassKnob, velto::paramBassAmount},         {e.gui->trebleKnob, velto::paramTrebleAmount},
        {e.gui->exciterSwitch, velto::paramExciter},       {e.gui->bassSwitch, velto::paramBassOn},
        {e.gui->trebleSwitch, velto::paramTrebleOn},       {e.gui->badtripKnob, velto::paramBadtripAmount},
        {e.gui->badtripSwitch, velto::paramBadtripOn},     {e.gui->eqSwitch, velto::paramEqOn},
        {e.gui->lowGainKnob, velto::paramLowGain},         {e.gui->highGainKnob, velto::paramHighGain},
        {e.gui->midGainKnob, velto::paramMidGain},         {e.gui->midFreqKnob, velto::paramMidFrequency},
        {e.gui->filterSwitch, velto::paramFilterOn},       {e.gui->lpCutoffKnob, velto::paramLpCutoff},
        {e.gui->lpResonanceKnob, velto::paramLpResonance}, {e.gui->lpGainKnob, velto::paramLpGain},
        {e.gui->mixKnob, velto::paramMix},                 {e.gui->limiterSwitch, velto::paramLimiterOn},
    };
    const auto& children = e.gui->children;
    size_t at = 0;
    for (const Bound& b : bound) {
        ASSERT_NE(b.widget, nullptr);
        // Appended in this order (other widgets may sit in between).
        while (at < children.length() && children[at] != b.widget) ++at;
        ASSERT_LT(at, children.length()) << "param " << b.param << " out of order";
        EXPECT_EQ(b.widget->parent, e.gui);
        // Each listens to its own parameter.
        EXPECT_GE(e.client->param(b.param)->numListeners(), 1u) << "param " << b.param;
    }
    EXPECT_EQ(children[children.length() - 1], e.gui->resizer) << "the resizer is created last here";
}

TEST(VeltoTubeGUI, ReflowPlacesEveryWidgetAtEverySize) {
    Editor e;
    for (Size s : kSizes) {
        e.gui->doResize(s.w, s.h);
        const float scale = static_cast<float>(s.w) / 1200.0f;
        for (int32_t i = 0; i < velto::kLayoutSlots; ++i) {
            const auto slot = static_cast<LayoutSlot>(i);
            brumo::UIElement* w = e.gui->widgetAt(slot);
            if (w == nullptr) continue;
            EXPECT_EQ(w->bounds, velto::scaledBox(velto::baseLayoutBox(slot), scale))
                << velto::layoutSlotName(slot) << " at " << s.w;
        }
        EXPECT_EQ(e.gui->resizer->bounds, Box(s.w - 30, s.h - 30, s.w, s.h));
        if (s.w == 780) {
            EXPECT_EQ(e.gui->inputGainKnob->bounds, Box(692, 65, 744, 117));
        }
    }
    // A larger window keeps the UI size, and so every box.
    e.gui->doResize(1800, 948);
    EXPECT_EQ(e.gui->inputGainKnob->bounds, Box(1598, 150, 1718, 270));
    e.gui->doResize(1900, 1000);
    EXPECT_EQ(e.gui->inputGainKnob->bounds, Box(1598, 150, 1718, 270));

    // A second reflow at the same size moves nothing and queues nothing.
    e.gui->recomputeDirtyAreas();
    e.gui->doDraw(brumo::WindowPixelFormat::RGBA8);
    e.gui->recomputeDirtyAreas();
    ASSERT_TRUE(e.gui->getDirtyRectangle().empty()) << "nothing left after a full frame";
    e.gui->reflow();
    e.gui->recomputeDirtyAreas();
    EXPECT_TRUE(e.gui->getDirtyRectangle().empty());
}

TEST(VeltoTubeGUI, GoldenPicturesAtTheSixSizes) {
    const char* w = std::getenv("VELTO_WRITE_GOLDEN");
    const bool write = w != nullptr && *w == '1';
    std::string table;
    for (Size s : kSizes) {
        Editor e;  // fresh each time: the first frame at each size
        const brumo::ImageRef<brumo::RGBA> frame = e.frame(s);
        char name[64];
        std::snprintf(name, sizeof name, "editor-%dx%d", s.w, s.h);
        savePNG(frame, name);
        char line[96];
        std::snprintf(line, sizeof line, "%d %d %016llx\n", s.w, s.h,
                      static_cast<unsigned long long>(frameDigest(frame, s)));
        table += line;
    }
    if (write) {
        FILE* f = std::fopen(goldenPath().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(table.data(), 1, table.size(), f);
        std::fclose(f);
    }
    const std::vector<uint8_t> golden = readFile(goldenPath());
    EXPECT_EQ(table, std::string(golden.begin(), golden.end()))
        << "a frame differs from its golden digest; the frames are in png-output/ of the test's build folder";
}
