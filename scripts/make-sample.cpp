// Makes the bundled sample: a few seconds of a plucked-string tune over a soft pad, 16-bit stereo
// at 22050 Hz, the same bytes on every machine (a fixed seed, no library randomness).
#include "wave/base/AtomicFile.h"
#include "wave/state/WaveLoad.h"
#include "wave/state/WaveWrite.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

struct Note {
    double dStart; // seconds
    double dFreq;  // Hz
    double dPan;   // 0 left .. 1 right
};

struct Signal {
    std::vector<double> left, right;
};

// A-minor arpeggio, then a rising phrase, added into the signal.
void AddTune(Signal& s, int nFrames) {
    const Note notes[] = {{0.00, 220.00, 0.3}, {0.25, 261.63, 0.5}, {0.50, 329.63, 0.7}, {0.75, 440.00, 0.5},
                          {1.00, 392.00, 0.4}, {1.25, 329.63, 0.6}, {1.50, 293.66, 0.5}, {1.75, 261.63, 0.4},
                          {2.00, 246.94, 0.3}, {2.25, 293.66, 0.5}, {2.50, 349.23, 0.7}, {2.75, 493.88, 0.6},
                          {3.00, 440.00, 0.5}, {3.20, 659.25, 0.6}};
    for (const Note& n : notes) {
        const int nFirst = static_cast<int>(n.dStart * kRate);
        for (int i = nFirst; i < nFrames; ++i) {
            const double t = (i - nFirst) / static_cast<double>(kRate);
            const double dEnv = std::exp(-3.5 * t) * (1.0 - std::exp(-t * 400.0));
            double v = 0.0;
            // Higher harmonics die away faster, as on a real string.
            for (int h = 1; h <= 8; ++h)
                v += std::exp(-1.2 * (h - 1) * t) / h * std::sin(2.0 * kPi * n.dFreq * h * t + 0.3 * h);
            v *= 0.22 * dEnv;
            s.left[static_cast<std::size_t>(i)] += v * (1.0 - n.dPan);
            s.right[static_cast<std::size_t>(i)] += v * n.dPan;
        }
    }
}

// A pad with slow vibrato and a breath of noise: the room of a recording.
void AddRoom(Signal& s, int nFrames) {
    std::uint32_t nSeed = 12345u;
    for (int i = 0; i < nFrames; ++i) {
        const double t = i / static_cast<double>(kRate);
        const double dPad = 0.05 * std::sin(2.0 * kPi * 110.0 * t + 0.4 * std::sin(2.0 * kPi * 5.0 * t)) *
                            std::min(1.0, t / 0.5);
        nSeed = nSeed * 1664525u + 1013904223u;
        const double dNoise = (static_cast<double>(nSeed >> 8) / 16777216.0 - 0.5) * 0.004;
        s.left[static_cast<std::size_t>(i)] += dPad + dNoise;
        s.right[static_cast<std::size_t>(i)] += dPad - dNoise;
    }
}

// The 44-byte header of 16-bit stereo at kRate, then the samples.
void WriteWave(const Signal& s, int nFrames, tamzu::AtomicFile& file) {
    const int nDataSize = nFrames * 4;
    file.Write("RIFF", 4);
    tamzu::WriteLong(36 + nDataSize, file);
    file.Write("WAVEfmt ", 8);
    tamzu::WriteLong(16, file);
    tamzu::WriteShort(1, file);
    tamzu::WriteShort(2, file);
    tamzu::WriteLong(kRate, file);
    tamzu::WriteLong(kRate * 4, file);
    tamzu::WriteShort(4, file);
    tamzu::WriteShort(16, file);
    file.Write("data", 4);
    tamzu::WriteLong(nDataSize, file);
    for (int i = 0; i < nFrames; ++i) {
        for (const double v : {s.left[static_cast<std::size_t>(i)], s.right[static_cast<std::size_t>(i)]})
            tamzu::WriteShort(static_cast<int>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0)), file);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tamzu-make-sample OUT.wav\n");
        return 1;
    }
    const double dSeconds = 4.0;
    const int nFrames = static_cast<int>(dSeconds * kRate);
    Signal s{std::vector<double>(static_cast<std::size_t>(nFrames)),
             std::vector<double>(static_cast<std::size_t>(nFrames))};
    AddTune(s, nFrames);
    AddRoom(s, nFrames);

    tamzu::AtomicFile file;
    if (file.Open(argv[1]) != tamzu::FileStatus::Ok) {
        std::fprintf(stderr, "tamzu-make-sample: %s: cannot create the file\n", argv[1]);
        return 1;
    }
    WriteWave(s, nFrames, file);
    if (file.Commit() != tamzu::FileStatus::Ok) {
        std::fprintf(stderr, "tamzu-make-sample: %s: writing failed\n", argv[1]);
        return 1;
    }
    return 0;
}
