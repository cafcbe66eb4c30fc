// Wave files of every format the window shows, their samples made by a rule of the test's own, and
// the view's picture reduced to the pixels that the trace, the grid and the markers own.
#pragma once

#include "support/WaveBytes.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QImage>
#include <QString>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>

namespace tamzu::test {

struct WaveFormat {
    const char* pName;
    std::uint32_t nTag; // 1 PCM, 3 float, 6 A-law, 7 mu-law
    std::uint32_t nChannels;
    std::uint32_t nBits;
    bool bExtensible = false; // the same samples under an extensible fmt chunk
};

// The value of frame i, channel c, from -1 to 1 (floats may pass it).
using SampleRule = std::function<double(int i, int c)>;

// nFrames frames of format f whose samples follow rule: integers at their full scale, floats as they
// are, and G.711 as the rule's value spread over the 256 codes.
inline Bytes FormatWave(const WaveFormat& f, int nFrames, const SampleRule& rule) {
    WaveFields w;
    w.nFormatTag = f.bExtensible ? 0xFFFE : f.nTag;
    w.nChannels = f.nChannels;
    w.nBits = f.nBits;
    if (f.bExtensible) {
        w.nFmtSize = 40;
        w.nFmtExtra = 24;
        PutShort(w.fmtExtension, 22);
        PutShort(w.fmtExtension, f.nBits);
        PutLong(w.fmtExtension, f.nChannels == 6 ? 0x3F : (1u << f.nChannels) - 1);
        PutShort(w.fmtExtension, f.nTag);
        const unsigned char tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        w.fmtExtension.insert(w.fmtExtension.end(), std::begin(tail), std::end(tail));
    }
    for (int i = 0; i < nFrames; ++i)
        for (int c = 0; c < static_cast<int>(f.nChannels); ++c) {
            const double d = rule(i, c);
            if (f.nTag == 3 && f.nBits == 32) {
                PutLong(w.data, std::bit_cast<std::uint32_t>(static_cast<float>(d)));
            } else if (f.nTag == 3) {
                const auto u = std::bit_cast<std::uint64_t>(d);
                PutLong(w.data, static_cast<std::uint32_t>(u));
                PutLong(w.data, static_cast<std::uint32_t>(u >> 32));
            } else if (f.nTag == 6 || f.nTag == 7) {
                w.data.push_back(static_cast<unsigned char>(std::lround((d + 1.0) * 127.5) & 0xFF));
            } else {
                const double dMax = std::ldexp(1.0, static_cast<int>(f.nBits) - 1) - 1.0;
                auto v = static_cast<std::int64_t>(std::llround(std::fmax(-1.0, std::fmin(1.0, d)) * dMax));
                if (f.nBits == 8) v += 128; // 8-bit samples are unsigned
                for (std::uint32_t k = 0; k < f.nBits / 8; ++k)
                    w.data.push_back(static_cast<unsigned char>(static_cast<std::uint64_t>(v) >> (8 * k)));
            }
        }
    return MakeWave(w);
}

// Noise over the whole range, another for each channel, so that the filter clips somewhere.
inline double Noise(int i, int c) {
    std::uint32_t x = static_cast<std::uint32_t>(i) * 2654435761u + static_cast<std::uint32_t>(c) * 40503u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return (x >> 8) / 8388608.0 - 1.0;
}

// What the trace, the grid and the markers drew, right of the full-scale labels (whose longer
// numbers change their place), as a short digest: a pixel is green, blue or neither.
inline QString TraceDigest(const QImage& picture) {
    QByteArray classes;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 100; x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, y);
            classes += c == qRgb(0, 255, 0) ? 'g' : c == qRgb(0, 0, 255) ? 'b' : '.';
        }
    return QString::fromLatin1(QCryptographicHash::hash(classes, QCryptographicHash::Sha1).toHex().left(16));
}

} // namespace tamzu::test
