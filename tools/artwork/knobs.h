// Knob film strips and switch pictures of the editor. A strip holds 101
// frames stacked top to bottom; frame k shows the normalised value k / 100.
#pragma once

#include "tools/artwork/layout.h"
#include "tools/artwork/raster.h"

namespace velto::artwork {

constexpr int kKnobFrames = 101;

// Frame edge in pixels: 80 for the small knobs, 124 for Mix.
int knobFrameSize(Strip s);
// One frame at normalised value v (0..1).
Canvas drawKnobFrame(Strip s, float v);

enum class SwitchLook { on, off, exciterLimiterOff };
constexpr int kSwitchSize = 32;
Canvas drawSwitch(SwitchLook look);

}  // namespace velto::artwork
