/*
 * Start prepares one reader per channel and a device format, then gives the audio output a
 * callback, Pull, that supplies interleaved blocks until m_nTotal is reached. Positions are
 * counted in frames of the signal played, two per input frame for the output signal, and
 * FrameHeard converts back. m_nNext is how far samples have been supplied; m_nFrom plus the
 * device's count is how far they have been heard, which Stop keeps in m_nLastHeard.
 */
#include "ui/Playback.h"

#include "framework/Resource.h"
#include "res/ResourceIds.h"
#include "wave/format/Format.h"
#include "wave/state/WaveSource.h"
#include "wave/state/WaveState.h"
#include "wave/state/WaveWrite.h"

#include <algorithm>
#include <cmath>

namespace {

// The device's sample format that holds the file's samples as they are, and the factor that takes
// the view's values to full scale 1.0.
fw::SampleKind KindOf(const tamzu::SampleLayout& l, double& dScale) {
    using enum tamzu::Encoding;
    if (l.encoding == Float) {
        dScale = 1.0 / tamzu::ViewScale(l); // floats are held at the view's scale
        return fw::SampleKind::Float;
    }
    if (l.encoding != Pcm) { // G.711 is held as its 16-bit linear values
        dScale = 1.0 / 32768.0;
        return fw::SampleKind::Int16;
    }
    // Half the container's range: 2 bytes give 1/32768, 3 bytes 1/8388608.
    dScale = 1.0 / std::ldexp(1.0, 8 * l.nContainerBytes - 1);
    if (l.nContainerBytes == 1) return fw::SampleKind::UInt8;
    return l.nContainerBytes == 2 ? fw::SampleKind::Int16 : fw::SampleKind::Int32;
}

} // namespace

CPlayback::CPlayback(tamzu::CWaveState& state, tamzu::WaveSource& source, QObject* pParent)
    : QObject(pParent), m_state(state), m_source(source) {
    connect(&m_audio, &fw::CAudioOut::Finished, this, [this] {
        const bool bToTheEnd = m_nNext >= m_nTotal;
        Stop();
        // Set after Stop, which may have stored a smaller count from the device. If the supply had
        // not reached the end, Stop's position stands.
        if (bToTheEnd) m_nLastHeard = m_nTotal;
        emit Ended();
    });
}

bool CPlayback::Start(bool bOutput, std::int64_t nFrame) {
    // Pull uses the readers and counters, so the earlier playback ends before they are rebuilt,
    // even if this start then fails.
    Stop();
    if (m_state.m_bLoaded != 1) return false;
    const tamzu::SampleLayout layout = tamzu::LayoutOf(tamzu::HeaderOf(m_state));
    const int nChannels = std::max<int>(1, m_state.m_nChannels);
    m_readers.clear();
    for (int c = 0; c < nChannels; ++c)
        m_readers.push_back(bOutput ? m_source.OutputReader(m_state, c) : m_source.InputReader(m_state, c));
    m_bOutput = bOutput;
    const int nFactor = bOutput ? 2 : 1;
    m_nTotal = nFactor * static_cast<std::int64_t>(m_state.FrameCount());
    // Input frame 1000 of 3000 becomes 2000 of 6000 for the output signal; a start past the end is
    // held there, and Pull then supplies nothing.
    m_nFrom = m_nNext = std::clamp<std::int64_t>(nFactor * nFrame, 0, m_nTotal);
    m_nLastHeard = m_nFrom;
    fw::AudioFormat format;
    format.nRate = nFactor * m_state.m_nSampleRate;
    format.nChannels = nChannels;
    format.kind = KindOf(layout, m_dScale);
    m_bTruncate = layout.encoding != tamzu::Encoding::Float;
    // Playback may call Pull from here on, so every member it reads is set above.
    return m_audio.Start(format, [this](double* out, std::size_t nFrames) { return Pull(out, nFrames); });
}

void CPlayback::Stop() {
    if (!m_audio.IsPlaying()) return;
    // The count is taken while the device still plays. A second Stop returns early and keeps the
    // position.
    m_nLastHeard = std::min(m_nTotal, m_nFrom + m_audio.FramesHeard());
    m_audio.Stop();
}

std::int64_t CPlayback::FrameHeard() const {
    const std::int64_t nHeard =
        m_audio.IsPlaying() ? std::min(m_nTotal, m_nFrom + m_audio.FramesHeard()) : m_nLastHeard;
    return m_bOutput ? nHeard / 2 : nHeard;
}

QString CPlayback::ConvertedNote() const {
    if (!m_audio.IsPlaying() || m_audio.FormatHeard() == m_audio.FormatWanted()) return {};
    return fw::LoadText(res::kStrPlayConverted)
        .arg(fw::AudioFormatText(m_audio.FormatWanted()), fw::AudioFormatText(m_audio.FormatHeard()));
}

std::size_t CPlayback::Pull(double* out, std::size_t nFrames) {
    // The last block may be short: with 100 frames left and 256 asked for, n is 100, and the next
    // call returns 0.
    const auto n = static_cast<std::size_t>(
        std::clamp<std::int64_t>(m_nTotal - m_nNext, 0, static_cast<std::int64_t>(nFrames)));
    if (n == 0) return 0;
    const std::size_t nChannels = m_readers.size();
    m_block.resize(n);
    for (std::size_t c = 0; c < nChannels; ++c) {
        // A file held open that now holds fewer samples reads zeros past them, and plays on.
        (void)m_readers[c](static_cast<std::ptrdiff_t>(m_nNext), n, m_block.data());
        for (std::size_t i = 0; i < n; ++i) {
            // Formats other than float get whole values, cut towards zero: 12.7 becomes 12 and
            // -12.7 becomes -12.
            const double v = m_bTruncate ? std::trunc(m_block[i]) : m_block[i];
            // Channels are interleaved: in stereo, frame 3 of channel 1 goes to index 7. A NaN or
            // infinity becomes silence.
            out[i * nChannels + c] = std::isfinite(v) ? v * m_dScale : 0.0;
        }
    }
    // Advanced only after the loop, so that all channels read the same frames.
    m_nNext += static_cast<std::int64_t>(n);
    return n;
}
