#include "wave/state/WaveState.h"

#include "wave/dsp/Coefficients.h"
#include "wave/dsp/FilterEngine.h"
#include "wave/state/WaveWrite.h"

#include <algorithm>
#include <iterator>

namespace tamzu {

void CWaveState::SetCoefficients() {
    std::copy(std::begin(kCoefficients), std::end(kCoefficients), m_dCoef);
}

namespace {
bool HasInput(const CWaveState& s) {
    return s.m_pInL.size() >= s.FrameCount() && s.m_pInR.size() >= s.FrameCount();
}
} // namespace

bool CWaveState::Interpolate(const ProgressFn& progress) {
    if (!HasInput(*this) || !AllocInterp()) return false;
    const double* const ppIn[2] = {m_pInL.get(), m_pInR.get()};
    double* const ppOut[2] = {m_pIntpL.get(), m_pIntpR.get()};
    InterpolateChannels({}, ppIn, ppOut, 2, FrameCount(), progress);
    return true;
}

bool CWaveState::Filter(const ProgressFn& progress, ClipTally* pClips) {
    if (!HasInput(*this) || !AllocOutput()) return false;
    const double* const ppIn[2] = {m_pInL.get(), m_pInR.get()};
    double* const ppOut[2] = {m_pOutL.get(), m_pOutR.get()};
    // The clip level is the format's: none for float, 16 bits for G.711. Floats are held at the
    // view's scale, where full scale is that scale; the peaks are told at the file's own.
    const SampleLayout l = LayoutOf(HeaderOf(*this));
    const double dScale = ViewScale(l);
    FilterStage stage = StageFor(l.dClip);
    stage.dCountAbove *= dScale;
    FilterChannels({}, m_dCoef, ppIn, ppOut, 2, FrameCount(), stage, progress, pClips);
    for (int c = 0; pClips != nullptr && c < 2; ++c) {
        pClips[c].dInPeak /= dScale;
        pClips[c].dOutPeak /= dScale;
    }
    m_bComputed = 1;
    return true;
}

bool CWaveState::Compute(const ProgressFn& progress, ClipTally* pClips) {
    if (m_bComputed == 1) return true;
    SetCoefficients();
    // The copy is a small part of the work next to the filter: a tenth of the bar is plenty.
    const ProgressFn interp = progress ? ProgressFn([&](double f) { progress(0.1 * f); }) : ProgressFn();
    const ProgressFn filter =
        progress ? ProgressFn([&](double f) { progress(0.1 + 0.9 * f); }) : ProgressFn();
    return Interpolate(interp) && Filter(filter, pClips);
}

} // namespace tamzu
