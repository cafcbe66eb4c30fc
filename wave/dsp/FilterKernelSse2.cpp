// Two outputs of each parity per vector, with the same sums in the same order as the scalar path;
// SSE2 is part of every x86-64, so this body runs wherever AVX2 does not. Without SSE2 it does
// nothing and the scalar path does the work.
#include "wave/dsp/FilterGeometry.h"
#include "wave/dsp/FilterKernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tamzu::detail {

#if defined(__SSE2__)
namespace {
// See the AVX2 body: one load per input vector, not one per multiply.
inline __m128d InRegister(__m128d v) {
    __asm__("" : "+x"(v));
    return v;
}
inline __m128d Clip(__m128d s, __m128d hi, __m128d lo) {
    return _mm_max_pd(lo, _mm_min_pd(hi, s));
}
inline void Store(double* out, __m128d e, __m128d o, __m128d hi, __m128d lo) {
    e = Clip(e, hi, lo);
    o = Clip(o, hi, lo);
    _mm_storeu_pd(out, _mm_unpacklo_pd(e, o));
    _mm_storeu_pd(out + 2, _mm_unpackhi_pd(e, o));
}
} // namespace

// Two outputs of each parity per vector, four vectors at once; see the AVX2 body.
std::ptrdiff_t FilterBodySse2(const double* gainCoef, const double* x, double dLimit, double* out,
                              std::ptrdiff_t nM) {
    const __m128d hi = _mm_set1_pd(dLimit);
    const __m128d lo = _mm_set1_pd(-dLimit);
    std::ptrdiff_t q = 0;
    for (; q + 8 <= nM; q += 8) {
        const double* p = x + q;
        __m128d e0 = _mm_setzero_pd(), e1 = e0, e2 = e0, e3 = e0;
        __m128d o0 = e0, o1 = e0, o2 = e0, o3 = e0;
        for (std::ptrdiff_t t = 0; t < kHistory; ++t) {
            const __m128d ce = _mm_set1_pd(gainCoef[2 * t]);
            const __m128d co = _mm_set1_pd(gainCoef[2 * t + 1]);
            const __m128d x0 = InRegister(_mm_loadu_pd(p - t));
            const __m128d x1 = InRegister(_mm_loadu_pd(p - t + 2));
            const __m128d x2 = InRegister(_mm_loadu_pd(p - t + 4));
            const __m128d x3 = InRegister(_mm_loadu_pd(p - t + 6));
            e0 = _mm_add_pd(e0, _mm_mul_pd(ce, x0));
            e1 = _mm_add_pd(e1, _mm_mul_pd(ce, x1));
            e2 = _mm_add_pd(e2, _mm_mul_pd(ce, x2));
            e3 = _mm_add_pd(e3, _mm_mul_pd(ce, x3));
            o0 = _mm_add_pd(o0, _mm_mul_pd(co, x0));
            o1 = _mm_add_pd(o1, _mm_mul_pd(co, x1));
            o2 = _mm_add_pd(o2, _mm_mul_pd(co, x2));
            o3 = _mm_add_pd(o3, _mm_mul_pd(co, x3));
        }
        const __m128d cLast = _mm_set1_pd(gainCoef[kLastEvenSlot]);
        e0 = _mm_add_pd(e0, _mm_mul_pd(cLast, _mm_loadu_pd(p - kHistory)));
        e1 = _mm_add_pd(e1, _mm_mul_pd(cLast, _mm_loadu_pd(p - kHistory + 2)));
        e2 = _mm_add_pd(e2, _mm_mul_pd(cLast, _mm_loadu_pd(p - kHistory + 4)));
        e3 = _mm_add_pd(e3, _mm_mul_pd(cLast, _mm_loadu_pd(p - kHistory + 6)));
        double* o = out + 2 * q;
        Store(o, e0, o0, hi, lo);
        Store(o + 4, e1, o1, hi, lo);
        Store(o + 8, e2, o2, hi, lo);
        Store(o + 12, e3, o3, hi, lo);
    }
    return q;
}
#else
std::ptrdiff_t FilterBodySse2(const double*, const double*, double, double*, std::ptrdiff_t) {
    return 0;
}
#endif

} // namespace tamzu::detail
