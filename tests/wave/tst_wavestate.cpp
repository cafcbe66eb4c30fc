#include "wave/WaveState.h"

#include <gtest/gtest.h>

using namespace tamzu;

TEST(WaveState, ConstructorDefaults) {
    const CWaveState s;
    EXPECT_EQ(s.m_bInAlloc + s.m_bOutAlloc + s.m_bIntpAlloc + s.m_bLoaded + s.m_bComputed, 0);
    EXPECT_FALSE(s.m_pInL || s.m_pInR || s.m_pIntpL || s.m_pIntpR || s.m_pOutL || s.m_pOutR);
    EXPECT_EQ(s.m_nStartPct, 0);
    EXPECT_EQ(s.m_nVMax, 10000);
    EXPECT_EQ(s.m_nChannels, 1);
    EXPECT_EQ(s.m_nSampleRate, 22050);
    EXPECT_EQ(s.m_nBitsPerSample, 8);
    EXPECT_EQ(s.m_nDataSize, 22050);
    EXPECT_EQ(s.m_nRiffSize, 22050);
    EXPECT_EQ(s.m_nBlockAlign, 1);
    EXPECT_EQ(s.m_nBytesPerSample, 1);
    EXPECT_EQ(s.m_nByteRate, 22050);
    EXPECT_EQ(s.m_nFrames, 22050);
    EXPECT_EQ(s.m_nTaps, 100);
    EXPECT_EQ(s.m_dSampleRate, 22050.0);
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
