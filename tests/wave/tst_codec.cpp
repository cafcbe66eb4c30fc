// The wider formats' one-pass codec of one or two channels against the channel-at-a-time one, on
// every instruction set this machine has: lengths around the vectors' four frames, so that every
// tail is met, and buffers with room after the frames, so that a store past them shows.
#include "support/ReferenceFilter.h"
#include "wave/dsp/FilterEngine.h"
#include "wave/format/Format.h"
#include "wave/format/SampleCodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

using namespace tamzu;

namespace {

// One sample format to test. The valid bits may be fewer than the container holds, as with 20 bits
// in 3 bytes.
struct Case {
    const char* pName;
    Encoding encoding;
    int nContainerBytes;
    int nValidBits;
    double dClip;
};

// The clip level follows the container, not the valid bits: 20 bits in 3 bytes still clip at
// 8388607, which is 2^23 - 1. For f32 it is 1e300, far above the largest 32-bit float (about
// 3.4e38), so values can overflow in the narrowing.
const Case kCases[] = {
    {"s24", Encoding::Pcm, 3, 24, 8388607.0},    {"s24 in 20 bits", Encoding::Pcm, 3, 20, 8388607.0},
    {"s32", Encoding::Pcm, 4, 32, 2147483647.0}, {"s32 in 24 bits", Encoding::Pcm, 4, 24, 2147483647.0},
    {"f32", Encoding::Float, 4, 32, 1e300},      {"f64", Encoding::Float, 8, 64, 1e300},
    {"u-law", Encoding::MuLaw, 1, 8, 32767.0},   {"s16", Encoding::Pcm, 2, 16, 32767.0},
};

// The longest length, 64, also sizes the byte buffer of the decoding test, so a longer one here
// needs a larger buffer there.
const std::size_t kLengths[] = {0, 1, 3, 4, 5, 7, 8, 9, 13, 64};

SampleLayout LayoutFor(const Case& c, int nChannels) {
    SampleLayout l;
    l.encoding = c.encoding;
    l.nChannels = nChannels;
    l.nContainerBytes = c.nContainerBytes;
    l.nValidBits = c.nValidBits;
    // A frame holds one container per channel, so two channels of s24 take 2 * 3 = 6 bytes.
    l.nFrameBytes = static_cast<std::size_t>(nChannels) * static_cast<std::size_t>(c.nContainerBytes);
    l.dClip = c.dClip;
    return l;
}

// Sets the processor lacks are left out, because running their instructions would end the program.
std::vector<Simd> AvailableSets() {
    std::vector<Simd> sets;
    for (const Simd s : {Simd::Portable, Simd::Sse2, Simd::Avx2})
        if (SimdAvailable(s)) sets.push_back(s);
    return sets;
}

// Values at the clip levels, the truncation edges, and for floats what rounds, underflows and
// overflows on the way to 32 bits.
double Value(const Case& c, test::TestRandom& rnd) {
    const double edges[] = {0.0, -0.0, 0.5, -0.5, 1.0, -1.5, c.dClip, -c.dClip, c.dClip - 0.5, 1.0 / 3.0};
    // In 32 bits, 1e-40 is subnormal, -1e-46 rounds to -0, 3.4e38 just fits and 1e300 is too
    // large.
    const double floats[] = {1e-40, -1e-46, 3.4e38, 1e300, std::numeric_limits<double>::quiet_NaN()};
    const int k = rnd.Next(0, 19);
    if (k < 10) return edges[k];
    // For integer and u-law formats a k of 10 to 14 falls through to a random value, so they never
    // get a NaN or 1e300.
    if (c.encoding == Encoding::Float && k < 15) return floats[k - 10];
    const double dUnit = static_cast<double>(rnd.Next(-1000000, 1000000)) / 1000000.0;
    // Floats range over -2 to 2, the others over their whole clip range.
    return dUnit * (c.encoding == Encoding::Float ? 2.0 : c.dClip);
}

} // namespace

TEST(Codec, OnePassDecodingGivesEachChannelsValues) {
    test::TestRandom rnd(15);
    // Enough for the largest case, 64 frames of two 8-byte channels, with 16 bytes to spare.
    std::vector<unsigned char> bytes(64 * 16 + 16);
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(rnd.Next(0, 255));
    for (const Simd simd : AvailableSets()) {
        for (const Case& c : kCases) {
            for (const int nChannels : {1, 2}) {
                const SampleLayout l = LayoutFor(c, nChannels);
                for (const std::size_t n : kLengths) {
                    // Two extra slots of 5.0 follow the n frames. With one channel the second
                    // buffer keeps 5.0 throughout.
                    std::vector<double> want[2] = {std::vector<double>(n + 2, 5.0),
                                                   std::vector<double>(n + 2, 5.0)};
                    std::vector<double> got[2] = {want[0], want[1]};
                    for (int ch = 0; ch < nChannels; ++ch)
                        DecodeChannel(l, bytes.data(), n, ch, want[static_cast<std::size_t>(ch)].data(), 1.0);
                    DecodeChannelsWith(simd, l, bytes.data(), n, got[0].data(),
                                       nChannels == 2 ? got[1].data() : nullptr);
                    // Both buffers are compared even for one channel, so a stray write to the
                    // second shows. Comparing memory rather than values lets a NaN from the random
                    // bytes match itself and tells -0 from 0.
                    for (std::size_t ch = 0; ch < 2; ++ch)
                        ASSERT_EQ(std::memcmp(got[ch].data(), want[ch].data(), (n + 2) * sizeof(double)), 0)
                            << SimdName(simd) << " " << c.pName << " channels " << nChannels << " n " << n
                            << " channel " << ch;
                }
            }
        }
    }
}

TEST(Codec, OnePassEncodingGivesEachChannelsBytes) {
    test::TestRandom rnd(16);
    for (const Simd simd : AvailableSets()) {
        for (const Case& c : kCases) {
            for (const int nChannels : {1, 2}) {
                const SampleLayout l = LayoutFor(c, nChannels);
                for (const std::size_t n : kLengths) {
                    // At length 0 these vectors are empty and data() may be null, so both encoders
                    // must cope with that.
                    std::vector<double> left(n), right(n);
                    for (std::size_t i = 0; i < n; ++i) {
                        left[i] = Value(c, rnd);
                        right[i] = Value(c, rnd);
                    }
                    // Room after the frames, which neither may touch.
                    std::vector<unsigned char> want(n * l.nFrameBytes + 16, 0xA5), got(want);
                    EncodeChannel(l, left.data(), n, 0, 1.0, want.data());
                    // The second call must leave the first channel's bytes alone, since together
                    // they make up the expected frames.
                    if (nChannels == 2) EncodeChannel(l, right.data(), n, 1, 1.0, want.data());
                    EncodeChannelsWith(simd, l, left.data(), nChannels == 2 ? right.data() : nullptr, n,
                                       got.data());
                    // The comparison takes in the 16 bytes of 0xA5 at the end: five frames of
                    // two-channel s24 compare 30 + 16 = 46 bytes.
                    ASSERT_EQ(got, want)
                        << SimdName(simd) << " " << c.pName << " channels " << nChannels << " n " << n;
                }
            }
        }
    }
}
