// The second way to hold a wave: the file stays open and only the samples that a drawing shows are
// read and computed, so that a recording of any length opens in bounded memory. The values are the
// doubles that the wave state's buffers would hold after a load and its computation: the same
// decoding, the same filter arithmetic in the same order, and zeros wherever those buffers hold
// their zero fill.
#pragma once

#include "wave/base/FileIdentity.h"
#include "wave/state/WaveLoad.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tamzu {

struct CWaveState;

// A run of one signal's samples, samples[i - nFirst] for i in [nFirst, nFirst + size).
struct SampleSpan {
    const double* p = nullptr;
    std::ptrdiff_t nFirst = 0;
    std::size_t n = 0;
    // The sample at i, or 0.0 outside the run.
    double At(std::ptrdiff_t i) const {
        return i >= nFirst && static_cast<std::size_t>(i - nFirst) < n ? p[i - nFirst] : 0.0;
    }
};

// Reads samples [nFirst, nFirst + n) of one channel's signal into out, zeros outside the signal;
// false when some could not be read (a file that holds fewer than it did). It may be called from
// several threads at once.
using SampleReader = std::function<bool(std::ptrdiff_t nFirst, std::size_t n, double* out)>;

// The zero-inserted signal's samples [jFirst, jFirst + n) of the input that read gives.
bool InterpolatedFrom(const SampleReader& read, std::ptrdiff_t jFirst, std::size_t n, double* out);
// The filtered, clipped signal's samples [jFirst, jFirst + n) of an input of nFrames frames that read
// gives, from the 100-slot table coef; dLimit is the clip level. Zeros from 2 * nFrames on.
bool FilteredFrom(const SampleReader& read, std::int64_t nFrames, const double* coef, double dLimit,
                  std::ptrdiff_t jFirst, std::size_t n, double* out);

class SpanSource {
public:
    SpanSource() = default;
    ~SpanSource();
    SpanSource(SpanSource&& other) noexcept;
    SpanSource& operator=(SpanSource&& other) noexcept;
    SpanSource(const SpanSource&) = delete;
    SpanSource& operator=(const SpanSource&) = delete;

    // Opens path read-only and reads its header. On success state's format fields, frame count and
    // range settings are set as a load sets them, its six buffers are released (their flags 0),
    // m_bLoaded is 1 and m_bComputed 0, and this source replaces what it held; on refusal both are
    // untouched. Refused as a load refuses, but for the sizes: up to 2^31 - 1 frames of any data
    // size. The result's identity is the file's at the open; its facts are not read here.
    LoadResult Open(const std::string& path, CWaveState& state);
    bool IsOpen() const { return m_fd >= 0; }
    void Close();

    // The header as the open read it; the data size in full (the state's 32-bit member may not hold it).
    const WaveHeader& Header() const { return m_header; }
    std::int64_t DataSize() const { return m_header.nDataSize; }
    // The file offset of the first sample, and the descriptor the file is read through (-1 when closed).
    std::int64_t DataAt() const { return m_nDataAt; }
    int Descriptor() const { return m_fd; }

    // Channel nChannel's input samples [iFirst, iFirst + n) at the window's scale, into out: zeros
    // before 0, from the frame count on, and past what the file holds now. False when the file held
    // fewer. Safe on several threads at once.
    bool ReadInput(std::ptrdiff_t iFirst, std::size_t n, double* out, int nChannel = 0) const;
    // The same as a reader, valid while this source holds the file.
    SampleReader Reader(int nChannel) const;
    // The zero-inserted signal's samples [jFirst, jFirst + n) of channel nChannel.
    bool Interpolated(std::ptrdiff_t jFirst, std::size_t n, double* out, int nChannel = 0) const;
    // The filtered, clipped signal's samples [jFirst, jFirst + n) of channel nChannel, from the
    // 100-slot table coef; dLimit is the clip level.
    bool Filtered(const double* coef, double dLimit, std::ptrdiff_t jFirst, std::size_t n, double* out,
                  int nChannel = 0) const;

    // Whether the file is no longer what was opened: removed, replaced, resized or written to.
    bool Changed() const;

private:
    int m_fd = -1;
    std::string m_sPath;
    WaveHeader m_header;
    std::int64_t m_nDataAt = 0; // where the first sample lies in the file
    FileIdentity m_identity;    // what the file was at the open, to tell a change
};

} // namespace tamzu
