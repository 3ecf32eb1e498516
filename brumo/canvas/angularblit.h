// Angular gradient blitter: u and v as for the elliptical gradient; the
// angle of (u, v) in turns, from a polynomial approximation of the arc
// tangent (an eighth of a turn at |u| = |v|), indexes the lookup table.
// Runs of coverage up to 255 are skipped; with an opaque gradient, runs of
// coverage 0xFF01 and above take the table colours unblended.
//
// Threads: a blit record belongs to one canvas.
#pragma once

#include <cstdint>

#include "brumo/canvas/gradient.h"
#include "brumo/graphics/color.h"

namespace brumo {

struct AngularBlit {
    Gradient* gradient = nullptr;
    float x0 = 0, y0 = 0;
    float xInc0 = 0, yInc0 = 0;
    float xInc1 = 0, yInc1 = 0;
};

void doBlit_AngularBlit_NonZero(void* userData, RGBA* row, int32_t* cells, const uint64_t* mask, int32_t x0,
                                int32_t x1, int32_t y);
void doBlit_AngularBlit_EvenOdd(void* userData, RGBA* row, int32_t* cells, const uint64_t* mask, int32_t x0,
                                int32_t x1, int32_t y);

}  // namespace brumo
