// Playback of the view's wave: its input at its own rate or its output at twice it, every channel,
// from an input frame on. Blocks are read from the wave source as the device asks for them (the
// output computed as it plays where the buffers do not hold it), so a file of any length plays in
// bounded memory.
#pragma once

#include "framework/AudioOut.h"
#include "wave/state/SpanSource.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <vector>

namespace tamzu {
struct CWaveState;
class WaveSource;
} // namespace tamzu

class CPlayback : public QObject {
    Q_OBJECT

public:
    CPlayback(tamzu::CWaveState& state, tamzu::WaveSource& source, QObject* pParent = nullptr);

    // Whether there is a device to play on; the sound system is asked at the first call.
    static bool Available() { return fw::CAudioOut::DeviceAvailable(); }

    // Plays the output (bOutput) or the input of the wave loaded from input frame nFrame on; false
    // when the device cannot be opened.
    bool Start(bool bOutput, std::int64_t nFrame);
    // Stops; FrameHeard stays where it was heard last.
    void Stop();
    bool Playing() const { return m_audio.IsPlaying(); }
    bool PlaysOutput() const { return m_bOutput; }
    // The input frame heard now, or last before the stop.
    std::int64_t FrameHeard() const;
    // What the device took in place of the stream's format, for the status line; empty when it
    // took the stream as it is.
    QString ConvertedNote() const;

signals:
    // Everything up to the wave's end has been heard, or the device gave up.
    void Ended();

private:
    std::size_t Pull(double* out, std::size_t nFrames);

    tamzu::CWaveState& m_state;
    tamzu::WaveSource& m_source;
    fw::CAudioOut m_audio;
    bool m_bOutput = false;
    std::int64_t m_nFrom = 0;  // the stream's first frame (input or output frames)
    std::int64_t m_nNext = 0;  // the stream's frame that the next pull gives
    std::int64_t m_nTotal = 0; // the stream's length
    std::int64_t m_nLastHeard = 0;
    double m_dScale = 1.0;   // from the view's values to full scale 1.0
    bool m_bTruncate = true; // integers are written truncated toward zero, as a save writes them
    std::vector<tamzu::SampleReader> m_readers;
    std::vector<double> m_block;
};
