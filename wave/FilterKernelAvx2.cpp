// Four outputs of each parity per vector, four vectors at once: eight independent sums keep the
// adders busy while each sum still grows in ascending slot order. Multiply and add stay separate
// instructions (this file is built without FMA), so every lane rounds exactly as the scalar path.
#include "wave/FilterGeometry.h"
#include "wave/FilterKernels.h"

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

namespace {

// The low 16 bits of eight 32-bit values, as eight 16-bit ones: masked first, so that the
// saturating pack never saturates.
inline __m128i Low16(__m128i a, __m128i b) {
    const __m128i m = _mm_set1_epi32(0xFFFF);
    return _mm_packus_epi32(_mm_and_si128(a, m), _mm_and_si128(b, m));
}

// Whether a lane of a or b holds -2^31, which is also what the conversion gives for a value
// beyond 32 bits: such a block goes to the scalar encoder, which tells the two apart.
inline bool AnyIndefinite(__m128i a, __m128i b) {
    const __m128i m = _mm_set1_epi32(-2147483647 - 1);
    const __m128i hit = _mm_or_si128(_mm_cmpeq_epi32(a, m), _mm_cmpeq_epi32(b, m));
    return _mm_testz_si128(hit, hit) == 0;
}

} // namespace

std::size_t EncodeBody16Avx2(const double* pLeft, const double* pRight, std::size_t n, unsigned char* dst) {
    std::size_t i = 0;
    if (pRight == nullptr) {
        for (; i + 8 <= n; i += 8) {
            const __m128i a = _mm256_cvttpd_epi32(_mm256_loadu_pd(pLeft + i));
            const __m128i b = _mm256_cvttpd_epi32(_mm256_loadu_pd(pLeft + i + 4));
            if (AnyIndefinite(a, b)) break;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), Low16(a, b));
        }
        return i;
    }
    for (; i + 4 <= n; i += 4) {
        const __m128i li = _mm256_cvttpd_epi32(_mm256_loadu_pd(pLeft + i));
        const __m128i ri = _mm256_cvttpd_epi32(_mm256_loadu_pd(pRight + i));
        if (AnyIndefinite(li, ri)) break;
        // l0 r0 l1 r1 and l2 r2 l3 r3: the frames' order in the file.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i),
                         Low16(_mm_unpacklo_epi32(li, ri), _mm_unpackhi_epi32(li, ri)));
    }
    return i;
}

namespace {
// The 8-bit rule's bytes of sixteen 32-bit values: the low 8 bits plus 128, masked first, so that
// the saturating packs never saturate.
inline __m128i Bytes8(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i m = _mm_set1_epi32(0xFF);
    const __m128i k = _mm_set1_epi32(128);
    const auto low = [&](__m128i v) { return _mm_and_si128(_mm_add_epi32(v, k), m); };
    return _mm_packus_epi16(_mm_packus_epi32(low(a), low(b)), _mm_packus_epi32(low(c), low(d)));
}
} // namespace

std::size_t EncodeBody8Avx2(const double* pLeft, const double* pRight, std::size_t n, unsigned char* dst) {
    std::size_t i = 0;
    if (pRight == nullptr) {
        for (; i + 16 <= n; i += 16) {
            const __m128i a = _mm256_cvttpd_epi32(_mm256_loadu_pd(pLeft + i));
            const __m128i b = _mm256_cvttpd_epi32(_mm256_loadu_pd(pLeft + i + 4));
            const __m128i c = _mm256_cvttpd_epi32(_mm256_loadu_pd(pLeft + i + 8));
            const __m128i d = _mm256_cvttpd_epi32(_mm256_loadu_pd(pLeft + i + 12));
            if (AnyIndefinite(a, b) || AnyIndefinite(c, d)) break;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), Bytes8(a, b, c, d));
        }
        return i;
    }
    for (; i + 8 <= n; i += 8) {
        const __m128i l0 = _mm256_cvttpd_epi32(_mm256_loadu_pd(pLeft + i));
        const __m128i r0 = _mm256_cvttpd_epi32(_mm256_loadu_pd(pRight + i));
        const __m128i l1 = _mm256_cvttpd_epi32(_mm256_loadu_pd(pLeft + i + 4));
        const __m128i r1 = _mm256_cvttpd_epi32(_mm256_loadu_pd(pRight + i + 4));
        if (AnyIndefinite(l0, r0) || AnyIndefinite(l1, r1)) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i),
                         Bytes8(_mm_unpacklo_epi32(l0, r0), _mm_unpackhi_epi32(l0, r0),
                                _mm_unpacklo_epi32(l1, r1), _mm_unpackhi_epi32(l1, r1)));
    }
    return i;
}

std::size_t DecodeBody16Avx2(const unsigned char* p, std::size_t n, double* pLeft, double* pRight) {
    std::size_t i = 0;
    if (pRight == nullptr) {
        for (; i + 8 <= n; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
            _mm256_storeu_pd(pLeft + i, _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(v)));
            _mm256_storeu_pd(pLeft + i + 4, _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_unpackhi_epi64(v, v))));
        }
        return i;
    }
    // Four frames, l0 r0 .. l3 r3, regrouped as l0 .. l3 r0 .. r3.
    const __m128i split = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    for (; i + 4 <= n; i += 4) {
        const __m128i v =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i)), split);
        _mm256_storeu_pd(pLeft + i, _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(v)));
        _mm256_storeu_pd(pRight + i, _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_unpackhi_epi64(v, v))));
    }
    return i;
}

} // namespace tamzu::detail
