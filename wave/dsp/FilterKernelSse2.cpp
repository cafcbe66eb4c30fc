// Two outputs of each parity per vector, with the same sums in the same order as the scalar path;
// SSE2 is part of every x86-64, so this body runs wherever AVX2 does not. Without SSE2 it does
// nothing and the scalar path does the work.
#include "wave/dsp/FilterGeometry.h"
#include "wave/dsp/FilterKernels.h"

#include <cfloat>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tamzu::detail {

#if defined(__SSE2__)
namespace {
// See the AVX2 body: one load per input vector, not one per multiply.
inline __m128d InRegister(__m128d v) {
    // The asm is empty, but its read-write operand makes the compiler assume the register has
    // changed, so the load has to happen first and cannot be folded into a multiply.
    __asm__("" : "+x"(v));
    return v;
}
inline __m128d Clip(__m128d s, __m128d hi, __m128d lo) {
    // Both instructions return their second operand when the two are equal or one is a NaN, so a
    // NaN sum passes through unchanged, as it does through the scalar path's two failed compares.
    // With a limit of 1.0, a sum of 1.5 becomes 1.0 in the min and stays 1.0 in the max.
    return _mm_max_pd(lo, _mm_min_pd(hi, s));
}
inline void Interleave(double* out, __m128d e, __m128d o) {
    // Memory receives e0 o0 e1 o1, which is ascending output order. The stores are unaligned
    // because out may start at any double.
    _mm_storeu_pd(out, _mm_unpacklo_pd(e, o));
    _mm_storeu_pd(out + 2, _mm_unpackhi_pd(e, o));
}
inline void Store(double* out, __m128d e, __m128d o, __m128d hi, __m128d lo) {
    Interleave(out, Clip(e, hi, lo), Clip(o, hi, lo));
}
inline __m128d Abs(__m128d v) {
    // -0.0 has only the sign bit set, so the and-not clears just that bit; a NaN stays a NaN.
    return _mm_andnot_pd(_mm_set1_pd(-0.0), v);
}
inline double LargestLane(__m128d v) {
    const double d0 = _mm_cvtsd_f64(v);
    const double d1 = _mm_cvtsd_f64(_mm_unpackhi_pd(v, v));
    return d1 > d0 ? d1 : d0;
}

// See the AVX2 body for these: the same counting, two lanes at a time.
struct Watch {
    explicit Watch(const FilterStage& stage) : above(_mm_set1_pd(stage.dCountAbove)) {}
    __m128d above;
    __m128d peak = _mm_setzero_pd();
    __m128i beyond = _mm_setzero_si128();
    __m128i nonFinite = _mm_setzero_si128();
    __m128d inPeak = _mm_setzero_pd();
};

template <bool kFloat> inline __m128d InputSize(const double* p) {
    const __m128d a = Abs(_mm_loadu_pd(p));
    // The ordered compare fails for a NaN as well as for an infinity, and its zero mask turns
    // either into 0.0. Without kFloat there is no such test, so the integer variant relies on
    // finite input.
    if constexpr (kFloat) return _mm_and_pd(a, _mm_cmple_pd(a, _mm_set1_pd(DBL_MAX)));
    return a;
}

inline std::uint64_t LaneSum(__m128i v) {
    // The aligned store below needs the 16-byte alignment.
    alignas(16) std::uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    return lanes[0] + lanes[1];
}

template <bool kFloat> inline __m128d CountVector(__m128d v, Watch& w) {
    __m128d a = Abs(v);
    if constexpr (kFloat) {
        const __m128d finite = _mm_cmple_pd(a, _mm_set1_pd(DBL_MAX));
        a = _mm_and_pd(a, finite);
        // The finite mask is -1 or 0 as an integer, so adding 1 gives 0 for a finite lane and 1
        // for a non-finite one.
        w.nonFinite = _mm_add_epi64(w.nonFinite, _mm_add_epi64(_mm_castpd_si128(finite), _mm_set1_epi64x(1)));
    }
    w.peak = _mm_max_pd(a, w.peak);
    // Strictly greater: a sum exactly at the level is not counted, matching the scalar path.
    const __m128d beyond = _mm_cmpgt_pd(a, w.above);
    w.beyond = _mm_sub_epi64(w.beyond, _mm_castpd_si128(beyond));
    return beyond;
}

// Lane i of the pair is outputs nAt + 2i and nAt + 2i + 1.
template <bool kFloat>
inline void CountPair(__m128d e, __m128d o, std::ptrdiff_t nAt, Watch& w, ClipTally& tally) {
    const __m128d even = CountVector<kFloat>(e, w);
    const __m128d odd = CountVector<kFloat>(o, w);
    // This return comes after both vectors are counted, since the counts must go on once the first
    // position is known. Pairs arrive in ascending output order, so the first hit is the lowest.
    if (tally.nFirstBeyond >= 0) return;
    const int nEven = _mm_movemask_pd(even);
    const int nOdd = _mm_movemask_pd(odd);
    if ((nEven | nOdd) == 0) return;
    // The tests follow output order, not parity: with nEven = 2 and nOdd = 1, outputs 1 and 2 are
    // both beyond and 1 wins. The last case needs no test because some bit is known to be set.
    const int nFirst = (nEven & 1) != 0 ? 0 : (nOdd & 1) != 0 ? 1 : (nEven & 2) != 0 ? 2 : 3;
    tally.nFirstBeyond = nAt + nFirst;
}

template <bool kFloat> inline __m128d PairTop(__m128d e, __m128d o, __m128d& sum) {
    const __m128d ae = Abs(e);
    const __m128d ao = Abs(o);
    // The maximum may drop a NaN, depending on operand order, but an addition cannot. Large finite
    // sizes might overflow this sum to infinity; that merely sends the block to the exact count,
    // which still gets it right.
    if constexpr (kFloat) sum = _mm_add_pd(sum, _mm_add_pd(ae, ao));
    return _mm_max_pd(ae, ao);
}

template <bool kFloat> inline bool Passes(__m128d top, __m128d sum, const Watch& w) {
    __m128d flag = _mm_cmpgt_pd(top, w.above);
    // Not-less-or-equal is true for unordered operands, so a NaN in the sum raises the flag just
    // as an infinity does.
    if constexpr (kFloat) flag = _mm_or_pd(flag, _mm_cmpnle_pd(sum, _mm_set1_pd(DBL_MAX)));
    return _mm_movemask_pd(flag) != 0;
}

template <bool kFloat> void Finish(const Watch& w, ClipTally& tally) {
    // Adds to what the tally holds and raises its peaks, so it must run once per body, after the
    // last block. The first position is not handled here: CountPair writes it straight into the
    // tally.
    tally.nBeyond += LaneSum(w.beyond);
    if constexpr (kFloat) tally.nNonFinite += LaneSum(w.nonFinite);
    const double dPeak = LargestLane(w.peak);
    if (dPeak > tally.dOutPeak) tally.dOutPeak = dPeak;
    const double dInPeak = LargestLane(w.inPeak);
    if (dInPeak > tally.dInPeak) tally.dInPeak = dInPeak;
}

// The sums of 8 inputs' outputs, two of each parity per vector; see the AVX2 body.
struct Block {
    __m128d e0, e1, e2, e3, o0, o1, o2, o3;
};

// Reads p[-49] to p[7], so 49 inputs must precede p. That holds from output 98 on, where m = 49
// and the oldest input read is input 0.
inline Block BlockSums(const double* gainCoef, const double* p) {
    __m128d e0 = _mm_setzero_pd(), e1 = e0, e2 = e0, e3 = e0;
    __m128d o0 = e0, o1 = e0, o2 = e0, o3 = e0;
    // Lane i of vector k meets input 2k + i - t counted from p: at t = 3, lane 0 of x1 is p[-1].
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
    // Added after the loop because even outputs have 50 terms and odd ones 49; adding it earlier
    // would change the rounding.
    const __m128d cLast = _mm_set1_pd(gainCoef[kLastEvenSlot]);
    e0 = _mm_add_pd(e0, _mm_mul_pd(cLast, _mm_loadu_pd(p - kHistory)));
    e1 = _mm_add_pd(e1, _mm_mul_pd(cLast, _mm_loadu_pd(p - kHistory + 2)));
    e2 = _mm_add_pd(e2, _mm_mul_pd(cLast, _mm_loadu_pd(p - kHistory + 4)));
    e3 = _mm_add_pd(e3, _mm_mul_pd(cLast, _mm_loadu_pd(p - kHistory + 6)));
    return {e0, e1, e2, e3, o0, o1, o2, o3};
}

inline void Scale(Block& b, __m128d gain) {
    // The gain multiplies each finished sum once, like the scalar path; folding it into the
    // coefficients would round differently.
    b.e0 = _mm_mul_pd(b.e0, gain);
    b.e1 = _mm_mul_pd(b.e1, gain);
    b.e2 = _mm_mul_pd(b.e2, gain);
    b.e3 = _mm_mul_pd(b.e3, gain);
    b.o0 = _mm_mul_pd(b.o0, gain);
    b.o1 = _mm_mul_pd(b.o1, gain);
    b.o2 = _mm_mul_pd(b.o2, gain);
    b.o3 = _mm_mul_pd(b.o3, gain);
}

// False when the clip would change nothing in the block (see the AVX2 body).
template <bool kFloat>
inline bool CountBlock(const Block& b, const double* p, std::ptrdiff_t nAt, Watch& w, ClipTally& tally) {
    __m128d sum = _mm_setzero_pd();
    const __m128d top =
        _mm_max_pd(_mm_max_pd(PairTop<kFloat>(b.e0, b.o0, sum), PairTop<kFloat>(b.e1, b.o1, sum)),
                   _mm_max_pd(PairTop<kFloat>(b.e2, b.o2, sum), PairTop<kFloat>(b.e3, b.o3, sum)));
    // Only the block's own 8 inputs are measured. The history before the first block is left to
    // PeakOf in FilterRangeWith.
    w.inPeak = _mm_max_pd(_mm_max_pd(_mm_max_pd(InputSize<kFloat>(p), InputSize<kFloat>(p + 2)),
                                     _mm_max_pd(InputSize<kFloat>(p + 4), InputSize<kFloat>(p + 6))),
                          w.inPeak);
    if (__builtin_expect(Passes<kFloat>(top, sum, w), 0)) {
        // CountPair also updates the peak, so this branch must not merge top, which may hold a
        // non-finite size. Each pair covers four outputs, hence the steps of 4.
        CountPair<kFloat>(b.e0, b.o0, nAt, w, tally);
        CountPair<kFloat>(b.e1, b.o1, nAt + 4, w, tally);
        CountPair<kFloat>(b.e2, b.o2, nAt + 8, w, tally);
        CountPair<kFloat>(b.e3, b.o3, nAt + 12, w, tally);
        return true;
    }
    w.peak = _mm_max_pd(top, w.peak);
    return false;
}

template <bool kFloat>
std::ptrdiff_t Body(const double* gainCoef, const double* x, const FilterStage& stage, double* out,
                    std::ptrdiff_t nM, ClipTally& tally) {
    const __m128d hi = _mm_set1_pd(stage.dLimit);
    const __m128d lo = _mm_set1_pd(-stage.dLimit);
    const __m128d gain = _mm_set1_pd(stage.dGain);
    // Skipping the multiply at gain 1 leaves the bits unchanged, since multiplying by 1.0 is
    // exact.
    const bool bGain = stage.dGain != 1.0;
    Watch w(stage);
    std::ptrdiff_t q = 0;
    // q counts inputs, each giving two outputs. With nM = 21 the loop stops at q = 16, having
    // written 32 outputs, and the caller's scalar path takes the remaining 5 inputs.
    for (; q + 8 <= nM; q += 8) {
        Block b = BlockSums(gainCoef, x + q);
        if (bGain) Scale(b, gain);
        const bool bPasses = CountBlock<kFloat>(b, x + q, 2 * q, w, tally);
        double* pOut = out + 2 * q;
        // Storing unclipped when nothing passed relies on dCountAbove being no larger than dLimit,
        // as StageFor sets it; a stage built otherwise must keep to that.
        if (!kFloat && bPasses) {
            Store(pOut, b.e0, b.o0, hi, lo);
            Store(pOut + 4, b.e1, b.o1, hi, lo);
            Store(pOut + 8, b.e2, b.o2, hi, lo);
            Store(pOut + 12, b.e3, b.o3, hi, lo);
        } else {
            Interleave(pOut, b.e0, b.o0);
            Interleave(pOut + 4, b.e1, b.o1);
            Interleave(pOut + 8, b.e2, b.o2);
            Interleave(pOut + 12, b.e3, b.o3);
        }
    }
    Finish<kFloat>(w, tally);
    return q;
}
} // namespace

std::ptrdiff_t FilterBodySse2(const double* gainCoef, const double* x, const FilterStage& stage, double* out,
                              std::ptrdiff_t nM, ClipTally& tally) {
    return stage.bFloat ? Body<true>(gainCoef, x, stage, out, nM, tally)
                        : Body<false>(gainCoef, x, stage, out, nM, tally);
}

// Returns how many values were examined, a multiple of 4, so that PeakOf can continue from there:
// n = 11 gives 8. dPeak is only ever raised.
std::ptrdiff_t PeakBodySse2(const double* p, std::ptrdiff_t n, bool bFloat, double& dPeak) {
    const __m128d big = _mm_set1_pd(DBL_MAX);
    __m128d m0 = _mm_setzero_pd(), m1 = m0;
    std::ptrdiff_t i = 0;
    if (bFloat) {
        for (; i + 4 <= n; i += 4) {
            const __m128d a0 = Abs(_mm_loadu_pd(p + i));
            const __m128d a1 = Abs(_mm_loadu_pd(p + i + 2));
            m0 = _mm_max_pd(_mm_and_pd(a0, _mm_cmple_pd(a0, big)), m0);
            m1 = _mm_max_pd(_mm_and_pd(a1, _mm_cmple_pd(a1, big)), m1);
        }
    } else {
        for (; i + 4 <= n; i += 4) {
            // The running maximum is the second operand, so a NaN lane leaves it as it was; an
            // infinity would be kept, unlike in the float loop.
            m0 = _mm_max_pd(Abs(_mm_loadu_pd(p + i)), m0);
            m1 = _mm_max_pd(Abs(_mm_loadu_pd(p + i + 2)), m1);
        }
    }
    const double d = LargestLane(_mm_max_pd(m0, m1));
    if (d > dPeak) dPeak = d;
    return i;
}
#else
std::ptrdiff_t FilterBodySse2(const double*, const double*, const FilterStage&, double*, std::ptrdiff_t,
                              ClipTally&) {
    // Zero inputs done and an untouched tally make FilterRangeWith continue with the scalar path
    // from the same output.
    return 0;
}
std::ptrdiff_t PeakBodySse2(const double*, std::ptrdiff_t, bool, double&) {
    return 0;
}
#endif

} // namespace tamzu::detail
