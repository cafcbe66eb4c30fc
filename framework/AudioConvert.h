// A stream of interleaved samples, pulled from a callback, in the format a sound device takes: its
// sample format, its channels (the stream's mixed down where it has fewer, repeated where it has
// more) and its rate (by linear interpolation where it differs), then a little silence.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace fw {

enum class SampleKind { UInt8, Int16, Int32, Float };

struct AudioFormat {
    int nRate = 0;
    int nChannels = 0;
    SampleKind kind = SampleKind::Int16;
    bool operator==(const AudioFormat&) const = default;
};

// The bytes of one sample of kind.
int SampleBytes(SampleKind kind);
// "44100 Hz, 2 ch, 16 bit": how the status line names a format.
QString AudioFormatText(const AudioFormat& format);

// Fills out with up to nFrames interleaved frames, full scale at 1.0, and returns the frames given;
// 0 ends the stream.
using AudioPull = std::function<std::size_t(double* out, std::size_t nFrames)>;

class CAudioConverter {
public:
    // The stream pull gives in format wanted, as device frames of format taken, followed by
    // nPadFrames frames of silence.
    CAudioConverter(AudioPull pull, const AudioFormat& wanted, const AudioFormat& taken, int nPadFrames);

    // Writes up to nFrames device frames to out and returns how many; fewer only at the end. The
    // integers are exact for samples that come from integers of that width or narrower.
    std::size_t Read(char* out, std::size_t nFrames);
    // Whether everything has been read, the silence too.
    bool Ended() const { return m_bEnded; }
    // Device frames read from the stream, the silence not counted.
    std::int64_t FramesGiven() const { return m_nGiven; }
    int FrameBytes() const { return m_taken.nChannels * SampleBytes(m_taken.kind); }

private:
    double Channel(const std::vector<double>& frame, int k) const;
    bool Hold(std::int64_t nFrame);
    bool Padding(std::vector<double>& frame);
    bool FrameAt(std::vector<double>& frame);

    AudioPull m_pull;
    AudioFormat m_wanted, m_taken;
    int m_nPadFrames;
    double m_dStep;             // stream frames a device frame
    double m_dPos = 0.0;        // the stream's frame at the next device frame
    std::int64_t m_nGiven = 0;  // device frames given
    std::vector<double> m_held; // interleaved stream frames from m_nHeldFrom on
    std::int64_t m_nHeldFrom = 0;
    bool m_bPullEnded = false; // the pull gave its last frame
    int m_nPadding = 0;        // frames of silence given after it
    bool m_bEnded = false;     // and the silence too
    std::vector<double> m_frame;
};

} // namespace fw
