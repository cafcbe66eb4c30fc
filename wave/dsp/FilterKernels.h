// The inner loops of the filter, one per instruction set, for FilterEngine.cpp only.
//
// A body computes the outputs 2q and 2q + 1 for q in [0, nM), where x[q] is an input whose 49
// predecessors x[q - 49] .. x[q - 1] are readable and all real (no position below the signal's start),
// and writes them to out[2q] and out[2q + 1]. It returns how many q it did, a multiple of its lane
// width; the caller finishes the rest on the scalar path. gainCoef holds the doubled coefficient table.
// Each sum goes through stage (gain, count, clip), and what it finds is added to tally, its first
// output counted as an index into out, with the peak of the inputs x[0 .. q). A peak body returns the largest
// finite size among the first values of p it did, a multiple of its lane width, in dPeak (at least dPeak as
// given).
//
// The AVX2 body lives in a translation unit of its own, built with -mavx2, which includes nothing
// but the intrinsics: an inline function from a shared header compiled there could be picked by the
// linker for the whole program and run on a CPU without AVX2.
#pragma once

#include "wave/dsp/FilterTally.h"

#include <cstddef>

namespace tamzu::detail {

std::ptrdiff_t FilterBodySse2(const double* gainCoef, const double* x, const FilterStage& stage, double* out,
                              std::ptrdiff_t nM, ClipTally& tally);
std::ptrdiff_t FilterBodyAvx2(const double* gainCoef, const double* x, const FilterStage& stage, double* out,
                              std::ptrdiff_t nM, ClipTally& tally);
std::ptrdiff_t PeakBodySse2(const double* p, std::ptrdiff_t n, bool bFloat, double& dPeak);
std::ptrdiff_t PeakBodyAvx2(const double* p, std::ptrdiff_t n, bool bFloat, double& dPeak);

} // namespace tamzu::detail
