// Four frames at a time: the samples are brought into 32-bit lanes, split into the channels and
// converted four to a vector; on the way out the reverse. Every conversion is one the scalar path
// also makes (int32 or float to double exactly, double to int32 by truncation, double to float by
// the current rounding), so the bytes are the same.
#include "wave/format/CodecKernels.h"

#include <immintrin.h>

namespace tamzu::detail {

namespace {

inline __m128i Load16(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void Store16(unsigned char* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Four 24-bit samples from the first twelve bytes at p, in the lane order that order gives: each
// at the top of its lane, so that the shift carries its sign down.
inline __m128i Load24(const unsigned char* p, __m128i order) {
    return _mm_srai_epi32(_mm_shuffle_epi8(Load16(p), order), 8);
}

// Frames l0 r0 l1 r1 in a and l2 r2 l3 r3 in b, as doubles l0 .. l3 and r0 .. r3.
inline void Split(__m128i a, __m128i b, double* pLeft, double* pRight) {
    const __m128 fa = _mm_castsi128_ps(a);
    const __m128 fb = _mm_castsi128_ps(b);
    _mm256_storeu_pd(pLeft, _mm256_cvtepi32_pd(_mm_castps_si128(_mm_shuffle_ps(fa, fb, 0x88))));
    _mm256_storeu_pd(pRight, _mm256_cvtepi32_pd(_mm_castps_si128(_mm_shuffle_ps(fa, fb, 0xDD))));
}

// The low three bytes of each 32-bit lane, packed into the first twelve bytes.
inline __m128i Pack24(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
}

} // namespace

std::size_t DecodeBody24Avx2(const unsigned char* p, std::size_t n, double* pLeft, double* pRight) {
    std::size_t i = 0;
    if (pRight == nullptr) {
        const __m128i order = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
        for (; 3 * (i + 4) + 4 <= 3 * n; i += 4)
            _mm256_storeu_pd(pLeft + i, _mm256_cvtepi32_pd(Load24(p + 3 * i, order)));
        return i;
    }
    // l0 l1 r0 r1 from each six bytes' pair of frames, so that the halves join as l0 .. l3, r0 .. r3.
    const __m128i order = _mm_setr_epi8(-1, 0, 1, 2, -1, 6, 7, 8, -1, 3, 4, 5, -1, 9, 10, 11);
    for (; 6 * (i + 4) + 4 <= 6 * n; i += 4) {
        const __m128i a = Load24(p + 6 * i, order);
        const __m128i b = Load24(p + 6 * i + 12, order);
        _mm256_storeu_pd(pLeft + i, _mm256_cvtepi32_pd(_mm_unpacklo_epi64(a, b)));
        _mm256_storeu_pd(pRight + i, _mm256_cvtepi32_pd(_mm_unpackhi_epi64(a, b)));
    }
    return i;
}

std::size_t DecodeBody32Avx2(const unsigned char* p, std::size_t n, double* pLeft, double* pRight) {
    std::size_t i = 0;
    if (pRight == nullptr) {
        for (; i + 4 <= n; i += 4)
            _mm256_storeu_pd(pLeft + i, _mm256_cvtepi32_pd(Load16(p + 4 * i)));
        return i;
    }
    for (; i + 4 <= n; i += 4)
        Split(Load16(p + 8 * i), Load16(p + 8 * i + 16), pLeft + i, pRight + i);
    return i;
}

std::size_t DecodeBodyF32Avx2(const unsigned char* p, std::size_t n, double* pLeft, double* pRight) {
    std::size_t i = 0;
    if (pRight == nullptr) {
        for (; i + 4 <= n; i += 4)
            _mm256_storeu_pd(pLeft + i, _mm256_cvtps_pd(_mm_castsi128_ps(Load16(p + 4 * i))));
        return i;
    }
    for (; i + 4 <= n; i += 4) {
        const __m128 a = _mm_castsi128_ps(Load16(p + 8 * i));
        const __m128 b = _mm_castsi128_ps(Load16(p + 8 * i + 16));
        _mm256_storeu_pd(pLeft + i, _mm256_cvtps_pd(_mm_shuffle_ps(a, b, 0x88)));
        _mm256_storeu_pd(pRight + i, _mm256_cvtps_pd(_mm_shuffle_ps(a, b, 0xDD)));
    }
    return i;
}

std::size_t EncodeBody24Avx2(const double* pLeft, const double* pRight, std::size_t n, unsigned char* dst) {
    std::size_t i = 0;
    if (pRight == nullptr) {
        // Sixteen bytes stored for twelve: the next four's store writes over the last four.
        for (; 3 * (i + 4) + 4 <= 3 * n; i += 4)
            Store16(dst + 3 * i, Pack24(_mm256_cvttpd_epi32(_mm256_loadu_pd(pLeft + i))));
        return i;
    }
    for (; 6 * (i + 4) + 4 <= 6 * n; i += 4) {
        const __m128i l = _mm256_cvttpd_epi32(_mm256_loadu_pd(pLeft + i));
        const __m128i r = _mm256_cvttpd_epi32(_mm256_loadu_pd(pRight + i));
        Store16(dst + 6 * i, Pack24(_mm_unpacklo_epi32(l, r)));
        Store16(dst + 6 * i + 12, Pack24(_mm_unpackhi_epi32(l, r)));
    }
    return i;
}

std::size_t EncodeBody32Avx2(const double* pLeft, const double* pRight, std::size_t n, unsigned char* dst) {
    std::size_t i = 0;
    if (pRight == nullptr) {
        for (; i + 4 <= n; i += 4)
            Store16(dst + 4 * i, _mm256_cvttpd_epi32(_mm256_loadu_pd(pLeft + i)));
        return i;
    }
    for (; i + 4 <= n; i += 4) {
        const __m128i l = _mm256_cvttpd_epi32(_mm256_loadu_pd(pLeft + i));
        const __m128i r = _mm256_cvttpd_epi32(_mm256_loadu_pd(pRight + i));
        Store16(dst + 8 * i, _mm_unpacklo_epi32(l, r));
        Store16(dst + 8 * i + 16, _mm_unpackhi_epi32(l, r));
    }
    return i;
}

std::size_t EncodeBodyF32Avx2(const double* pLeft, const double* pRight, std::size_t n, unsigned char* dst) {
    std::size_t i = 0;
    if (pRight == nullptr) {
        for (; i + 4 <= n; i += 4)
            Store16(dst + 4 * i, _mm_castps_si128(_mm256_cvtpd_ps(_mm256_loadu_pd(pLeft + i))));
        return i;
    }
    for (; i + 4 <= n; i += 4) {
        const __m128 l = _mm256_cvtpd_ps(_mm256_loadu_pd(pLeft + i));
        const __m128 r = _mm256_cvtpd_ps(_mm256_loadu_pd(pRight + i));
        Store16(dst + 8 * i, _mm_castps_si128(_mm_unpacklo_ps(l, r)));
        Store16(dst + 8 * i + 16, _mm_castps_si128(_mm_unpackhi_ps(l, r)));
    }
    return i;
}

} // namespace tamzu::detail
