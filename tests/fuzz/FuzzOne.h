// One fuzz input through the load and the whole conversion, from memory by the same code path as a
// file. Shared by the fuzzer and by the ordinary test that replays the corpus and past findings.
#pragma once

#include "wave/WaveIO.h"
#include "wave/WaveState.h"

#include <cstddef>
#include <cstdint>

namespace tamzu::fuzz {

// Counts bytes instead of keeping them: the fuzzer wants the encoding done, not stored.
class CountingSink final : public ByteSink {
public:
    void Write(const void*, std::size_t n) override { m_n += n; }
    bool Failed() const override { return false; }
    std::size_t Count() const { return m_n; }

private:
    std::size_t m_n = 0;
};

// Frame counts above this are loaded only as far as the header: the buffers would be gigabytes.
inline constexpr int kMaxFuzzFrames = 1 << 16;

inline void FuzzOne(const std::uint8_t* p, std::size_t n) {
    {
        MemorySource src(p, n);
        WaveHeader h;
        if (ReadHeader(src, h) != LoadStatus::Ok || h.nFrames > kMaxFuzzFrames) return;
    }
    CWaveState state;
    MemorySource src(p, n);
    const LoadResult r = LoadWave(src, state);
    if (!r.ok()) return;
    if (!state.Compute()) return;
    const WaveHeader h = HeaderOf(state);
    OutputHeader out;
    if (!MakeOutputHeader(h, out)) return;
    CountingSink sink;
    WriteHeader(h, out, sink);
    EncodeSamples(state.m_pOutL.get(), state.m_pOutR.get(), 0, 2 * static_cast<std::size_t>(h.nFrames), h,
                  sink);
    const std::size_t nWant = 44 + 2 * static_cast<std::size_t>(h.nFrames) * (h.nChannels == 1 ? 1u : 2u) *
                                       (h.nBytesPerSample == 2 ? 2u : 1u);
    if (sink.Count() != nWant) __builtin_trap(); // the writer must write exactly what it promises
}

} // namespace tamzu::fuzz
