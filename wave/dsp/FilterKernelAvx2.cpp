// Four outputs of each parity per vector, four vectors at once: eight independent sums keep the
// adders busy while each sum still grows in ascending slot order. Multiply and add stay separate
// instructions (this file is built without FMA), so every lane rounds exactly as the scalar path.
#include "wave/dsp/FilterGeometry.h"
#include "wave/dsp/FilterKernels.h"

#include <immintrin.h>

namespace tamzu::detail {

namespace {

// Clip as the scalar path does: "if s > B then B" is min(B, s) and "if s < -B then -B" is
// max(-B, s) with the limit as the first operand, which also keeps the scalar path's zero signs.
// Keeps a loaded vector in a register: the compiler would otherwise fold the load into both of
// its multiplies and read the same memory twice, which makes the loads the bottleneck.
inline __m256d InRegister(__m256d v) {
    __asm__("" : "+x"(v));
    return v;
}

inline __m256d Clip(__m256d s, __m256d hi, __m256d lo) {
    return _mm256_max_pd(lo, _mm256_min_pd(hi, s));
}

// Even outputs e and odd outputs o of four inputs, interleaved into out[0..7].
inline void Store(double* out, __m256d e, __m256d o, __m256d hi, __m256d lo) {
    e = Clip(e, hi, lo);
    o = Clip(o, hi, lo);
    const __m256d a = _mm256_unpacklo_pd(e, o); // e0 o0 e2 o2
    const __m256d b = _mm256_unpackhi_pd(e, o); // e1 o1 e3 o3
    _mm256_storeu_pd(out, _mm256_permute2f128_pd(a, b, 0x20));
    _mm256_storeu_pd(out + 4, _mm256_permute2f128_pd(a, b, 0x31));
}

} // namespace

std::ptrdiff_t FilterBodyAvx2(const double* gainCoef, const double* x, double dLimit, double* out,
                              std::ptrdiff_t nM) {
    const __m256d hi = _mm256_set1_pd(dLimit);
    const __m256d lo = _mm256_set1_pd(-dLimit);
    std::ptrdiff_t q = 0;
    for (; q + 16 <= nM; q += 16) {
        const double* p = x + q;
        __m256d e0 = _mm256_setzero_pd(), e1 = e0, e2 = e0, e3 = e0;
        __m256d o0 = e0, o1 = e0, o2 = e0, o3 = e0;
        // Slot 2t meets input q - t for the even output, slot 2t + 1 for the odd one. Unrolled a
        // little, so that the loop's own counting leaves the front end's slots to the arithmetic
        // (fully unrolled, the body outgrows the micro-op cache and runs at a quarter of the speed).
#pragma GCC unroll 7
        for (std::ptrdiff_t t = 0; t < kHistory; ++t) {
            const __m256d ce = _mm256_broadcast_sd(gainCoef + 2 * t);
            const __m256d co = _mm256_broadcast_sd(gainCoef + 2 * t + 1);
            const __m256d x0 = InRegister(_mm256_loadu_pd(p - t));
            const __m256d x1 = InRegister(_mm256_loadu_pd(p - t + 4));
            const __m256d x2 = InRegister(_mm256_loadu_pd(p - t + 8));
            const __m256d x3 = InRegister(_mm256_loadu_pd(p - t + 12));
            e0 = _mm256_add_pd(e0, _mm256_mul_pd(ce, x0));
            e1 = _mm256_add_pd(e1, _mm256_mul_pd(ce, x1));
            e2 = _mm256_add_pd(e2, _mm256_mul_pd(ce, x2));
            e3 = _mm256_add_pd(e3, _mm256_mul_pd(ce, x3));
            o0 = _mm256_add_pd(o0, _mm256_mul_pd(co, x0));
            o1 = _mm256_add_pd(o1, _mm256_mul_pd(co, x1));
            o2 = _mm256_add_pd(o2, _mm256_mul_pd(co, x2));
            o3 = _mm256_add_pd(o3, _mm256_mul_pd(co, x3));
        }
        // Slot 98 is the last even one; the odd outputs end at slot 97 (slot 99 is zero).
        const __m256d cLast = _mm256_broadcast_sd(gainCoef + kLastEvenSlot);
        e0 = _mm256_add_pd(e0, _mm256_mul_pd(cLast, _mm256_loadu_pd(p - kHistory)));
        e1 = _mm256_add_pd(e1, _mm256_mul_pd(cLast, _mm256_loadu_pd(p - kHistory + 4)));
        e2 = _mm256_add_pd(e2, _mm256_mul_pd(cLast, _mm256_loadu_pd(p - kHistory + 8)));
        e3 = _mm256_add_pd(e3, _mm256_mul_pd(cLast, _mm256_loadu_pd(p - kHistory + 12)));
        double* o = out + 2 * q;
        Store(o, e0, o0, hi, lo);
        Store(o + 8, e1, o1, hi, lo);
        Store(o + 16, e2, o2, hi, lo);
        Store(o + 24, e3, o3, hi, lo);
    }
    for (; q + 4 <= nM; q += 4) {
        const double* p = x + q;
        __m256d e = _mm256_setzero_pd(), o = e;
        for (std::ptrdiff_t t = 0; t < kHistory; ++t) {
            const __m256d xv = InRegister(_mm256_loadu_pd(p - t));
            e = _mm256_add_pd(e, _mm256_mul_pd(_mm256_broadcast_sd(gainCoef + 2 * t), xv));
            o = _mm256_add_pd(o, _mm256_mul_pd(_mm256_broadcast_sd(gainCoef + 2 * t + 1), xv));
        }
        e = _mm256_add_pd(
            e, _mm256_mul_pd(_mm256_broadcast_sd(gainCoef + kLastEvenSlot), _mm256_loadu_pd(p - kHistory)));
        Store(out + 2 * q, e, o, hi, lo);
    }
    return q;
}

} // namespace tamzu::detail
