// A panel's signal where it holds more samples than the panel has pixel columns: each column's
// smallest and largest sample, read a block of whole columns at a time over the filter's threads,
// so that a span of millions of samples is drawn in the memory of a few blocks.
#pragma once

#include "wave/state/SpanSource.h"

#include <cstddef>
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

// Column c of request covers samples [nFrom + c * nPerColumn, nFrom + (c + 1) * nPerColumn), cut at
// the request's end; columns receives the range of each. False when a read was short.
bool ColumnRanges(const SampleReader& read, const PanelRequest& request, std::vector<SampleRange>& columns);

} // namespace tamzu
