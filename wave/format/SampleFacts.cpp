#include "wave/format/SampleFacts.h"

#include "wave/format/Format.h"

namespace tamzu {

namespace {

// A little-endian word of nBytes bytes.
std::uint64_t Bits(const unsigned char* p, int nBytes) {
    std::uint64_t v = 0;
    for (int k = nBytes - 1; k >= 0; --k)
        v = (v << 8) | p[k];
    return v;
}

} // namespace

SampleFactsReader::SampleFactsReader(const SampleLayout& l) {
    if (l.encoding == Encoding::Float && (l.nContainerBytes == 4 || l.nContainerBytes == 8))
        m_nFloatBytes = l.nContainerBytes;
}

void SampleFactsReader::Add(const unsigned char* p, std::size_t nBytes) {
    m_digest.Add(p, nBytes);
    // A NaN is all ones in the exponent with a fraction that is not zero, whatever its sign.
    if (m_nFloatBytes == 4) {
        for (std::size_t i = 0; i + 4 <= nBytes; i += 4)
            m_nNaNs += (Bits(p + i, 4) & 0x7FFFFFFF) > 0x7F800000;
    } else if (m_nFloatBytes == 8) {
        for (std::size_t i = 0; i + 8 <= nBytes; i += 8)
            m_nNaNs += (Bits(p + i, 8) & 0x7FFFFFFFFFFFFFFF) > 0x7FF0000000000000;
    }
}

} // namespace tamzu
