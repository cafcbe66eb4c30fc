// Wave files built byte by byte in memory, for tests of the reader and writer.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tamzu::test {

using Bytes = std::vector<unsigned char>;

inline void PutLong(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
inline void PutShort(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
// A byte at a time: GCC 12 takes a four-byte range insert here for an overflow of the vector's
// new storage (a false -Wstringop-overflow, GCC bugs 100366 and 106199).
inline void PutTag(Bytes& b, const char* p) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(p[i]));
}

struct WaveFields {
    std::uint32_t nFormatTag = 1;
    std::uint32_t nChannels = 1;
    std::uint32_t nRate = 22050;
    std::uint32_t nBits = 16;
    std::uint32_t nFmtSize = 16;
    std::uint32_t nFmtExtra = 0; // bytes actually placed after the 16 fmt fields
    Bytes fmtExtension;          // what those bytes are, when given; filler otherwise
    Bytes between;               // chunks placed between fmt and data
    Bytes data;                  // the sample bytes
    std::int64_t nDataSize = -1; // the size stated; -1 for data.size()
    std::int64_t nRiffSize = -1; // -1 for the true size
    std::int64_t nBlockAlign = -1;
    std::int64_t nByteRate = -1;
};

// A file of the given format tag, channels, sample width and rate, holding data.
inline WaveFields FormatFields(std::uint32_t nTag, std::uint32_t nChannels, std::uint32_t nBits,
                               std::uint32_t nRate, Bytes data) {
    WaveFields w;
    w.nFormatTag = nTag;
    w.nChannels = nChannels;
    w.nBits = nBits;
    w.nRate = nRate;
    w.data = std::move(data);
    return w;
}

inline Bytes MakeWave(const WaveFields& w) {
    const std::uint32_t nBytes = w.nBits / 8;
    const auto nAlign = w.nBlockAlign >= 0 ? static_cast<std::uint32_t>(w.nBlockAlign) : w.nChannels * nBytes;
    Bytes fmt;
    PutShort(fmt, w.nFormatTag);
    PutShort(fmt, w.nChannels);
    PutLong(fmt, w.nRate);
    PutLong(fmt, w.nByteRate >= 0 ? static_cast<std::uint32_t>(w.nByteRate) : w.nRate * nAlign);
    PutShort(fmt, nAlign);
    PutShort(fmt, w.nBits);
    if (w.fmtExtension.empty())
        fmt.insert(fmt.end(), w.nFmtExtra, 0xEE);
    else
        fmt.insert(fmt.end(), w.fmtExtension.begin(), w.fmtExtension.end());

    Bytes b;
    PutTag(b, "RIFF");
    PutLong(b, 0); // patched below
    PutTag(b, "WAVE");
    PutTag(b, "fmt ");
    PutLong(b, w.nFmtSize);
    b.insert(b.end(), fmt.begin(), fmt.end());
    b.insert(b.end(), w.between.begin(), w.between.end());
    PutTag(b, "data");
    PutLong(b, w.nDataSize >= 0 ? static_cast<std::uint32_t>(w.nDataSize)
                                : static_cast<std::uint32_t>(w.data.size()));
    b.insert(b.end(), w.data.begin(), w.data.end());
    const auto nRiff =
        w.nRiffSize >= 0 ? static_cast<std::uint32_t>(w.nRiffSize) : static_cast<std::uint32_t>(b.size() - 8);
    for (std::size_t i = 0; i < 4; ++i)
        b[4 + i] = static_cast<unsigned char>(nRiff >> (8 * i));
    return b;
}

// A wave file of noise over the whole range of the width, so that the filter's sums clip somewhere;
// nSeed picks the noise.
inline Bytes NoiseWave(std::uint32_t nBits, std::uint32_t nChannels, int nFrames, std::uint32_t nSeed) {
    WaveFields w;
    w.nBits = nBits;
    w.nChannels = nChannels;
    std::uint32_t x = nSeed;
    for (std::size_t i = 0; i < static_cast<std::size_t>(nFrames) * nChannels * (nBits / 8); ++i) {
        x = x * 1103515245u + 12345u;
        w.data.push_back(static_cast<unsigned char>(x >> 23));
    }
    return MakeWave(w);
}

// 16-bit little-endian sample bytes.
inline Bytes Samples16(const std::vector<int>& v) {
    Bytes b;
    for (const int s : v)
        PutShort(b, static_cast<std::uint32_t>(s));
    return b;
}

inline std::uint32_t GetLong(const Bytes& b, std::size_t at) {
    const auto u = [&](std::size_t i) { return static_cast<std::uint32_t>(b[at + i]); };
    return u(0) | (u(1) << 8) | (u(2) << 16) | (u(3) << 24);
}
inline std::uint32_t GetShort(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8);
}

} // namespace tamzu::test
