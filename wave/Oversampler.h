// The two-times oversampling filter: zero insertion, then a fixed 100-slot FIR low-pass with a gain
// of 2, clipped to the sample width. The operations are members of tamzu::CWaveState (WaveState.h);
// this header gives the pieces that tests and the streaming converter share.
#pragma once

#include <cstddef>

namespace tamzu {

// The coefficient table, slots 0 to 99 (slot 99 is 0.0).
extern const double kCoefficients[100];

// The clip limit for a sample width: 1.0 doubled (bits - 1) times, less 1.0.
double ClipLimit(int nBitsPerSample);

// Outputs j in [jBegin, jEnd) of one channel's filtered, clipped signal, stored at out[j - jBegin],
// computed from the input samples (the zero-inserted signal is never built). in[i - iBase] holds
// input sample i; output j draws on inputs j / 2 - 49 to j / 2, and inputs below index 0 count as 0.
// So a block needs the 49 inputs before it: a streaming caller keeps them and passes iBase, others
// pass the whole channel with iBase = 0.
// coef is the 100-slot table, whose slot 99 must be 0.0 (it is never read).
void FilterRange(const double* coef, const double* in, std::ptrdiff_t iBase, double dLimit, double* out,
                 std::ptrdiff_t jBegin, std::ptrdiff_t jEnd);

} // namespace tamzu
