// The filter and writer as plainly as they can be written: the zero-inserted signal built in full,
// every one of the 100 slots summed for every output, one sample encoded at a time. The fast paths
// are checked against this, bit for bit.
#pragma once

#include "wave/dsp/Coefficients.h"
#include "wave/format/Format.h"

#include <cstdint>
#include <vector>

namespace tamzu::test {

// The filter's sums before the clip.
inline std::vector<double> ReferenceSums(const std::vector<double>& in) {
    const std::size_t n = in.size();
    std::vector<double> intp(2 * n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        intp[2 * i] = in[i];
    std::vector<double> out(2 * n);
    for (std::size_t j = 0; j < 2 * n; ++j) {
        double s = 0.0;
        for (std::size_t k = 0; k < 100; ++k) {
            const double x = j >= k ? intp[j - k] : 0.0;
            const double prod = (2.0 * kCoefficients[k]) * x;
            s = s + prod;
        }
        out[j] = s;
    }
    return out;
}

inline std::vector<double> ReferenceFilter(const std::vector<double>& in, int nBits) {
    const double dLimit = ClipLimit(nBits);
    std::vector<double> out = ReferenceSums(in);
    for (double& s : out) {
        if (s > dLimit) s = dLimit;
        if (s < -dLimit) s = -dLimit;
    }
    return out;
}

// Deterministic pseudo-random integers in [lo, hi], the same on every machine.
class TestRandom {
public:
    explicit TestRandom(std::uint64_t nSeed) : m_n(nSeed * 0x9E3779B97F4A7C15ull + 1) {}
    int Next(int lo, int hi) {
        m_n ^= m_n << 13;
        m_n ^= m_n >> 7;
        m_n ^= m_n << 17;
        return lo + static_cast<int>(m_n % static_cast<std::uint64_t>(hi - lo + 1));
    }

private:
    std::uint64_t m_n;
};

} // namespace tamzu::test
