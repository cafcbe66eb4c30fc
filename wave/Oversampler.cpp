/*
 * Holds the filter's coefficients and drives the doubling of a wave state's two channels.
 * Interpolate and Filter both read the input buffers; Filter does not use what Interpolate wrote.
 * Compute runs the whole sequence once, and m_bComputed marks its result as present.
 */
#include "wave/Oversampler.h"

#include "wave/FilterEngine.h"
#include "wave/WaveIO.h"
#include "wave/WaveState.h"

#include <algorithm>
#include <iterator>

namespace tamzu {

// The table is symmetric about slot 49: slots 49 - k and 49 + k are equal, so the two must change
// together.
const double kCoefficients[kTaps] = {
    -0.000001475, -0.000003967, 0.000005855,  0.000013693,  -0.000013699, -0.000034629, 0.000025226,
    0.000074188,  -0.00003931,  -0.000142494, 0.000052293,  0.000252195,  -0.000057142, -0.000418689,
    0.00004151,   0.000658752,  0.000012722,  -0.000990683, -0.000132227, 0.00143115,   0.000351416,
    -0.001995909, -0.000716451, 0.002694497,  0.001282415,  -0.003532792, -0.002119814, 0.004505447,
    0.003310219,  -0.005601968, -0.004958832, 0.006796937,  0.007193218,  -0.008061168, -0.01019326,
    0.009349699,  0.014214474,  -0.010618851, -0.019685879, 0.011811702,  0.027386143,  -0.012880694,
    -0.038995279, 0.013770045,  0.058881968,  -0.014442342, -0.103173939, 0.014857393,  0.317321894,
    0.485, // centre, slot 49
    0.317321894,  0.014857393,  -0.103173939, -0.014442342, 0.058881968,  0.013770045,  -0.038995279,
    -0.012880694, 0.027386143,  0.011811702,  -0.019685879, -0.010618851, 0.014214474,  0.009349699,
    -0.01019326,  -0.008061168, 0.007193218,  0.006796937,  -0.004958832, -0.005601968, 0.003310219,
    0.004505447,  -0.002119814, -0.003532792, 0.001282415,  0.002694497,  -0.000716451, -0.001995909,
    0.000351416,  0.00143115,   -0.000132227, -0.000990683, 0.000012722,  0.000658752,  0.00004151,
    -0.000418689, -0.000057142, 0.000252195,  0.000052293,  -0.000142494, -0.00003931,  0.000074188,
    0.000025226,  -0.000034629, -0.000013699, 0.000013693,  0.000005855,  -0.000003967, -0.000001475,
    0.0, // slot 99: the filter has 99 effective taps
};

// 16 bits give 32768 - 1 = 32767 and 8 bits give 127; a width of 1 or less gives 0.
double ClipLimit(int nBitsPerSample) {
    double d = 1.0;
    for (int i = 1; i < nBitsPerSample; ++i)
        d = d * 2.0;
    return d - 1.0;
}

void CWaveState::SetCoefficients() {
    std::copy(std::begin(kCoefficients), std::end(kCoefficients), m_dCoef);
}

namespace {
// Two channels are handed to the engine whatever the file has, so a right buffer that is too short
// stops a mono run as well.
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

bool CWaveState::Filter(const ProgressFn& progress) {
    if (!HasInput(*this) || !AllocOutput()) return false;
    const double* const ppIn[2] = {m_pInL.get(), m_pInR.get()};
    double* const ppOut[2] = {m_pOutL.get(), m_pOutR.get()};
    // The clip level is the format's: none for float, 16 bits for G.711.
    FilterChannels({}, m_dCoef, ppIn, ppOut, 2, FrameCount(), LayoutOf(HeaderOf(*this)).dClip, progress);
    // Compute returns at once while this is 1, so new input needs it cleared first.
    m_bComputed = 1;
    return true;
}

bool CWaveState::Compute(const ProgressFn& progress) {
    if (m_bComputed == 1) return true;
    // Filter reads m_dCoef, so the table has to be in place before it runs.
    SetCoefficients();
    // The copy is a small part of the work next to the filter: a tenth of the bar is plenty.
    const ProgressFn interp = progress ? ProgressFn([&](double f) { progress(0.1 * f); }) : ProgressFn();
    const ProgressFn filter =
        progress ? ProgressFn([&](double f) { progress(0.1 + 0.9 * f); }) : ProgressFn();
    return Interpolate(interp) && Filter(filter);
}

} // namespace tamzu
