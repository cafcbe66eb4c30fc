#include "wave/dsp/Spectrum.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace tamzu {

AnalysisPlan PlanAnalysis(std::int64_t nFrom, std::int64_t nSpan) {
    AnalysisPlan plan;
    while (plan.nFrames < nSpan && plan.nFrames < kSpectrumSegmentFrames)
        plan.nFrames *= 2;
    if (nSpan <= kSpectrumSegmentFrames) {
        plan.starts.push_back(nFrom);
        return plan;
    }
    // Half-overlapping segments, the usual Welch spacing, as long as there are at most the maximum.
    const std::int64_t nRoom = nSpan - plan.nFrames;
    const std::int64_t nHalf = plan.nFrames / 2;
    const auto nCount =
        static_cast<int>(std::min<std::int64_t>(kSpectrumMaxSegments, (nRoom + nHalf - 1) / nHalf + 1));
    for (int k = 0; k < nCount; ++k)
        plan.starts.push_back(nFrom + nRoom * k / (nCount - 1));
    return plan;
}

struct SpectrumAverager::Plan {
    kiss_fftr_cfg cfg = nullptr;
    std::vector<double> window;
    double dWindowSum = 0.0;
    std::vector<kiss_fft_scalar> in;
    std::vector<kiss_fft_cpx> out;
    ~Plan() { kiss_fftr_free(cfg); }
};

SpectrumAverager::SpectrumAverager(std::size_t n)
    : m_n(n), m_plan(std::make_unique<Plan>()), m_power(n / 2 + 1, 0.0) {
    m_plan->cfg = kiss_fftr_alloc(static_cast<int>(n), 0, nullptr, nullptr);
    if (m_plan->cfg == nullptr) throw std::bad_alloc();
    m_plan->window.resize(n);
    // The periodic Hann window, whose sum is exactly n / 2.
    for (std::size_t i = 0; i < n; ++i) {
        const double dPhase = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
        m_plan->window[i] = 0.5 - 0.5 * std::cos(dPhase);
        m_plan->dWindowSum += m_plan->window[i];
    }
    m_plan->in.resize(n);
    m_plan->out.resize(n / 2 + 1);
}

SpectrumAverager::~SpectrumAverager() = default;

void SpectrumAverager::Add(const double* p) {
    for (std::size_t i = 0; i < m_n; ++i)
        m_plan->in[i] = static_cast<kiss_fft_scalar>(std::isfinite(p[i]) ? p[i] * m_plan->window[i] : 0.0);
    kiss_fftr(m_plan->cfg, m_plan->in.data(), m_plan->out.data());
    for (std::size_t k = 0; k < m_power.size(); ++k) {
        const double dRe = m_plan->out[k].r, dIm = m_plan->out[k].i;
        m_power[k] += dRe * dRe + dIm * dIm;
    }
    ++m_nBlocks;
}

void SpectrumAverager::Merge(const SpectrumAverager& other) {
    for (std::size_t k = 0; k < m_power.size() && k < other.m_power.size(); ++k)
        m_power[k] += other.m_power[k];
    m_nBlocks += other.m_nBlocks;
}

std::vector<double> SpectrumAverager::Db(double dFullScale) const {
    std::vector<double> db(m_power.size(), kSpectrumFloorDb);
    if (m_nBlocks == 0 || !(dFullScale > 0.0)) return db;
    for (std::size_t k = 0; k < db.size(); ++k) {
        // A sine's power splits between its positive and negative frequency; 0 Hz and the Nyquist
        // frequency have no twin.
        const double dTwin = k == 0 || k == db.size() - 1 ? 1.0 : 2.0;
        const double dAmplitude = dTwin * std::sqrt(m_power[k] / m_nBlocks) / m_plan->dWindowSum;
        const double dDb = 20.0 * std::log10(dAmplitude / dFullScale);
        db[k] = std::isfinite(dDb) ? std::max(dDb, kSpectrumFloorDb) : kSpectrumFloorDb;
    }
    return db;
}

double FilterResponseDb(const double* coef, int nTaps, double dFraction) {
    std::complex<double> h = 0.0, h0 = 0.0;
    for (int k = 0; k < nTaps; ++k) {
        h += coef[k] * std::polar(1.0, -2.0 * std::numbers::pi * dFraction * k);
        h0 += coef[k];
    }
    // Exact zeros of the response read as far below any scale.
    return 20.0 * std::log10(std::max(std::abs(h) / std::abs(h0), 1e-30));
}

} // namespace tamzu
