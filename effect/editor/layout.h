// Where the editor's widgets go, at every size the editor takes.
//
// The editor is laid out once at its default size (1200 x 632); at any other
// size each coordinate is scaled by width / 1200 in single precision and
// rounded half away from zero. The table lists the boxes in the order the
// editor applies them. The window resizer is not in the table: it keeps a
// fixed 30 x 30 box in the bottom-right corner whatever the scale.
//
// Threads: constant data and pure functions; any thread.
#pragma once

#include <cstdint>

#include "brumo/graphics/box.h"

namespace velto {

// The positioned widgets, in the order reflow places them.
enum class LayoutSlot : int32_t {
    presetMenu = 0,
    trebleKnob,
    trebleLabel,
    trebleSwitch,
    bassKnob,
    bassLabel,
    bassSwitch,
    badtripKnob,
    badtripLabel,
    badtripSwitch,
    eqSwitch,
    lowGainKnob,
    highGainKnob,
    midGainKnob,
    midFreqKnob,
    lowGainLabel,
    highGainLabel,
    midGainLabel,
    midFreqLabel,
    filterSwitch,
    lpModeMenu,
    lpCutoffLabel,
    lpResonanceLabel,
    lpGainLabel,
    lpCutoffKnob,
    lpResonanceKnob,
    lpGainKnob,
    inputGainKnob,
    inputGainLabel,
    outputGainKnob,
    outputGainLabel,
    mixKnob,
    mixLabel,
    exciterSwitch,
    limiterSwitch,
    textureMenu,
    inputBargraph,
    outputBargraph,
    count
};

inline constexpr int32_t kLayoutSlots = static_cast<int32_t>(LayoutSlot::count);
inline constexpr int32_t kEditorBaseWidth = 1200;
inline constexpr int32_t kEditorBaseHeight = 632;
// Side of the window resizer's square, in UI pixels at every scale.
inline constexpr int32_t kResizerSide = 30;

// The six scales of the default size the editor accepts, smallest first.
inline constexpr int32_t kEditorScaleCount = 6;
extern const float editorScales[kEditorScaleCount];

// Box of a slot at the default size.
brumo::Box baseLayoutBox(LayoutSlot slot) noexcept;

// The scale for a root of this width: width / 1200 in single precision.
float layoutScale(int32_t rootWidth) noexcept;

// Each coordinate of `base` times `scale` (a single-precision product),
// rounded half away from zero.
brumo::Box scaledBox(brumo::Box base, float scale) noexcept;

// The resizer's box in a root of this size.
brumo::Box resizerBox(int32_t rootWidth, int32_t rootHeight) noexcept;

// Name of a slot, for tests and diagnostics ("inputGainKnob").
const char* layoutSlotName(LayoutSlot slot) noexcept;

}  // namespace velto
