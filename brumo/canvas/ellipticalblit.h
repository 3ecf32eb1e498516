// Elliptical gradient blitter: with u = dx x xInc0 + dy x yInc0 and
// v = dx x xInc1 + dy x yInc1, colour index = trunc(sqrt(u^2 + v^2))
// clamped to the lookup table. Runs of coverage 0 are skipped; every other
// pixel is blended like a single pixel of the colour blit.
//
// Threads: a blit record belongs to one canvas.
#pragma once

#include <cstdint>

#include "brumo/canvas/gradient.h"
#include "brumo/graphics/color.h"

namespace brumo {

struct EllipticalBlit {
    Gradient* gradient = nullptr;
    float x0 = 0, y0 = 0;
    float xInc0 = 0, yInc0 = 0;
    float xInc1 = 0, yInc1 = 0;
};

void doBlit_EllipticalBlit_NonZero(void* userData, RGBA* row, int32_t* cells, const uint64_t* mask,
                                   int32_t x0, int32_t x1, int32_t y);
void doBlit_EllipticalBlit_EvenOdd(void* userData, RGBA* row, int32_t* cells, const uint64_t* mask,
                                   int32_t x0, int32_t x1, int32_t y);

}  // namespace brumo
