// What the filter's last stage does to a channel, and what it counts as it goes. Plain data only:
// the AVX2 kernel includes it, and an inline function compiled there could be picked by the linker
// for the whole program.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tamzu {

// The stage after the sums: each sum multiplied by dGain, counted when its size passes
// dCountAbove, then clipped to [-dLimit, dLimit]. bFloat: the inputs may be non-finite, so the
// kernels look for NaN and infinity too.
struct FilterStage {
    double dLimit = 0.0;
    double dGain = 1.0;
    double dCountAbove = 0.0;
    bool bFloat = false;
};

// What the filter found in one channel. For integers the outputs counted are those the clip
// changed; a float output is never clipped, and those counted are beyond full scale (1.0).
// Non-finite outputs are counted apart and left out of the peaks and of the count.
struct ClipTally {
    std::uint64_t nBeyond = 0;      // outputs whose size before the clip passed dCountAbove
    std::int64_t nFirstBeyond = -1; // the first of them, as an output index; -1 when none
    std::uint64_t nNonFinite = 0;   // outputs that are NaN or infinite
    double dInPeak = 0.0;           // the largest finite size among the inputs read
    double dOutPeak = 0.0;          // the largest finite size before the clip
};

} // namespace tamzu
