// Four outputs of each parity per vector, four vectors at once: eight independent sums keep the
// adders busy while each sum still grows in ascending slot order. Multiply and add stay separate
// instructions (this file is built without FMA), so every lane rounds exactly as the scalar path.
#include "wave/dsp/FilterGeometry.h"
#include "wave/dsp/FilterKernels.h"

#include <cfloat>
#include <cstdint>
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
inline void Interleave(double* out, __m256d e, __m256d o) {
    const __m256d a = _mm256_unpacklo_pd(e, o); // e0 o0 e2 o2
    const __m256d b = _mm256_unpackhi_pd(e, o); // e1 o1 e3 o3
    _mm256_storeu_pd(out, _mm256_permute2f128_pd(a, b, 0x20));
    _mm256_storeu_pd(out + 4, _mm256_permute2f128_pd(a, b, 0x31));
}

inline void Store(double* out, __m256d e, __m256d o, __m256d hi, __m256d lo) {
    Interleave(out, Clip(e, hi, lo), Clip(o, hi, lo));
}

inline __m256d Abs(__m256d v) {
    return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v);
}

inline double LargestLane(__m256d v) {
    double lanes[4];
    _mm256_storeu_pd(lanes, v);
    double d = lanes[0];
    for (const double x : lanes)
        d = x > d ? x : d;
    return d;
}

// The peak and the counts so far, kept in registers while a body runs: each lane counts by
// subtracting its compare's mask, all ones being -1.
struct Watch {
    explicit Watch(const FilterStage& stage) : above(_mm256_set1_pd(stage.dCountAbove)) {}
    __m256d above;
    __m256d peak = _mm256_setzero_pd();
    __m256i beyond = _mm256_setzero_si256();
    __m256i nonFinite = _mm256_setzero_si256();
    __m256d inPeak = _mm256_setzero_pd();
};

// The size of an input vector, a non-finite lane counting as 0.
template <bool kFloat> inline __m256d InputSize(const double* p) {
    const __m256d a = Abs(_mm256_loadu_pd(p));
    if constexpr (kFloat) return _mm256_and_pd(a, _mm256_cmp_pd(a, _mm256_set1_pd(DBL_MAX), _CMP_LE_OQ));
    return a;
}

inline std::uint64_t LaneSum(__m256i v) {
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// One vector of sums before the clip, counted lane by lane; the mask of the lanes beyond the count
// level. A non-finite lane is counted apart and left out of the peak and the count.
template <bool kFloat> inline __m256d CountVector(__m256d v, Watch& w) {
    __m256d a = Abs(v);
    if constexpr (kFloat) {
        const __m256d finite = _mm256_cmp_pd(a, _mm256_set1_pd(DBL_MAX), _CMP_LE_OQ);
        a = _mm256_and_pd(a, finite);
        w.nonFinite = _mm256_add_epi64(w.nonFinite,
                                       _mm256_add_epi64(_mm256_castpd_si256(finite), _mm256_set1_epi64x(1)));
    }
    w.peak = _mm256_max_pd(a, w.peak);
    const __m256d beyond = _mm256_cmp_pd(a, w.above, _CMP_GT_OQ);
    w.beyond = _mm256_sub_epi64(w.beyond, _mm256_castpd_si256(beyond));
    return beyond;
}

// Where the first output beyond the count level lies among an even and an odd vector's lanes
// (lane i being outputs 2i and 2i + 1), -1 when none is.
inline int FirstOfPair(int nEven, int nOdd) {
    for (int i = 0; i < 4; ++i) {
        if ((nEven >> i & 1) != 0) return 2 * i;
        if ((nOdd >> i & 1) != 0) return 2 * i + 1;
    }
    return -1;
}

// A pair of even and odd sums for outputs nAt .. nAt + 7, counted exactly.
template <bool kFloat>
inline void CountPair(__m256d e, __m256d o, std::ptrdiff_t nAt, Watch& w, ClipTally& tally) {
    const __m256d even = CountVector<kFloat>(e, w);
    const __m256d odd = CountVector<kFloat>(o, w);
    if (tally.nFirstBeyond >= 0) return;
    const int nEven = _mm256_movemask_pd(even);
    const int nOdd = _mm256_movemask_pd(odd);
    if ((nEven | nOdd) != 0) tally.nFirstBeyond = nAt + FirstOfPair(nEven, nOdd);
}

// A block's sums are checked against the count level at once, by their largest size; only a block
// that passes it (or, for float, holds a NaN or an infinity, which the sum of sizes carries) is
// counted exactly. Without a NaN in the block, the order of the maxima does not matter: a tree,
// so that they do not wait on one another.
template <bool kFloat> inline __m256d PairTop(__m256d e, __m256d o, __m256d& sum) {
    const __m256d ae = Abs(e);
    const __m256d ao = Abs(o);
    if constexpr (kFloat) sum = _mm256_add_pd(sum, _mm256_add_pd(ae, ao));
    return _mm256_max_pd(ae, ao);
}

template <bool kFloat> inline bool Passes(__m256d top, __m256d sum, const Watch& w) {
    __m256d flag = _mm256_cmp_pd(top, w.above, _CMP_GT_OQ);
    if constexpr (kFloat) flag = _mm256_or_pd(flag, _mm256_cmp_pd(sum, _mm256_set1_pd(DBL_MAX), _CMP_NLE_UQ));
    return _mm256_movemask_pd(flag) != 0;
}

template <bool kFloat> void Finish(const Watch& w, ClipTally& tally) {
    tally.nBeyond += LaneSum(w.beyond);
    if constexpr (kFloat) tally.nNonFinite += LaneSum(w.nonFinite);
    const double dPeak = LargestLane(w.peak);
    if (dPeak > tally.dOutPeak) tally.dOutPeak = dPeak;
    const double dInPeak = LargestLane(w.inPeak);
    if (dInPeak > tally.dInPeak) tally.dInPeak = dInPeak;
}

// The sums of 16 inputs' outputs, before the clip: the even ones in e0..e3, the odd ones in o0..o3.
struct Block {
    __m256d e0, e1, e2, e3, o0, o1, o2, o3;
};

inline Block BlockSums(const double* gainCoef, const double* p) {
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
    return {e0, e1, e2, e3, o0, o1, o2, o3};
}

// The gain, after the sums and before the count and the clip.
inline void Scale(Block& b, __m256d gain) {
    b.e0 = _mm256_mul_pd(b.e0, gain);
    b.e1 = _mm256_mul_pd(b.e1, gain);
    b.e2 = _mm256_mul_pd(b.e2, gain);
    b.e3 = _mm256_mul_pd(b.e3, gain);
    b.o0 = _mm256_mul_pd(b.o0, gain);
    b.o1 = _mm256_mul_pd(b.o1, gain);
    b.o2 = _mm256_mul_pd(b.o2, gain);
    b.o3 = _mm256_mul_pd(b.o3, gain);
}

// The block's inputs (at p) and sums (for outputs nAt on), into the watch and the tally. False
// when every sum's size is within the count level, which for integers is the clip's limit: the
// clip then changes nothing, not even a zero's sign, and the block is stored as it is.
template <bool kFloat>
inline bool CountBlock(const Block& b, const double* p, std::ptrdiff_t nAt, Watch& w, ClipTally& tally) {
    __m256d sum = _mm256_setzero_pd();
    const __m256d top =
        _mm256_max_pd(_mm256_max_pd(PairTop<kFloat>(b.e0, b.o0, sum), PairTop<kFloat>(b.e1, b.o1, sum)),
                      _mm256_max_pd(PairTop<kFloat>(b.e2, b.o2, sum), PairTop<kFloat>(b.e3, b.o3, sum)));
    // The block's own inputs, still in the cache: every input of the body's range once.
    w.inPeak =
        _mm256_max_pd(_mm256_max_pd(_mm256_max_pd(InputSize<kFloat>(p), InputSize<kFloat>(p + 4)),
                                    _mm256_max_pd(InputSize<kFloat>(p + 8), InputSize<kFloat>(p + 12))),
                      w.inPeak);
    if (__builtin_expect(Passes<kFloat>(top, sum, w), 0)) {
        CountPair<kFloat>(b.e0, b.o0, nAt, w, tally);
        CountPair<kFloat>(b.e1, b.o1, nAt + 8, w, tally);
        CountPair<kFloat>(b.e2, b.o2, nAt + 16, w, tally);
        CountPair<kFloat>(b.e3, b.o3, nAt + 24, w, tally);
        return true;
    }
    w.peak = _mm256_max_pd(top, w.peak);
    return false;
}

inline void StoreBlock(double* pOut, const Block& b, __m256d hi, __m256d lo) {
    Store(pOut, b.e0, b.o0, hi, lo);
    Store(pOut + 8, b.e1, b.o1, hi, lo);
    Store(pOut + 16, b.e2, b.o2, hi, lo);
    Store(pOut + 24, b.e3, b.o3, hi, lo);
}

inline void StoreBlockUnclipped(double* pOut, const Block& b) {
    Interleave(pOut, b.e0, b.o0);
    Interleave(pOut + 8, b.e1, b.o1);
    Interleave(pOut + 16, b.e2, b.o2);
    Interleave(pOut + 24, b.e3, b.o3);
}

// Four inputs' outputs at a time, for what the blocks leave.
template <bool kFloat>
inline void Quad(const double* gainCoef, const double* p, const FilterStage& stage, double* pOut,
                 std::ptrdiff_t nAt, Watch& w, ClipTally& tally) {
    __m256d e = _mm256_setzero_pd(), o = e;
    for (std::ptrdiff_t t = 0; t < kHistory; ++t) {
        const __m256d xv = InRegister(_mm256_loadu_pd(p - t));
        e = _mm256_add_pd(e, _mm256_mul_pd(_mm256_broadcast_sd(gainCoef + 2 * t), xv));
        o = _mm256_add_pd(o, _mm256_mul_pd(_mm256_broadcast_sd(gainCoef + 2 * t + 1), xv));
    }
    e = _mm256_add_pd(
        e, _mm256_mul_pd(_mm256_broadcast_sd(gainCoef + kLastEvenSlot), _mm256_loadu_pd(p - kHistory)));
    if (stage.dGain != 1.0) {
        e = _mm256_mul_pd(e, _mm256_set1_pd(stage.dGain));
        o = _mm256_mul_pd(o, _mm256_set1_pd(stage.dGain));
    }
    w.inPeak = _mm256_max_pd(InputSize<kFloat>(p), w.inPeak);
    CountPair<kFloat>(e, o, nAt, w, tally);
    Store(pOut, e, o, _mm256_set1_pd(stage.dLimit), _mm256_set1_pd(-stage.dLimit));
}

// kGain: the gain is not 1, and multiplies the sums.
template <bool kFloat, bool kGain>
std::ptrdiff_t Body(const double* gainCoef, const double* x, const FilterStage& stage, double* out,
                    std::ptrdiff_t nM, ClipTally& tally) {
    const __m256d hi = _mm256_set1_pd(stage.dLimit);
    const __m256d lo = _mm256_set1_pd(-stage.dLimit);
    const __m256d gain = _mm256_set1_pd(stage.dGain);
    Watch w(stage);
    std::ptrdiff_t q = 0;
    for (; q + 16 <= nM; q += 16) {
        Block b = BlockSums(gainCoef, x + q);
        if constexpr (kGain) Scale(b, gain);
        const bool bPasses = CountBlock<kFloat>(b, x + q, 2 * q, w, tally);
        // A float's limit is infinite: its clip never changes a value, NaN included.
        if (!kFloat && bPasses)
            StoreBlock(out + 2 * q, b, hi, lo);
        else
            StoreBlockUnclipped(out + 2 * q, b);
    }
    for (; q + 4 <= nM; q += 4)
        Quad<kFloat>(gainCoef, x + q, stage, out + 2 * q, 2 * q, w, tally);
    Finish<kFloat>(w, tally);
    return q;
}

} // namespace

std::ptrdiff_t FilterBodyAvx2(const double* gainCoef, const double* x, const FilterStage& stage, double* out,
                              std::ptrdiff_t nM, ClipTally& tally) {
    const bool bGain = stage.dGain != 1.0;
    if (stage.bFloat)
        return bGain ? Body<true, true>(gainCoef, x, stage, out, nM, tally)
                     : Body<true, false>(gainCoef, x, stage, out, nM, tally);
    return bGain ? Body<false, true>(gainCoef, x, stage, out, nM, tally)
                 : Body<false, false>(gainCoef, x, stage, out, nM, tally);
}

std::ptrdiff_t PeakBodyAvx2(const double* p, std::ptrdiff_t n, bool bFloat, double& dPeak) {
    const __m256d big = _mm256_set1_pd(DBL_MAX);
    __m256d m0 = _mm256_setzero_pd(), m1 = m0;
    std::ptrdiff_t i = 0;
    if (bFloat) {
        for (; i + 8 <= n; i += 8) {
            const __m256d a0 = Abs(_mm256_loadu_pd(p + i));
            const __m256d a1 = Abs(_mm256_loadu_pd(p + i + 4));
            m0 = _mm256_max_pd(_mm256_and_pd(a0, _mm256_cmp_pd(a0, big, _CMP_LE_OQ)), m0);
            m1 = _mm256_max_pd(_mm256_and_pd(a1, _mm256_cmp_pd(a1, big, _CMP_LE_OQ)), m1);
        }
    } else {
        for (; i + 8 <= n; i += 8) {
            m0 = _mm256_max_pd(Abs(_mm256_loadu_pd(p + i)), m0);
            m1 = _mm256_max_pd(Abs(_mm256_loadu_pd(p + i + 4)), m1);
        }
    }
    const double d = LargestLane(_mm256_max_pd(m0, m1));
    if (d > dPeak) dPeak = d;
    return i;
}

} // namespace tamzu::detail
