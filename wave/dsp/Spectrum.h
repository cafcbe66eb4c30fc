// Magnitude spectra in dB of full scale, averaged over Hann-windowed blocks, and the filter's own
// magnitude response: what the spectrum panels draw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tamzu {

// The panels' scale runs from 0 dB down to this.
inline constexpr double kSpectrumFloorDb = -120.0;
// The shortest analysis block, in input frames; a wider span takes its own length rounded up to a
// power of two, up to kSpectrumSegmentFrames, past which segments of that length are averaged.
inline constexpr std::int64_t kSpectrumMinFrames = 4096;
inline constexpr std::int64_t kSpectrumSegmentFrames = 65536;
inline constexpr int kSpectrumMaxSegments = 16;

// What the analysis of a span reads: blocks of nFrames input frames starting at each of starts.
struct AnalysisPlan {
    std::int64_t nFrames = kSpectrumMinFrames;
    std::vector<std::int64_t> starts;
};
// The plan for nSpan input frames from nFrom: one block from nFrom up to a segment's length; past
// it, up to kSpectrumMaxSegments segments spread evenly from nFrom to the span's end, overlapping
// by half where the span is too short for them all.
AnalysisPlan PlanAnalysis(std::int64_t nFrom, std::int64_t nSpan);

// The power spectrum of blocks of n samples (n even, at least 2), averaged. The Hann window's gain
// is corrected, so that a sine of amplitude A centred on a bin reads A; samples that are not finite
// count as 0. The windows and transforms of each size are made once and kept for the next drawing;
// several averagers may add blocks on several threads at once.
class SpectrumAverager {
public:
    explicit SpectrumAverager(std::size_t n) : m_n(n), m_power(n / 2 + 1, 0.0) {}

    std::size_t BlockSize() const { return m_n; }
    // Adds the block of n samples at p.
    void Add(const double* p);
    // Adds the blocks that other, of the same block size, has added.
    void Merge(const SpectrumAverager& other);
    // The n / 2 + 1 bins from 0 Hz to the Nyquist frequency, in dB of dFullScale, none below
    // kSpectrumFloorDb; all at the floor before any block.
    std::vector<double> Db(double dFullScale) const;

private:
    std::size_t m_n;
    std::vector<double> m_power; // sums of |X|^2 per bin
    int m_nBlocks = 0;
};

// The magnitude response of the nTaps-slot filter coef at dFraction of its sample rate (0 to 0.5),
// in dB relative to its gain at 0 Hz, its passband's.
double FilterResponseDb(const double* coef, int nTaps, double dFraction);

} // namespace tamzu
