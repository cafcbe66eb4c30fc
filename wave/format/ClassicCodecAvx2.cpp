// The 8- and 16-bit classic formats' vector bodies, eight or sixteen frames at a time. Each
// conversion is one the scalar codec also makes (int16 to double exactly, double to int32 by
// truncation), so the bytes are the same.
#include "wave/format/CodecKernels.h"

#include <immintrin.h>

namespace tamzu::detail {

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
