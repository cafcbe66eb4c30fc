// Hostile headers built in memory: each either loads with exactly the frame count that the rules
// give, or is refused with a reason and the previous state untouched.
#include "support/StateSnapshot.h"
#include "support/WaveBytes.h"
#include "wave/state/WaveLoad.h"
#include "wave/state/WaveState.h"
#include "wave/state/WaveWrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

using namespace tamzu;
using namespace tamzu::test;

namespace {

// A state that already holds a computed file, so that a refusal that touched it would show.
CWaveState Previous() {
    WaveFields w;
    w.nBits = 8;
    w.data = {0x10, 0x20, 0x30};
    CWaveState s;
    const Bytes b = MakeWave(w);
    MemorySource good(b.data(), b.size());
    EXPECT_TRUE(LoadWave(good, s).ok());
    EXPECT_TRUE(s.Compute());
    s.m_nVMax = -7;
    s.m_nStartPct = 100;
    return s;
}

// Loads bytes over a previous state; nFrames empty means the load must be refused.
void Expect(const std::string& name, const Bytes& file, std::optional<int> nFrames) {
    SCOPED_TRACE(name);
    CWaveState s = Previous();
    const std::string before = Snapshot(s);
    MemorySource src(file.data(), file.size());
    const LoadResult r = LoadWave(src, s);
    if (nFrames) {
        ASSERT_TRUE(r.ok()) << LoadStatusText(r.status);
        EXPECT_EQ(s.m_nFrames, *nFrames);
        EXPECT_EQ(s.m_bLoaded, 1);
        EXPECT_EQ(s.m_bComputed, 0);
        EXPECT_GE(s.m_pInL.size(), 2 * static_cast<std::size_t>(*nFrames));
    } else {
        EXPECT_FALSE(r.ok()) << "loaded " << s.m_nFrames << " frames";
        EXPECT_NE(std::string(LoadStatusText(r.status)), "");
        EXPECT_EQ(Snapshot(s), before);
    }
}

Bytes Plain(void (*edit)(WaveFields&) = nullptr) {
    WaveFields w;
    w.data = Samples16(std::vector<int>(100, 1000)); // 100 frames of 16-bit mono
    if (edit) edit(w);
    return MakeWave(w);
}

} // namespace

TEST(Hostile, CutAtEveryOffsetOfTheHeader) {
    const Bytes whole = Plain();
    for (std::size_t n = 0; n <= 60; ++n) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        // Before the data tag is whole the search runs off the end, and a data size cut short is
        // refused as well; past it the data chunk holds the whole samples that the file still has.
        const std::optional<int> want =
            n < 44 ? std::nullopt : std::optional<int>(static_cast<int>(n - 44) / 2);
        Expect("cut at " + std::to_string(n), cut, want);
        // Within the data size's four bytes: said as such, not as a missing data chunk.
        if (n >= 40 && n < 44) {
            CWaveState st;
            MemorySource src(cut.data(), cut.size());
            EXPECT_EQ(LoadWave(src, st).status, LoadStatus::DataHeaderCut) << n;
        }
    }
    EXPECT_STREQ(LoadStatusText(LoadStatus::DataHeaderCut), "the file ends inside the data chunk's header");
}

TEST(Hostile, ChunkSizes) {
    const auto withChunk = [](std::uint32_t nSize, std::size_t nBody) {
        WaveFields w;
        w.data = Samples16({1, 2, 3});
        PutTag(w.between, "junk");
        PutLong(w.between, nSize);
        w.between.insert(w.between.end(), nBody, 0x61);
        return MakeWave(w);
    };
    Expect("size 0", withChunk(0, 0), 3);
    Expect("odd size 5", withChunk(5, 5), 3);
    Expect("size -1", withChunk(0xFFFFFFFF, 0), std::nullopt);
    Expect("size -8, back onto its own tag", withChunk(0xFFFFFFF8, 0), std::nullopt);
    Expect("size -2^31", withChunk(0x80000000, 0), std::nullopt);
    Expect("size 2^31 - 1, past the end", withChunk(0x7FFFFFFF, 0), std::nullopt);
    Expect("size just past the end", withChunk(1000, 0), std::nullopt);
}

TEST(Hostile, ChannelCountsAndWidths) {
    struct Case {
        std::uint32_t nChannels, nBits;
        std::optional<int> nFrames; // of 200 data bytes
    };
    const Case cases[] = {
        {0, 16, std::nullopt},
        {3, 16, 33},
        {32768, 16, std::nullopt},
        {65535, 16, std::nullopt},
        {2, 0, std::nullopt},
        {2, 4, std::nullopt},
        {2, 7, std::nullopt},
        {1, 24, 66},
        {1, 32, 50},
        {2, 32, 25},
        {1, 64, std::nullopt}, // integers past 32 bits cannot
                               // be converted
        {2, 64, std::nullopt},
        {1, 72, std::nullopt},
        {1, 65535, std::nullopt},
        {65535, 65528, std::nullopt},
    };
    for (const Case& c : cases) {
        WaveFields w;
        w.nChannels = c.nChannels;
        w.nBits = c.nBits;
        w.nBlockAlign = 4;
        w.data = Bytes(200, 0x80);
        Expect("channels " + std::to_string(c.nChannels) + " bits " + std::to_string(c.nBits), MakeWave(w),
               c.nFrames);
    }
}

TEST(Hostile, DataSizes) {
    struct Case {
        std::int64_t nStated;
        std::optional<int> nFrames; // 16-bit mono, 100 frames present
    };
    // Whatever is stated past the end, or reads negative, gives way to the 200 bytes that follow.
    const Case cases[] = {
        {0, 0},
        {7, 3},
        {200, 100},
        {201, 100},
        {1000, 100},
        {0x7FFFF000, 100},
        {0x7FFFFFFF, 100},
        {0x80000000, 100},
        {0xFFFFFFFF, 100},
    };
    for (const Case& c : cases) {
        WaveFields w;
        w.data = Samples16(std::vector<int>(100, -5));
        w.nDataSize = c.nStated;
        Expect("data size " + std::to_string(c.nStated), MakeWave(w), c.nFrames);
    }
}

namespace {

// A header followed by zeros up to nTotal bytes, none of them held in memory: data chunks near and
// past 2^31 bytes.
class LongSource final : public ByteSource {
public:
    LongSource(Bytes head, std::int64_t nTotal) : m_head(std::move(head)), m_nTotal(nTotal) {}
    std::size_t Read(void* p, std::size_t n) override {
        const auto nGot =
            static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), Remaining()));
        auto* d = static_cast<unsigned char*>(p);
        for (std::size_t i = 0; i < nGot; ++i, ++m_nPos)
            d[i] = m_nPos < static_cast<std::int64_t>(m_head.size())
                       ? m_head[static_cast<std::size_t>(m_nPos)]
                       : 0;
        return nGot;
    }
    bool Skip(std::int64_t n) override { return n >= 0 && Seek(m_nPos + n); }
    std::int64_t Tell() const override { return m_nPos; }
    bool Seek(std::int64_t nAt) override {
        m_nPos = nAt;
        return nAt >= 0;
    }
    std::int64_t Remaining() const override { return std::max<std::int64_t>(0, m_nTotal - m_nPos); }

private:
    Bytes m_head;
    std::int64_t m_nTotal;
    std::int64_t m_nPos = 0;
};

} // namespace

TEST(Hostile, DataChunksNearTwoGibibytes) {
    struct Case {
        std::uint32_t nStated;
        std::int64_t nFollow; // data bytes after the size field
        std::optional<int> nDataSize;
    };
    const Case cases[] = {
        {0xFFFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}, // the most that a negative size may give way to
        {0xFFFFFFFF, 0x80000000, std::nullopt}, {0x80000000, 0x100000000, std::nullopt},
        {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},  // as stated, all there
        {0x7FFFFFFF, 0x100000000, 0x7FFFFFFF}, // as stated; the bytes after it are never read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nStated) + " stated, " + std::to_string(c.nFollow) + " follow");
        WaveFields w;
        w.nBits = 8;
        w.nDataSize = c.nStated;
        const Bytes head = MakeWave(w);
        LongSource src(head, static_cast<std::int64_t>(head.size()) + c.nFollow);
        CWaveState s = Previous();
        const std::string before = Snapshot(s);
        std::optional<WaveHeader> seen;
        // The window's check sees what the load needs, and refuses here before any buffer is taken.
        const LoadResult r = LoadWave(src, s, [&](const WaveHeader& h) {
            seen = h;
            return false;
        });
        EXPECT_EQ(Snapshot(s), before);
        if (!c.nDataSize) {
            EXPECT_EQ(r.status, LoadStatus::TooLongForView);
            EXPECT_FALSE(seen);
            continue;
        }
        EXPECT_EQ(r.status, LoadStatus::OutOfMemory);
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->nDataSize, *c.nDataSize);
        EXPECT_EQ(seen->nFrames, *c.nDataSize);
        EXPECT_GT(ComputedBytes(*seen), 5ull * 8 * 0x7FFFFFFF) << "five doubles a frame";
        OutputHeader out;
        ASSERT_EQ(MakeOutputHeader(*seen, out), WriteStatus::Ok);
        EXPECT_TRUE(out.bRf64) << "twice 2^31 - 1 bytes and 36 pass 2^32 - 1";
    }
}

TEST(Hostile, FmtWhereTheFileHasIt) {
    // A chunk before fmt, as recorders and long-recording writers reserve: JUNK, bext, RF64's ds64.
    const auto withFirst = [](const char* pHead, const char* pTag, std::uint32_t nSize,
                              std::uint32_t nDataSize) {
        Bytes b;
        PutTag(b, pHead);
        PutLong(b, 0xFFFFFFFF);
        PutTag(b, "WAVE");
        PutTag(b, pTag);
        PutLong(b, nSize);
        b.insert(b.end(), nSize, 0x00);
        WaveFields w;
        w.nChannels = 2;
        w.data = Samples16({1, 2, 3, 4, 5, 6});
        w.nDataSize = nDataSize;
        const Bytes plain = MakeWave(w);
        b.insert(b.end(), plain.begin() + 12, plain.end()); // its fmt chunk on
        return b;
    };
    Expect("JUNK first", withFirst("RIFF", "JUNK", 28, 12), 3);
    Expect("bext first, odd size", withFirst("RIFF", "bext", 603, 12), 3);
    Expect("RF64 with ds64", withFirst("RF64", "ds64", 28, 0xFFFFFFFF), 3);
    Bytes noFmt = withFirst("RIFF", "JUNK", 28, 12);
    std::memcpy(noFmt.data() + 48, "fmx ", 4);
    Expect("no fmt anywhere", noFmt, std::nullopt);

    // The fields come from the fmt chunk found, the samples from the data after it.
    {
        const Bytes b = withFirst("RF64", "ds64", 28, 0xFFFFFFFF);
        MemorySource src(b.data(), b.size());
        CWaveState s;
        const LoadResult r = LoadWave(src, s);
        ASSERT_TRUE(r.ok());
        EXPECT_TRUE(r.header.bFmtFound);
        EXPECT_TRUE(r.header.bDataShort);
        EXPECT_EQ(s.m_nChannels, 2);
        EXPECT_EQ(s.m_nSampleRate, 22050);
        EXPECT_EQ(s.m_pInL[2], 5.0);
        EXPECT_EQ(s.m_pInR[2], 6.0);
        EXPECT_EQ(CheckFormat(r.header), Refusal::None);
    }
    // A file that the fixed order reads and can write is read so, whatever chunk comes later.
    {
        WaveFields mono;
        mono.data = Samples16({7, 8});
        Bytes b = MakeWave(mono);
        std::memcpy(b.data() + 12, "abcd", 4);
        WaveFields stereo;
        stereo.nChannels = 2;
        const Bytes other = MakeWave(stereo);
        b.insert(b.begin() + 36, other.begin() + 12, other.begin() + 36); // a stereo "fmt " chunk
        MemorySource src(b.data(), b.size());
        CWaveState s;
        ASSERT_TRUE(LoadWave(src, s).ok());
        EXPECT_EQ(s.m_nChannels, 1);
        EXPECT_EQ(s.m_nFrames, 2);
        EXPECT_EQ(s.m_pInL[1], 8.0);
    }
    // One that the fixed order reads but cannot write keeps that reading when the walk finds no
    // fmt chunk, and its samples are read from its own data.
    {
        WaveFields w;
        w.nRate = 0;
        w.data = Samples16({16, -16});
        Bytes b = MakeWave(w);
        std::memcpy(b.data() + 12, "abcd", 4);
        MemorySource src(b.data(), b.size());
        CWaveState s;
        const LoadResult r = LoadWave(src, s);
        ASSERT_TRUE(r.ok());
        EXPECT_FALSE(r.header.bFmtFound);
        EXPECT_EQ(s.m_nFrames, 2);
        EXPECT_EQ(s.m_pInL[0], 16.0);
        EXPECT_EQ(s.m_pInL[1], -16.0);
    }
}

TEST(Hostile, FmtSizes) {
    struct Case {
        std::uint32_t nStated, nPlaced; // fmt size stated, extra bytes actually there
        std::optional<int> nFrames;
    };
    const Case cases[] = {
        {0, 0, 100},   {15, 0, 100},         {17, 0, 100},         {18, 2, 100},
        {40, 24, 100}, {0xFFFFFFFF, 0, 100}, {0x80000000, 0, 100}, {0x7FFFFFFF, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        WaveFields w;
        w.nFmtSize = c.nStated;
        w.nFmtExtra = c.nPlaced;
        w.data = Samples16(std::vector<int>(100, 3));
        Expect("fmt size " + std::to_string(c.nStated), MakeWave(w), c.nFrames);
    }
}
