#include "wave/state/Columns.h"

#include "wave/base/Parallel.h"
#include "wave/dsp/EngineOptions.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace tamzu {

namespace {

// A block's samples: enough to keep the threads busy, few enough that each thread's buffer stays in
// its cache.
constexpr std::size_t kBlockSamples = std::size_t{1} << 14;
// Below this many samples the threads cost more than they save.
constexpr std::size_t kThreadedSamples = std::size_t{1} << 17;

} // namespace

SampleRange RangeOf(const double* p, std::size_t n) {
    if (n == 0) return {};
    double dLo = std::numeric_limits<double>::infinity();
    double dHi = -dLo;
    for (std::size_t i = 0; i < n; ++i) {
        dLo = std::min(dLo, p[i]);
        dHi = std::max(dHi, p[i]);
    }
    // std::min and std::max keep their first argument against a NaN, so NaNs drop out; a run of
    // NaNs alone leaves the starting infinities, crossed.
    if (dLo > dHi) return {std::nan(""), std::nan("")};
    return {dLo, dHi};
}

bool ColumnRanges(const SampleReader& read, const PanelRequest& request, std::vector<SampleRange>& columns) {
    const std::size_t nColumns = request.Columns();
    columns.assign(nColumns, SampleRange{});
    if (nColumns == 0) return true;
    const std::size_t nPer = request.nPerColumn;
    const std::size_t nColumnsPerBlock = std::max<std::size_t>(1, kBlockSamples / nPer);
    const std::size_t nBlocks = (nColumns + nColumnsPerBlock - 1) / nColumnsPerBlock;
    std::atomic<bool> bWhole{true};
    const auto block = [&](std::size_t b) {
        const std::size_t c0 = b * nColumnsPerBlock;
        const std::size_t c1 = std::min(nColumns, c0 + nColumnsPerBlock);
        const std::size_t s0 = c0 * nPer;
        const std::size_t s1 = std::min(request.nCount, c1 * nPer);
        // On a worker thread nothing may escape; a block without memory stays drawn as zeros.
        try {
            std::vector<double> samples(s1 - s0);
            if (!read(request.nFrom + static_cast<std::ptrdiff_t>(s0), samples.size(), samples.data()))
                bWhole = false;
            for (std::size_t c = c0; c < c1; ++c) {
                const std::size_t a = c * nPer - s0;
                columns[c] = RangeOf(samples.data() + a, std::min(nPer, samples.size() - a));
            }
        } catch (...) {
        }
        return s1 - s0;
    };
    const int nThreads = request.nCount < kThreadedSamples ? 1 : ResolveOptions({}).nThreads;
    RunItems(std::min<int>(nThreads, static_cast<int>(std::min<std::size_t>(nBlocks, 1024))), 1e9, nBlocks,
             request.nCount, {}, block);
    return bWhole;
}

} // namespace tamzu
