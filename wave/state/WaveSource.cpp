#include "wave/state/WaveSource.h"

#include "wave/base/InputFile.h"
#include "wave/state/MemoryBudget.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <iterator>

namespace tamzu {

namespace {

// Whether two readings of a file's header describe the same samples.
bool SameSamples(const WaveHeader& a, const WaveHeader& b) {
    return a.nFormatTag == b.nFormatTag && a.nSubFormat == b.nSubFormat && a.nChannels == b.nChannels &&
           a.nSampleRate == b.nSampleRate && a.nBitsPerSample == b.nBitsPerSample &&
           a.nValidBits == b.nValidBits && a.nChannelMask == b.nChannelMask && a.bHasMask == b.bHasMask &&
           a.nDataSize == b.nDataSize && a.nFrames == b.nFrames;
}

SampleSpan Whole(const SampleBuffer& samples) {
    return SampleSpan{samples.get(), 0, samples.size()};
}

} // namespace

bool FitsInMemory(const WaveHeader& header) {
    // The system grants far larger requests than it can back, and the first drawing would then die
    // touching them: what the computed state writes must fit in the machine.
    const std::uint64_t nMemory = PhysicalMemory();
    return nMemory == 0 || ComputedBytes(header) <= nMemory;
}

LoadResult WaveSource::Load(const std::string& path, CWaveState& state) {
    const std::uint64_t nBudget = ViewMemoryBudget();
    LoadResult result = LoadWaveFile(path, state, [nBudget](const WaveHeader& h) {
        return ComputedBytes(h) <= nBudget && FitsInMemory(h);
    });
    const bool bTooLarge = result.status == LoadStatus::TooLongForView && result.header.nFrames <= INT32_MAX;
    if (result.status == LoadStatus::OutOfMemory || bTooLarge)
        result = m_spans.Open(path, state);
    else if (result.ok())
        m_spans.Close();
    if (result.ok()) {
        m_sPath = path;
        m_header = result.header;
        m_bCoefSet = 0;
        m_clips.clear();
    }
    return result;
}

bool WaveSource::SignalsPending(const CWaveState& state) const {
    return state.m_bComputed == 0 && !m_spans.IsOpen();
}

bool WaveSource::ComputeSignals(CWaveState& state, const ProgressFn& progress) {
    if (!SignalsPending(state)) return true;
    ClipTally clips[2];
    if (!state.Compute(progress, clips)) return false;
    m_clips.assign(std::begin(clips), std::end(clips));
    return true;
}

ShownSignals WaveSource::Shown(CWaveState& state, std::ptrdiff_t nFrom, std::size_t nInput,
                               std::ptrdiff_t nDoubledFrom, std::size_t nDoubled) {
    ShownSignals shown;
    if (!m_spans.IsOpen()) {
        // Each step on its own: the filter reads the input, not the zero-inserted signal.
        if (SignalsPending(state)) {
            state.SetCoefficients();
            ClipTally clips[2];
            (void)state.Interpolate();
            if (state.Filter({}, clips)) m_clips.assign(std::begin(clips), std::end(clips));
        }
        shown.input = Whole(state.m_pInL);
        shown.interpolated = Whole(state.m_pIntpL);
        shown.output = Whole(state.m_pOutL);
        return shown;
    }
    if (m_bCoefSet == 0) state.SetCoefficients();
    m_bCoefSet = 1;
    m_input.assign(nInput, 0.0);
    m_interp.assign(nDoubled, 0.0);
    m_output.assign(nDoubled, 0.0);
    bool bWhole = m_spans.ReadInput(nFrom, nInput, m_input.data());
    bWhole = m_spans.Interpolated(nDoubledFrom, nDoubled, m_interp.data()) && bWhole;
    const double dClip = LayoutOf(m_spans.Header()).dClip;
    bWhole = m_spans.Filtered(state.m_dCoef, dClip, nDoubledFrom, nDoubled, m_output.data()) && bWhole;
    shown.input = SampleSpan{m_input.data(), nFrom, nInput};
    shown.interpolated = SampleSpan{m_interp.data(), nDoubledFrom, nDoubled};
    shown.output = SampleSpan{m_output.data(), nDoubledFrom, nDoubled};
    shown.bWhole = bWhole && !m_spans.Changed();
    return shown;
}

bool WaveSource::StillHoldsLoad(WaveHeader& now) const {
    const FileHeader read = OpenWaveFile(m_sPath);
    now = read.header;
    return read.ok() && SameSamples(now, m_header);
}

} // namespace tamzu
