// The container writer's samples encoded in parts, out of order and by several writers, against
// the same samples written whole by one: the files must be the same bytes, header, tags, markers
// and loops included.
#include "wave/format/Container.h"

#include "support/Files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sndfile.h>
#include <string>
#include <vector>

using namespace tamzu;
using namespace tamzu::test;

namespace {

// Metadata of each kind the writer takes: text tags, markers, a loop and an instrument. One value
// made here goes to both the whole writer and the header writer, so a difference between the files
// can't come from the input.
SoundMetadata SomeMetadata() {
    SoundMetadata m;
    m.tags = {{SF_STR_TITLE, "Parts"}, {SF_STR_ARTIST, "Tamzu"}};
    m.markers = {{1, 300, "first"}, {2, 9000, "second"}};
    m.loops = {{SF_LOOP_FORWARD, 100, 4001, 0}};
    // The braces zero what isn't set below, so the low key, the low velocity and the loop count
    // are 0, and with the highs at 127 the instrument spans the whole MIDI range.
    SF_INSTRUMENT inst{};
    inst.basenote = 60;
    inst.velocity_hi = 127;
    inst.key_hi = 127;
    m.bInstrument = true;
    // The metadata holds the instrument as the raw bytes of an SF_INSTRUMENT, so the buffer needs
    // the size of that struct before memcpy fills it.
    m.instrument.resize(sizeof inst);
    std::memcpy(m.instrument.data(), &inst, sizeof inst);
    return m;
}

struct Written {
    bool bOk = false;
    std::string sError;
    std::vector<unsigned char> bytes;
};

// Publishes the file only if the writing succeeded, and reads it back only once committed. After a
// failure the bytes stay empty and the writer's error text travels along for the assertion's
// message.
Written Commit(AtomicFile& file, const std::string& path, bool bOk, const std::string& sError) {
    Written w{bOk && file.Commit() == FileStatus::Ok, sError, {}};
    if (w.bOk) w.bytes = SlurpBytes(path);
    return w;
}

} // namespace

TEST(SoundWriter, PartsWrittenOutOfOrderGiveTheBytesOfTheWholeWriter) {
    const struct {
        int nFormat;
        int nBits; // of the wave samples handed over
    } cases[] = {
        {SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 8},  {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 16},
        {SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 24}, {SF_FORMAT_AIFF | SF_FORMAT_PCM_32, 32},
        {SF_FORMAT_W64 | SF_FORMAT_PCM_U8, 8},   {SF_FORMAT_W64 | SF_FORMAT_PCM_24, 24},
        {SF_FORMAT_CAF | SF_FORMAT_PCM_16, 16},  {SF_FORMAT_CAF | SF_FORMAT_PCM_32, 32},
    };
    // Three channels of 10007 frames make 30021 bytes at 8 bits. That is an odd length, so the
    // padding AIFF puts after an odd chunk is compared as well.
    constexpr int kChannels = 3;
    constexpr std::size_t kFrames = 10007;
    // Uneven parts, given in an order of their own, the last two by one writer moved back between
    // them.
    const struct {
        // Half open: nTo is the first frame left out. The parts hold 3766, 5007 and 1234 frames,
        // which cover all 10007 without a gap or an overlap.
        std::size_t nFrom, nTo;
        int nWriter;
    } parts[] = {{1234, 5000, 0}, {5000, 10007, 1}, {0, 1234, 1}};
    const TempDir dir("tamzu-parts");
    for (const bool bMetadata : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.nFormat) + (bMetadata ? " with metadata" : ""));
            ASSERT_TRUE(SoundWriter::EncodesInParts(c.nFormat));
            // The size of a frame as handed over, 9 bytes for 24-bit samples. It steps through the
            // samples in memory, while nEncoded further down steps through the file.
            const std::size_t nFrameBytes = kChannels * static_cast<std::size_t>(c.nBits / 8);
            std::vector<unsigned char> samples(kFrames * nFrameBytes);
            // Seeded by the format, so a failing case gives the same samples on the next run.
            std::mt19937 rng(static_cast<unsigned>(c.nFormat));
            for (unsigned char& b : samples)
                b = static_cast<unsigned char>(rng());
            const SoundMetadata metadata = bMetadata ? SomeMetadata() : SoundMetadata{};

            AtomicFile wholeFile;
            ASSERT_EQ(wholeFile.Open(dir / "whole"), FileStatus::Ok);
            std::string sError;
            SoundWriter whole;
            bool bOk = whole.Open(wholeFile, c.nFormat, kChannels, 44100, 1, c.nBits, metadata, sError) &&
                       whole.WriteFrames(samples.data(), kFrames) && whole.Close(sError);
            const Written expected = Commit(wholeFile, dir / "whole", bOk, sError);
            ASSERT_TRUE(expected.bOk) << expected.sError;

            AtomicFile partsFile;
            ASSERT_EQ(partsFile.Open(dir / "parts"), FileStatus::Ok);
            SoundWriter header;
            ASSERT_TRUE(header.Open(partsFile, c.nFormat, kChannels, 44100, 1, c.nBits, metadata, sError));
            // BeginParts gives the byte offset at which the audio starts. The part writers count
            // their places from there, and the header writer itself writes no frames.
            const std::int64_t nAt = header.BeginParts();
            ASSERT_GT(nAt, 0);
            const auto nEncoded =
                static_cast<std::int64_t>(SoundWriter::EncodedFrameBytes(c.nFormat, kChannels));
            SoundWriter writers[2];
            bool bOpened[2] = {};
            bOk = true;
            for (const auto& p : parts) {
                SoundWriter& w = writers[p.nWriter];
                // With encoded frames of 9 bytes, the part from frame 1234 starts 11106 bytes
                // after nAt, and the one from frame 0 exactly at nAt.
                const std::int64_t nPlace = nAt + static_cast<std::int64_t>(p.nFrom) * nEncoded;
                // A writer is opened once, at its first part. Writer 1 has then written up to the
                // end of the audio and must be moved back to frame 0, or its second part would
                // land after the first.
                if (!bOpened[p.nWriter])
                    bOk =
                        bOk && w.OpenPart(partsFile, c.nFormat, kChannels, 44100, 1, c.nBits, nPlace, sError);
                else
                    w.MovePart(nPlace);
                bOpened[p.nWriter] = true;
                bOk = bOk && w.WriteFrames(samples.data() + p.nFrom * nFrameBytes, p.nTo - p.nFrom);
            }
            // Both part writers close before the header writer does. CloseParts is then given the
            // full frame count, which neither of them has seen on its own.
            for (SoundWriter& w : writers)
                bOk = bOk && w.ClosePart(sError);
            bOk = bOk && header.CloseParts(static_cast<std::int64_t>(kFrames), sError);
            const Written got = Commit(partsFile, dir / "parts", bOk, sError);
            ASSERT_TRUE(got.bOk) << got.sError;
            EXPECT_EQ(got.bytes, expected.bytes);
        }
    }
}
