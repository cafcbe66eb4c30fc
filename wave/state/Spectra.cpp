#include "wave/state/Spectra.h"

#include "wave/base/Parallel.h"
#include "wave/dsp/EngineOptions.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>

namespace tamzu {

namespace {
constexpr int kSpectrumThreads = 4;
} // namespace

StageSpectra SpectraOf(const StageReaders& readers, const AnalysisPlan& plan, double dFullScale) {
    const auto nInput = static_cast<std::size_t>(plan.nFrames);
    SpectrumAverager input(nInput), interpolated(2 * nInput), output(2 * nInput);
    StageSpectra spectra;
    std::mutex lock;
    // Each item one signal of one segment, filtered and transformed on its own thread; only the
    // sums are taken under the lock.
    const std::size_t nItems = plan.starts.size() * 3;
    // The filter's threads (TAMZU_THREADS), four at most: each holds a segment's signal, its
    // filter's input and a transform, some megabytes at the widest zoom.
    const int nThreads = std::min({static_cast<int>(nItems), ResolveOptions({}).nThreads, kSpectrumThreads});
    RunItems(nThreads, 0.0, nItems, nItems, {}, [&](std::size_t i) {
        const std::ptrdiff_t nStart = plan.starts[i / 3];
        const std::size_t nStage = i % 3;
        const SampleReader& read = nStage == 0   ? readers.input
                                   : nStage == 1 ? readers.interpolated
                                                 : readers.output;
        SpectrumAverager& sum = nStage == 0 ? input : nStage == 1 ? interpolated : output;
        std::vector<double> block(sum.BlockSize());
        const bool bRead = read(nStage == 0 ? nStart : 2 * nStart, block.size(), block.data());
        SpectrumAverager one(block.size());
        one.Add(block.data());
        const std::lock_guard<std::mutex> hold(lock);
        sum.Merge(one);
        spectra.bWhole = spectra.bWhole && bRead;
        return std::size_t{1};
    });
    spectra.input = input.Db(dFullScale);
    spectra.interpolated = interpolated.Db(dFullScale);
    spectra.output = output.Db(dFullScale);
    return spectra;
}

} // namespace tamzu
