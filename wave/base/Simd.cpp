/*
 * Answers which instruction set to run, from what the build allows and what the processor reports.
 * ResolveSimd rests on SimdAvailable, so its result can always run here. SimdName holds the only
 * spelling of each name, and ParseSimd searches through it.
 */
#include "wave/base/Simd.h"

#include <cstring>
#include <initializer_list>

namespace tamzu {

namespace {

bool CpuHasAvx2() {
#if defined(TAMZU_HAVE_AVX2) && (defined(__x86_64__) || defined(__i386__))
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

} // namespace

bool SimdAvailable(Simd simd) {
#if defined(__SSE2__)
    constexpr bool kSse2Built = true;
#else
    constexpr bool kSse2Built = false;
#endif
    switch (simd) {
    case Simd::Auto:
    case Simd::Portable:
        return true;
    case Simd::Sse2:
        return kSse2Built;
    case Simd::Avx2: {
        // The processor is asked once, on the first call.
        static const bool bAvx2 = CpuHasAvx2();
        return bAvx2;
    }
    }
    return false;
}

Simd ResolveSimd(Simd simd) {
    if (simd != Simd::Auto && SimdAvailable(simd)) return simd;
    // Widest first: a request for Avx2 on a CPU without it gives Sse2 if that was built, else
    // Portable.
    for (const Simd s : {Simd::Avx2, Simd::Sse2})
        if (SimdAvailable(s)) return s;
    return Simd::Portable;
}

const char* SimdName(Simd simd) {
    switch (simd) {
    case Simd::Auto:
        return "auto";
    case Simd::Portable:
        return "portable";
    case Simd::Sse2:
        return "sse2";
    case Simd::Avx2:
        return "avx2";
    }
    return "auto";
}

bool ParseSimd(const char* pName, Simd& simd) {
    if (pName == nullptr) return false;
    for (const Simd s : {Simd::Auto, Simd::Portable, Simd::Sse2, Simd::Avx2}) {
        if (std::strcmp(pName, SimdName(s)) == 0) {
            simd = s;
            return true;
        }
    }
    // On an unknown name simd keeps the value it had.
    return false;
}

} // namespace tamzu
