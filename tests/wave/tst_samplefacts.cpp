// What a load learns of the samples' bytes, and the check of a save that streams from the file
// loaded: the digest the same however the bytes are cut and changed by any byte, NaNs counted in
// the float formats alone, the whole load and the pass of a file held open agreeing (and the pass's
// filter with the converter's), and a save refused from a file that no longer holds what its load
// read, whatever it kept the same.
#include "support/Files.h"
#include "support/WaveBytes.h"
#include "wave/base/Digest.h"
#include "wave/format/Format.h"
#include "wave/format/SampleFacts.h"
#include "wave/state/FactsPass.h"
#include "wave/state/WaveLoad.h"
#include "wave/state/WaveSource.h"
#include "wave/state/WaveState.h"
#include "wave/stream/Stream.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using tamzu::test::Bytes;

Bytes Noise(std::size_t n, std::uint32_t nSeed) {
    Bytes b(n);
    for (unsigned char& c : b) {
        nSeed = nSeed * 1103515245u + 12345u;
        c = static_cast<unsigned char>(nSeed >> 23);
    }
    return b;
}

std::uint64_t DigestOf(const Bytes& b) {
    tamzu::Digest d;
    d.Add(b.data(), b.size());
    return d.Value();
}

TEST(Digest, TheSameHoweverCutAndAnotherForAnyByteChangedOrAdded) {
    const Bytes bytes = Noise(1000, 7);
    const std::uint64_t whole = DigestOf(bytes);
    for (const std::size_t nPiece : {std::size_t{1}, std::size_t{7}, std::size_t{48}, std::size_t{63},
                                     std::size_t{64}, std::size_t{65}, std::size_t{999}}) {
        tamzu::Digest d;
        for (std::size_t at = 0; at < bytes.size(); at += nPiece)
            d.Add(bytes.data() + at, std::min(nPiece, bytes.size() - at));
        EXPECT_EQ(d.Value(), whole) << "pieces of " << nPiece;
    }
    // Every bit of every byte counts.
    std::set<std::uint64_t> seen{whole};
    for (std::size_t i = 0; i < 200; ++i)
        for (int bit = 0; bit < 8; ++bit) {
            Bytes changed(bytes.begin(), bytes.begin() + 200);
            changed[i] = static_cast<unsigned char>(changed[i] ^ (1u << bit));
            EXPECT_TRUE(seen.insert(DigestOf(changed)).second) << "byte " << i << ", bit " << bit;
        }
    // A stripe's padding is zeros: runs of zeros one byte apart differ.
    for (std::size_t n = 0; n < 140; ++n)
        EXPECT_NE(DigestOf(Bytes(n, 0)), DigestOf(Bytes(n + 1, 0))) << n << " zeros";
}

void PutFloat(Bytes& b, std::uint32_t bits) {
    tamzu::test::PutLong(b, bits);
}
void PutDouble(Bytes& b, std::uint64_t bits) {
    tamzu::test::PutLong(b, static_cast<std::uint32_t>(bits));
    tamzu::test::PutLong(b, static_cast<std::uint32_t>(bits >> 32));
}

TEST(SampleFacts, NaNsAreCountedInFloatSamplesOfEitherSignAndKind) {
    // A quiet NaN, a negative one, a signalling one, then values that are no NaN: the infinities,
    // zero, the largest finite value and the smallest subnormal.
    const std::uint32_t floats[] = {0x7FC00000, 0xFFC00001, 0x7F800001, 0x7F800000,
                                    0xFF800000, 0x00000000, 0x7F7FFFFF, 0x00000001};
    const std::uint64_t doubles[] = {0x7FF8000000000000, 0xFFF0000000000001, 0x7FF0000000000000,
                                     0xFFF0000000000000, 0x3FF0000000000000, 0x7FEFFFFFFFFFFFFF};
    Bytes f32, f64;
    for (const std::uint32_t u : floats)
        PutFloat(f32, u);
    for (const std::uint64_t u : doubles)
        PutDouble(f64, u);
    const auto count = [](std::uint32_t nTag, std::uint32_t nBits, const Bytes& data) {
        tamzu::WaveHeader h;
        h.nFormatTag = static_cast<int>(nTag);
        h.nChannels = 2;
        h.nBitsPerSample = static_cast<short>(nBits);
        tamzu::SampleFactsReader reader(tamzu::LayoutOf(h));
        // Cut between samples, as every reader cuts.
        reader.Add(data.data(), nBits / 8);
        reader.Add(data.data() + nBits / 8, data.size() - nBits / 8);
        return reader.Facts().nNaNs;
    };
    EXPECT_EQ(count(3, 32, f32), 3u);
    EXPECT_EQ(count(3, 64, f64), 2u);
    EXPECT_EQ(count(1, 32, f32), 0u) << "integers that look like NaNs are none";
}

// A file of nTag, nChannels and nBits with noise for samples, and nOdd bytes more of noise.
Bytes NoiseFile(std::uint32_t nTag, std::uint32_t nChannels, std::uint32_t nBits, std::size_t nFrames,
                std::size_t nOdd = 0) {
    return tamzu::test::MakeWave(tamzu::test::FormatFields(
        nTag, nChannels, nBits, 22050, Noise(nFrames * nChannels * nBits / 8 + nOdd, 99)));
}

struct Budget {
    explicit Budget(const char* pBytes) { setenv("TAMZU_VIEW_MEMORY", pBytes, 1); }
    ~Budget() { unsetenv("TAMZU_VIEW_MEMORY"); }
};

// The formats whose save reads the file again: all but 8- and 16-bit PCM with one or two channels.
TEST(SampleFacts, TheWholeLoadAndThePassOfAFileHeldOpenAgree) {
    const struct {
        std::uint32_t nTag, nChannels, nBits;
    } cases[] = {{1, 1, 24}, {1, 2, 24}, {1, 3, 16}, {1, 2, 32}, {3, 2, 32}, {3, 1, 64}, {7, 2, 8}};
    const tamzu::test::TempDir dir;
    const std::string path = dir / "in.wav";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nTag) + "/" + std::to_string(c.nChannels) + "/" +
                     std::to_string(c.nBits));
        // An odd byte past the last whole frame, which no reader takes as a sample.
        const bool bOdd = c.nChannels * c.nBits > 8;
        Bytes file = NoiseFile(c.nTag, c.nChannels, c.nBits, 100000, bOdd ? 1 : 0);
        tamzu::test::PutFile(path, file);
        tamzu::CWaveState state;
        const tamzu::LoadResult whole = tamzu::LoadWaveFile(path, state);
        ASSERT_TRUE(whole.ok());
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_TRUE(whole.identity.Unchanged(tamzu::FileIdentity::Of(st)));

        tamzu::WaveSource held;
        {
            const Budget budget("1");
            ASSERT_TRUE(held.Load(path, state).ok());
        }
        ASSERT_TRUE(held.HoldsFileOpen());
        tamzu::SampleFacts facts;
        ASSERT_TRUE(held.WaitForFacts(facts, {}));
        EXPECT_EQ(facts, whole.facts);
        // The pass goes on through the filter, and finds what the converter's measure finds.
        std::vector<tamzu::ClipTally> clips;
        for (int i = 0; i < 2000 && (clips = held.ClipFacts()).empty(); ++i)
            ::usleep(5000);
        const tamzu::StreamResult measured = tamzu::MeasureStream(path, {}, {});
        ASSERT_TRUE(measured.ok());
        ASSERT_EQ(clips.size(), c.nChannels);
        ASSERT_EQ(measured.channels.size(), c.nChannels);
        for (std::size_t ch = 0; ch < clips.size(); ++ch) {
            const tamzu::ClipTally &a = clips[ch], &b = measured.channels[ch];
            EXPECT_EQ(a.nBeyond, b.nBeyond);
            EXPECT_EQ(a.nFirstBeyond, b.nFirstBeyond);
            EXPECT_EQ(a.nNonFinite, b.nNonFinite);
            EXPECT_EQ(a.dInPeak, b.dInPeak);
            EXPECT_EQ(a.dOutPeak, b.dOutPeak);
        }
        EXPECT_GT(clips[0].nBeyond + clips[0].nNonFinite, 0u); // noise over the whole range clips

        // The odd byte is no sample; the last sample's is.
        if (bOdd) {
            file[file.size() - 1] ^= 1;
            tamzu::test::PutFile(path, file);
            EXPECT_EQ(tamzu::LoadWaveFile(path, state).facts.nDigest, whole.facts.nDigest);
        }
        file[file.size() - 1 - (bOdd ? 1 : 0)] ^= 1;
        tamzu::test::PutFile(path, file);
        EXPECT_NE(tamzu::LoadWaveFile(path, state).facts.nDigest, whole.facts.nDigest);
    }
}

TEST(SampleFacts, APassOverAFileThatHoldsFewerBytesOrIsStoppedKnowsNothing) {
    const tamzu::test::TempDir dir;
    const std::string path = dir / "short.wav";
    tamzu::test::PutFile(path, Noise(1000, 3));
    tamzu::WaveHeader h;
    h.nChannels = 1;
    h.nBitsPerSample = 16;
    for (const bool bStop : {false, true}) {
        tamzu::FactsPass pass;
        pass.Start(::open(path.c_str(), O_RDONLY | O_CLOEXEC), 0, bStop ? 1u << 30 : 1002,
                   tamzu::LayoutOf(h));
        if (bStop) pass.Stop();
        EXPECT_TRUE(pass.WaitFor(10000));
        tamzu::SampleFacts facts;
        EXPECT_FALSE(pass.Facts(facts)) << bStop;
    }
    // Stopped in its filter's part, which has far to go (a GiB of silence, of which the facts take
    // the first KiB): nothing of it is known.
    const std::string longPath = dir / "long.wav";
    tamzu::test::WaveFields w;
    w.nChannels = 2;
    w.nBits = 16;
    w.nDataSize = 1 << 30;
    tamzu::test::PutFile(longPath, tamzu::test::MakeWave(w));
    ASSERT_EQ(::truncate(longPath.c_str(), 44 + (1 << 30)), 0);
    tamzu::FactsPass pass;
    pass.Start(::open(longPath.c_str(), O_RDONLY | O_CLOEXEC), 44, 1024, tamzu::LayoutOf(h), {}, true);
    ASSERT_TRUE(pass.WaitFor(10000));
    pass.Stop();
    std::vector<tamzu::ClipTally> clips;
    EXPECT_FALSE(pass.Clips(clips));
}

// What a save streaming from the file that source loaded gives, checked as the window checks it.
tamzu::StreamResult CheckedSave(tamzu::WaveSource& source, const std::string& out) {
    tamzu::SourceCheck check(source);
    return tamzu::ConvertStream(source.LoadedPath(), out, {}, {}, true, {}, {}, check.Hooks({}));
}

enum class Rewrite { None, InPlaceSameTime, InPlace, NewFile };

// Gives path the bytes other as rewrite says.
void RewriteFile(const std::string& path, const Bytes& other, Rewrite rewrite) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    switch (rewrite) {
    case Rewrite::None:
        return;
    case Rewrite::InPlaceSameTime: {
        // Its size and modification time as they were: only the samples tell.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_EQ(::pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
        const struct timespec stamps[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::futimens(fd, stamps), 0);
        ::close(fd);
        return;
    }
    case Rewrite::InPlace:
        tamzu::test::PutFile(path, other);
        // A modification time of its own, whatever the clock's grain.
        {
            const struct timespec stamps[2] = {st.st_atim, {st.st_mtim.tv_sec + 1, st.st_mtim.tv_nsec}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), stamps, 0), 0);
        }
        return;
    case Rewrite::NewFile:
        tamzu::test::PutFile(path + ".new", other);
        ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
        return;
    }
}

TEST(SourceCheck, ASaveIsRefusedFromAFileThatNoLongerHoldsWhatItsLoadReadWhateverItKeptTheSame) {
    const tamzu::test::TempDir dir;
    const std::string path = dir / "shown.wav";
    const std::string out = dir / "out.wav";
    const Bytes shown = NoiseFile(1, 2, 24, 20000);
    Bytes other = shown;
    other[shown.size() / 2] ^= 0x40;
    for (const bool bHeld : {false, true}) {
        for (const Rewrite rewrite :
             {Rewrite::None, Rewrite::InPlaceSameTime, Rewrite::InPlace, Rewrite::NewFile}) {
            SCOPED_TRACE(std::string(bHeld ? "held open, " : "whole, ") +
                         std::to_string(static_cast<int>(rewrite)));
            tamzu::test::PutFile(path, shown);
            tamzu::CWaveState state;
            tamzu::WaveSource source;
            {
                const Budget budget(bHeld ? "1" : "1G");
                ASSERT_TRUE(source.Load(path, state).ok());
            }
            ASSERT_EQ(source.HoldsFileOpen(), bHeld);
            // The pass of a file held open reads it as it is then, as it shows.
            tamzu::SampleFacts facts;
            ASSERT_TRUE(source.WaitForFacts(facts, {}));
            RewriteFile(path, other, rewrite);
            const tamzu::StreamResult r = CheckedSave(source, out);
            const bool bSaved = rewrite == Rewrite::None;
            EXPECT_EQ(r.write, bSaved ? tamzu::WriteStatus::Ok : tamzu::WriteStatus::SourceChanged);
            EXPECT_EQ(tamzu::test::Listing(dir.path()).size(), bSaved ? 2u : 1u);
            ::unlink(out.c_str());
        }
    }
}

} // namespace
