#include "wave/dsp/Spectrum.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <mutex>
#include <new>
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

namespace {

// One transform of a size, with its buffers: KissFFT's state holds scratch space, so each thread
// takes one of its own.
struct Transform {
    kiss_fftr_cfg cfg = nullptr;
    std::vector<kiss_fft_scalar> in;
    std::vector<kiss_fft_cpx> out;
    explicit Transform(std::size_t n)
        : cfg(kiss_fftr_alloc(static_cast<int>(n), 0, nullptr, nullptr)), in(n), out(n / 2 + 1) {
        if (cfg == nullptr) throw std::bad_alloc();
    }
    ~Transform() { kiss_fftr_free(cfg); }
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;
};

// The window of a size, shared, and its idle transforms: a redraw finds them made, as making them
// costs more than the transform itself. A few are kept per size, to bound the memory they hold.
struct SizePool {
    std::vector<double> window;
    std::vector<std::unique_ptr<Transform>> idle;
};
constexpr std::size_t kIdleKept = 4;
std::mutex g_poolLock;
std::map<std::size_t, SizePool> g_pools;

class Lease {
public:
    explicit Lease(std::size_t n) : m_n(n) {
        const std::lock_guard<std::mutex> hold(g_poolLock);
        SizePool& pool = g_pools[n];
        if (pool.window.empty()) {
            pool.window.resize(n);
            // The periodic Hann window, whose sum is n / 2.
            for (std::size_t i = 0; i < n; ++i)
                pool.window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                                      static_cast<double>(n));
        }
        m_pWindow = &pool.window; // a map's elements stay where they are
        if (!pool.idle.empty()) {
            m_transform = std::move(pool.idle.back());
            pool.idle.pop_back();
        }
    }
    ~Lease() {
        const std::lock_guard<std::mutex> hold(g_poolLock);
        SizePool& pool = g_pools[m_n];
        if (m_transform && pool.idle.size() < kIdleKept) pool.idle.push_back(std::move(m_transform));
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    const std::vector<double>& Window() const { return *m_pWindow; }
    // Made outside the lock when none was idle.
    Transform& Get() {
        if (!m_transform) m_transform = std::make_unique<Transform>(m_n);
        return *m_transform;
    }

private:
    std::size_t m_n;
    const std::vector<double>* m_pWindow = nullptr;
    std::unique_ptr<Transform> m_transform;
};

} // namespace

void SpectrumAverager::Add(const double* p) {
    Lease lease(m_n);
    Transform& t = lease.Get();
    const std::vector<double>& window = lease.Window();
    for (std::size_t i = 0; i < m_n; ++i)
        t.in[i] = static_cast<kiss_fft_scalar>(std::isfinite(p[i]) ? p[i] * window[i] : 0.0);
    kiss_fftr(t.cfg, t.in.data(), t.out.data());
    for (std::size_t k = 0; k < m_power.size(); ++k) {
        const double dRe = t.out[k].r, dIm = t.out[k].i;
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
    const double dWindowSum = static_cast<double>(m_n) / 2.0;
    for (std::size_t k = 0; k < db.size(); ++k) {
        // A sine's power splits between its positive and negative frequency; 0 Hz and the Nyquist
        // frequency have no twin.
        const double dTwin = k == 0 || k == db.size() - 1 ? 1.0 : 2.0;
        const double dAmplitude = dTwin * std::sqrt(m_power[k] / m_nBlocks) / dWindowSum;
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
