/*
 * Checks that samples read span by span from a WAVE file held open equal those of the same file
 * loaded whole. A noise file is written, loaded into one state and opened through a SpanSource
 * with another, and the same positions are read from both. The whole state must be computed before
 * its interpolated and output buffers are compared, and the held state's coefficients set before a
 * filtering call gets them. Files cut short or unlinked while open, and the memory budget, are
 * checked too.
 */
#include "support/Files.h"
#include "support/WaveBytes.h"
#include "wave/state/Columns.h"
#include "wave/state/MemoryBudget.h"
#include "wave/state/SpanSource.h"
#include "wave/state/WaveLoad.h"
#include "wave/state/WaveState.h"
#include "wave/state/WaveWrite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using tamzu::test::Bytes;

// Bit patterns tell 0.0 from -0.0, which == calls equal, and let a NaN match itself.
std::uint64_t BitsOf(double d) {
    std::uint64_t u = 0;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

// Noise over the whole range of the width, so that the filter's sums clip somewhere.
Bytes NoiseFile(std::uint32_t nBits, std::uint32_t nChannels, int nFrames) {
    return tamzu::test::NoiseWave(nBits, nChannels, nFrames, 12345);
}

TEST(SpanSource, EverySpanHoldsTheBuffersDoublesToTheBit) {
    // The files of 1, 99 and 100 frames are shorter than the 125 doubles read at a time, so one
    // span can run over both ends of the input.
    const struct {
        std::uint32_t nBits, nChannels;
        int nFrames;
    } cases[] = {
        {8, 1, 3000},  {8, 2, 3000}, {16, 1, 3000}, {16, 2, 3000}, {24, 1, 3000},
        {24, 2, 3000}, {16, 2, 1},   {8, 1, 100},   {24, 2, 99},   {32, 2, 500},
    };
    const tamzu::test::TempDir dir;
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.nBits) + "-bit, " + std::to_string(c.nChannels) +
                                 " channels, " + std::to_string(c.nFrames) + " frames";
        const std::string path = dir / "in.wav";
        tamzu::test::PutFile(path, NoiseFile(c.nBits, c.nChannels, c.nFrames));
        tamzu::CWaveState whole;
        ASSERT_TRUE(tamzu::LoadWaveFile(path, whole).ok()) << what;
        ASSERT_TRUE(whole.Compute()) << what;
        tamzu::CWaveState held;
        tamzu::SpanSource src;
        ASSERT_TRUE(src.Open(path, held).ok()) << what;
        EXPECT_EQ(held.m_nFrames, whole.m_nFrames) << what;
        EXPECT_EQ(held.m_nDataSize, whole.m_nDataSize) << what;
        EXPECT_EQ(held.m_nVMax, whole.m_nVMax) << what;
        EXPECT_EQ(held.m_bLoaded, 1) << what;
        EXPECT_EQ(held.m_bComputed, 0) << what;
        EXPECT_EQ(held.m_bInAlloc + held.m_bIntpAlloc + held.m_bOutAlloc, 0) << what;
        EXPECT_FALSE(held.m_pInL) << what;
        // The held state is never computed, so its coefficients are filled in here, before
        // Filtered is handed m_dCoef.
        held.SetCoefficients();
        const double dClip = tamzu::LayoutOf(src.Header()).dClip;

        // Outputs run at twice the input's rate, so the last is 2 * nFrames - 1: with 3000 frames
        // the span from n2 - 125 covers 5875 to 5999 and ends exactly on it.
        const std::ptrdiff_t n2 = 2 * static_cast<std::ptrdiff_t>(c.nFrames);
        // Across the start, the vector body's first output, the middle, the end and past it.
        for (const std::ptrdiff_t j0 :
             {std::ptrdiff_t{-3}, std::ptrdiff_t{0}, std::ptrdiff_t{1}, std::ptrdiff_t{97},
              std::ptrdiff_t{98}, n2 / 2 + 1, n2 - 125, n2 - 2, n2 - 1, n2, n2 + 7}) {
            constexpr std::size_t kN = 125;
            std::vector<double> in(kN), intp(kN), out(kN);
            // Positions before the first sample or past the last are no failure: the calls return
            // true and must give what At gives there.
            EXPECT_TRUE(src.ReadInput(j0, kN, in.data()));
            EXPECT_TRUE(src.Interpolated(j0, kN, intp.data()));
            EXPECT_TRUE(src.Filtered(held.m_dCoef, dClip, j0, kN, out.data()));
            for (std::size_t k = 0; k < kN; ++k) {
                const std::ptrdiff_t j = j0 + static_cast<std::ptrdiff_t>(k);
                ASSERT_EQ(BitsOf(in[k]), BitsOf(whole.m_pInL.At(j))) << what << ", input " << j;
                ASSERT_EQ(BitsOf(intp[k]), BitsOf(whole.m_pIntpL.At(j))) << what << ", interpolated " << j;
                ASSERT_EQ(BitsOf(out[k]), BitsOf(whole.m_pOutL.At(j))) << what << ", output " << j;
            }
        }
    }
}

TEST(SpanSource, EveryChannelReadsAsTheWholeLoadHoldsIt) {
    // Stereo 16-bit (the classic decoding, both channels at once) and six 24-bit channels, whose
    // channels past the second the whole load keeps apart; a channel the file lacks reads as zeros.
    const tamzu::test::TempDir dir;
    for (const auto& [nBits, nChannels] : {std::pair{16u, 2u}, std::pair{24u, 6u}}) {
        const std::string path = dir / "in.wav";
        tamzu::test::PutFile(path, NoiseFile(nBits, nChannels, 700));
        tamzu::CWaveState whole;
        std::vector<tamzu::SampleBuffer> extra;
        ASSERT_TRUE(tamzu::LoadWaveFile(path, whole, {}, &extra).ok());
        ASSERT_EQ(extra.size(), nChannels - 2);
        tamzu::CWaveState held;
        tamzu::SpanSource src;
        ASSERT_TRUE(src.Open(path, held).ok());
        // The bound is inclusive: c == nChannels is the channel the file lacks, for which pWhole
        // is null and zeros are expected.
        for (int c = 0; c <= static_cast<int>(nChannels); ++c) {
            const tamzu::SampleBuffer* pWhole = c == 0   ? &whole.m_pInL
                                                : c == 1 ? &whole.m_pInR
                                                : c < static_cast<int>(nChannels)
                                                    ? &extra[static_cast<std::size_t>(c - 2)]
                                                    : nullptr;
            // 710 samples from -5 reach frame 704: five before the 700 frames and five after them.
            std::vector<double> in(710);
            EXPECT_TRUE(src.ReadInput(-5, in.size(), in.data(), c));
            for (std::size_t k = 0; k < in.size(); ++k) {
                const std::ptrdiff_t i = static_cast<std::ptrdiff_t>(k) - 5;
                ASSERT_EQ(BitsOf(in[k]), BitsOf(pWhole ? pWhole->At(i) : 0.0))
                    << nChannels << " channels, " << c << ", " << i;
            }
        }
        // The memory a whole load takes counts the channels past the second, one input each.
        EXPECT_EQ(tamzu::ComputedBytes(src.Header()), (2 * (5 * 700 + 2000) + (nChannels - 2) * 700) * 8u);
    }
}

TEST(SpanSource, ThreeSignalsColumnsFromOneReadAreEachSignalsOwn) {
    // Past the threads' threshold, from before the first frame, across the middle with the doubled
    // panels one sample past twice the input's start, and over the end.
    const tamzu::test::TempDir dir;
    const std::string path = dir / "in.wav";
    constexpr int kFrames = 300000;
    tamzu::test::PutFile(path, NoiseFile(24, 2, kFrames));
    tamzu::CWaveState whole;
    ASSERT_TRUE(tamzu::LoadWaveFile(path, whole).ok());
    ASSERT_TRUE(whole.Compute());
    tamzu::CWaveState held;
    tamzu::SpanSource src;
    ASSERT_TRUE(src.Open(path, held).ok());
    held.SetCoefficients();
    const double dClip = tamzu::LayoutOf(src.Header()).dClip;
    // Wraps a whole buffer as a reader for ColumnRanges, so that the expected columns come from
    // the loaded and computed buffers. It keeps a reference, so the state must outlive it.
    const auto buffer = [](const tamzu::SampleBuffer& b) {
        return [&b](std::ptrdiff_t nFirst, std::size_t n, double* out) {
            for (std::size_t k = 0; k < n; ++k)
                out[k] = b.At(nFirst + static_cast<std::ptrdiff_t>(k));
            return true;
        };
    };
    for (const auto& [nFrom, nDoubledFrom] :
         {std::pair{std::ptrdiff_t{-1000}, std::ptrdiff_t{-2000}},
          std::pair{std::ptrdiff_t{123457}, std::ptrdiff_t{246915}},
          std::pair{std::ptrdiff_t{kFrames - 90000}, std::ptrdiff_t{2 * kFrames - 180000}}}) {
        for (const std::size_t nPer : {std::size_t{2}, std::size_t{512}}) {
            // One sample more than 496 full columns gives a 497th holding a single sample. At 2
            // per column the input run from -1000 is 993 samples and ends at -8, wholly before the
            // file; at 512 it is 253953 samples, so the run from 210000 passes the end at 300000.
            const tamzu::PanelRequest input{nFrom, 496 * nPer + 1, nPer};
            const tamzu::PanelRequest doubled{nDoubledFrom, 992 * nPer + 1, 2 * nPer};
            tamzu::SignalColumnSet once;
            ASSERT_TRUE(
                tamzu::SignalColumns(src.Reader(0), kFrames, held.m_dCoef, dClip, input, doubled, once));
            std::vector<tamzu::SampleRange> in, intp, out;
            ASSERT_TRUE(tamzu::ColumnRanges(buffer(whole.m_pInL), input, in));
            ASSERT_TRUE(tamzu::ColumnRanges(buffer(whole.m_pIntpL), doubled, intp));
            ASSERT_TRUE(tamzu::ColumnRanges(buffer(whole.m_pOutL), doubled, out));
            ASSERT_EQ(once.input.size(), 497u);
            ASSERT_EQ(once.output.size(), 497u);
            for (std::size_t c = 0; c < 497; ++c) {
                const std::string what =
                    std::to_string(nFrom) + " per " + std::to_string(nPer) + ", column " + std::to_string(c);
                // Input and interpolated ranges are compared by value, so a zero of either sign
                // will do; the output must match to the bit.
                ASSERT_EQ(once.input[c].dLo, in[c].dLo) << what;
                ASSERT_EQ(once.input[c].dHi, in[c].dHi) << what;
                ASSERT_EQ(once.interpolated[c].dLo, intp[c].dLo) << what;
                ASSERT_EQ(once.interpolated[c].dHi, intp[c].dHi) << what;
                ASSERT_EQ(BitsOf(once.output[c].dLo), BitsOf(out[c].dLo)) << what;
                ASSERT_EQ(BitsOf(once.output[c].dHi), BitsOf(out[c].dHi)) << what;
            }
        }
    }
}

TEST(SpanSource, ATruncatedOrDeletedFileReadsAsZerosPastWhatIsThere) {
    const tamzu::test::TempDir dir;
    const std::string path = dir / "in.wav";
    tamzu::test::PutFile(path, NoiseFile(16, 2, 1000));
    tamzu::CWaveState whole;
    ASSERT_TRUE(tamzu::LoadWaveFile(path, whole).ok());
    tamzu::CWaveState held;
    tamzu::SpanSource src;
    ASSERT_TRUE(src.Open(path, held).ok());
    EXPECT_FALSE(src.Changed());

    // A 44-byte header and 4 bytes for each stereo 16-bit frame: 500 of the 1000 frames stay.
    ASSERT_EQ(truncate(path.c_str(), 44 + 4 * 500), 0);
    EXPECT_TRUE(src.Changed());
    // From 480 on, the first 20 of the 63 samples are still in the file; the other 43 must come
    // back as zeros although the call reports failure.
    std::vector<double> in(63);
    EXPECT_FALSE(src.ReadInput(480, in.size(), in.data())); // frames 500 on are gone
    for (std::size_t k = 0; k < in.size(); ++k)
        EXPECT_EQ(in[k], k < 20 ? whole.m_pInL[480 + k] : 0.0) << k;

    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_TRUE(src.Changed());
    // The failed read before does not stick: a span wholly within the 500 frames left succeeds
    // again.
    EXPECT_TRUE(src.ReadInput(0, in.size(), in.data())); // the open file still holds these
    EXPECT_EQ(in[5], whole.m_pInL[5]);
}

TEST(SpanSource, TheBudgetIsAGibibyteOrAnEighthOfASmallMachine) {
    constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
    // An eighth, capped at 1 GiB: 24 GiB would give 3 and is cut to 1, 8 GiB gives exactly 1. A
    // size of 0 gives the full GiB, not a budget of nothing.
    EXPECT_EQ(tamzu::DefaultViewMemoryBudget(0), kGiB);
    EXPECT_EQ(tamzu::DefaultViewMemoryBudget(24 * kGiB), kGiB);
    EXPECT_EQ(tamzu::DefaultViewMemoryBudget(8 * kGiB), kGiB);
    EXPECT_EQ(tamzu::DefaultViewMemoryBudget(4 * kGiB), kGiB / 2);
    // Suffixes scale by powers of 1024, and nothing may follow them. The two long counts overflow
    // 64 bits at different steps: the twenty nines already as digits, 17179869184G only when
    // scaled, as 2^34 * 2^30 = 2^64.
    const struct {
        const char* pText;
        bool bOk;
        std::uint64_t nBytes;
    } counts[] = {
        {"4096", true, 4096},
        {"64K", true, 65536},
        {"3m", true, 3 << 20},
        {"2G", true, 2 * kGiB},
        {"0", true, 0},
        {"", false, 0},
        {"-1", false, 0},
        {"12KB", false, 0},
        {"G", false, 0},
        {"99999999999999999999", false, 0},
        {"17179869184G", false, 0},
    };
    for (const auto& c : counts) {
        std::uint64_t n = 0;
        EXPECT_EQ(tamzu::ParseByteCount(c.pText, n), c.bOk) << c.pText;
        // What a refused text leaves in n is not laid down.
        if (c.bOk) {
            EXPECT_EQ(n, c.nBytes) << c.pText;
        }
    }
}

} // namespace
