// Linear gradient row blit; see linearblit.h.
#include "brumo/canvas/linearblit.h"

#include "brumo/canvas/gradientrow.h"

namespace brumo {

namespace {
// The row's dy x yInc term has the same value for every pixel; only the dx term changes along the
// row, so the index moves by xInc per pixel before truncation.
template <WindingRule rule>
void linear_blit(void* userData, RGBA* row, int32_t* cells, const uint64_t* mask, int32_t x0, int32_t x1,
                 int32_t y) {
    const LinearBlit& b = *static_cast<const LinearBlit*>(userData);
    const float dy = float(y) - b.y0;
    gradientrow::blitRow<rule>(b.gradient, row, cells, mask, x0, x1, 0, false, [&](int32_t x, int32_t L) {
        // For example x0 = 10, xInc = 2, yInc = 0: pixel 13 gives t = 6, entry 6 when L > 7.
        const float t = (float(x) - b.x0) * b.xInc + dy * b.yInc;
        return gradientrow::tableIndex(t, L);
    });
}
}  // namespace

void doBlit_LinearBlit_NonZero(void* u, RGBA* row, int32_t* cells, const uint64_t* mask, int32_t x0, int32_t x1,
                               int32_t y) {
    linear_blit<WindingRule::NonZero>(u, row, cells, mask, x0, x1, y);
}
void doBlit_LinearBlit_EvenOdd(void* u, RGBA* row, int32_t* cells, const uint64_t* mask, int32_t x0, int32_t x1,
                               int32_t y) {
    linear_blit<WindingRule::EvenOdd>(u, row, cells, mask, x0, x1, y);
}

}  // namespace brumo
