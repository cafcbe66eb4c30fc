// Frames per second of the filter engine per instruction set and thread count, on a 16-bit stereo
// signal held in memory: the window's first drawing without the file. Run with
// --benchmark_counters_tabular=true for one line per case.
#include "wave/dsp/Coefficients.h"
#include "wave/dsp/FilterEngine.h"
#include "wave/format/Format.h"
#include "wave/state/WaveState.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tamzu;

struct Signal {
    explicit Signal(std::size_t n) : nFrames(n) {
        for (SampleBuffer* p : {&inL, &inR})
            *p = SampleBuffer::Zeroed(n);
        for (SampleBuffer* p : {&outL, &outR})
            *p = SampleBuffer::Zeroed(2 * n);
        std::uint32_t x = 12345;
        for (std::size_t i = 0; i < n; ++i) {
            x = x * 1664525u + 1013904223u;
            inL[i] = static_cast<double>(static_cast<std::int16_t>(x >> 16));
            inR[i] = static_cast<double>(static_cast<std::int16_t>(x >> 8));
        }
    }
    std::size_t nFrames;
    SampleBuffer inL, inR, outL, outR;
};

// Stereo frames filtered: both channels, two outputs each per input frame.
void FilterStereo(benchmark::State& state, Simd simd, std::size_t nFrames) {
    const int nThreads = static_cast<int>(state.range(0));
    static Signal* pSignal = nullptr;
    if (pSignal == nullptr || pSignal->nFrames != nFrames) {
        delete pSignal;
        pSignal = new Signal(nFrames);
    }
    Signal& s = *pSignal;
    const double* const ppIn[2] = {s.inL.get(), s.inR.get()};
    double* const ppOut[2] = {s.outL.get(), s.outR.get()};
    for (auto _ : state) {
        FilterChannels({nThreads, simd}, kCoefficients, ppIn, ppOut, 2, nFrames, ClipLimit(16));
        benchmark::ClobberMemory();
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(nFrames), benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(SimdName(ResolveSimd(simd)));
}

void ThreadCounts(benchmark::internal::Benchmark* b) {
    const int nHw = static_cast<int>(std::thread::hardware_concurrency());
    for (int n = 1; n < nHw; n *= 2)
        b->Arg(n);
    b->Arg(nHw > 0 ? nHw : 1);
}

// A 10-minute 22050 Hz file: 13.23 million frames, 212 MB of input and 423 MB of output doubles,
// far beyond the caches, as in the window. The short one stays in the caches: the kernel's own speed.
constexpr std::size_t kLong = std::size_t{600} * 22050;
constexpr std::size_t kCached = 16384;

} // namespace

BENCHMARK_CAPTURE(FilterStereo, avx2_10min, Simd::Avx2, kLong)
    ->Apply(ThreadCounts)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FilterStereo, sse2_10min, Simd::Sse2, kLong)
    ->Apply(ThreadCounts)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FilterStereo, portable_10min, Simd::Portable, kLong)
    ->Arg(1)
    ->Arg(15)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FilterStereo, avx2_cached, Simd::Avx2, kCached)->Arg(1)->UseRealTime();
BENCHMARK_CAPTURE(FilterStereo, sse2_cached, Simd::Sse2, kCached)->Arg(1)->UseRealTime();
BENCHMARK_CAPTURE(FilterStereo, portable_cached, Simd::Portable, kCached)->Arg(1)->UseRealTime();

BENCHMARK_MAIN();
