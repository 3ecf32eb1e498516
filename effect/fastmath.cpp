#include "effect/fastmath.h"

#include <cmath>

namespace velto {

void softClipArray(float* x, int n, double t, double k) {
    for (int i = 0; i < n; ++i) x[i] = softClip(x[i], t, k);
}

void applyTubeMorphArray(const TubeMorph& m, float* x, int n) {
    for (int i = 0; i < n; ++i) x[i] = applyTubeMorph(m, x[i]);
}

float asinToFloat(double y) {
    return static_cast<float>(std::asin(y));
}

void clipArcsineToFloat(const double* v, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = asinToFloat(softClipD(v[i], kToneClipThreshold, kToneClipKnee));
}

}  // namespace velto
