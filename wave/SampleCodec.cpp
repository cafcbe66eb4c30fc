#include "wave/SampleCodec.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace tamzu {

namespace {

// One loop per width and layout, so that no sample pays for a choice made once per block.
template <int W> double Decode(const unsigned char* p, int nWidth) {
    (void)nWidth;
    // The two bytes join to an int from 0 to 65535, and the cast brings the sign back: FF FF is
    // 65535, then -1.
    if constexpr (W == 2) return static_cast<double>(static_cast<std::int16_t>(p[0] | (p[1] << 8)));
    return static_cast<double>(p[0] - 128); // wider samples are read whole and decoded from byte 0
}

// n counts samples, not frames, and nFirst is the first one's index in the whole interleaved
// stream, so a stereo stream may be cut anywhere. Even indices go left and odd ones right, each to
// slot index / 2. With nFirst = 3 and n = 4, sample 3 goes to pRight[1], samples 4 and 5 fill
// frame 2, and sample 6 goes to pLeft[3].
template <int W>
void DecodeAll(const unsigned char* p, std::size_t n, int nWidth, bool bMono, std::size_t nFirst,
               double* pLeft, double* pRight) {
    // W is 0 for a width that has no loop of its own; the step then comes from nWidth.
    const auto nStep = static_cast<std::size_t>(W > 0 ? W : nWidth);
    if (bMono) {
        for (std::size_t s = 0; s < n; ++s)
            pLeft[nFirst + s] = Decode<W>(p + s * nStep, nWidth);
        return;
    }
    std::size_t s = 0;
    if (n > 0 && nFirst % 2 == 1) { // a block that starts within a frame
        pRight[nFirst / 2] = Decode<W>(p, nWidth);
        s = 1;
    }
    const std::size_t nFrame0 = (nFirst + s) / 2;
    const std::size_t nPairs = (n - s) / 2;
    const unsigned char* q = p + s * nStep;
    for (std::size_t f = 0; f < nPairs; ++f, q += 2 * nStep) {
        pLeft[nFrame0 + f] = Decode<W>(q, nWidth);
        pRight[nFrame0 + f] = Decode<W>(q + nStep, nWidth);
    }
    // A left sample remains whose right one opens the next block; that block then has an odd
    // nFirst and starts with the branch above.
    if (s + 2 * nPairs < n) pLeft[nFrame0 + nPairs] = Decode<W>(q, nWidth);
}

// Truncation toward zero through 32 bits, which converts several values at a time. Every filter
// output fits, whatever the clip limit: no decoded sample exceeds 32768 in size and the doubled
// slots' sizes sum to less than 4.
inline std::uint32_t Truncated(double v) {
    // The signed step matters: converting a negative double straight to unsigned is undefined.
    // -1.9 becomes -1, then 0xFFFFFFFF, whose low 16 bits are -1 again.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
}

// Stores the low 16 bits of u, low byte first; as one 16-bit store where the machine is little-endian,
// which lets the compiler convert and store whole vectors at a time.
inline void Put16(unsigned char* d, std::uint32_t u) {
    if constexpr (std::endian::native == std::endian::little) {
        const auto s = static_cast<std::uint16_t>(u);
        // memcpy puts no demand on the alignment of d.
        std::memcpy(d, &s, 2);
    } else {
        d[0] = static_cast<unsigned char>(u);
        d[1] = static_cast<unsigned char>(u >> 8);
    }
}

// nFrom and nTo index the source arrays, while d is where frame nFrom goes, not frame 0. Width and
// channel count are chosen outside the loops.
void Encode(const double* pLeft, const double* pRight, std::size_t nFrom, std::size_t nTo, bool bMono,
            bool b16, unsigned char* d) {
    if (b16 && bMono) {
        for (std::size_t i = nFrom; i < nTo; ++i, d += 2)
            Put16(d, Truncated(pLeft[i]));
    } else if (b16) {
        for (std::size_t i = nFrom; i < nTo; ++i, d += 4) {
            Put16(d, Truncated(pLeft[i]));
            Put16(d + 2, Truncated(pRight[i]));
        }
    } else if (bMono) {
        // Stored 8-bit samples are unsigned with 128 as silence. The unsigned sum wraps as needed:
        // -128 gives 0 and 127 gives 255.
        for (std::size_t i = nFrom; i < nTo; ++i)
            *d++ = static_cast<unsigned char>(Truncated(pLeft[i]) + 128u);
    } else {
        for (std::size_t i = nFrom; i < nTo; ++i, d += 2) {
            d[0] = static_cast<unsigned char>(Truncated(pLeft[i]) + 128u);
            d[1] = static_cast<unsigned char>(Truncated(pRight[i]) + 128u);
        }
    }
}

} // namespace

void DecodeSamples(const unsigned char* p, std::size_t nSamples, int nWidth, bool bMono, std::size_t nFirst,
                   double* pLeft, double* pRight) {
    if (nWidth == 2)
        DecodeAll<2>(p, nSamples, nWidth, bMono, nFirst, pLeft, pRight);
    else if (nWidth == 1)
        DecodeAll<1>(p, nSamples, nWidth, bMono, nFirst, pLeft, pRight);
    else
        DecodeAll<0>(p, nSamples, nWidth, bMono, nFirst, pLeft, pRight);
}

// Three stereo frames of 16 bits take 3 * 2 * 2 = 12 bytes.
std::size_t EncodedSize(std::size_t nFrames, bool bMono, bool b16) {
    return nFrames * (bMono ? 1 : 2) * (b16 ? 2 : 1);
}

std::size_t EncodeFrames(const double* pLeft, const double* pRight, std::size_t nFrom, std::size_t nTo,
                         bool bMono, bool b16, unsigned char* dst) {
    // An empty or reversed range must stop here, since the unsigned nTo - nFrom would wrap to a
    // huge size.
    if (nTo <= nFrom) return 0;
    Encode(pLeft, pRight, nFrom, nTo, bMono, b16, dst);
    return EncodedSize(nTo - nFrom, bMono, b16);
}

} // namespace tamzu
