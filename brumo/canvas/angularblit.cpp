// Angular gradient row blit; see angularblit.h.
#include "brumo/canvas/angularblit.h"

#include <cmath>

#include "brumo/canvas/gradientrow.h"

namespace brumo {

namespace {

// Angle of (u, v) in turns, [0, 1).
inline float angleInTurns(float u, float v) noexcept {
    const float au = std::fabs(u), av = std::fabs(v);
    // Putting a floor under the denominator avoids dividing by zero at the centre, where r becomes
    // 0 and the angle becomes an eighth of a turn.
    const float den = au + av > 0.001f ? au + av : 0.001f;
    // r runs from -1 on the v axis to 1 on the u axis.
    const float r = (au - av) / den;
    // The first-quadrant angle: r = 1 gives about 0.0008, r = 0 gives 0.125 and r = -1 gives about
    // 0.249 turns.
    float p = 0.125f - 0.15476136f * r + 0.03054949f * r * r * r;
    // Reflects into the other quadrants. For example, u = -1 and v = 1 give p = 0.125, then
    // -0.125, then 0.375 (135 degrees).
    if ((u < 0) != (v < 0)) p = -p;
    if (u < 0) p += 0.5f;
    if (p < 0) p += 1.0f;
    return p;
}

template <WindingRule rule>
void angular_blit(void* userData, RGBA* row, int32_t* cells, const uint64_t* mask, int32_t x0, int32_t x1,
                  int32_t y) {
    const AngularBlit& b = *static_cast<const AngularBlit*>(userData);
    // dy is fixed for the whole row; only dx changes from pixel to pixel.
    const float dy = float(y) - b.y0;
    gradientrow::blitRow<rule>(b.gradient, row, cells, mask, x0, x1, 255, true, [&](int32_t x, int32_t L) {
        const float dx = float(x) - b.x0;
        const float u = dx * b.xInc0 + dy * b.yInc0;
        const float v = dx * b.xInc1 + dy * b.yInc1;
        // Scales the angle in turns to the table length L to get the lookup index.
        return gradientrow::tableIndex(angleInTurns(u, v) * float(L), L);
    });
}
}  // namespace

void doBlit_AngularBlit_NonZero(void* u, RGBA* row, int32_t* cells, const uint64_t* mask, int32_t x0, int32_t x1,
                                int32_t y) {
    angular_blit<WindingRule::NonZero>(u, row, cells, mask, x0, x1, y);
}
void doBlit_AngularBlit_EvenOdd(void* u, RGBA* row, int32_t* cells, const uint64_t* mask, int32_t x0, int32_t x1,
                                int32_t y) {
    angular_blit<WindingRule::EvenOdd>(u, row, cells, mask, x0, x1, y);
}

}  // namespace brumo
