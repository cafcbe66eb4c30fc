// The fast filter engine behind Filter, Interpolate and the streaming converter.
//
// Every path gives the same bits as the plain ascending sum: outputs are computed side by side in
// vector lanes, but each output still adds its own products in ascending slot order, each product
// rounded before it is added; multiply and add are never fused. The options (EngineOptions.h)
// choose the threads and the instruction set.
#pragma once

#include "wave/base/Progress.h"
#include "wave/base/Simd.h"
#include "wave/dsp/EngineOptions.h"
#include "wave/dsp/FilterTally.h"

#include <cstddef>

namespace tamzu {

// On one thread with the given set: outputs j in [jBegin, jEnd) of one channel's filtered, clipped
// signal, stored at out[j - jBegin], computed from the input samples (the zero-inserted signal is
// never built). in[i - iBase] holds input sample i; output j draws on inputs j / 2 - 49 to j / 2,
// and inputs below index 0 count as 0. So a block needs the 49 inputs before it: a streaming caller
// keeps them and passes iBase, others pass the whole channel with iBase = 0. coef is the 100-slot
// table, whose slot 99 must be 0.0 (it is never read).
void FilterRangeWith(Simd simd, const double* coef, const double* in, std::ptrdiff_t iBase, double dLimit,
                     double* out, std::ptrdiff_t jBegin, std::ptrdiff_t jEnd);
// The same through the given last stage, adding what it found to tally: the outputs counted, the
// first of them, the non-finite ones, and the peaks of the outputs and of the inputs they draw on.
void FilterRangeWith(Simd simd, const double* coef, const double* in, std::ptrdiff_t iBase,
                     const FilterStage& stage, double* out, std::ptrdiff_t jBegin, std::ptrdiff_t jEnd,
                     ClipTally& tally);

// The stage for a clip level: gain 1, counting what the clip changes; for the infinite level of a
// float format, counting what passes full scale (1.0). dGain multiplies the sums before the clip.
FilterStage StageFor(double dLimit, double dGain = 1.0);
// Adds what another part of the same channel found to tally.
void AddTally(ClipTally& tally, const ClipTally& other);

// Filters nChannels whole channels of nFrames inputs into 2 * nFrames outputs each, spread over the
// options' threads. A channel whose input is all zeros is skipped: its output must already hold
// zeros, which is what filtering it would give.
// pTallies, when given, receives each channel's tally (a silent channel's stays empty).
void FilterChannels(const EngineOptions& options, const double* coef, const double* const* ppIn,
                    double* const* ppOut, int nChannels, std::size_t nFrames, double dLimit,
                    const ProgressFn& progress = {}, ClipTally* pTallies = nullptr);
// The same through the given last stage.
void FilterChannels(const EngineOptions& options, const double* coef, const double* const* ppIn,
                    double* const* ppOut, int nChannels, std::size_t nFrames, const FilterStage& stage,
                    const ProgressFn& progress, ClipTally* pTallies);

// Zero insertion: out[2i] = in[i] for i < nFrames, threaded like FilterChannels; the odd slots are
// not written (a fresh buffer already holds zeros there), nor is a channel whose input is all zeros.
void InterpolateChannels(const EngineOptions& options, const double* const* ppIn, double* const* ppOut,
                         int nChannels, std::size_t nFrames, const ProgressFn& progress = {});

// True when every one of the n values is zero.
bool AllZero(const double* p, std::size_t n);

} // namespace tamzu
