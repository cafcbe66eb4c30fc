// A panel's signal where it holds more samples than the panel has pixel columns: each column's
// smallest and largest sample, read a block of whole columns at a time over the filter's threads,
// so that a span of millions of samples is drawn in the memory of a few blocks.
#pragma once

#include "wave/state/SpanSource.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tamzu {

// The smallest and largest of a run of samples, NaNs left out; both NaN for a run of NaNs alone.
struct SampleRange {
    double dLo = 0.0;
    double dHi = 0.0;
};

// What a panel shows of a signal: nCount samples from nFrom, nPerColumn of them to a pixel column
// (1: each sample drawn on its own).
struct PanelRequest {
    std::ptrdiff_t nFrom = 0;
    std::size_t nCount = 0;
    std::size_t nPerColumn = 1;
    // Columns that the samples fill, the last one perhaps in part.
    std::size_t Columns() const { return nPerColumn == 0 ? 0 : (nCount + nPerColumn - 1) / nPerColumn; }
};

// The range of the n samples at p; {0, 0} for none.
SampleRange RangeOf(const double* p, std::size_t n);
// The range of two runs together; a NaN range (a run of NaNs alone) counts for nothing.
SampleRange Widened(const SampleRange& a, const SampleRange& b);

// Column c of request covers samples [nFrom + c * nPerColumn, nFrom + (c + 1) * nPerColumn), cut at
// the request's end; columns receives the range of each. False when a read was short.
bool ColumnRanges(const SampleReader& read, const PanelRequest& request, std::vector<SampleRange>& columns);

// The columns of a channel's three signals at once, from one read of its input: the input's for
// input, and the zero-inserted and the filtered, clipped signal's for doubled (of an input of
// nFrames frames, filtered with the 100-slot table coef and clipped at dLimit), the same ranges as
// ColumnRanges of each signal would give. False when a read was short.
struct SignalColumnSet {
    std::vector<SampleRange> input, interpolated, output;
};
bool SignalColumns(const SampleReader& readInput, std::int64_t nFrames, const double* coef, double dLimit,
                   const PanelRequest& input, const PanelRequest& doubled, SignalColumnSet& out);

} // namespace tamzu
