// The stream in the device's format: the samples' bytes in each sample format, the channels mixed
// down or repeated, the rate changed, the blocks pulled as the reads come, and the silence after.
#include "framework/AudioConvert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using fw::AudioFormat;
using fw::SampleKind;

// A pull that gives frames of values from a vector, interleaved as they stand.
fw::AudioPull From(const std::vector<double>& values, int nChannels) {
    auto nAt = std::make_shared<std::size_t>(0);
    return [values, nChannels, nAt](double* out, std::size_t nFrames) {
        const auto nCh = static_cast<std::size_t>(nChannels);
        const std::size_t n = std::min(nFrames, (values.size() - *nAt) / nCh);
        std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(*nAt), n * nCh, out);
        *nAt += n * nCh;
        return n;
    };
}

// Everything the converter gives, read nChunk frames at a time, as 16-bit samples.
std::vector<std::int16_t> ReadAll16(fw::CAudioConverter& conv, std::size_t nChunk) {
    std::vector<std::int16_t> all;
    std::vector<char> buf(nChunk * static_cast<std::size_t>(conv.FrameBytes()));
    while (std::size_t n = conv.Read(buf.data(), nChunk)) {
        const std::size_t nAt = all.size();
        all.resize(nAt + n * static_cast<std::size_t>(conv.FrameBytes()) / 2);
        std::memcpy(all.data() + nAt, buf.data(), n * static_cast<std::size_t>(conv.FrameBytes()));
    }
    return all;
}

TEST(AudioConvert, EachSampleFormatGetsTheSampleExactlyAndFullScaleIsHeld) {
    const struct {
        SampleKind kind;
        double x;
        std::int64_t nWant; // the integer written; for float, the value times 2^24
    } cases[] = {
        {SampleKind::UInt8, -1.0, 0},
        {SampleKind::UInt8, 0.0, 128},
        {SampleKind::UInt8, 127.0 / 128, 255},
        {SampleKind::UInt8, 1.0, 255},
        {SampleKind::Int16, -1.0, -32768},
        {SampleKind::Int16, -3.0 / 32768, -3},
        {SampleKind::Int16, 32767.0 / 32768, 32767},
        {SampleKind::Int16, 1.0, 32767},
        {SampleKind::Int32, -8388608.0 / 8388608, -2147483648LL}, // a 24-bit sample, shifted up
        {SampleKind::Int32, 8388607.0 / 8388608, 8388607LL * 256},
        {SampleKind::Float, 0.25, 4194304},
        {SampleKind::Float, -1.0, -16777216},
    };
    for (const auto& c : cases) {
        const AudioFormat f{8000, 1, c.kind};
        fw::CAudioConverter conv(From({c.x}, 1), f, f, 0);
        char bytes[4] = {};
        ASSERT_EQ(conv.Read(bytes, 4), 1u);
        std::int64_t nGot = 0;
        switch (c.kind) {
        case SampleKind::UInt8:
            nGot = static_cast<unsigned char>(bytes[0]);
            break;
        case SampleKind::Int16: {
            std::int16_t v;
            std::memcpy(&v, bytes, 2);
            nGot = v;
            break;
        }
        case SampleKind::Int32: {
            std::int32_t v;
            std::memcpy(&v, bytes, 4);
            nGot = v;
            break;
        }
        case SampleKind::Float: {
            float v;
            std::memcpy(&v, bytes, 4);
            nGot = static_cast<std::int64_t>(v * 16777216.0f);
            break;
        }
        }
        EXPECT_EQ(nGot, c.nWant) << static_cast<int>(c.kind) << ' ' << c.x;
        EXPECT_TRUE(conv.Ended());
    }
}

TEST(AudioConvert, ChannelsAreMixedDownToTheirMeanOrRepeated) {
    const double a = 100.0 / 32768, b = -300.0 / 32768, c = 1000.0 / 32768;
    fw::CAudioConverter down(From({a, b, c}, 3), {8000, 3, SampleKind::Int16}, {8000, 2, SampleKind::Int16},
                             0);
    EXPECT_EQ(ReadAll16(down, 8), (std::vector<std::int16_t>{550, -300})); // channels 1 and 3 on the left
    fw::CAudioConverter mono(From({a, b, c}, 3), {8000, 3, SampleKind::Int16}, {8000, 1, SampleKind::Int16},
                             0);
    EXPECT_EQ(ReadAll16(mono, 8), (std::vector<std::int16_t>{267}));
    fw::CAudioConverter up(From({a, b}, 1), {8000, 1, SampleKind::Int16}, {8000, 2, SampleKind::Int16}, 0);
    EXPECT_EQ(ReadAll16(up, 8), (std::vector<std::int16_t>{100, 100, -300, -300}));
}

TEST(AudioConvert, ADeviceRateTwiceTheStreamsInterpolatesBetweenFrames) {
    const std::vector<double> in = {0.0, 1000.0 / 32768, 3000.0 / 32768};
    fw::CAudioConverter conv(From(in, 1), {8000, 1, SampleKind::Int16}, {16000, 1, SampleKind::Int16}, 0);
    // The last frame has none after it to go towards: it stands for the rest of its time.
    EXPECT_EQ(ReadAll16(conv, 2), (std::vector<std::int16_t>{0, 500, 1000, 2000, 3000, 3000}));
    fw::CAudioConverter half(From(in, 1), {8000, 1, SampleKind::Int16}, {4000, 1, SampleKind::Int16}, 0);
    EXPECT_EQ(ReadAll16(half, 2), (std::vector<std::int16_t>{0, 3000}));
}

// Reads of any size over many of the pull's blocks give the stream as it is, then the silence
// asked for, then nothing.
TEST(AudioConvert, ALongStreamComesWholeInAnyReadsThenItsSilence) {
    std::vector<double> in(std::size_t{2} * 10000);
    std::vector<std::int16_t> want(in.size() + std::size_t{2} * 300, 0);
    for (std::size_t i = 0; i < in.size(); ++i) {
        want[i] = static_cast<std::int16_t>(static_cast<int>(i * 7919 % 65536) - 32768);
        in[i] = want[i] / 32768.0;
    }
    const AudioFormat f{44100, 2, SampleKind::Int16};
    fw::CAudioConverter conv(From(in, 2), f, f, 300);
    EXPECT_EQ(ReadAll16(conv, 777), want);
    EXPECT_TRUE(conv.Ended());
    EXPECT_EQ(conv.FramesGiven(), 10000);
}

} // namespace
