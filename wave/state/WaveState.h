// The wave state: everything known about the one wave file held, its derived signals and the
// display range. A plain record, free of any user interface, so that the reader, the writer and
// the filter run without the desktop application.
#pragma once

#include "wave/base/Progress.h"
#include "wave/dsp/FilterGeometry.h"
#include "wave/dsp/FilterTally.h"
#include "wave/format/Format.h"
#include "wave/format/Metadata.h"

#include <cstddef>
#include <memory>

namespace tamzu {

// One channel's samples: a zero-filled array of doubles that knows its length, so that readers
// can stay inside it. Move-only; releasing it frees the memory. Large buffers are fresh pages from
// the system, zeroed by it and eligible for huge pages, and are first touched by whoever writes them.
class SampleBuffer {
public:
    SampleBuffer() = default;
    ~SampleBuffer();
    SampleBuffer(SampleBuffer&& other) noexcept;
    SampleBuffer& operator=(SampleBuffer&& other) noexcept;
    SampleBuffer(const SampleBuffer&) = delete;
    SampleBuffer& operator=(const SampleBuffer&) = delete;

    // A zero-filled buffer of n doubles; an empty one (no storage) when memory is short.
    static SampleBuffer Zeroed(std::size_t n);

    double* get() { return m_p; }
    const double* get() const { return m_p; }
    std::size_t size() const { return m_n; }
    explicit operator bool() const { return m_p != nullptr; }
    double& operator[](std::size_t i) { return m_p[i]; }
    double operator[](std::size_t i) const { return m_p[i]; }
    // The sample at i, or 0.0 past the end: what a zero-filled tail would hold.
    double At(std::ptrdiff_t i) const { return i >= 0 && static_cast<std::size_t>(i) < m_n ? m_p[i] : 0.0; }

private:
    double* m_p = nullptr;
    std::size_t m_n = 0;
};

inline constexpr int kDerivedTail = 1000; // zero slots after the derived signals

struct CWaveState {
    int m_bInAlloc = 0;
    int m_bOutAlloc = 0;
    int m_bIntpAlloc = 0;
    SampleBuffer m_pInL;
    SampleBuffer m_pInR;
    SampleBuffer m_pOutL;
    SampleBuffer m_pOutR;
    SampleBuffer m_pIntpL;
    SampleBuffer m_pIntpR;
    int m_nStartPct = 0;
    int m_nVMax = 10000;
    short m_nChannels = 1;
    int m_nSampleRate = 22050;
    int m_nOutSampleRate = 0;
    short m_nBitsPerSample = 8;
    int m_nDataSize = 22050;
    int m_nOutDataSize = 0;
    int m_nRiffSize = 22050;
    int m_nOutRiffSize = 0;
    short m_nBlockAlign = 1;
    short m_nBytesPerSample = 1;
    int m_nByteRate = 22050;
    int m_nOutByteRate = 0;
    int m_nFrames = 22050;
    int m_bLoaded = 0;
    int m_bComputed = 0;
    double m_dCoef[kTaps] = {};
    int m_nTaps = kTaps;
    double m_dSampleRate = 22050.0;
    // What the samples are, which only the writer asks: the format tag (0 to 65535), and the
    // extensible fmt chunk's sub-format code (-1 when the chunk has none).
    int m_nFormatTag = 1;
    int m_nSubFormat = -1;
    // The extensible fmt chunk's valid bits (-1 when it has none) and channel mask, which the
    // writer keeps.
    int m_nValidBits = -1;
    unsigned m_nChannelMask = 0;
    bool m_bHasMask = false;
    // The input's chunks that the write carries, as they are written; null for none.
    std::shared_ptr<const CarriedChunks> m_pCarried;

    // m_nFrames as a buffer length: 0 for a count that reads zero or negative.
    std::size_t FrameCount() const { return m_nFrames > 0 ? static_cast<std::size_t>(m_nFrames) : 0; }

    // Each replaces its pair with fresh zero-filled buffers sized from m_nFrames (input: 2N, derived:
    // 2N + 1000 each). False, with the pair released and its flag 0, when memory is short.
    [[nodiscard]] bool AllocInput();
    [[nodiscard]] bool AllocInterp();
    [[nodiscard]] bool AllocOutput();

    // The filter, in Compute.cpp. SetCoefficients fills m_dCoef; Interpolate inserts a zero after
    // every input sample; Filter convolves and clips, then sets m_bComputed. Interpolate and Filter
    // return false, computing nothing, when their buffers cannot be obtained. Long signals are spread
    // over threads (FilterEngine.h); progress, if given, hears the fraction done between blocks, on
    // this thread, once the work has taken about half a second. pClips, when given, receives what
    // the filter found in each of the two channels, an array of two (FilterTally.h); Compute leaves it
    // as it was when nothing was left to compute.
    void SetCoefficients();
    [[nodiscard]] bool Interpolate(const ProgressFn& progress = {});
    [[nodiscard]] bool Filter(const ProgressFn& progress = {}, ClipTally* pClips = nullptr);
    // SetCoefficients, Interpolate and Filter in turn, unless m_bComputed already says they ran;
    // progress runs from 0 to 1 over both.
    [[nodiscard]] bool Compute(const ProgressFn& progress = {}, ClipTally* pClips = nullptr);
};

} // namespace tamzu
