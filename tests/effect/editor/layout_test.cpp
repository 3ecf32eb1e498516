// The editor's layout at its six sizes: every widget's box against the
// checked-in table golden/layout_boxes.txt (one line per size and widget,
// "width height slot x1 y1 x2 y2"), plus hand-worked boxes and the
// rounding rules. Rewrite the table with VELTO_WRITE_GOLDEN=1 after a
// deliberate layout change, and review the diff.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "brumo/gui/sizeconstraints.h"
#include "effect/editor/layout.h"

using brumo::Box;
using velto::LayoutSlot;

namespace {

struct Size {
    int32_t w, h;
};
constexpr Size kSizes[6] = {{780, 411}, {900, 474}, {1020, 537}, {1200, 632}, {1500, 790}, {1800, 948}};

Box slotBox(LayoutSlot slot, Size s) {
    return velto::scaledBox(velto::baseLayoutBox(slot), velto::layoutScale(s.w));
}

std::string describe(Box b) {
    char text[64];
    std::snprintf(text, sizeof text, "%d %d %d %d", b.min.x, b.min.y, b.max.x, b.max.y);
    return text;
}

std::string layoutTable() {
    std::string out;
    char line[128];
    for (Size s : kSizes) {
        for (int32_t i = 0; i < velto::kLayoutSlots; ++i) {
            const auto slot = static_cast<LayoutSlot>(i);
            std::snprintf(line, sizeof line, "%d %d %s %s\n", s.w, s.h, velto::layoutSlotName(slot),
                          describe(slotBox(slot, s)).c_str());
            out += line;
        }
        std::snprintf(line, sizeof line, "%d %d resizer %s\n", s.w, s.h,
                      describe(velto::resizerBox(s.w, s.h)).c_str());
        out += line;
    }
    return out;
}

std::string readFile(const char* path) {
    std::string out;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

}  // namespace

TEST(EditorLayout, EveryBoxAtEverySizeMatchesTheTable) {
    const std::string table = layoutTable();
    if (const char* w = std::getenv("VELTO_WRITE_GOLDEN"); w != nullptr && *w == '1') {
        FILE* f = std::fopen(VELTO_LAYOUT_GOLDEN, "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(table.data(), 1, table.size(), f);
        std::fclose(f);
    }
    const std::string golden = readFile(VELTO_LAYOUT_GOLDEN);
    ASSERT_FALSE(golden.empty()) << VELTO_LAYOUT_GOLDEN;
    // Line by line, so a failure names the widget and size.
    size_t a = 0, b = 0;
    int lineNo = 1;
    while (a < table.size() || b < golden.size()) {
        const size_t ea = table.find('\n', a), eb = golden.find('\n', b);
        const std::string la = table.substr(a, ea - a), lb = golden.substr(b, eb - b);
        EXPECT_EQ(la, lb) << "line " << lineNo;
        if (ea == std::string::npos || eb == std::string::npos) {
            EXPECT_EQ(ea, eb) << "table lengths differ at line " << lineNo;
            break;
        }
        a = ea + 1;
        b = eb + 1;
        ++lineNo;
    }
}

TEST(EditorLayout, HandWorkedBoxes) {
    struct Case {
        LayoutSlot slot;
        Size size;
        Box expected;
    } cases[] = {
        // 1065 x 0.65 = 692.25, 1145 x 0.65 = 744.25; 100 x 0.65 = 65, 180 x 0.65 = 117.
        {LayoutSlot::inputGainKnob, {780, 411}, Box(692, 65, 744, 117)},
        {LayoutSlot::inputGainKnob, {1800, 948}, Box(1598, 150, 1718, 270)},
        {LayoutSlot::inputGainKnob, {1200, 632}, Box(1065, 100, 1145, 180)},
        // Halves round away from zero: 18 x 0.75 = 13.5 -> 14, 45 x 0.75 = 33.75 -> 34,
        // 38 x 0.75 = 28.5 -> 29, 585 x 0.75 = 438.75 -> 439.
        {LayoutSlot::inputBargraph, {900, 474}, Box(14, 34, 29, 439)},
        // 75 x 1.25 = 93.75, 95 x 1.25 = 118.75, 45 x 1.25 = 56.25, 585 x 1.25 = 731.25.
        {LayoutSlot::outputBargraph, {1500, 790}, Box(94, 56, 119, 731)},
        // 357 x 0.85 = 303.45, 595 x 0.85 = 505.75, 657 x 0.85 = 558.45, 625 x 0.85 = 531.25.
        {LayoutSlot::textureMenu, {1020, 537}, Box(303, 506, 558, 531)},
        // 1015 x 1.5 = 1522.5 -> 1523 (half away from zero), 1139 x 1.5 = 1708.5 -> 1709.
        {LayoutSlot::mixKnob, {1800, 948}, Box(1523, 375, 1709, 561)},
        // The product is single precision: 250 x 0.65f is 162.49999.. in
        // double but rounds to 162.5f, hence 163.
        {LayoutSlot::mixKnob, {780, 411}, Box(660, 163, 740, 243)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(slotBox(c.slot, c.size)), describe(c.expected))
            << velto::layoutSlotName(c.slot) << " at " << c.size.w;
}

TEST(EditorLayout, ScalesGiveTheSixSizesAndTheResizerStaysUnscaled) {
    const brumo::SizeConstraints sc = brumo::SizeConstraints::scaleList(
        velto::kEditorBaseWidth, velto::kEditorBaseHeight, velto::editorScales, velto::kEditorScaleCount);
    for (int i = 0; i < velto::kEditorScaleCount; ++i) {
        int32_t w = 0, h = 0;
        sc.sizeOfScale(velto::editorScales[i], &w, &h);
        EXPECT_EQ(w, kSizes[i].w);
        EXPECT_EQ(h, kSizes[i].h);
        // The scale reflow derives from the root's width.
        EXPECT_EQ(velto::layoutScale(w), static_cast<float>(w) / 1200.0f);
        EXPECT_EQ(describe(velto::resizerBox(w, h)), describe(Box(w - 30, h - 30, w, h)));
    }
    // Every scaled box stays inside the UI at every size.
    for (Size s : kSizes)
        for (int32_t i = 0; i < velto::kLayoutSlots; ++i) {
            const Box b = slotBox(static_cast<LayoutSlot>(i), s);
            EXPECT_TRUE(Box(0, 0, s.w, s.h).contains(b) && !b.empty())
                << velto::layoutSlotName(static_cast<LayoutSlot>(i)) << " at " << s.w;
        }
}
