// What the bytes of a file's samples hold, learnt as they are read in order: their digest, so that a
// later reader can tell whether the file still holds them, and how many samples are NaN.
#pragma once

#include "wave/base/Digest.h"

#include <cstddef>
#include <cstdint>

namespace tamzu {

struct SampleLayout;

struct SampleFacts {
    std::uint64_t nDigest = 0; // of the bytes of every whole frame (Digest.h)
    std::uint64_t nNaNs = 0;   // samples that are NaN, in every channel; only float formats have any
    bool operator==(const SampleFacts&) const = default;
};

class SampleFactsReader {
public:
    explicit SampleFactsReader(const SampleLayout& l);
    // The next nBytes bytes of the samples, a whole number of samples.
    void Add(const unsigned char* p, std::size_t nBytes);
    SampleFacts Facts() const { return {m_digest.Value(), m_nNaNs}; }

private:
    Digest m_digest;
    int m_nFloatBytes = 0; // 4 or 8 for float samples; 0 for formats that hold no NaN
    std::uint64_t m_nNaNs = 0;
};

} // namespace tamzu
