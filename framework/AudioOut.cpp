#include "framework/AudioOut.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <algorithm>
#include <utility>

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

} // namespace

// What the sink reads.
class CAudioPullDevice : public QIODevice {
public:
    CAudioPullDevice(AudioPull pull, const AudioFormat& wanted, const AudioFormat& taken)
        : m_converter(std::move(pull), wanted, taken, 2 * taken.nRate * kBufferMs / 1000) {}

    bool isSequential() const override { return true; }
    bool atEnd() const override { return m_converter.Ended(); }
    qint64 bytesAvailable() const override {
        return m_converter.Ended() ? 0 : (1 << 20) + QIODevice::bytesAvailable();
    }
    const CAudioConverter& Converter() const { return m_converter; }

protected:
    qint64 readData(char* data, qint64 maxlen) override {
        const int nBytes = m_converter.FrameBytes();
        return static_cast<qint64>(m_converter.Read(data, static_cast<std::size_t>(maxlen / nBytes))) *
               nBytes;
    }
    qint64 writeData(const char* data, qint64 len) override { return (void)data, (void)len, -1; }

private:
    CAudioConverter m_converter;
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
                           SampleBytes(taken.kind));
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
    const bool bHeard = m_pDevice->Converter().Ended() && (m_pSink->state() != QAudio::ActiveState ||
                                                           nCounted >= m_pDevice->Converter().FramesGiven());
    if (!bFailed && !bHeard) return;
    m_endPoll.stop();
    emit Finished();
}

} // namespace fw
