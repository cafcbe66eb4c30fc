#include "framework/AudioConvert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace fw {

namespace {

// One sample at full scale 1.0 in the device's format; the integers are exact for samples that
// come from integers of that width or narrower.
void Put(double x, SampleKind kind, char* p) {
    switch (kind) {
    case SampleKind::UInt8: {
        const auto v = static_cast<unsigned char>(std::clamp(std::lrint(x * 128.0) + 128, 0L, 255L));
        std::memcpy(p, &v, 1);
        break;
    }
    case SampleKind::Int16: {
        const auto v = static_cast<std::int16_t>(std::clamp(std::lrint(x * 32768.0), -32768L, 32767L));
        std::memcpy(p, &v, 2);
        break;
    }
    case SampleKind::Int32: {
        const auto v =
            static_cast<std::int32_t>(std::clamp(std::llrint(x * 2147483648.0), -2147483648LL, 2147483647LL));
        std::memcpy(p, &v, 4);
        break;
    }
    case SampleKind::Float: {
        const auto v = static_cast<float>(x);
        std::memcpy(p, &v, 4);
        break;
    }
    }
}

} // namespace

int SampleBytes(SampleKind kind) {
    switch (kind) {
    case SampleKind::UInt8:
        return 1;
    case SampleKind::Int16:
        return 2;
    case SampleKind::Int32:
    case SampleKind::Float:
        return 4;
    }
    return 2;
}

QString AudioFormatText(const AudioFormat& format) {
    const QString kind = format.kind == SampleKind::Float
                             ? QStringLiteral("float")
                             : QStringLiteral("%1 bit").arg(8 * SampleBytes(format.kind));
    return QStringLiteral("%1 Hz, %2 ch, %3").arg(format.nRate).arg(format.nChannels).arg(kind);
}

CAudioConverter::CAudioConverter(AudioPull pull, const AudioFormat& wanted, const AudioFormat& taken,
                                 int nPadFrames)
    : m_pull(std::move(pull)), m_wanted(wanted), m_taken(taken), m_nPadFrames(nPadFrames),
      m_dStep(static_cast<double>(wanted.nRate) / taken.nRate),
      m_frame(static_cast<std::size_t>(wanted.nChannels)) {}

std::size_t CAudioConverter::Read(char* out, std::size_t nFrames) {
    const int nSample = SampleBytes(m_taken.kind);
    std::size_t nDone = 0;
    for (char* p = out; nDone < nFrames && (FrameAt(m_frame) || Padding(m_frame)); ++nDone)
        for (int k = 0; k < m_taken.nChannels; ++k, p += nSample)
            Put(Channel(m_frame, k), m_taken.kind, p);
    return nDone;
}

// Output channel k of the frame: itself where the counts agree, else the mean of the wanted
// channels that fall to it, or the one it repeats.
double CAudioConverter::Channel(const std::vector<double>& frame, int k) const {
    const int nIn = m_wanted.nChannels, nOut = m_taken.nChannels;
    if (nOut >= nIn) return frame[static_cast<std::size_t>(k % nIn)];
    double dSum = 0.0;
    int n = 0;
    for (int j = k; j < nIn; j += nOut, ++n)
        dSum += frame[static_cast<std::size_t>(j)];
    return dSum / n;
}

// Frames [m_nHeldFrom, ...) of the stream stay in m_held until the position passes them.
bool CAudioConverter::Hold(std::int64_t nFrame) {
    const auto nCh = static_cast<std::size_t>(m_wanted.nChannels);
    while (!m_bPullEnded && m_nHeldFrom + static_cast<std::int64_t>(m_held.size() / nCh) <= nFrame) {
        const std::size_t nHad = m_held.size();
        constexpr std::size_t kBlock = 1024;
        m_held.resize(nHad + kBlock * nCh);
        const std::size_t nGot = m_pull(m_held.data() + nHad, kBlock);
        m_held.resize(nHad + std::min(nGot, kBlock) * nCh);
        if (nGot == 0) m_bPullEnded = true;
    }
    return nFrame - m_nHeldFrom < static_cast<std::int64_t>(m_held.size() / nCh);
}

// Silence after the stream, longer than the device's buffer: a stop once it has been taken drops
// nothing of the stream's end, which may still sit in the buffer.
bool CAudioConverter::Padding(std::vector<double>& frame) {
    if (m_nPadding >= m_nPadFrames) {
        m_bEnded = true;
        return false;
    }
    ++m_nPadding;
    std::fill(frame.begin(), frame.end(), 0.0);
    return true;
}

bool CAudioConverter::FrameAt(std::vector<double>& frame) {
    const auto nCh = static_cast<std::size_t>(m_wanted.nChannels);
    const auto nAt = static_cast<std::int64_t>(std::floor(m_dPos));
    const double dFrac = m_dPos - static_cast<double>(nAt);
    if (m_nPadding > 0 || !Hold(nAt)) return false;
    const bool bNext = dFrac > 0.0 && Hold(nAt + 1);
    const double* p = m_held.data() + static_cast<std::size_t>(nAt - m_nHeldFrom) * nCh;
    for (std::size_t c = 0; c < nCh; ++c)
        frame[c] = bNext ? p[c] + dFrac * (p[nCh + c] - p[c]) : p[c];
    ++m_nGiven;
    m_dPos = m_taken.nRate == m_wanted.nRate ? m_dPos + 1.0 : static_cast<double>(m_nGiven) * m_dStep;
    // What lies behind the position is dropped a block at a time.
    const auto nBehind = static_cast<std::int64_t>(std::floor(m_dPos)) - m_nHeldFrom;
    if (nBehind >= 4096) {
        m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(nBehind) *
                                                          static_cast<std::ptrdiff_t>(nCh));
        m_nHeldFrom += nBehind;
    }
    return true;
}

} // namespace fw
