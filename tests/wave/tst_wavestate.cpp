#include "wave/state/WaveState.h"

#include <gtest/gtest.h>

using namespace tamzu;

// What a caller finds in a state that was never loaded: it owns nothing and asks for no wave to be
// drawn; its format fields describe one consistent file, so that nothing derived from them before a
// load is out of step; the range is the one the range dialog first shows; the coefficient table
// waits for SetCoefficients to fill its 100 slots.
TEST(WaveState, NewStateOwnsNothingAndItsFormatAgreesWithItself) {
    const CWaveState s;
    EXPECT_EQ(s.m_bInAlloc + s.m_bOutAlloc + s.m_bIntpAlloc + s.m_bLoaded + s.m_bComputed, 0);
    EXPECT_FALSE(s.m_pInL || s.m_pInR || s.m_pIntpL || s.m_pIntpR || s.m_pOutL || s.m_pOutR);
    EXPECT_EQ(s.m_nBlockAlign, s.m_nChannels * s.m_nBytesPerSample);
    EXPECT_EQ(s.m_nBitsPerSample, 8 * s.m_nBytesPerSample);
    EXPECT_EQ(s.m_nByteRate, s.m_nSampleRate * s.m_nBlockAlign);
    EXPECT_EQ(s.m_nDataSize, s.m_nFrames * s.m_nBlockAlign);
    EXPECT_EQ(s.m_dSampleRate, static_cast<double>(s.m_nSampleRate));
    EXPECT_EQ(s.m_nVMax, 10000);
    EXPECT_EQ(s.m_nStartPct, 0);
    EXPECT_EQ(s.m_nTaps, 100);
    for (const double c : s.m_dCoef)
        EXPECT_EQ(c, 0.0);
}

TEST(WaveState, AllocationsSizeFromTheFrameCountAndZeroFill) {
    CWaveState s;
    s.m_nFrames = 5;
    ASSERT_TRUE(s.AllocInput());
    ASSERT_TRUE(s.AllocInterp());
    ASSERT_TRUE(s.AllocOutput());
    EXPECT_EQ(s.m_bInAlloc + s.m_bIntpAlloc + s.m_bOutAlloc, 3);
    EXPECT_EQ(s.m_pInL.size(), 10u);
    EXPECT_EQ(s.m_pInR.size(), 10u);
    EXPECT_EQ(s.m_pIntpL.size(), 1010u);
    EXPECT_EQ(s.m_pOutR.size(), 1010u);
    for (std::size_t i = 0; i < 1010; ++i)
        ASSERT_EQ(s.m_pOutR[i], 0.0);

    // A pair keeps its size until its own operation runs again.
    s.m_nFrames = 1;
    ASSERT_TRUE(s.AllocInput());
    EXPECT_EQ(s.m_pInL.size(), 2u);
    EXPECT_EQ(s.m_pIntpL.size(), 1010u);
}

TEST(WaveState, AllocationThatCannotBeMetIsRefusedNotFaked) {
    CWaveState s;
    s.m_nFrames = 3;
    ASSERT_TRUE(s.AllocInput());
    s.m_nFrames = 0x7FFFFFFF; // 32 GiB a buffer, twice: more than this machine gives
    if (s.AllocInput()) GTEST_SKIP() << "this machine granted 64 GiB";
    EXPECT_EQ(s.m_bInAlloc, 0);
    EXPECT_FALSE(s.m_pInL || s.m_pInR);
    EXPECT_EQ(s.m_pInL.At(0), 0.0) << "a missing buffer reads as zeros, never through a null pointer";
}

TEST(SampleBuffer, AtIsZeroOutsideTheBuffer) {
    SampleBuffer b = SampleBuffer::Zeroed(3);
    b[2] = 5.0;
    EXPECT_EQ(b.At(2), 5.0);
    EXPECT_EQ(b.At(3), 0.0);
    EXPECT_EQ(b.At(-1), 0.0);
}
