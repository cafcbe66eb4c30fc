// The filter's geometry: which slots and inputs an output meets. Constants only: the AVX2 kernel
// includes it, and an inline function compiled there could be picked by the linker for the whole
// program.
#pragma once

#include <cstddef>

namespace tamzu {

inline constexpr int kTaps = 100; // slots of the coefficient table; slot 99 is 0.0
// Output j = 2m + p draws on inputs m - kHistory .. m: slots 2t + p against input m - t.
inline constexpr int kHistory = 49;
inline constexpr int kEvenTerms = kHistory + 1; // an even output meets slots 0, 2, .., 98
inline constexpr int kOddTerms = kHistory;      // an odd output meets slots 1, 3, .., 97
inline constexpr int kLastEvenSlot = 2 * kHistory;
// The filter's delay in outputs: the slots are symmetric about slot 49, so an impulse at input n
// peaks at output 2n + 49.
inline constexpr int kDelay = 49;
// The first output whose sum lies wholly inside the signal: where the vector bodies may start.
inline constexpr std::ptrdiff_t kFirstVectorOutput = std::ptrdiff_t{2} * kHistory;

} // namespace tamzu
