#include "wave/dsp/FilterEngine.h"

#include "wave/base/Parallel.h"
#include "wave/dsp/FilterGeometry.h"
#include "wave/dsp/FilterKernels.h"

#include <algorithm>
#include <vector>

namespace tamzu {

namespace {

// The scalar path, also used for the first 98 outputs (whose sums start before the signal) and
// for what a vector body leaves over. Output j = 2m + p only meets slots 2t + p against input m - t.
void FilterScalar(const double* gainCoef, const double* in, std::ptrdiff_t iBase, double dLimit, double* out,
                  std::ptrdiff_t jBegin, std::ptrdiff_t jEnd) {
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
        if (s > dLimit) s = dLimit;
        if (s < -dLimit) s = -dLimit;
        out[j - jBegin] = s;
    }
}

} // namespace

namespace detail {

#if !defined(TAMZU_HAVE_AVX2)
std::ptrdiff_t FilterBodyAvx2(const double*, const double*, double, double*, std::ptrdiff_t) {
    return 0;
}
#endif

} // namespace detail

void FilterRangeWith(Simd simd, const double* coef, const double* in, std::ptrdiff_t iBase, double dLimit,
                     double* out, std::ptrdiff_t jBegin, std::ptrdiff_t jEnd) {
    double gainCoef[kTaps];
    for (int k = 0; k < kTaps; ++k)
        gainCoef[k] = 2.0 * coef[k];
    simd = ResolveSimd(simd);
    // The vector bodies start at an even output whose sum lies wholly inside the signal.
    std::ptrdiff_t jv = std::max<std::ptrdiff_t>(jBegin, kFirstVectorOutput);
    jv += jv % 2;
    if (simd == Simd::Portable || jv >= jEnd) {
        FilterScalar(gainCoef, in, iBase, dLimit, out, jBegin, jEnd);
        return;
    }
    FilterScalar(gainCoef, in, iBase, dLimit, out, jBegin, jv);
    const std::ptrdiff_t mBegin = jv / 2;
    const std::ptrdiff_t nM = jEnd / 2 - mBegin;
    const double* x = in + (mBegin - iBase);
    double* o = out + (jv - jBegin);
    std::ptrdiff_t nDone = 0;
    if (simd == Simd::Avx2) nDone = detail::FilterBodyAvx2(gainCoef, x, dLimit, o, nM);
    nDone += detail::FilterBodySse2(gainCoef, x + nDone, dLimit, o + 2 * nDone, nM - nDone);
    const std::ptrdiff_t jRest = jv + 2 * nDone;
    FilterScalar(gainCoef, in, iBase, dLimit, out + (jRest - jBegin), jRest, jEnd);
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
                    const ProgressFn& progress) {
    const EngineOptions o = ResolveOptions(options);
    const std::vector<int> live = LiveChannels(ppIn, nChannels, nFrames);
    const std::size_t nOut = 2 * nFrames;
    const std::size_t nPerChannel = (nOut + kChunk - 1) / kChunk;
    const std::size_t nItems = nPerChannel * live.size();
    if (nItems == 0) return;
    RunItems(ThreadsFor(o, nOut * live.size()), o.dProgressDelay, nItems, nOut * live.size(), progress,
             [&](std::size_t i) {
                 const int c = live[i / nPerChannel];
                 const std::size_t jBegin = (i % nPerChannel) * kChunk;
                 const std::size_t jEnd = std::min(nOut, jBegin + kChunk);
                 FilterRangeWith(o.simd, coef, ppIn[c], 0, dLimit, ppOut[c] + jBegin,
                                 static_cast<std::ptrdiff_t>(jBegin), static_cast<std::ptrdiff_t>(jEnd));
                 return jEnd - jBegin;
             });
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
