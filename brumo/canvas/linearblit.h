// Linear gradient blitter: colour index = trunc(dx x xInc + dy x yInc)
// clamped to the lookup table, with (dx, dy) the pixel's offset from the
// origin (x0, y0). Runs of coverage 0 are skipped; every other pixel is
// blended with the table colour like a single pixel of the colour blit.
//
// Threads: a blit record belongs to one canvas.
#pragma once

#include <cstdint>

#include "brumo/canvas/gradient.h"
#include "brumo/graphics/color.h"

namespace brumo {

struct LinearBlit {
    Gradient* gradient = nullptr;
    float x0 = 0, y0 = 0;
    float xInc = 0, yInc = 0;
};

void doBlit_LinearBlit_NonZero(void* userData, RGBA* row, int32_t* cells, const uint64_t* mask, int32_t x0,
                               int32_t x1, int32_t y);
void doBlit_LinearBlit_EvenOdd(void* userData, RGBA* row, int32_t* cells, const uint64_t* mask, int32_t x0,
                               int32_t x1, int32_t y);

}  // namespace brumo
