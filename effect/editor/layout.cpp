/*
 * Keeps the editor's widget boxes as one table at the 1200 x 632 default size and turns them into
 * boxes for any root width. A slot indexes the table, and its box is scaled by width / 1200 and
 * rounded. The resizer box is worked out apart from the table, from the root's bottom-right
 * corner. Only constant data is read.
 */
#include "effect/editor/layout.h"

#include <cmath>

namespace velto {

// Smallest first; 1.0 is the default size.
const float editorScales[kEditorScaleCount] = {0.65f, 0.75f, 0.85f, 1.0f, 1.25f, 1.5f};

namespace {

// One table row: the slot's name and its box corners, min then max.
struct SlotEntry {
    const char* name;
    int32_t x1, y1, x2, y2;
};

// At 1200 x 632, half-open boxes, in LayoutSlot order.
constexpr SlotEntry kBaseLayout[kLayoutSlots] = {
    {"presetMenu", 16, 20, 106, 540},
    {"trebleKnob", 175, 260, 255, 340},
    {"trebleLabel", 240, 270, 350, 380},
    {"trebleSwitch", 312, 215, 344, 247},
    {"bassKnob", 175, 80, 255, 160},
    {"bassLabel", 240, 80, 350, 190},
    {"bassSwitch", 312, 35, 344, 67},
    {"badtripKnob", 175, 450, 255, 530},
    {"badtripLabel", 240, 455, 350, 565},
    {"badtripSwitch", 312, 410, 344, 442},
    {"eqSwitch", 565, 70, 597, 102},
    {"lowGainKnob", 495, 130, 575, 210},
    {"highGainKnob", 495, 420, 575, 500},
    {"midGainKnob", 495, 325, 575, 405},
    {"midFreqKnob", 495, 235, 575, 315},
    {"lowGainLabel", 575, 130, 665, 210},
    {"highGainLabel", 575, 420, 665, 500},
    {"midGainLabel", 575, 325, 665, 405},
    {"midFreqLabel", 580, 235, 660, 315},
    {"filterSwitch", 850, 70, 882, 102},
    {"lpModeMenu", 780, 420, 900, 455},
    {"lpCutoffLabel", 860, 135, 945, 167},
    {"lpResonanceLabel", 840, 230, 920, 262},
    {"lpGainLabel", 845, 330, 925, 362},
    {"lpCutoffKnob", 770, 115, 850, 195},
    {"lpResonanceKnob", 770, 210, 850, 290},
    {"lpGainKnob", 770, 315, 850, 395},
    {"inputGainKnob", 1065, 100, 1145, 180},
    {"inputGainLabel", 970, 100, 1080, 210},
    {"outputGainKnob", 1065, 430, 1145, 510},
    {"outputGainLabel", 970, 420, 1080, 530},
    {"mixKnob", 1015, 250, 1139, 374},
    {"mixLabel", 1025, 260, 1135, 370},
    {"exciterSwitch", 765, 593, 797, 625},
    {"limiterSwitch", 1102, 593, 1134, 625},
    {"textureMenu", 357, 595, 657, 625},
    {"inputBargraph", 18, 45, 38, 585},
    {"outputBargraph", 75, 45, 95, 585},
};

// Checks the enum's value against the table, so any value outside 0..kLayoutSlots-1 (count itself
// included) yields -1 instead of reading past the table.
int32_t index(LayoutSlot slot) noexcept {
    const int32_t i = static_cast<int32_t>(slot);
    return (i >= 0 && i < kLayoutSlots) ? i : -1;
}

// The product stays in float before roundf, which rounds half away from zero: 175 at scale 1.5 is
// 262.5 and becomes 263.
int32_t scaled(int32_t c, float scale) noexcept {
    const float product = static_cast<float>(c) * scale;
    return static_cast<int32_t>(roundf(product));
}

}  // namespace

// Rows are found by the slot's value, so the table must stay in LayoutSlot order. A slot outside
// the table gives a default-constructed Box.
brumo::Box baseLayoutBox(LayoutSlot slot) noexcept {
    const int32_t i = index(slot);
    if (i < 0) return brumo::Box();
    const SlotEntry& e = kBaseLayout[i];
    return brumo::Box(e.x1, e.y1, e.x2, e.y2);
}

// A root 1800 wide gives 1.5; the height plays no part.
float layoutScale(int32_t rootWidth) noexcept {
    return static_cast<float>(rootWidth) / static_cast<float>(kEditorBaseWidth);
}

brumo::Box scaledBox(brumo::Box base, float scale) noexcept {
    return brumo::Box(scaled(base.min.x, scale), scaled(base.min.y, scale), scaled(base.max.x, scale),
                      scaled(base.max.y, scale));
}

// Not scaled: a root of 1800 x 948 gives (1770, 918, 1800, 948).
brumo::Box resizerBox(int32_t rootWidth, int32_t rootHeight) noexcept {
    return brumo::Box(rootWidth - kResizerSide, rootHeight - kResizerSide, rootWidth, rootHeight);
}

// A slot outside the table is named "?".
const char* layoutSlotName(LayoutSlot slot) noexcept {
    const int32_t i = index(slot);
    return i < 0 ? "?" : kBaseLayout[i].name;
}

}  // namespace velto
