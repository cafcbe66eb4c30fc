// The wave that the window shows, held one of two ways: whole, in the wave state's buffers, while
// they fit the memory budget and the machine; or with its file held open (SpanSource.h), each
// drawing computing the spans it shows. Either way the drawing takes its three signals from here,
// and the signals' computation is asked for here.
#pragma once

#include "wave/state/SpanSource.h"
#include "wave/state/WaveLoad.h"
#include "wave/state/WaveState.h"
#include "wave/state/WaveWrite.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tamzu {

// Whether what a load of header and its computation write fits in the machine's physical memory.
bool FitsInMemory(const WaveHeader& header);

// Channel 0 of the three signals, each over at least the samples its panel shows.
struct ShownSignals {
    SampleSpan input;
    SampleSpan interpolated; // the zero-inserted signal
    SampleSpan output;       // the filtered, clipped signal
    // False when the file held open held fewer samples than its load read, or has changed since.
    bool bWhole = true;
};

class WaveSource {
public:
    // LoadWaveFile of path into state while its buffers stay within the memory budget
    // (ViewMemoryBudget) and the machine's physical memory; past them, or when they cannot be had,
    // the file is held open instead. On refusal state and this source stay as they were.
    LoadResult Load(const std::string& path, CWaveState& state);

    bool HoldsFileOpen() const { return m_spans.IsOpen(); }
    // The file of the last load, and its header as that load read it.
    const std::string& LoadedPath() const { return m_sPath; }
    const WaveHeader& LoadedHeader() const { return m_header; }

    // Whether state's signals are yet to be computed before they are drawn or written whole: until
    // Filter has run; never for a file held open, whose drawing computes what it shows.
    bool SignalsPending(const CWaveState& state) const;
    // Computes what SignalsPending says is pending (Compute, with its progress); false when memory
    // is short.
    [[nodiscard]] bool ComputeSignals(CWaveState& state, const ProgressFn& progress = {});
    // What the filter found in each of state's two channels when the signals were last computed
    // whole since the load (the clip, the peaks); none before, or for a file held open.
    const std::vector<ClipTally>& ClipFacts() const { return m_clips; }

    // The samples of panels that start at input sample nFrom (nInput of them) and at doubled sample
    // nDoubledFrom (nDoubled of them). From the buffers, each step computed first if it is pending
    // (a buffer that cannot be had reads as zeros, and its step is tried again next time); or
    // computed from the file held open. The spans stay valid until the next call or load.
    ShownSignals Shown(CWaveState& state, std::ptrdiff_t nFrom, std::size_t nInput,
                       std::ptrdiff_t nDoubledFrom, std::size_t nDoubled);

    // Whether the file held open is no longer what was opened: removed, replaced, resized or written to.
    bool Changed() const { return m_spans.Changed(); }
    // Whether the file loaded still holds the samples its load read: its header, read again into
    // now, describes the same samples.
    bool StillHoldsLoad(WaveHeader& now) const;

private:
    SpanSource m_spans;
    std::string m_sPath;
    WaveHeader m_header;
    int m_bCoefSet = 0; // the file held open: the filter's coefficients are in the state
    std::vector<double> m_input, m_interp, m_output; // the spans last computed from the file held open
    std::vector<ClipTally> m_clips;
};

} // namespace tamzu
