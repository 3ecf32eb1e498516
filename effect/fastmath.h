// Array forms of the effect's memoryless stages, written to run several
// samples at a time or to skip work that cannot change a result, giving
// exactly the results of the plain per-sample formulas.
//
// Every function here returns, bit for bit, what its one-sample definition
// returns (the tests compare them over dense and random inputs); only the
// speed differs. Pure functions, any thread.
#pragma once

#include "effect/distortion.h"

namespace velto {

// x[i] := softClip(x[i], t, k) for i in [0, n).
void softClipArray(float* x, int n, double t, double k);

// x[i] := applyTubeMorph(m, x[i]) for i in [0, n).
void applyTubeMorphArray(const TubeMorph& m, float* x, int n);

// out[i] := float(asin(softClipD(v[i], 0.999, 1 - 0.999))) for i in [0, n).
void clipArcsineToFloat(const double* v, float* out, int n);

}  // namespace velto
