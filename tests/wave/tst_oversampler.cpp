/*
 * Checks the doubling filter from its coefficient table to its clipped output. The Filter tests
 * build a state in memory through Loaded, run Compute and read the output buffers, without a file
 * or a loader. What they expect comes from outside the code under test: a table typed in here,
 * worked constants and a plain reference sum. Samples are mostly compared for exact equality, so
 * even a change in the order of the additions, which can alter the last bits, may fail a test.
 */
#include "support/ReferenceFilter.h"
#include "wave/dsp/Coefficients.h"
#include "wave/format/Format.h"
#include "wave/state/WaveState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tamzu;

namespace {

// A loaded state holding the given samples of channel 0 (and optionally channel 1).
CWaveState Loaded(const std::vector<double>& left, int nBits = 16, const std::vector<double>& right = {}) {
    CWaveState s;
    // The frame count must be set before AllocInput, which sizes the input buffers by it. The
    // count is the left channel's, so the right one must not be longer.
    s.m_nFrames = static_cast<int>(left.size());
    s.m_nBitsPerSample = static_cast<short>(nBits);
    EXPECT_TRUE(s.AllocInput());
    for (std::size_t i = 0; i < left.size(); ++i)
        s.m_pInL[i] = left[i];
    for (std::size_t i = 0; i < right.size(); ++i)
        s.m_pInR[i] = right[i];
    // Set by hand, since no loader has run on this state.
    s.m_bLoaded = 1;
    return s;
}

// The 100 slots of the filter, written out here rather than taken from the code's table, so that a
// slot mistyped or moved there (even to another slot of the same parity) shows in the impulse
// response. The sums of the decimals are 0.999967116 (all), 0.499984092 (even), 0.499983024 (odd).
// clang-format off
const double kSlots[100] = {
    -0.000001475, -0.000003967,  0.000005855,  0.000013693, -0.000013699, -0.000034629,  0.000025226,
     0.000074188, -0.00003931,  -0.000142494,  0.000052293,  0.000252195, -0.000057142, -0.000418689,
     0.00004151,   0.000658752,  0.000012722, -0.000990683, -0.000132227,  0.00143115,   0.000351416,
    -0.001995909, -0.000716451,  0.002694497,  0.001282415, -0.003532792, -0.002119814,  0.004505447,
     0.003310219, -0.005601968, -0.004958832,  0.006796937,  0.007193218, -0.008061168, -0.01019326,
     0.009349699,  0.014214474, -0.010618851, -0.019685879,  0.011811702,  0.027386143, -0.012880694,
    -0.038995279,  0.013770045,  0.058881968, -0.014442342, -0.103173939,  0.014857393,  0.317321894,
     0.485,        0.317321894,  0.014857393, -0.103173939, -0.014442342,  0.058881968,  0.013770045,
    -0.038995279, -0.012880694,  0.027386143,  0.011811702, -0.019685879, -0.010618851,  0.014214474,
     0.009349699, -0.01019326,  -0.008061168,  0.007193218,  0.006796937, -0.004958832, -0.005601968,
     0.003310219,  0.004505447, -0.002119814, -0.003532792,  0.001282415,  0.002694497, -0.000716451,
    -0.001995909,  0.000351416,  0.00143115,  -0.000132227, -0.000990683,  0.000012722,  0.000658752,
     0.00004151,  -0.000418689, -0.000057142,  0.000252195,  0.000052293, -0.000142494, -0.00003931,
     0.000074188,  0.000025226, -0.000034629, -0.000013699,  0.000013693,  0.000005855, -0.000003967,
    -0.000001475,  0.0,
};
// clang-format on

} // namespace

TEST(Coefficients, TableIsSymmetricAndMatchesItsChecksums) {
    CWaveState s;
    s.SetCoefficients();
    double dAll = 0.0, dEven = 0.0, dOdd = 0.0;
    // Every second sample of the interpolated input is zero, so an output sample meets slots of
    // one parity only. The two sums are therefore the gains of the even and the odd outputs, and
    // each has to be near one half.
    for (int k = 0; k < 100; ++k) {
        dAll += s.m_dCoef[k];
        (k % 2 == 0 ? dEven : dOdd) += s.m_dCoef[k];
    }
    // Slot 49 is the centre and k pairs with 98 - k. Slot 99 lies outside the symmetry and is
    // zero.
    for (int k = 0; k <= 48; ++k)
        EXPECT_EQ(s.m_dCoef[k], s.m_dCoef[98 - k]) << "slot " << k;
    EXPECT_EQ(s.m_dCoef[49], 0.485);
    EXPECT_EQ(s.m_dCoef[99], 0.0);
    EXPECT_NEAR(dAll, 0.999967116, 1e-12);
    EXPECT_NEAR(dEven, 0.499984092, 1e-12);
    EXPECT_NEAR(dOdd, 0.499983024, 1e-12);
}

// The limit is 2^(bits - 1) - 1, so 8 bits give 127. Zero bits must give 0 like one bit, not a
// negative or fractional limit.
TEST(ClipLimit, DoublesOncePerBitBeyondTheFirst) {
    EXPECT_EQ(ClipLimit(8), 127.0);
    EXPECT_EQ(ClipLimit(16), 32767.0);
    EXPECT_EQ(ClipLimit(24), 8388607.0);
    EXPECT_EQ(ClipLimit(1), 0.0);
    EXPECT_EQ(ClipLimit(0), 0.0);
}

TEST(Filter, ImpulseGivesTheDoubledTable) {
    // 60 frames give 120 output samples, enough room for all 99 nonzero slots to appear. The
    // largest, 2 × 0.485 × 10000 = 9700, stays below the 16-bit limit, so clipping cannot hide a
    // wrong slot.
    std::vector<double> in(60, 0.0);
    in[0] = 10000.0;
    CWaveState s = Loaded(in);
    ASSERT_TRUE(s.Compute());
    EXPECT_EQ(s.m_bComputed, 1);
    for (int j = 0; j <= 98; ++j)
        EXPECT_EQ(s.m_pOutL[static_cast<std::size_t>(j)], (2.0 * kSlots[j]) * 10000.0) << "slot " << j;
    EXPECT_EQ(s.m_pOutL[49], 9700.0);
    // Slot 99 is zero, so silence starts here and must last through the spare samples at the
    // buffer's end.
    for (std::size_t j = 99; j < s.m_pOutL.size(); ++j)
        ASSERT_EQ(s.m_pOutL[j], 0.0) << j;
    // No right channel was given, so its output must be silent too.
    for (std::size_t j = 0; j < s.m_pOutR.size(); ++j)
        ASSERT_EQ(s.m_pOutR[j], 0.0) << j;
}

TEST(Filter, FullScaleOvershootsThenSettles) {
    CWaveState s = Loaded(std::vector<double>(80, 32767.0));
    ASSERT_TRUE(s.Compute());
    // At output 50 the even slots 0 to 50 add up to about 0.567, which doubled is about 1.135
    // times full scale. The negative slots that would bring it down are still to come, so the
    // sample is clipped.
    EXPECT_EQ(s.m_pOutL[50], 32767.0);
    EXPECT_EQ(s.m_pOutL[51], 32767.0);
    // From 97 on, every nonzero slot of the matching parity has met the input, so the output is
    // steady. Its two values are the two gains: 32767 × 2 × 0.499983024 for odd places and 32767 ×
    // 2 × 0.499984092 for even ones.
    for (std::size_t j = 97; j < 160; ++j)
        ASSERT_EQ(s.m_pOutL[j], j % 2 ? 32765.887494815997 : 32765.957485128012) << j;
}

TEST(Filter, ClipsSymmetricallyToTheSampleWidth) {
    struct Case {
        int nBits;
        double dLow, dHigh;
    };
    for (const Case c : {Case{16, -32768.0, 32767.0}, Case{8, -128.0, 127.0}}) {
        std::vector<double> in;
        in.reserve(400);
        for (int i = 0; i < 400; ++i)
            in.push_back((i / 7) % 2 ? c.dHigh : c.dLow); // steps every 7 samples
        CWaveState s = Loaded(in, c.nBits, in);
        ASSERT_TRUE(s.Compute());
        const double dLimit = ClipLimit(c.nBits);
        // Without these two flags the test would also pass on an output that never reached the
        // limits.
        bool bHitTop = false, bHitBottom = false;
        for (std::size_t j = 0; j < 800; ++j) {
            ASSERT_LE(s.m_pOutL[j], dLimit);
            ASSERT_GE(s.m_pOutL[j], -dLimit) << "-(B + 1) must never appear";
            bHitTop |= s.m_pOutL[j] == dLimit;
            bHitBottom |= s.m_pOutL[j] == -dLimit;
        }
        EXPECT_TRUE(bHitTop && bHitBottom) << c.nBits;
    }
}

TEST(Filter, MatchesThePlainFullSumBitForBit) {
    // The fixed seed makes a failure repeatable. One generator serves all the cases, so adding or
    // removing a length changes the samples of those after it.
    test::TestRandom rnd(7);
    // The 100 slots span 50 input frames, so the lengths sit around 50 and 100, where the sum
    // starts or stops being cut short by the signal's ends.
    for (const std::size_t n : {1u, 2u, 3u, 48u, 49u, 50u, 51u, 99u, 100u, 101u, 1000u, 4099u}) {
        for (const int nBits : {8, 16}) {
            const int nMax = nBits == 16 ? 32767 : 127;
            std::vector<double> left(n), right(n);
            for (std::size_t i = 0; i < n; ++i) {
                left[i] = rnd.Next(-nMax - 1, nMax);
                right[i] = i % 5 == 0 ? nMax : rnd.Next(-nMax - 1, nMax); // full-scale runs clip
            }
            CWaveState s = Loaded(left, nBits, right);
            ASSERT_TRUE(s.Compute());
            const std::vector<double> wantL = test::ReferenceFilter(left, nBits);
            const std::vector<double> wantR = test::ReferenceFilter(right, nBits);
            // Two output samples a frame and 1000 spare ones.
            ASSERT_EQ(s.m_pOutL.size(), 2 * n + 1000);
            for (std::size_t j = 0; j < 2 * n; ++j) {
                ASSERT_EQ(s.m_pOutL[j], wantL[j]) << "n " << n << " j " << j;
                ASSERT_EQ(s.m_pOutR[j], wantR[j]) << "n " << n << " j " << j;
            }
            // The response to the last frames is cut at 2n; it must not ring on into the spare
            // samples.
            for (std::size_t j = 2 * n; j < 2 * n + 1000; ++j) {
                ASSERT_EQ(s.m_pOutL[j], 0.0);
                ASSERT_EQ(s.m_pIntpL[j], 0.0);
            }
            for (std::size_t i = 0; i < n; ++i) {
                // Frame i goes to place 2i and the place after it is zero.
                ASSERT_EQ(s.m_pIntpL[2 * i], left[i]);
                ASSERT_EQ(s.m_pIntpR[2 * i + 1], 0.0);
            }
        }
    }
}

TEST(Filter, NoFramesStillCompletes) {
    // An empty signal is a success and counts as computed, with just the 1000 spare samples in
    // each buffer.
    CWaveState s = Loaded({});
    ASSERT_TRUE(s.Compute());
    EXPECT_EQ(s.m_bComputed, 1);
    EXPECT_EQ(s.m_pOutL.size(), 1000u);
    EXPECT_EQ(s.m_pIntpR.size(), 1000u);
    for (std::size_t j = 0; j < 1000; ++j)
        ASSERT_EQ(s.m_pOutL[j], 0.0);
}

TEST(Filter, ComputesOncePerLoad) {
    CWaveState s = Loaded(std::vector<double>(100, 1.0));
    ASSERT_TRUE(s.Compute());
    // The buffer's address serves as the witness: a second run that allocated anew could be told
    // by it.
    const double* pOut = s.m_pOutL.get();
    ASSERT_TRUE(s.Compute());
    EXPECT_EQ(s.m_pOutL.get(), pOut) << "a second Compute must not redo the work";
    s.m_bComputed = 0; // what a new load does
    // The new count comes before AllocInput, so that the input buffers match it when Compute reads
    // them. The output then holds 2 × 10 + 1000 samples.
    s.m_nFrames = 10;
    ASSERT_TRUE(s.AllocInput());
    ASSERT_TRUE(s.Compute());
    EXPECT_EQ(s.m_pOutL.size(), 1020u) << "buffers are resized for the new frame count";
}
