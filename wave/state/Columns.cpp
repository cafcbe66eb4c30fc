#include "wave/state/Columns.h"

#include "wave/base/Parallel.h"
#include "wave/dsp/EngineOptions.h"
#include "wave/dsp/FilterEngine.h"
#include "wave/dsp/FilterGeometry.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>

namespace tamzu {

namespace {

// A block's samples: enough to keep the threads busy, few enough that each thread's buffer stays in
// its cache.
constexpr std::size_t kBlockSamples = std::size_t{1} << 14;
// Below this many samples the threads cost more than they save.
constexpr std::size_t kThreadedSamples = std::size_t{1} << 17;

} // namespace

SampleRange Widened(const SampleRange& a, const SampleRange& b) {
    if (std::isnan(a.dLo)) return b;
    if (std::isnan(b.dLo)) return a;
    return SampleRange{std::min(a.dLo, b.dLo), std::max(a.dHi, b.dHi)};
}

SampleRange RangeOf(const double* p, std::size_t n) {
    if (n == 0) return {};
    // Four chains side by side, which the processor runs at once: the smallest and largest of a set
    // are the same in any order (a zero's sign aside, which draws the same). A comparison with a NaN
    // is false, so NaNs drop out; a run of NaNs alone leaves the starting infinities, crossed.
    constexpr double kInf = std::numeric_limits<double>::infinity();
    double lo[4] = {kInf, kInf, kInf, kInf};
    double hi[4] = {-kInf, -kInf, -kInf, -kInf};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (std::size_t k = 0; k < 4; ++k) {
            const double v = p[i + k];
            lo[k] = v < lo[k] ? v : lo[k];
            hi[k] = v > hi[k] ? v : hi[k];
        }
    for (; i < n; ++i) {
        lo[0] = p[i] < lo[0] ? p[i] : lo[0];
        hi[0] = p[i] > hi[0] ? p[i] : hi[0];
    }
    const double dLo = std::min({lo[0], lo[1], lo[2], lo[3]});
    const double dHi = std::max({hi[0], hi[1], hi[2], hi[3]});
    if (dLo > dHi) return {std::nan(""), std::nan("")};
    return {dLo, dHi};
}

namespace {

// Runs block(c0, c1) over the nColumns columns in blocks of whole columns, nPer samples each at the
// most, spread over the filter's threads when the nTotal samples are many. Nothing may escape a
// worker thread: a block that cannot have its memory stays drawn as zeros.
void RunColumnBlocks(std::size_t nColumns, std::size_t nPer, std::size_t nTotal,
                     const std::function<void(std::size_t c0, std::size_t c1)>& block) {
    if (nColumns == 0) return;
    const std::size_t nColumnsPerBlock =
        std::max<std::size_t>(1, kBlockSamples / std::max<std::size_t>(nPer, 1));
    const std::size_t nBlocks = (nColumns + nColumnsPerBlock - 1) / nColumnsPerBlock;
    const int nThreads = nTotal < kThreadedSamples ? 1 : ResolveOptions({}).nThreads;
    RunItems(std::min<int>(nThreads, static_cast<int>(std::min<std::size_t>(nBlocks, 1024))), 1e9, nBlocks,
             nTotal, {}, [&](std::size_t b) {
                 const std::size_t c0 = b * nColumnsPerBlock;
                 try {
                     block(c0, std::min(nColumns, c0 + nColumnsPerBlock));
                 } catch (...) {
                 }
                 return std::size_t{1};
             });
}

// Floor and ceiling of j / 2, for indices that may lie before the signal.
std::ptrdiff_t HalfDown(std::ptrdiff_t j) {
    return j >= 0 ? j / 2 : -((1 - j) / 2);
}
std::ptrdiff_t HalfUp(std::ptrdiff_t j) {
    return HalfDown(j + 1);
}

} // namespace

bool ColumnRanges(const SampleReader& read, const PanelRequest& request, std::vector<SampleRange>& columns) {
    const std::size_t nColumns = request.Columns();
    columns.assign(nColumns, SampleRange{});
    const std::size_t nPer = request.nPerColumn;
    std::atomic<bool> bWhole{true};
    RunColumnBlocks(nColumns, nPer, request.nCount, [&](std::size_t c0, std::size_t c1) {
        const std::size_t s0 = c0 * nPer;
        const std::size_t s1 = std::min(request.nCount, c1 * nPer);
        std::vector<double> samples(s1 - s0);
        if (!read(request.nFrom + static_cast<std::ptrdiff_t>(s0), samples.size(), samples.data()))
            bWhole = false;
        for (std::size_t c = c0; c < c1; ++c) {
            const std::size_t a = c * nPer - s0;
            columns[c] = RangeOf(samples.data() + a, std::min(nPer, samples.size() - a));
        }
    });
    return bWhole;
}

bool SignalColumns(const SampleReader& readInput, std::int64_t nFrames, const double* coef, double dLimit,
                   const PanelRequest& input, const PanelRequest& doubled, SignalColumnSet& out) {
    const std::size_t nColumns = std::max(input.Columns(), doubled.Columns());
    out.input.assign(input.Columns(), SampleRange{});
    out.interpolated.assign(doubled.Columns(), SampleRange{});
    out.output.assign(doubled.Columns(), SampleRange{});
    const auto nHeld = static_cast<std::ptrdiff_t>(std::max<std::int64_t>(nFrames, 0));
    std::atomic<bool> bWhole{true};
    RunColumnBlocks(nColumns, doubled.nPerColumn, doubled.nCount, [&](std::size_t c0, std::size_t c1) {
        // The input columns' frames, and the doubled columns' samples, of this block.
        const auto at = [](const PanelRequest& r, std::size_t c) {
            return r.nFrom + static_cast<std::ptrdiff_t>(std::min(r.nCount, c * r.nPerColumn));
        };
        const std::ptrdiff_t iA = at(input, c0), iB = at(input, c1);
        const std::ptrdiff_t jA = at(doubled, c0), jB = at(doubled, c1);
        // The outputs inside the signal, and the inputs they draw on: 49 before each one's half.
        const std::ptrdiff_t jLo = std::clamp<std::ptrdiff_t>(jA, 0, 2 * nHeld);
        const std::ptrdiff_t jHi = std::clamp<std::ptrdiff_t>(jB, jLo, 2 * nHeld);
        // One read for all three: the input columns, the zero-inserted signal's even samples and the
        // filter's inputs.
        std::ptrdiff_t rA = std::min(iA, HalfUp(jA));
        std::ptrdiff_t rB = std::max(iB, HalfUp(jB));
        if (jLo < jHi) {
            rA = std::min(rA, std::max<std::ptrdiff_t>(0, jLo / 2 - kHistory));
            rB = std::max(rB, (jHi - 1) / 2 + 1);
        }
        std::vector<double> in(static_cast<std::size_t>(rB - rA));
        if (!readInput(rA, in.size(), in.data())) bWhole = false;
        const auto slice = [&](std::ptrdiff_t a, std::ptrdiff_t b) {
            return RangeOf(in.data() + (a - rA),
                           static_cast<std::size_t>(std::max<std::ptrdiff_t>(b - a, 0)));
        };
        for (std::size_t c = c0; c < std::min(c1, out.input.size()); ++c)
            out.input[c] = slice(at(input, c), at(input, c + 1));
        std::vector<double> outputs(static_cast<std::size_t>(jB - jA), 0.0);
        if (jLo < jHi) {
            const std::ptrdiff_t iBase = std::max<std::ptrdiff_t>(0, jLo / 2 - kHistory);
            FilterRangeWith(ResolveOptions(EngineOptions{1, Simd::Auto, 0.0}).simd, coef,
                            in.data() + (iBase - rA), iBase, dLimit, outputs.data() + (jLo - jA), jLo, jHi);
        }
        for (std::size_t c = c0; c < std::min(c1, out.output.size()); ++c) {
            const std::ptrdiff_t a = at(doubled, c), b = at(doubled, c + 1);
            // Even sample j of the zero-inserted signal is input j / 2, every odd one a zero.
            SampleRange even = slice(HalfUp(a), HalfUp(b));
            const bool bOdd = b - a >= 2 || (b - a == 1 && a % 2 != 0);
            if (bOdd) even = HalfUp(a) == HalfUp(b) ? SampleRange{} : Widened(even, SampleRange{});
            out.interpolated[c] = even;
            out.output[c] = RangeOf(outputs.data() + (a - jA), static_cast<std::size_t>(b - a));
        }
    });
    return bWhole;
}

} // namespace tamzu
