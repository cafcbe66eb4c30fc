// Every member of a wave state in one comparable text, buffers by address, size and content sum.
#pragma once

#include "wave/state/WaveState.h"

#include <sstream>
#include <string>

namespace tamzu::test {

// Writes the buffers first, then the scalar fields and the coefficients, in a fixed order, so that
// two texts taken in one run can be compared as strings. Addresses are part of the text, so a
// buffer moved elsewhere shows as a change even when its samples are the same.
inline std::string Snapshot(const CWaveState& s) {
    std::ostringstream o;
    const auto buf = [&](const char* pName, const SampleBuffer& b) {
        // The weights 1 to 97 make the sum depend on order: samples 1, 2 give 5, but 2, 1 give 4.
        // An empty buffer sums to 0.
        double dSum = 0.0;
        for (std::size_t i = 0; i < b.size(); ++i)
            dSum += b[i] * static_cast<double>(i % 97 + 1);
        o << pName << '=' << static_cast<const void*>(b.get()) << '/' << b.size() << '/' << dSum << ' ';
    };
    // Only the buffers carry names; every other value is known by its place.
    o << s.m_bInAlloc << s.m_bOutAlloc << s.m_bIntpAlloc << ' ';
    buf("inL", s.m_pInL);
    buf("inR", s.m_pInR);
    buf("outL", s.m_pOutL);
    buf("outR", s.m_pOutR);
    buf("intpL", s.m_pIntpL);
    buf("intpR", s.m_pIntpR);
    o << s.m_nStartPct << ' ' << s.m_nVMax << ' ' << s.m_nChannels << ' ' << s.m_nSampleRate << ' '
      << s.m_nOutSampleRate << ' ' << s.m_nBitsPerSample << ' ' << s.m_nDataSize << ' ' << s.m_nOutDataSize
      << ' ' << s.m_nRiffSize << ' ' << s.m_nOutRiffSize << ' ' << s.m_nBlockAlign << ' '
      << s.m_nBytesPerSample << ' ' << s.m_nByteRate << ' ' << s.m_nOutByteRate << ' ' << s.m_nFrames << ' '
      << s.m_bLoaded << s.m_bComputed << ' ' << s.m_nTaps << ' ' << s.m_dSampleRate;
    for (const double c : s.m_dCoef)
        o << ' ' << c;
    return o.str();
}

} // namespace tamzu::test
