// The spectra of a channel's three signals over the analysis block at the start point, read
// through the same readers as the waveform panels, for a wave held whole or with its file open.
#pragma once

#include "wave/dsp/Spectrum.h"
#include "wave/state/SpanSource.h"

#include <vector>

namespace tamzu {

struct StageSpectra {
    // dB of full scale per bin, 0 Hz to each signal's own Nyquist frequency: plan.nFrames / 2 + 1
    // bins of the input, plan.nFrames + 1 of the zero-inserted and the output signals.
    std::vector<double> input, interpolated, output;
    // False when a read was short.
    bool bWhole = true;
};

// The three signals as readers: the input at its rate, the other two at twice it.
struct StageReaders {
    SampleReader input, interpolated, output;
};

// The spectra of the blocks that plan names (input frames from each start, the doubled signals'
// samples from twice it), dFullScale being 0 dBFS in the readers' values.
StageSpectra SpectraOf(const StageReaders& readers, const AnalysisPlan& plan, double dFullScale);

} // namespace tamzu
