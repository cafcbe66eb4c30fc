// Hostile headers built in memory: each either loads with exactly the frame count that the rules
// give, or is refused with a reason and the previous state untouched.
#include "support/StateSnapshot.h"
#include "support/WaveBytes.h"
#include "wave/WaveIO.h"
#include "wave/WaveState.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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
        // Before the data tag is whole the search runs off the end; a missing data size reads as 0.
        const std::optional<int> want = n < 40 ? std::nullopt : std::optional<int>(n < 44 ? 0 : 100);
        Expect("cut at " + std::to_string(n), cut, want);
    }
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
        {1, 64, 25},
        {2, 64, 12},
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
    const Case cases[] = {
        {0, 0}, {7, 3}, {1000, 500}, {0x7FFFFFFF, std::nullopt}, {0x80000000, std::nullopt},
    };
    for (const Case& c : cases) {
        WaveFields w;
        w.data = Samples16(std::vector<int>(100, -5));
        w.nDataSize = c.nStated;
        Expect("data size " + std::to_string(c.nStated), MakeWave(w), c.nFrames);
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
