// Sound out of the default output device: a stream of interleaved samples pulled from a callback as
// the device wants them. The stream's own rate, channels and sample format go to the device as they
// are when it takes them; otherwise the nearest it takes, converted here, and FormatHeard says so.
// Nothing touches the sound system before the first DeviceAvailable or Start.
#pragma once

#include "framework/AudioConvert.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class QAudioSink;

namespace fw {

class CAudioPullDevice;

class CAudioOut : public QObject {
    Q_OBJECT

public:
    explicit CAudioOut(QObject* pParent = nullptr);
    ~CAudioOut() override;
    CAudioOut(const CAudioOut&) = delete;
    CAudioOut& operator=(const CAudioOut&) = delete;

    // Whether the sound system has an output device; asked once, on the first call.
    static bool DeviceAvailable();

    // Plays what pull gives, in format wanted, from now on, stopping what played before; false when
    // the device cannot be opened in any format.
    bool Start(const AudioFormat& wanted, AudioPull pull);
    // Stops at once; nothing more is heard.
    void Stop();
    bool IsPlaying() const { return m_pSink != nullptr; }
    // The stream's frames heard since Start, at the wanted rate.
    std::int64_t FramesHeard() const;
    // The format wanted, and the one heard: the device's rate where it plays at its own, its
    // channels where it has fewer, the sample format it took.
    const AudioFormat& FormatWanted() const { return m_wanted; }
    const AudioFormat& FormatHeard() const { return m_heard; }

signals:
    // The stream ended and all of it has been heard, or the device stopped of its own.
    void Finished();

private:
    void CheckEnded();

    AudioFormat m_wanted, m_taken, m_heard;
    std::unique_ptr<CAudioPullDevice> m_pDevice;
    QAudioSink* m_pSink = nullptr;
    QTimer m_endPoll;
};

} // namespace fw
