#include "wave/Oversampler.h"

#include "wave/WaveState.h"

#include <algorithm>
#include <iterator>

namespace tamzu {

const double kCoefficients[100] = {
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

double ClipLimit(int nBitsPerSample)
{
    double d = 1.0;
    for (int i = 1; i < nBitsPerSample; ++i) d = d * 2.0;
    return d - 1.0;
}

void FilterRange(const double* coef, const double* in, std::ptrdiff_t iBase, double dLimit, double* out,
                 std::ptrdiff_t jBegin, std::ptrdiff_t jEnd)
{
    // Odd positions of the zero-inserted signal are zero, so output j = 2m + p only meets the slots
    // k = 2t + p against input m - t. Skipping the zero terms changes no bit as long as the others
    // are added in ascending k, each product rounded before the sum.
    double c2[100];
    for (int k = 0; k < 100; ++k) c2[k] = 2.0 * coef[k];
    for (std::ptrdiff_t j = jBegin; j < jEnd; ++j) {
        const std::ptrdiff_t m = j / 2;
        const int p = static_cast<int>(j % 2);
        const auto nTerms = static_cast<int>(std::min<std::ptrdiff_t>(p == 0 ? 50 : 49, m + 1));
        double s = 0.0;
        for (int t = 0; t < nTerms; ++t) {
            const double prod = c2[2 * t + p] * in[m - t - iBase];
            s = s + prod;
        }
        if (s > dLimit) s = dLimit;
        if (s < -dLimit) s = -dLimit;
        out[j - jBegin] = s;
    }
}

void CWaveState::SetCoefficients() { std::copy(std::begin(kCoefficients), std::end(kCoefficients), m_dCoef); }

namespace {
std::size_t FrameCount(const CWaveState& s) { return s.m_nFrames > 0 ? static_cast<std::size_t>(s.m_nFrames) : 0; }
bool HasInput(const CWaveState& s) { return s.m_pInL.size() >= FrameCount(s) && s.m_pInR.size() >= FrameCount(s); }
} // namespace

bool CWaveState::Interpolate()
{
    if (!HasInput(*this) || !AllocInterp()) return false;
    const std::size_t n = FrameCount(*this);
    for (std::size_t i = 0; i < n; ++i) {
        m_pIntpL[2 * i] = m_pInL[i];
        m_pIntpR[2 * i] = m_pInR[i];
    }
    return true;
}

bool CWaveState::Filter()
{
    if (!HasInput(*this) || !AllocOutput()) return false;
    const double dLimit = ClipLimit(m_nBitsPerSample);
    const auto nOut = static_cast<std::ptrdiff_t>(2 * FrameCount(*this));
    FilterRange(m_dCoef, m_pInL.get(), 0, dLimit, m_pOutL.get(), 0, nOut);
    FilterRange(m_dCoef, m_pInR.get(), 0, dLimit, m_pOutR.get(), 0, nOut);
    m_bComputed = 1;
    return true;
}

bool CWaveState::Compute()
{
    if (m_bComputed == 1) return true;
    SetCoefficients();
    return Interpolate() && Filter();
}

} // namespace tamzu
