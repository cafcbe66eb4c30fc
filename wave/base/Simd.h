// The instruction sets that the vector paths are built for, and which of them this CPU runs.
#pragma once

namespace tamzu {

enum class Simd { Auto, Portable, Sse2, Avx2 };

// Whether this build and this CPU can run the set (Auto and Portable always can).
bool SimdAvailable(Simd simd);
// The set that will run: Auto and unavailable sets resolve to the widest available one.
Simd ResolveSimd(Simd simd);
// "portable", "sse2", "avx2" ("auto" for Auto); ParseSimd is its inverse, false on an unknown name.
const char* SimdName(Simd simd);
bool ParseSimd(const char* pName, Simd& simd);

} // namespace tamzu
