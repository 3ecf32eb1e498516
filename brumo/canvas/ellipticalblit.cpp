// Elliptical gradient row blit; see ellipticalblit.h.
#include "brumo/canvas/ellipticalblit.h"

#include <cmath>

#include "brumo/canvas/gradientrow.h"

namespace brumo {

namespace {
// dy is fixed for the row, so each pixel recomputes only dx, the two linear forms u and v, and the
// length of (u, v) as the table index.
template <WindingRule rule>
void color_blit(void* userData, RGBA* row, int32_t* cells, const uint64_t* mask, int32_t x0, int32_t x1,
                int32_t y) {
    const EllipticalBlit& b = *static_cast<const EllipticalBlit*>(userData);
    const float dy = float(y) - b.y0;
    gradientrow::blitRow<rule>(b.gradient, row, cells, mask, x0, x1, 0, false, [&](int32_t x, int32_t L) {
        const float dx = float(x) - b.x0;
        const float u = dx * b.xInc0 + dy * b.yInc0;
        const float v = dx * b.xInc1 + dy * b.yInc1;
        // For example u = 3, v = 4 gives length 5, hence entry 5 when L > 6.
        return gradientrow::tableIndex(std::sqrt(u * u + v * v), L);
    });
}
}  // namespace

// Fixing the winding rule here lets a Blitter hold a plain function pointer with the
// EllipticalBlit record as userData.
void doBlit_EllipticalBlit_NonZero(void* u, RGBA* row, int32_t* cells, const uint64_t* mask, int32_t x0,
                                   int32_t x1, int32_t y) {
    color_blit<WindingRule::NonZero>(u, row, cells, mask, x0, x1, y);
}
void doBlit_EllipticalBlit_EvenOdd(void* u, RGBA* row, int32_t* cells, const uint64_t* mask, int32_t x0,
                                   int32_t x1, int32_t y) {
    color_blit<WindingRule::EvenOdd>(u, row, cells, mask, x0, x1, y);
}

}  // namespace brumo
