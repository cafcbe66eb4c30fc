/*
 * Checks the wave reader and writer at three levels: the single-value byte functions, the header
 * and sample code, and whole files on disk. Most tests describe a wave with WaveFields, turn it
 * into bytes with MakeWave, load those into a CWaveState and compare its fields with numbers
 * worked out by hand. The write tests go on to WriteWaveFile or call MakeOutputHeader and
 * EncodeSamples directly, and expect twice the frames and twice the sample rate of the input. A
 * state has to be loaded before it can be written, while the filter's work is done by the write
 * itself if nothing has done it before. Refusals and failures are checked for what they leave
 * alone as well as for their status: the state, an old target and the directory's contents.
 */
#include "support/Files.h"
#include "support/ReferenceFilter.h"
#include "support/StateSnapshot.h"
#include "support/VectorSink.h"
#include "support/WaveBytes.h"
#include "wave/state/WaveLoad.h"
#include "wave/state/WaveState.h"
#include "wave/state/WaveWrite.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace tamzu;
using namespace tamzu::test;

namespace {

// Runs the loader over bytes in memory, so that a malformed file needs no disk. The source takes a
// pointer into b, so b has to live through the call; a temporary from MakeWave does. What was
// decoded ends up in s, and the result carries the status and the header as it was read.
LoadResult LoadBytes(const Bytes& b, CWaveState& s) {
    MemorySource src(b.data(), b.size());
    return LoadWave(src, s);
}

} // namespace

// Seven bytes serve four reads in turn: four for the first long, two for the short 0x34 + 0x12 *
// 256, and one left over. The last two reads find too little and give 0, so a caller cannot tell a
// short read from a stored zero by the value alone.
TEST(ByteFunctions, ReadLittleEndianAndZeroWhenShort) {
    const Bytes b = {0xFF, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 0xFF};
    MemorySource src(b.data(), b.size());
    EXPECT_EQ(ReadLong(src), -1) << "2^31 and above come out negative";
    EXPECT_EQ(ReadShort(src), 0x1234);
    EXPECT_EQ(ReadShort(src), 0) << "one byte left: fewer than two arrive";
    EXPECT_EQ(ReadLong(src), 0);
}

// The long and short writers keep the low bytes of the int and drop the rest, so 0x12345 as a
// short leaves 0x2345. The byte writer first moves the signed value to the unsigned 8-bit form by
// adding 128, and there is no clipping: 0x1FF is 511, plus 128 is 639 or 0x27F, and 0x7F is
// written.
TEST(ByteFunctions, WriteLowBytesFirst) {
    struct Case {
        void (*pfn)(int, ByteSink&);
        int nValue;
        Bytes want;
    };
    const Case cases[] = {
        {WriteLong, 0x12345678, {0x78, 0x56, 0x34, 0x12}},
        {WriteLong, -1, {0xFF, 0xFF, 0xFF, 0xFF}},
        {WriteShort, 0x12345, {0x45, 0x23}},
        {WriteShort, -32768, {0x00, 0x80}},
        {WriteByte, 0, {0x80}},
        {WriteByte, -127, {0x01}},
        {WriteByte, 127, {0xFF}},
        {WriteByte, -128, {0x00}},
        {WriteByte, 0x1FF, {0x7F}},
    };
    for (const Case& c : cases) {
        VectorSink sink;
        c.pfn(c.nValue, sink);
        EXPECT_EQ(sink.bytes, c.want) << c.nValue;
    }
}

// Eight-bit samples are unsigned around 128, so 0x80 is silence, 0x00 is -128 and 0xFF is 127.
// Sixteen-bit ones are signed with the low byte first. The vertical full scale follows the width
// too: 100 for 8 bits, 10000 for 16.
TEST(Load, DecodesEightAndSixteenBitSamples) {
    CWaveState s8;
    WaveFields w8;
    w8.nBits = 8;
    w8.data = {0x80, 0x00, 0xFF};
    ASSERT_TRUE(LoadBytes(MakeWave(w8), s8).ok());
    EXPECT_EQ(s8.m_nFrames, 3);
    EXPECT_EQ(s8.m_pInL[0], 0.0);
    EXPECT_EQ(s8.m_pInL[1], -128.0);
    EXPECT_EQ(s8.m_pInL[2], 127.0);
    EXPECT_EQ(s8.m_nVMax, 100);

    CWaveState s16;
    WaveFields w16;
    w16.data = {0xFF, 0x7F, 0x00, 0x80};
    ASSERT_TRUE(LoadBytes(MakeWave(w16), s16).ok());
    EXPECT_EQ(s16.m_pInL[0], 32767.0);
    EXPECT_EQ(s16.m_pInL[1], -32768.0);
    EXPECT_EQ(s16.m_nVMax, 10000);
    EXPECT_EQ(s16.m_bLoaded, 1);
    EXPECT_EQ(s16.m_bComputed, 0);
    EXPECT_EQ(s16.m_dSampleRate, 22050.0);
    // Two frames give four slots: the input buffer is twice as long as the frame count, and the
    // slots past the last frame can be read too, as the loop below does for channel 1.
    EXPECT_EQ(s16.m_pInL.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(s16.m_pInR[i], 0.0) << "a mono file leaves channel 1 silent";
}

// The 16 bytes of fields are followed by (size - 16) / 2 units of two bytes: a stated 17 gives
// none, 18 gives one, 40 gives twelve. The file holds exactly the bytes that are to be skipped, so
// a reader that also took the odd byte of 17 would start the search for the data chunk one byte
// late.
TEST(Load, SkipsTheRestOfTheFmtChunkInTwoByteUnits) {
    // {stated fmt size, bytes that the reader skips}: an odd last byte is not skipped.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{16, 0}, {17, 0}, {18, 2}, {20, 4}, {40, 24}};
    for (const auto& [nFmt, nSkipped] : cases) {
        WaveFields w;
        w.nFmtSize = nFmt;
        w.nFmtExtra = nSkipped;
        w.data = Samples16({1000, -1000});
        CWaveState s;
        ASSERT_TRUE(LoadBytes(MakeWave(w), s).ok()) << nFmt;
        EXPECT_EQ(s.m_nFrames, 2) << nFmt;
        EXPECT_EQ(s.m_pInL[1], -1000.0) << nFmt;
    }
}

TEST(Load, SkipsOtherChunksByTheirSizeWithoutPadding) {
    WaveFields w;
    PutTag(w.between, "LIST");
    // The next tag follows directly after the three bytes, so a reader that rounded every odd size
    // up would miss the start of "fact".
    PutLong(w.between, 3); // odd size, and no pad byte follows
    w.between.insert(w.between.end(), {'a', 'b', 'c'});
    PutTag(w.between, "fact");
    PutLong(w.between, 0);
    w.data = Samples16({7, 8, 9});
    const Bytes file = MakeWave(w);
    CWaveState s;
    ASSERT_TRUE(LoadBytes(file, s).ok());
    EXPECT_EQ(s.m_nFrames, 3);
    EXPECT_EQ(s.m_pInL[2], 9.0);
    // The written RIFF size counts what the written file holds, not the chunks skipped.
    OutputHeader out;
    WaveHeader h;
    // A second source starts again at the first byte, because the header is needed here by itself
    // and LoadBytes keeps its source to itself.
    MemorySource src(file.data(), file.size());
    ASSERT_EQ(ReadHeader(src, h), LoadStatus::Ok);
    ASSERT_EQ(MakeOutputHeader(h, out), WriteStatus::Ok);
    // Three mono frames become six of two bytes each, 12 bytes after a 44-byte header. The LIST
    // chunk of 8 + 3 bytes and the empty fact chunk of 8 would show up here if the input's layout
    // were carried over.
    const std::uint32_t nWrittenLength = 44 + 12;
    EXPECT_EQ(out.nRiffSize, nWrittenLength - 8);
    EXPECT_EQ(out.nDataSize, 12u);
    EXPECT_FALSE(h.bPadded);
}

// Files differ on whether an odd chunk is followed by a pad byte. Sizes are taken as they stand
// first, as the test before this one needs, and the padded reading is the fallback; bPadded tells
// which of the two found the data.
TEST(Load, PadBytesAreSkippedWhenTheSearchBySizesFails) {
    struct Case {
        const char* pName;
        std::uint32_t nSize; // of the chunk before data, padded to even
        bool bRead;
    };
    // A 7-byte chunk with its pad byte: by sizes alone the search lands one byte short of "data".
    // A 6-byte one needs no pad: read as it always was.
    const Case cases[] = {{"odd, padded", 7, true}, {"even", 6, true}};
    for (const Case& c : cases) {
        WaveFields w;
        PutTag(w.between, "bext");
        PutLong(w.between, c.nSize);
        // Adds the pad byte to the content but not to the stated size: size 7 is followed by eight
        // bytes, size 6 by six. After seven of the eight, the next four bytes read "xdat" and no
        // longer "data".
        w.between.insert(w.between.end(), c.nSize + c.nSize % 2, 'x');
        w.data = Samples16({7, 8, 9});
        CWaveState s;
        const LoadResult r = LoadBytes(MakeWave(w), s);
        ASSERT_EQ(r.ok(), c.bRead) << c.pName;
        EXPECT_EQ(s.m_nFrames, 3) << c.pName;
        EXPECT_EQ(s.m_pInL[2], 9.0) << c.pName;
        EXPECT_EQ(r.header.bPadded, c.nSize % 2 == 1) << c.pName;
    }
    // The walk to a fmt chunk that is not first does the same.
    WaveFields w;
    w.data = Samples16({1, 2});
    Bytes plain = MakeWave(w);
    // The first 12 bytes are the RIFF tag, its size and "WAVE". A JUNK chunk that states three
    // bytes and takes four goes in after them, and the fmt chunk with all that follows moves back
    // by 12 bytes.
    Bytes b(plain.begin(), plain.begin() + 12);
    PutTag(b, "JUNK");
    PutLong(b, 3);
    b.insert(b.end(), {0, 0, 0, 0});
    b.insert(b.end(), plain.begin() + 12, plain.end());
    CWaveState s;
    const LoadResult r = LoadBytes(b, s);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.header.bFmtFound);
    EXPECT_EQ(s.m_nFrames, 2);
    EXPECT_EQ(s.m_pInL[1], 2.0);
}

TEST(Load, OddLayoutsReadAsTheRulesSay) {
    { // three channels: the window holds channels 0 and 1 of each frame
        WaveFields w;
        w.nChannels = 3;
        w.data = Samples16({1, 2, 3, 4, 5, 6});
        CWaveState s;
        ASSERT_TRUE(LoadBytes(MakeWave(w), s).ok());
        EXPECT_EQ(s.m_nFrames, 2);
        EXPECT_EQ(s.m_pInL[0], 1.0);
        EXPECT_EQ(s.m_pInR[0], 2.0);
        EXPECT_EQ(s.m_pInL[1], 4.0);
        EXPECT_EQ(s.m_pInR[1], 5.0);
        EXPECT_EQ(s.m_nVMax, 10000);
    }
    { // 24 bits: three bytes a sample, at the container's scale, and the full scale to match
        WaveFields w;
        w.nBits = 24;
        // Low byte first: 0x81, 0x22, 0x33 make 0x332281, and 0x7F, 0x44, 0xD5 make 0xD5447F,
        // which has its top bit set and so stands for that number less 2^24.
        w.data = {0x81, 0x22, 0x33, 0x7F, 0x44, 0xD5};
        CWaveState s;
        ASSERT_TRUE(LoadBytes(MakeWave(w), s).ok());
        EXPECT_EQ(s.m_nFrames, 2);
        EXPECT_EQ(s.m_pInL[0], 0x332281);
        EXPECT_EQ(s.m_pInL[1], 0xD5447F - 0x1000000) << "the top byte carries the sign";
        // The 16-bit full scale of 10000 times 256, the ratio between the two containers' ranges,
        // so a signal is drawn at the same height in either.
        EXPECT_EQ(s.m_nVMax, 2560000);
    }
    { // float: the value times 32768, as a 16-bit twin would draw; G.711 as its linear value
        WaveFields w;
        w.nFormatTag = 3;
        w.nBits = 32;
        w.data = {0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0xBF}; // 0.5, -1.0
        CWaveState s;
        ASSERT_TRUE(LoadBytes(MakeWave(w), s).ok());
        EXPECT_EQ(s.m_pInL[0], 16384.0);
        EXPECT_EQ(s.m_pInL[1], -32768.0);
        EXPECT_EQ(s.m_nVMax, 10000);
        // Loads the same state a second time: a successful load replaces the samples of the one
        // before. Code 0x00 is mu-law's largest negative value and 0xFF its zero.
        w.nFormatTag = 7;
        w.nBits = 8;
        w.data = {0x00, 0xFF};
        ASSERT_TRUE(LoadBytes(MakeWave(w), s).ok());
        EXPECT_EQ(s.m_pInL[0], -32124.0);
        EXPECT_EQ(s.m_pInL[1], 0.0);
    }
    { // a data size that is not a whole number of frames
        WaveFields w;
        w.nChannels = 2;
        w.data = Samples16({1, 2, 3, 4});
        // Nine bytes at four a frame are two whole frames and one byte over. The byte is left out
        // of the frame count but stays in m_nDataSize.
        w.data.push_back(0x55);
        CWaveState s;
        ASSERT_TRUE(LoadBytes(MakeWave(w), s).ok());
        EXPECT_EQ(s.m_nFrames, 2);
        EXPECT_EQ(s.m_nDataSize, 9);
    }
    { // a data chunk shorter than it says holds what the file holds: one whole frame here
        WaveFields w;
        w.nChannels = 2;
        w.data = Samples16({1, 2, 3});
        // The file has 6 bytes where the chunk states 32. The frame count comes from what is
        // there, 6 / 4 = 1, and the stated size is kept apart in the header, so that a caller can
        // still tell that data is lacking.
        w.nDataSize = 32; // 8 frames
        CWaveState s;
        const LoadResult r = LoadBytes(MakeWave(w), s);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(s.m_nFrames, 1);
        EXPECT_EQ(s.m_nDataSize, 6);
        EXPECT_TRUE(r.header.bDataShort);
        EXPECT_EQ(r.header.nStatedDataSize, 32u);
        EXPECT_EQ(s.m_pInL[0], 1.0);
        EXPECT_EQ(s.m_pInR[0], 2.0);
        // Index 1 is past the only frame but inside the buffer, which has two slots for each
        // frame.
        EXPECT_EQ(s.m_pInL[1], 0.0) << "the partial frame is not read";
    }
    { // no data at all
        WaveFields w;
        CWaveState s;
        ASSERT_TRUE(LoadBytes(MakeWave(w), s).ok());
        EXPECT_EQ(s.m_nFrames, 0);
        EXPECT_EQ(s.m_pInL.size(), 0u);
    }
}

// A load must finish its checks before it touches the state: whatever the reason for the refusal,
// the wave that was open stays as it was, with its computed output and its view settings.
TEST(Load, RefusedFilesLeaveTheStateAsItWas) {
    struct Case {
        const char* pName;
        Bytes file;
        LoadStatus want;
    };
    // Starts from a good file of four 16-bit samples and lets the caller change the fields before
    // the bytes are made, so each case differs from a readable file in just what its name says.
    const auto wave = [](auto edit) {
        WaveFields w;
        w.data = Samples16({1, 2, 3, 4});
        edit(w);
        return MakeWave(w);
    };
    Bytes cutBeforeData = wave([](WaveFields&) {});
    // The data tag starts at byte 36, after 12 bytes of RIFF header and 24 of fmt chunk. Cutting
    // at 38 leaves half of the tag.
    cutBeforeData.resize(38);
    Bytes backwards = wave([](WaveFields& w) {
        PutTag(w.between, "junk");
        // A chunk's tag and size take 8 bytes together, so a walk that added this size as a signed
        // number would come back to the same chunk again and again. It has to be refused and not
        // followed.
        PutLong(w.between, 0xFFFFFFF8u); // -8: back onto its own tag
    });
    Bytes noData = wave([](WaveFields&) {});
    // Tags are compared with their case, so this one is passed over as an unknown chunk and the
    // search runs to the end of the file.
    std::memcpy(noData.data() + 36, "daTa", 4);
    Bytes rifx = wave([](WaveFields&) {});
    std::memcpy(rifx.data(), "RIFX", 4);
    const Case cases[] = {
        {"empty file", {}, LoadStatus::UnknownType}, // no wave's tags: said as what it is
        {"text", {'h', 'e', 'l', 'l', 'o'}, LoadStatus::UnknownType},
        {"cut before the data chunk", cutBeforeData, LoadStatus::NoDataChunk},
        {"no data tag", noData, LoadStatus::NoDataChunk},
        {"chunk size going backwards", backwards, LoadStatus::BadChunkSize},
        {"zero channels", wave([](WaveFields& w) { w.nChannels = 0; }), LoadStatus::BadLayout},
        {"channels 65535", wave([](WaveFields& w) { w.nChannels = 65535; }), LoadStatus::Unconvertible},
        {"4 bits", wave([](WaveFields& w) { w.nBits = 4; }), LoadStatus::Unconvertible},
        {"big-endian", rifx, LoadStatus::BigEndian},
        {"65528 bits and 65535 channels", wave([](WaveFields& w) { w.nBits = 65528, w.nChannels = 65535; }),
         LoadStatus::SampleTooWide},
        {"72 bits", wave([](WaveFields& w) { w.nBits = 72; }), LoadStatus::SampleTooWide},
        {"MS ADPCM", wave([](WaveFields& w) { w.nFormatTag = 2, w.nBits = 4; }), LoadStatus::Unconvertible},
        {"GSM", wave([](WaveFields& w) { w.nFormatTag = 0x31, w.nBits = 0; }), LoadStatus::Unconvertible},
        {"MPEG layer 3", wave([](WaveFields& w) { w.nFormatTag = 0x55, w.nBits = 0; }),
         LoadStatus::Unconvertible},
    };
    for (const Case& c : cases) {
        CWaveState s;
        WaveFields good;
        good.data = Samples16({5, 6});
        ASSERT_TRUE(LoadBytes(MakeWave(good), s).ok());
        ASSERT_TRUE(s.Compute());
        // A good load of 16-bit samples sets the full scale to 10000. With a value of its own
        // here, a load that reset such fields before refusing the file would change the snapshot.
        s.m_nVMax = 123;
        s.m_nStartPct = 45;
        const std::string before = Snapshot(s);
        const LoadResult r = LoadBytes(c.file, s);
        EXPECT_EQ(r.status, c.want) << c.pName;
        EXPECT_EQ(Snapshot(s), before) << c.pName;
        EXPECT_STRNE(LoadStatusText(r.status), "") << c.pName;
    }
}

TEST(Load, UnopenableFilesAreRefused) {
    CWaveState s;
    const std::string before = Snapshot(s);
    // One path does not exist, one is a directory and one is a device. On Linux a directory and
    // /dev/zero can both be opened for reading, so a check that the open succeeded would not be
    // enough to refuse them.
    EXPECT_EQ(LoadWaveFile("/nonexistent/x.wav", s).status, LoadStatus::CannotOpen);
    EXPECT_EQ(LoadWaveFile("/tmp", s).status, LoadStatus::CannotOpen);
    EXPECT_EQ(LoadWaveFile("/dev/zero", s).status, LoadStatus::CannotOpen)
        << "would feed the chunk search for ever";
    EXPECT_EQ(Snapshot(s), before);
}

// Goes the whole way from disk to disk and checks each header field at its byte offset, then every
// sample. With 300 frames the data is 600 samples of two bytes, 1200 bytes, and the file 1244.
TEST(Write, SixteenBitMonoHeaderAndSamples) {
    TempDir dir;
    const int nFrames = 300;
    std::vector<int> in;
    in.reserve(static_cast<std::size_t>(nFrames));
    TestRandom rnd(3);
    for (int i = 0; i < nFrames; ++i)
        in.push_back(rnd.Next(-32768, 32767));
    WaveFields w;
    w.data = Samples16(in);
    PutFile(dir / "in.wav", MakeWave(w));

    CWaveState s;
    ASSERT_TRUE(LoadWaveFile(dir / "in.wav", s).ok());
    // The write has to find a state that is loaded but not computed; otherwise the next line would
    // not show that it does the computing.
    ASSERT_EQ(s.m_bComputed, 0);
    ASSERT_EQ(WriteWaveFile(dir / "out.wav", s), WriteStatus::Ok) << "the write computes what no drawing has";
    const Bytes out = SlurpBytes(dir / "out.wav");
    const auto F = static_cast<std::uint32_t>(nFrames);
    ASSERT_EQ(out.size(), 44 + 4 * F);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "RIFF");
    EXPECT_EQ(GetLong(out, 4), 36 + 4 * F);
    EXPECT_EQ(std::string(out.begin() + 8, out.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(GetLong(out, 16), 16u);
    EXPECT_EQ(GetShort(out, 20), 1u);
    EXPECT_EQ(GetShort(out, 22), 1u);
    EXPECT_EQ(GetLong(out, 24), 44100u);
    EXPECT_EQ(GetLong(out, 28), 88200u);
    EXPECT_EQ(GetShort(out, 32), 2u);
    EXPECT_EQ(GetShort(out, 34), 16u);
    EXPECT_EQ(std::string(out.begin() + 36, out.begin() + 40), "data");
    EXPECT_EQ(GetLong(out, 40), 4 * F);
    // The write also leaves the size and rate of what it wrote in the state.
    EXPECT_EQ(s.m_nOutDataSize, static_cast<int>(4 * F));
    EXPECT_EQ(s.m_nOutSampleRate, 44100);

    std::vector<double> x(in.begin(), in.end());
    const std::vector<double> want = ReferenceFilter(x, 16);
    // The cast drops the fraction, as the encoder does, but does not clip. The reference's doubles
    // therefore have to lie within 16 bits already for loud random input like this to match.
    for (std::size_t j = 0; j < std::size_t{2} * F; ++j) {
        const auto v = static_cast<std::int16_t>(GetShort(out, 44 + 2 * j));
        ASSERT_EQ(v, static_cast<int>(want[j])) << j;
    }
}

// Fractions are cut toward zero: 1.9 gives 1 and -1.9 gives -1, where rounding would give 2 and
// -2. Each frame is written left first, then right, so the first 16-bit frame is 1 and -127, or 01
// 00 81 FF. In 8 bits the same two values are 129 and 1 after adding 128.
TEST(Write, EncodesByTruncationAndInterleaves) {
    const double left[] = {1.9, -1.9, 127.0};
    const double right[] = {-127.0, 0.0, 0.5};
    WaveHeader h;
    h.nChannels = 2;
    h.nBitsPerSample = 16;
    h.nBytesPerSample = 2;
    VectorSink s16;
    EncodeSamples(left, right, 0, 2, h, s16);
    EXPECT_EQ(s16.bytes, (Bytes{0x01, 0x00, 0x81, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
    h.nBitsPerSample = 8;
    h.nBytesPerSample = 1;
    VectorSink s8;
    EncodeSamples(left, right, 0, 3, h, s8);
    EXPECT_EQ(s8.bytes, (Bytes{0x81, 0x01, 0x7F, 0x80, 0xFF, 0x80}));
}

// Integers are cut toward zero, also when the valid bits are fewer than the container's: 22 of 24
// leave the low two bits clear, so -5 goes to -4 and 8388607 to 8388604. A 32-bit float is rounded
// to the nearest instead, and 1e39 is past its range and becomes infinity. The G.711 codes are
// made from the truncated integer.
TEST(Write, WiderFormatsKeepTheirOwnRules) {
    struct Case {
        const char* pName;
        int nTag, nBits, nValid;
        double dValue;
        Bytes want;
    };
    const Case cases[] = {
        {"24-bit, toward zero", 1, 24, -1, -5.9, {0xFB, 0xFF, 0xFF}},
        {"24-bit in 22 valid bits: -5 becomes -4", 0xFFFE, 24, 22, -5.0, {0xFC, 0xFF, 0xFF}},
        {"24-bit in 22 valid bits, at the top", 0xFFFE, 24, 22, 8388607.0, {0xFC, 0xFF, 0x7F}},
        {"32-bit", 1, 32, -1, -2147483647.0, {0x01, 0x00, 0x00, 0x80}},
        {"float rounds to nearest", 3, 32, -1, 0.1, {0xCD, 0xCC, 0xCC, 0x3D}},
        {"float overflows to infinity", 3, 32, -1, 1e39, {0x00, 0x00, 0x80, 0x7F}},
        {"64-bit float as it is", 3, 64, -1, -0.1, {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0xBF}},
        {"mu-law of -32767.9", 7, 8, -1, -32767.9, {0x00}},
        {"mu-law of 0", 7, 8, -1, 0.0, {0xFF}},
        {"A-law of 8", 6, 8, -1, 8.5, {0xD5}},
    };
    for (const Case& c : cases) {
        WaveHeader h;
        h.nFormatTag = c.nTag;
        // An extensible tag says nothing about the samples by itself, so the sub-format has to
        // name integer PCM, code 1. For the plain tags, -1 stands for no sub-format, as it does
        // for no stated valid bits.
        h.nSubFormat = c.nTag == 0xFFFE ? 1 : -1;
        h.nValidBits = c.nValid;
        h.nChannels = 1;
        h.nBitsPerSample = static_cast<short>(c.nBits);
        h.nBytesPerSample = static_cast<short>(c.nBits / 8);
        // The window holds floats times 32768.
        const double dValue = c.nTag == 3 ? c.dValue * 32768.0 : c.dValue;
        VectorSink sink;
        EncodeSamples(&dValue, &dValue, 0, 1, h, sink);
        EXPECT_EQ(sink.bytes, c.want) << c.pName;
    }
}

// The sizes are worked out from the frame count, the channels and the sample width. Ten mono
// 16-bit frames give 10 x 2 x 2 = 40 bytes of data and a RIFF size of 36 + 40 = 76, whatever the
// input's header claims.
TEST(Write, TheHeaderDescribesTheFileWrittenInSixtyFourBitSums) {
    struct Case {
        const char* pName;
        // The fields up to nByteRate fill the input header, and those ending in Out are what the
        // output header must say. The largest frame count here is the largest int, so its double
        // fits only if the sum is done in a wider type.
        int nChannels, nBits, nFrames, nRiff, nData, nAlign, nByteRate;
        WriteStatus want;
        std::uint64_t nRiffOut, nDataOut;
        std::uint32_t nByteRateOut;
        std::uint16_t nAlignOut;
        bool bRf64 = false;
    };
    const Case cases[] = {
        // The input's size, align and byte-rate fields play no part.
        {"RIFF size placeholder", 1, 16, 10, -1, 20, 2, 44100, WriteStatus::Ok, 76, 40, 88200, 2},
        {"wrong align and byte rate", 2, 16, 10, 76, 40, 9, 7, WriteStatus::Ok, 116, 80, 176400, 4},
        {"data not whole frames", 2, 8, 10, 57, 21, 2, 44100, WriteStatus::Ok, 76, 40, 88200, 2},
        // 44 + 2 x 536870906 x 4 is 2^32 - 4, the largest file whose length 32 bits measure; past 2^31
        // the sizes need the unsigned field.
        {"largest stereo", 2, 16, 536870906, 0, 0x7FFFFFE8, 4, 88200, WriteStatus::Ok, 0xFFFFFFF4u,
         0xFFFFFFD0u, 176400, 4},
        // Past it, RF64 (though its RIFF size alone would still fit): the same 16-byte fmt chunk after
        // a 36-byte ds64 chunk.
        {"one frame more", 2, 16, 536870907, 0, 0x7FFFFFEC, 4, 88200, WriteStatus::Ok, 4294967328u,
         0xFFFFFFD8u, 176400, 4, true},
        {"2^31 - 1 bytes of 8-bit mono", 1, 8, 0x7FFFFFFF, 0, 0x7FFFFFFF, 1, 22050, WriteStatus::Ok,
         4294967366u, 0xFFFFFFFEu, 44100, 1, true},
    };
    for (const Case& c : cases) {
        WaveHeader h;
        h.nChannels = static_cast<short>(c.nChannels);
        h.nBitsPerSample = static_cast<short>(c.nBits);
        h.nBytesPerSample = static_cast<short>(c.nBits / 8);
        h.nSampleRate = 22050;
        h.nFrames = c.nFrames;
        h.nRiffSize = c.nRiff;
        h.nDataSize = c.nData;
        h.nBlockAlign = static_cast<short>(c.nAlign);
        h.nByteRate = c.nByteRate;
        OutputHeader out;
        ASSERT_EQ(MakeOutputHeader(h, out), c.want) << c.pName;
        if (c.want != WriteStatus::Ok) continue;
        EXPECT_EQ(out.nRiffSize, c.nRiffOut) << c.pName;
        EXPECT_EQ(out.nDataSize, c.nDataOut) << c.pName;
        EXPECT_EQ(out.nSampleRate, 44100u) << c.pName;
        EXPECT_EQ(out.nByteRate, c.nByteRateOut) << c.pName;
        EXPECT_EQ(out.nBlockAlign, c.nAlignOut) << c.pName;
        EXPECT_EQ(out.bRf64, c.bRf64) << c.pName;
        // RF64 puts a ds64 chunk of 36 bytes ahead of the fmt chunk: 44 + 36 = 80. The expected
        // RIFF sizes of those rows count it, being the data size plus 72.
        EXPECT_EQ(out.nHeaderBytes, c.bRf64 ? 80u : 44u) << c.pName;
    }
}

// Follows each format through the header reader, the format check, the load and, for a rate that
// cannot be doubled, the write. ReadHeader accepts all of them, since the refusal and its text
// need the fields that were read.
TEST(Write, FormatsThatCannotBeConvertedAreRefusedByNameWithAWayOn) {
    struct Case {
        const char* pName;
        WaveFields w;
        Refusal want;
        const char* pReason; // the English reason, before the way on
    };
    const auto fields = [](std::uint32_t nTag, std::uint32_t nChannels, std::uint32_t nBits,
                           std::uint32_t nRate) {
        return tamzu::test::FormatFields(nTag, nChannels, nBits, nRate, Bytes(48, 0x40));
    };
    // An extensible fmt chunk: 16 bytes of fields, the extension's size, valid bits, channel mask,
    // then the sub-format GUID whose first two bytes are the code.
    const auto extensible = [&](std::uint32_t nCode, std::uint32_t nFmtSize, std::uint32_t nBits = 16,
                                std::uint32_t nValid = 16) {
        WaveFields w = fields(0xFFFE, 2, nBits, 48000);
        w.nFmtSize = nFmtSize;
        w.nFmtExtra = nFmtSize - 16;
        Bytes ext;
        PutShort(ext, 22);
        PutShort(ext, nValid);
        PutLong(ext, 3);
        PutShort(ext, nCode);
        // This both fills and cuts. With a chunk of 40 bytes the extension grows from 10 bytes to
        // 24, zeros after the code; with one of 24 it shrinks to 8, which ends just before the
        // code, and the format can then be named only by its tag, 65534.
        ext.resize(w.nFmtExtra, 0x00);
        w.fmtExtension = ext;
        return w;
    };
    // The rate rows sit at the edge of 32 bits. Twice 0x7FFFFFFF is 2^32 - 2 and fits; twice
    // 0x80000000 is 2^32 and does not. A rate of 0x20000000 fits when doubled, but at four bytes a
    // frame its byte rate is 2^32, one too many.
    const Case cases[] = {
        {"8-bit mono", fields(1, 1, 8, 22050), Refusal::None, nullptr},
        {"extensible PCM", extensible(1, 40), Refusal::None, nullptr},
        {"the largest rate of 8-bit mono", fields(1, 1, 8, 0x7FFFFFFF), Refusal::None, nullptr},
        {"24 bits", fields(1, 1, 24, 22050), Refusal::None, nullptr},
        {"32 bits", fields(1, 2, 32, 22050), Refusal::None, nullptr},
        {"6 channels", fields(1, 6, 8, 22050), Refusal::None, nullptr},
        {"mu-law", fields(7, 1, 8, 8000), Refusal::None, nullptr},
        {"float", fields(3, 1, 32, 44100), Refusal::None, nullptr},
        {"extensible 64-bit float", extensible(3, 40, 64, 64), Refusal::None, nullptr},
        {"4 bits", fields(1, 1, 4, 22050), Refusal::IntegerWidth,
         "4-bit integer samples cannot be converted (8 to 32 bits)"},
        {"40 bits", fields(1, 1, 40, 22050), Refusal::IntegerWidth,
         "40-bit integer samples cannot be converted (8 to 32 bits)"},
        {"16-bit float", fields(3, 1, 16, 22050), Refusal::FloatWidth,
         "16-bit float samples cannot be converted (32 or 64 bits)"},
        {"16-bit A-law", fields(6, 1, 16, 8000), Refusal::G711Width,
         "16-bit A-law samples cannot be converted (8 bits)"},
        {"valid bits past the container", extensible(1, 40, 24, 28), Refusal::ValidBits,
         "28 valid bits do not fit a 24-bit container"},
        {"MS ADPCM", fields(2, 1, 4, 22050), Refusal::Encoding, "ADPCM data cannot be converted"},
        {"extensible cut before its code", extensible(1, 24), Refusal::Encoding,
         "format tag 65534 data cannot be converted"},
        {"unknown tag", fields(0x1234, 1, 16, 22050), Refusal::Encoding,
         "format tag 4660 data cannot be converted"},
        {"rate 0", fields(1, 1, 16, 0), Refusal::ZeroRate, "a sample rate of 0 Hz cannot be doubled"},
        {"rate 2^31", fields(1, 1, 8, 0x80000000u), Refusal::RateTooHigh,
         "the doubled rate does not fit the header"},
        {"byte rate past 2^32", fields(1, 2, 16, 0x20000000u), Refusal::RateTooHigh,
         "the doubled rate does not fit the header"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        PutFile(dir / "in.wav", MakeWave(c.w));
        WaveHeader h;
        {
            std::FILE* pFile = std::fopen((dir / "in.wav").c_str(), "rb");
            ASSERT_NE(pFile, nullptr);
            FileSource src(pFile);
            ASSERT_EQ(ReadHeader(src, h), LoadStatus::Ok) << c.pName << ": the header reads all the same";
            std::fclose(pFile);
        }
        EXPECT_EQ(CheckFormat(h), c.want) << c.pName;
        CWaveState s;
        const LoadResult r = LoadWaveFile(dir / "in.wav", s);
        // Rows without a refusal end here: their pReason is null, and the text checks below need a
        // string.
        if (c.want == Refusal::None) {
            EXPECT_TRUE(r.ok()) << c.pName;
            continue;
        }
        const std::string sText = RefusalText(c.want, h);
        EXPECT_EQ(sText.substr(0, std::strlen(c.pReason)), c.pReason) << c.pName;
        // The way on is offered for a refused format and for nothing else, so the rate refusals
        // must come without it.
        EXPECT_EQ(sText.find(kWayOn) != std::string::npos, IsFormatRefusal(c.want)) << sText;
        if (IsFormatRefusal(c.want)) {
            EXPECT_EQ(r.status, LoadStatus::Unconvertible) << c.pName << ": the window does not show it";
            EXPECT_EQ(LoadRefusalText(r.status, r.header), sText) << c.pName;
            continue;
        }
        // A rate that cannot be doubled is shown, and its write refused before any work.
        ASSERT_TRUE(r.ok()) << c.pName;
        EXPECT_EQ(WriteWaveFile(dir / "out.wav", s), WriteStatus::BadFormat) << c.pName;
        EXPECT_EQ(s.m_bComputed, 0) << c.pName << ": refused before any work";
        EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"in.wav"}) << c.pName;
    }
}

TEST(Write, FailuresAreReportedAndLoseNothing) {
    TempDir dir;
    CWaveState s;
    EXPECT_EQ(WriteWaveFile(dir / "x.wav", s), WriteStatus::NotLoaded);
    WaveFields w;
    // 5000 frames give 44 + 5000 x 4 = 20044 bytes of output, well past the 4096 that the limit
    // further down allows.
    w.data = Samples16(std::vector<int>(5000, 1234));
    PutFile(dir / "in.wav", MakeWave(w));
    ASSERT_TRUE(LoadWaveFile(dir / "in.wav", s).ok());

    EXPECT_EQ(WriteWaveFile(dir / "missing/x.wav", s), WriteStatus::CannotOpen);
    ::mkdir((dir / "sub").c_str(), 0755);
    EXPECT_EQ(WriteWaveFile(dir / "sub", s), WriteStatus::CannotOpen) << "a directory is no target";

    // A file-size limit makes the writes fail part way; the old target must survive whole.
    const Bytes old = {'o', 'l', 'd'};
    PutFile(dir / "kept.wav", old);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write return an error that the writer can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    const WriteStatus limited = WriteWaveFile(dir / "kept.wav", s);
    // The limit holds for the whole process, so it is put back before anything else is written,
    // and the status is kept in a variable until then.
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(limited, WriteStatus::WriteFailed);
    EXPECT_EQ(SlurpBytes(dir / "kept.wav"), old);

    struct stat st {};
    // /dev/full fails every write for lack of space, but not every system has it, so the check
    // runs only where it is a character device.
    if (stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode)) {
        EXPECT_EQ(WriteWaveFile("/dev/full", s), WriteStatus::WriteFailed) << "a full disk is a failure";
        // Asks again after the write: a temporary renamed over the path would have left a regular
        // file in the device's place.
        ASSERT_EQ(stat("/dev/full", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "a device is written into, never replaced";
    }

    // Nothing but the files the test made: no temporary left behind.
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"in.wav", "kept.wav", "sub"}));
}

// The old file's mode has to pass to the new contents. 0640 is set explicitly, past the umask, so
// that it can be told from the usual mode of a newly made file.
TEST(Write, ReplacesAnExistingTargetAndKeepsItsMode) {
    TempDir dir;
    WaveFields w;
    w.nBits = 8;
    w.data = {0x80, 0x90, 0xA0};
    PutFile(dir / "in.wav", MakeWave(w));
    PutFile(dir / "out.wav", Bytes{'x'});
    ::chmod((dir / "out.wav").c_str(), 0640);
    CWaveState s;
    ASSERT_TRUE(LoadWaveFile(dir / "in.wav", s).ok());
    ASSERT_EQ(WriteWaveFile(dir / "out.wav", s), WriteStatus::Ok);
    // Three 8-bit mono frames double to six bytes after the 44 of the header, and nothing is left
    // of the old contents.
    EXPECT_EQ(SlurpBytes(dir / "out.wav").size(), 44u + 6u);
    struct stat st {};
    ASSERT_EQ(stat((dir / "out.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}
