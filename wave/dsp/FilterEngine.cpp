#include "wave/dsp/FilterEngine.h"

#include "wave/base/Parallel.h"
#include "wave/dsp/FilterGeometry.h"
#include "wave/dsp/FilterKernels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tamzu {

namespace {

// The scalar path, also used for the first 98 outputs (whose sums start before the signal) and
// for what a vector body leaves over. Output j = 2m + p only meets slots 2t + p against input m - t.
void FilterScalar(const double* gainCoef, const double* in, std::ptrdiff_t iBase, const FilterStage& stage,
                  double* out, std::ptrdiff_t jBegin, std::ptrdiff_t jEnd, ClipTally& tally) {
    const double dLimit = stage.dLimit;
    for (std::ptrdiff_t j = jBegin; j < jEnd; ++j) {
        const std::ptrdiff_t m = j / 2;
        const int p = static_cast<int>(j % 2);
        const auto nTerms =
            static_cast<int>(std::min<std::ptrdiff_t>(p == 0 ? kEvenTerms : kOddTerms, m + 1));
        double s = 0.0;
        for (int t = 0; t < nTerms; ++t) {
            const double prod = gainCoef[2 * t + p] * in[m - t - iBase];
            s = s + prod;
        }
        s = s * stage.dGain; // exact at gain 1
        const double a = std::fabs(s);
        if (!(a <= std::numeric_limits<double>::max())) {
            ++tally.nNonFinite;
        } else {
            tally.dOutPeak = std::max(tally.dOutPeak, a);
            if (a > stage.dCountAbove) {
                ++tally.nBeyond;
                if (tally.nFirstBeyond < 0) tally.nFirstBeyond = j;
            }
        }
        if (s > dLimit) s = dLimit;
        if (s < -dLimit) s = -dLimit;
        out[j - jBegin] = s;
    }
}

// The largest finite size among p[0 .. n), at least dPeak.
double PeakOf(Simd simd, const double* p, std::ptrdiff_t n, bool bFloat, double dPeak) {
    std::ptrdiff_t i = 0;
    if (simd == Simd::Avx2) i = detail::PeakBodyAvx2(p, n, bFloat, dPeak);
    if (simd != Simd::Portable) i += detail::PeakBodySse2(p + i, n - i, bFloat, dPeak);
    for (; i < n; ++i) {
        const double a = std::fabs(p[i]);
        if (a <= std::numeric_limits<double>::max()) dPeak = std::max(dPeak, a);
    }
    return dPeak;
}

} // namespace

namespace detail {

#if !defined(TAMZU_HAVE_AVX2)
std::ptrdiff_t FilterBodyAvx2(const double*, const double*, const FilterStage&, double*, std::ptrdiff_t,
                              ClipTally&) {
    return 0;
}
std::ptrdiff_t PeakBodyAvx2(const double*, std::ptrdiff_t, bool, double&) {
    return 0;
}
#endif

} // namespace detail

FilterStage StageFor(double dLimit, double dGain) {
    FilterStage stage;
    stage.dLimit = dLimit;
    stage.dGain = dGain;
    stage.bFloat = std::isinf(dLimit);
    stage.dCountAbove = stage.bFloat ? 1.0 : dLimit;
    return stage;
}

void AddTally(ClipTally& tally, const ClipTally& other) {
    tally.nBeyond += other.nBeyond;
    if (other.nFirstBeyond >= 0 && (tally.nFirstBeyond < 0 || other.nFirstBeyond < tally.nFirstBeyond))
        tally.nFirstBeyond = other.nFirstBeyond;
    tally.nNonFinite += other.nNonFinite;
    tally.dInPeak = std::max(tally.dInPeak, other.dInPeak);
    tally.dOutPeak = std::max(tally.dOutPeak, other.dOutPeak);
}

void FilterRangeWith(Simd simd, const double* coef, const double* in, std::ptrdiff_t iBase, double dLimit,
                     double* out, std::ptrdiff_t jBegin, std::ptrdiff_t jEnd) {
    ClipTally unused;
    FilterRangeWith(simd, coef, in, iBase, StageFor(dLimit), out, jBegin, jEnd, unused);
}

void FilterRangeWith(Simd simd, const double* coef, const double* in, std::ptrdiff_t iBase,
                     const FilterStage& stage, double* out, std::ptrdiff_t jBegin, std::ptrdiff_t jEnd,
                     ClipTally& tally) {
    if (jEnd <= jBegin) return;
    double gainCoef[kTaps];
    for (int k = 0; k < kTaps; ++k)
        gainCoef[k] = 2.0 * coef[k];
    simd = ResolveSimd(simd);
    // The inputs that these outputs draw on: a later range reads some of them again, which a peak
    // does not mind. The bodies take the peak of their own.
    const std::ptrdiff_t iFirst = std::max<std::ptrdiff_t>(0, jBegin / 2 - kHistory);
    const std::ptrdiff_t iEnd = (jEnd - 1) / 2 + 1;
    // The vector bodies start at an even output whose sum lies wholly inside the signal.
    std::ptrdiff_t jv = std::max<std::ptrdiff_t>(jBegin, kFirstVectorOutput);
    jv += jv % 2;
    if (simd == Simd::Portable || jv >= jEnd) {
        tally.dInPeak = PeakOf(simd, in + (iFirst - iBase), iEnd - iFirst, stage.bFloat, tally.dInPeak);
        FilterScalar(gainCoef, in, iBase, stage, out, jBegin, jEnd, tally);
        return;
    }
    FilterScalar(gainCoef, in, iBase, stage, out, jBegin, jv, tally);
    const std::ptrdiff_t mBegin = jv / 2;
    const std::ptrdiff_t nM = jEnd / 2 - mBegin;
    const double* x = in + (mBegin - iBase);
    double* o = out + (jv - jBegin);
    // Each body counts its first output from its own start; the tally counts from output 0.
    ClipTally wide, narrow;
    std::ptrdiff_t nWide = 0;
    if (simd == Simd::Avx2) nWide = detail::FilterBodyAvx2(gainCoef, x, stage, o, nM, wide);
    const std::ptrdiff_t nNarrow =
        detail::FilterBodySse2(gainCoef, x + nWide, stage, o + 2 * nWide, nM - nWide, narrow);
    if (wide.nFirstBeyond >= 0) wide.nFirstBeyond += jv;
    if (narrow.nFirstBeyond >= 0) narrow.nFirstBeyond += jv + 2 * nWide;
    AddTally(tally, wide);
    AddTally(tally, narrow);
    const std::ptrdiff_t nDone = nWide + nNarrow;
    tally.dInPeak = PeakOf(simd, in + (iFirst - iBase), mBegin - iFirst, stage.bFloat, tally.dInPeak);
    tally.dInPeak = PeakOf(simd, x + nDone, iEnd - (mBegin + nDone), stage.bFloat, tally.dInPeak);
    const std::ptrdiff_t jRest = jv + 2 * nDone;
    FilterScalar(gainCoef, in, iBase, stage, out + (jRest - jBegin), jRest, jEnd, tally);
}

bool AllZero(const double* p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // No early exit inside the block, so that the compares can run as vectors.
        bool bNonZero = false;
        for (std::size_t k = 0; k < 8; ++k)
            bNonZero |= p[i + k] != 0.0;
        if (bNonZero) return false;
    }
    for (; i < n; ++i)
        if (p[i] != 0.0) return false;
    return true;
}

namespace {

// Outputs per unit of work: 512 KiB of doubles, small enough to balance the threads, large enough
// that claiming a unit costs nothing.
constexpr std::size_t kChunk = std::size_t{1} << 16;
// Below this many outputs in all, starting threads costs more than it saves.
constexpr std::size_t kThreadMin = std::size_t{1} << 17;

// The channels worth computing: those whose input holds anything but zeros.
std::vector<int> LiveChannels(const double* const* ppIn, int nChannels, std::size_t nFrames) {
    std::vector<int> live;
    for (int c = 0; c < nChannels; ++c)
        if (!AllZero(ppIn[c], nFrames)) live.push_back(c);
    return live;
}

int ThreadsFor(const EngineOptions& o, std::size_t nWork) {
    return nWork < kThreadMin ? 1 : o.nThreads;
}

} // namespace

void FilterChannels(const EngineOptions& options, const double* coef, const double* const* ppIn,
                    double* const* ppOut, int nChannels, std::size_t nFrames, double dLimit,
                    const ProgressFn& progress, ClipTally* pTallies) {
    FilterChannels(options, coef, ppIn, ppOut, nChannels, nFrames, StageFor(dLimit), progress, pTallies);
}

void FilterChannels(const EngineOptions& options, const double* coef, const double* const* ppIn,
                    double* const* ppOut, int nChannels, std::size_t nFrames, const FilterStage& stage,
                    const ProgressFn& progress, ClipTally* pTallies) {
    const EngineOptions o = ResolveOptions(options);
    const std::vector<int> live = LiveChannels(ppIn, nChannels, nFrames);
    const std::size_t nOut = 2 * nFrames;
    const std::size_t nPerChannel = (nOut + kChunk - 1) / kChunk;
    const std::size_t nItems = nPerChannel * live.size();
    if (pTallies != nullptr) std::fill_n(pTallies, nChannels, ClipTally{});
    if (nItems == 0) return;
    // One tally an item, so that the threads share nothing; added up in order afterwards.
    std::vector<ClipTally> items(nItems);
    RunItems(ThreadsFor(o, nOut * live.size()), o.dProgressDelay, nItems, nOut * live.size(), progress,
             [&](std::size_t i) {
                 const int c = live[i / nPerChannel];
                 const std::size_t jBegin = (i % nPerChannel) * kChunk;
                 const std::size_t jEnd = std::min(nOut, jBegin + kChunk);
                 FilterRangeWith(o.simd, coef, ppIn[c], 0, stage, ppOut[c] + jBegin,
                                 static_cast<std::ptrdiff_t>(jBegin), static_cast<std::ptrdiff_t>(jEnd),
                                 items[i]);
                 return jEnd - jBegin;
             });
    if (pTallies != nullptr)
        for (std::size_t i = 0; i < nItems; ++i)
            AddTally(pTallies[live[i / nPerChannel]], items[i]);
}

void InterpolateChannels(const EngineOptions& options, const double* const* ppIn, double* const* ppOut,
                         int nChannels, std::size_t nFrames, const ProgressFn& progress) {
    const EngineOptions o = ResolveOptions(options);
    const std::vector<int> live = LiveChannels(ppIn, nChannels, nFrames);
    constexpr std::size_t kFrames = kChunk / 2;
    const std::size_t nPerChannel = (nFrames + kFrames - 1) / kFrames;
    const std::size_t nItems = nPerChannel * live.size();
    if (nItems == 0) return;
    // Copying is cheap next to filtering: threads only pay for themselves on much longer signals.
    RunItems(ThreadsFor(o, nFrames * live.size() / 8), o.dProgressDelay, nItems, nFrames * live.size(),
             progress, [&](std::size_t i) {
                 const int c = live[i / nPerChannel];
                 const std::size_t iBegin = (i % nPerChannel) * kFrames;
                 const std::size_t iEnd = std::min(nFrames, iBegin + kFrames);
                 const double* pIn = ppIn[c];
                 double* pOut = ppOut[c];
                 for (std::size_t k = iBegin; k < iEnd; ++k)
                     pOut[2 * k] = pIn[k];
                 return iEnd - iBegin;
             });
}

} // namespace tamzu
