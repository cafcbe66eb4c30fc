// The two-times oversampling filter: zero insertion, then a fixed 100-slot FIR low-pass with a gain
// of 2, clipped to the sample width. The operations are members of tamzu::CWaveState (WaveState.h);
// this header gives the pieces that tests and the streaming converter share.
#pragma once

#include "wave/Format.h"

#include <cstddef>

namespace tamzu {

// The coefficient table, slots 0 to 99 (slot 99 is 0.0).
extern const double kCoefficients[kTaps];

// The clip limit for a sample width: 1.0 doubled (bits - 1) times, less 1.0.
double ClipLimit(int nBitsPerSample);

} // namespace tamzu
