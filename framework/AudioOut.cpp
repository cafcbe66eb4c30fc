#include "framework/AudioOut.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace fw {

namespace {

// Short enough that a stop or a switch is heard at once, long enough for a busy event loop.
constexpr int kBufferMs = 100;
constexpr int kEndPollMs = 20;

QAudioFormat::SampleFormat QtKind(SampleKind kind) {
    switch (kind) {
    case SampleKind::UInt8:
        return QAudioFormat::UInt8;
    case SampleKind::Int16:
        return QAudioFormat::Int16;
    case SampleKind::Int32:
        return QAudioFormat::Int32;
    case SampleKind::Float:
        return QAudioFormat::Float;
    }
    return QAudioFormat::Int16;
}

QAudioFormat ToQt(const AudioFormat& f) {
    QAudioFormat q;
    q.setSampleRate(f.nRate);
    q.setChannelCount(f.nChannels);
    q.setSampleFormat(QtKind(f.kind));
    return q;
}

bool FromQt(const QAudioFormat& q, AudioFormat& f) {
    f.nRate = q.sampleRate();
    f.nChannels = q.channelCount();
    switch (q.sampleFormat()) {
    case QAudioFormat::UInt8:
        f.kind = SampleKind::UInt8;
        break;
    case QAudioFormat::Int16:
        f.kind = SampleKind::Int16;
        break;
    case QAudioFormat::Int32:
        f.kind = SampleKind::Int32;
        break;
    case QAudioFormat::Float:
        f.kind = SampleKind::Float;
        break;
    default:
        return false;
    }
    return f.nRate > 0 && f.nChannels > 0;
}

int BytesOf(SampleKind kind) {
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

// The channels the device plays. A sound server takes streams of more and mixes them itself, in
// its own way; its own format says how many its device has.
int DeviceChannels(const QAudioDevice& device) {
    const int nMax = std::max(1, device.maximumChannelCount());
    const int nOwn = device.preferredFormat().channelCount();
    return nOwn > 0 ? std::min(nMax, nOwn) : nMax;
}

// The wanted format where the device takes it, with no more channels than it has; else the same at
// 32-bit float; else the device's own.
bool ChooseFormat(const QAudioDevice& device, const AudioFormat& wanted, AudioFormat& taken) {
    AudioFormat fewer = wanted;
    fewer.nChannels = std::clamp(wanted.nChannels, 1, DeviceChannels(device));
    for (SampleKind kind : {wanted.kind, SampleKind::Float}) {
        fewer.kind = kind;
        if (device.isFormatSupported(ToQt(fewer))) {
            taken = fewer;
            return true;
        }
    }
    return FromQt(device.preferredFormat(), taken);
}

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

QString AudioFormatText(const AudioFormat& format) {
    const QString kind = format.kind == SampleKind::Float
                             ? QStringLiteral("float")
                             : QStringLiteral("%1 bit").arg(8 * BytesOf(format.kind));
    return QStringLiteral("%1 Hz, %2 ch, %3").arg(format.nRate).arg(format.nChannels).arg(kind);
}

// What the sink reads: the pulled frames in the device's format, the channels mixed down (or
// repeated) to its count and the rate changed by linear interpolation where it differs.
class CAudioPullDevice : public QIODevice {
public:
    CAudioPullDevice(AudioPull pull, const AudioFormat& wanted, const AudioFormat& taken)
        : m_pull(std::move(pull)), m_wanted(wanted), m_taken(taken),
          m_dStep(static_cast<double>(wanted.nRate) / taken.nRate) {}

    bool isSequential() const override { return true; }
    bool atEnd() const override { return m_bEnded; }
    qint64 bytesAvailable() const override { return m_bEnded ? 0 : (1 << 20) + QIODevice::bytesAvailable(); }
    bool Ended() const { return m_bEnded; }
    std::int64_t FramesGiven() const { return m_nGiven; }

protected:
    qint64 readData(char* data, qint64 maxlen) override {
        const int nOutBytes = m_taken.nChannels * BytesOf(m_taken.kind);
        const auto nWant = static_cast<std::size_t>(maxlen / nOutBytes);
        std::size_t nDone = 0;
        std::vector<double> frame(static_cast<std::size_t>(m_wanted.nChannels));
        while (nDone < nWant && (FrameAt(frame) || Padding(frame))) {
            char* p = data + nDone * static_cast<std::size_t>(nOutBytes);
            for (int k = 0; k < m_taken.nChannels; ++k, p += BytesOf(m_taken.kind))
                Put(Channel(frame, k), m_taken.kind, p);
            ++nDone;
        }
        return static_cast<qint64>(nDone) * nOutBytes;
    }
    qint64 writeData(const char* data, qint64 len) override { return (void)data, (void)len, -1; }

private:
    // Output channel k of the frame: itself where the counts agree, else the mean of the wanted
    // channels that fall to it, or the one it repeats.
    double Channel(const std::vector<double>& frame, int k) const {
        const int nIn = m_wanted.nChannels, nOut = m_taken.nChannels;
        if (nOut >= nIn) return frame[static_cast<std::size_t>(k % nIn)];
        double dSum = 0.0;
        int n = 0;
        for (int j = k; j < nIn; j += nOut, ++n)
            dSum += frame[static_cast<std::size_t>(j)];
        return dSum / n;
    }

    // Frames [m_nHeldFrom, ...) of the stream stay in m_held until the position passes them.
    bool Hold(std::int64_t nFrame) {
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

    // Silence after the stream, longer than the device's buffer: stopping once it has been taken
    // drops nothing of the stream's end, which may still sit in the buffer.
    bool Padding(std::vector<double>& frame) {
        if (m_nPadding >= 2 * m_taken.nRate * kBufferMs / 1000) {
            m_bEnded = true;
            return false;
        }
        ++m_nPadding;
        std::fill(frame.begin(), frame.end(), 0.0);
        return true;
    }

    bool FrameAt(std::vector<double>& frame) {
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

    AudioPull m_pull;
    AudioFormat m_wanted, m_taken;
    double m_dStep;             // stream frames a device frame
    double m_dPos = 0.0;        // the stream's frame at the next device frame
    std::int64_t m_nGiven = 0;  // device frames given
    std::vector<double> m_held; // interleaved stream frames from m_nHeldFrom on
    std::int64_t m_nHeldFrom = 0;
    bool m_bPullEnded = false; // the pull gave its last frame
    int m_nPadding = 0;        // frames of silence given after it
    bool m_bEnded = false;     // and the device has been given everything, the silence too
};

CAudioOut::CAudioOut(QObject* pParent) : QObject(pParent) {
    m_endPoll.setInterval(kEndPollMs);
    connect(&m_endPoll, &QTimer::timeout, this, &CAudioOut::CheckEnded);
}

CAudioOut::~CAudioOut() {
    Stop();
}

bool CAudioOut::DeviceAvailable() {
    static const bool s_bAvailable = !QMediaDevices::defaultAudioOutput().isNull();
    return s_bAvailable;
}

bool CAudioOut::Start(const AudioFormat& wanted, AudioPull pull) {
    Stop();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() || wanted.nRate <= 0 || wanted.nChannels <= 0) return false;
    AudioFormat taken;
    if (!ChooseFormat(device, wanted, taken)) return false;
    m_wanted = wanted;
    m_taken = m_heard = taken;
    // A server resamples what it takes to its device's rate.
    if (const int nOwn = device.preferredFormat().sampleRate(); nOwn > 0) m_heard.nRate = nOwn;
    m_pDevice = std::make_unique<CAudioPullDevice>(std::move(pull), wanted, taken);
    m_pDevice->open(QIODevice::ReadOnly);
    m_pSink = new QAudioSink(device, ToQt(taken), this);
    m_pSink->setBufferSize(static_cast<qsizetype>(taken.nRate) * kBufferMs / 1000 * taken.nChannels *
                           BytesOf(taken.kind));
    m_pSink->start(m_pDevice.get());
    if (m_pSink->error() != QAudio::NoError) {
        Stop();
        return false;
    }
    m_endPoll.start();
    return true;
}

void CAudioOut::Stop() {
    m_endPoll.stop();
    if (m_pSink != nullptr) {
        m_pSink->stop();
        delete m_pSink;
        m_pSink = nullptr;
    }
    m_pDevice.reset();
}

std::int64_t CAudioOut::FramesHeard() const {
    if (m_pSink == nullptr) return 0;
    return m_pSink->processedUSecs() * m_wanted.nRate / 1000000;
}

void CAudioOut::CheckEnded() {
    if (m_pSink == nullptr) return;
    const bool bFailed = m_pSink->state() == QAudio::StoppedState && m_pSink->error() != QAudio::NoError;
    // The silence after the stream covers what the device still holds when it says it ran dry.
    const std::int64_t nCounted = m_pSink->processedUSecs() * m_taken.nRate / 1000000;
    const bool bHeard = m_pDevice->Ended() &&
                        (m_pSink->state() != QAudio::ActiveState || nCounted >= m_pDevice->FramesGiven());
    if (!bFailed && !bHeard) return;
    m_endPoll.stop();
    emit Finished();
}

} // namespace fw
