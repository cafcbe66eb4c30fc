/*
 * Converts between the bytes of interleaved audio samples and one array of doubles per channel, in
 * both directions. DecodeSamples and EncodeFrames serve the plain 8- and 16-bit formats from a
 * width and a mono flag; the channel functions take a SampleLayout, which KindOf turns into a Kind
 * that selects a loop compiled for that format. The functions whose names end in With first offer
 * whole frames to an AVX2 body, which returns how many it did, and the scalar loops carry on from
 * that frame. Nothing is kept between calls, and the caller supplies buffers large enough for the
 * frames it asks for.
 */
#include "wave/format/SampleCodec.h"

#include "wave/base/Simd.h"
#include "wave/format/CodecKernels.h"
#include "wave/format/Format.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace tamzu {

namespace {

// One loop per width and layout, so that no sample pays for a choice made once per block.
template <int W> double Decode(const unsigned char* p, int nWidth) {
    (void)nWidth;
    // The cast to 16 bits brings the sign back: the bytes 00 80 join to 0x8000, which becomes
    // -32768. Without it the upper half of the range would decode as 32768 to 65535.
    if constexpr (W == 2) return static_cast<double>(static_cast<std::int16_t>(p[0] | (p[1] << 8)));
    return static_cast<double>(p[0] - 128); // wider samples are read whole and decoded from byte 0
}

// Decodes n interleaved samples, the first of which has index nFirst in the whole stream, so that
// a stream can be decoded in blocks cut at any sample. With two channels, nFirst = 3 and n = 4,
// the first sample goes to pRight[1], the next two to pLeft[2] and pRight[2], and the last to
// pLeft[3]; the following block then starts at 7 and fills pRight[3].
template <int W>
void DecodeAll(const unsigned char* p, std::size_t n, int nWidth, bool bMono, std::size_t nFirst,
               double* pLeft, double* pRight) {
    // A W of 0 stands for a width known only at run time; the other instances get a constant step.
    const auto nStep = static_cast<std::size_t>(W > 0 ? W : nWidth);
    if (bMono) {
        for (std::size_t s = 0; s < n; ++s)
            pLeft[nFirst + s] = Decode<W>(p + s * nStep, nWidth);
        return;
    }
    std::size_t s = 0;
    // The test of n keeps an empty block from reading p, and keeps n - s below from wrapping
    // round.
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
    // One sample is left over when the block ends within a frame; its right-hand partner comes
    // first in the next block.
    if (s + 2 * nPairs < n) pLeft[nFrame0 + nPairs] = Decode<W>(q, nWidth);
}

// Truncation toward zero through 32 bits, which converts several values at a time. Every filter
// output fits, whatever the clip limit: no decoded sample exceeds 32768 in size and the doubled
// slots' sizes sum to less than 4.
inline std::uint32_t Truncated(double v) {
    // The step through a signed type is needed because converting a negative double straight to
    // unsigned is undefined. -1.9 becomes -1 and then 0xFFFFFFFF, whose low 16 bits are again -1.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
}

// Stores the low 16 bits of u, low byte first; as one 16-bit store where the machine is little-endian,
// which lets the compiler convert and store whole vectors at a time.
inline void Put16(unsigned char* d, std::uint32_t u) {
    if constexpr (std::endian::native == std::endian::little) {
        const auto s = static_cast<std::uint16_t>(u);
        std::memcpy(d, &s, 2);
    } else {
        d[0] = static_cast<unsigned char>(u);
        d[1] = static_cast<unsigned char>(u >> 8);
    }
}

// Frames are read at their absolute indices from nFrom, but d is filled from its own start.
// Nothing is clipped here: only the low bits of each value are stored, so values have to be within
// the format's range already.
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
        // The bias is added in unsigned arithmetic, which wraps as wanted: -128 gives 0, -1 gives
        // 127 and 127 gives 255.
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

// Samples of a width other than 1 or 2 go to the run-time loop, which steps by nWidth bytes and
// takes the value from the first byte of each. nFirst counts samples, not frames.
void DecodeSamples(const unsigned char* p, std::size_t nSamples, int nWidth, bool bMono, std::size_t nFirst,
                   double* pLeft, double* pRight) {
    if (nWidth == 2)
        DecodeAll<2>(p, nSamples, nWidth, bMono, nFirst, pLeft, pRight);
    else if (nWidth == 1)
        DecodeAll<1>(p, nSamples, nWidth, bMono, nFirst, pLeft, pRight);
    else
        DecodeAll<0>(p, nSamples, nWidth, bMono, nFirst, pLeft, pRight);
}

// Bytes for nFrames frames: 10 frames of two channels at 16 bits take 10 * 2 * 2 = 40.
std::size_t EncodedSize(std::size_t nFrames, bool bMono, bool b16) {
    return nFrames * (bMono ? 1 : 2) * (b16 ? 2 : 1);
}

// Returns the bytes written to dst, which must have room for EncodedSize of the range.
std::size_t EncodeFrames(const double* pLeft, const double* pRight, std::size_t nFrom, std::size_t nTo,
                         bool bMono, bool b16, unsigned char* dst) {
    // An empty or reversed range writes nothing; without this the unsigned nTo - nFrom would wrap
    // to a huge count.
    if (nTo <= nFrom) return 0;
    Encode(pLeft, pRight, nFrom, nTo, bMono, b16, dst);
    return EncodedSize(nTo - nFrom, bMono, b16);
}

// ---- every other format ----

int MuLawToLinear(unsigned char code) {
    // Mu-law codes are stored with all bits inverted. Code 0xFF gives u = 0, so t is the bare bias
    // of 132 and the result 0; code 0x80 gives u = 0x7F, so t = (120 + 132) << 7 = 32256 and the
    // result 32124.
    const unsigned u = ~code & 0xFFu;
    // The mantissa with the bias of 132, shifted by the segment.
    const int t = static_cast<int>((((u & 0x0Fu) << 3) + 0x84u) << ((u & 0x70u) >> 4));
    return (u & 0x80u) != 0 ? 0x84 - t : t - 0x84;
}

int ALawToLinear(unsigned char code) {
    // After the inversion is undone, a set top bit means positive, the opposite of mu-law above.
    // No code decodes to 0: 0xD5 gives 8 and 0x55 gives -8, the middles of the two smallest steps.
    // The largest size is (240 + 264) << 6 = 32256.
    const unsigned a = code ^ 0x55u; // even bits are inverted on the line
    int t = static_cast<int>((a & 0x0Fu) << 4);
    const int nSeg = static_cast<int>((a & 0x70u) >> 4);
    if (nSeg == 0)
        t += 8;
    else
        t = (t + 0x108) << (nSeg - 1);
    return (a & 0x80u) != 0 ? t : -t;
}

namespace {

// The first segment whose end the magnitude does not pass; 8 when it passes them all.
int Segment(int nValue, const int (&ends)[8]) {
    for (int i = 0; i < 8; ++i)
        if (nValue <= ends[i]) return i;
    return 8;
}

} // namespace

// Takes a value on the 16-bit scale. For 1000, v is 250 + 33 = 283, which falls in segment 3; the
// four bits below its leading one are 1, so u is 0x31 and the code 0xCE, which MuLawToLinear turns
// back into 988.
unsigned char LinearToMuLaw(int nValue) {
    static constexpr int kEnds[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
    // 14 bits of the 16-bit value, its magnitude clipped at 8159, plus the bias of 33.
    int v = nValue >> 2;
    unsigned mask = 0xFF;
    if (v < 0) {
        // The code is made from the magnitude; the sign survives only in the mask, whose clear top
        // bit leaves that bit of the code at 0 for negative values.
        v = -v;
        mask = 0x7F;
    }
    v = std::min(v, 8159) + 33;
    const int nSeg = Segment(v, kEnds);
    // Reached at full scale: a magnitude clipped to 8159 plus 33 is 8192, one past the last end,
    // and takes the largest code of its sign, 0x80 or 0x00.
    if (nSeg >= 8) return static_cast<unsigned char>(0x7Fu ^ mask);
    const auto u = static_cast<unsigned>((nSeg << 4) | ((v >> (nSeg + 1)) & 0xF));
    return static_cast<unsigned char>(u ^ mask);
}

// Takes a value on the 16-bit scale. For 1000, v is 125, in segment 2, and 125 >> 2 leaves the low
// bits 15, so a is 0x2F and the code 0xFA, which ALawToLinear turns back into 1008.
unsigned char LinearToALaw(int nValue) {
    static constexpr int kEnds[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    int v = nValue >> 3; // 13 bits of the 16-bit value
    unsigned mask = 0xD5;
    if (v < 0) {
        mask = 0x55;
        // The right shift rounds negative values down, so -8 to -1 all give -1; taking one off the
        // magnitude maps them to 0, mirroring 0 to 7. It also brings -32768 to 4095, still within
        // the last segment.
        v = -v - 1;
    }
    const int nSeg = Segment(v, kEnds);
    // No 16-bit value gets here, as its magnitude is at most 4095; a larger input takes the
    // largest code of its sign.
    if (nSeg >= 8) return static_cast<unsigned char>(0x7Fu ^ mask);
    auto a = static_cast<unsigned>(nSeg << 4);
    // Segments 0 and 1 have the same step size, so both shift by one; from segment 2 on the step
    // doubles with each segment.
    a |= static_cast<unsigned>((nSeg < 2 ? v >> 1 : v >> nSeg) & 0xF);
    return static_cast<unsigned char>(a ^ mask);
}

namespace {

// Encoding and container width folded into one value, used as a template argument so that the
// format is chosen once per call and not once per sample.
enum class Kind { U8, S16, S24, S32, F32, F64, MuLaw, ALaw };

// Valid bits play no part here: 20 bits in a three-byte container are S24, and PadStep deals with
// the padding. Widths without a case of their own fall to F32 for float and to S32 for integers.
Kind KindOf(const SampleLayout& l) {
    switch (l.encoding) {
    case Encoding::Float:
        return l.nContainerBytes == 8 ? Kind::F64 : Kind::F32;
    case Encoding::MuLaw:
        return Kind::MuLaw;
    case Encoding::ALaw:
        return Kind::ALaw;
    default:
        break;
    }
    switch (l.nContainerBytes) {
    case 1:
        return Kind::U8;
    case 2:
        return Kind::S16;
    case 3:
        return Kind::S24;
    default:
        return Kind::S32;
    }
}

// Bytes are widened before the shift, since a byte of 0x80 or more shifted by 24 would not fit a
// signed int. Building the value from bytes also makes it independent of the machine's byte order
// and of p's alignment.
std::uint32_t Le32(const unsigned char* p) {
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// Gives the value on the format's own scale: integers as they stand, floats unscaled, and the two
// G.711 codes on the 16-bit scale.
template <Kind K> double DecodeOne(const unsigned char* p) {
    if constexpr (K == Kind::U8) return static_cast<double>(p[0] - 128);
    if constexpr (K == Kind::S16) return static_cast<double>(static_cast<std::int16_t>(p[0] | (p[1] << 8)));
    if constexpr (K == Kind::S24) {
        // The top byte's sign carries down when the three bytes sit at the top of 32 bits.
        const std::uint32_t u =
            (std::uint32_t{p[0]} << 8) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 24);
        // The bytes FF FF FF make 0xFFFFFF00, which is -256, and the signed shift by 8 gives -1.
        return static_cast<double>(static_cast<std::int32_t>(u) >> 8);
    }
    if constexpr (K == Kind::S32) return static_cast<double>(static_cast<std::int32_t>(Le32(p)));
    if constexpr (K == Kind::F32) return static_cast<double>(std::bit_cast<float>(Le32(p)));
    if constexpr (K == Kind::F64) return std::bit_cast<double>(Le32(p) | (std::uint64_t{Le32(p + 4)} << 32));
    if constexpr (K == Kind::MuLaw) return static_cast<double>(MuLawToLinear(p[0]));
    return static_cast<double>(ALawToLinear(p[0]));
}

// Decodes one channel: p already points at that channel's first sample, and stepping by whole
// frames passes over the others. The int template of the same name above does not clash, because a
// Kind does not convert to int.
template <Kind K>
void DecodeAll(const SampleLayout& l, const unsigned char* p, std::size_t nFrames, double* pOut,
               double dScale) {
    for (std::size_t f = 0; f < nFrames; ++f, p += l.nFrameBytes)
        pOut[f] = DecodeOne<K>(p) * dScale;
}

void PutLe(unsigned char* d, std::uint64_t u, int nBytes) {
    for (int i = 0; i < nBytes; ++i)
        d[i] = static_cast<unsigned char>(u >> (8 * i));
}

// Writes one sample's container and no byte beyond it. Integers are not clipped, only cut to their
// low bytes, so v must already fit the format.
template <Kind K> void EncodeOne(double v, std::int64_t nStep, unsigned char* d) {
    if constexpr (K == Kind::F32) {
        PutLe(d, std::bit_cast<std::uint32_t>(static_cast<float>(v)), 4); // round to nearest even
    } else if constexpr (K == Kind::F64) {
        PutLe(d, std::bit_cast<std::uint64_t>(v), 8);
    } else if constexpr (K == Kind::MuLaw || K == Kind::ALaw) {
        const auto n = static_cast<int>(v);
        d[0] = K == Kind::MuLaw ? LinearToMuLaw(n) : LinearToALaw(n);
    } else {
        // Truncated toward zero, then toward zero again to a multiple of the padding's step.
        std::int64_t n = static_cast<std::int64_t>(v);
        // Division truncates toward zero for both signs, where a shift would round negatives down:
        // with a step of 16, 37 becomes 32 and -37 becomes -32. The padding bits are thus zero.
        if (nStep > 1) n = n / nStep * nStep;
        if constexpr (K == Kind::U8)
            d[0] = static_cast<unsigned char>(static_cast<std::uint64_t>(n) + 128u);
        else
            PutLe(d, static_cast<std::uint64_t>(n), K == Kind::S16 ? 2 : K == Kind::S24 ? 3 : 4);
    }
}

// The multiple that an integer's value is truncated to: 2 to the power of its padding bits.
std::int64_t PadStep(const SampleLayout& l) {
    // 20 valid bits in a three-byte container leave 4 bits of padding, hence a step of 16. Classic
    // layouts and encodings other than PCM get a step of 1, which means no padding.
    const int nPad = l.encoding == Encoding::Pcm && !l.bClassic ? 8 * l.nContainerBytes - l.nValidBits : 0;
    return nPad > 0 ? std::int64_t{1} << nPad : 1;
}

// The scale is applied before the truncation, so the step counts in the file's units and not in
// those of pIn.
template <Kind K>
void EncodeAll(const SampleLayout& l, const double* pIn, std::size_t nFrames, double dScale,
               unsigned char* d) {
    const std::int64_t nStep = PadStep(l);
    for (std::size_t i = 0; i < nFrames; ++i, d += l.nFrameBytes)
        EncodeOne<K>(pIn[i] * dScale, nStep, d);
}

} // namespace

// Rounds values in place to what the format can hold, halves away from zero. EncodeOne only
// truncates, so values rounded here pass through it unchanged as long as no scale is applied
// between. Float samples need no rounding and are left alone.
void RoundToSteps(const SampleLayout& l, double* p, std::size_t n) {
    if (l.encoding == Encoding::Float) return;
    const auto dStep = static_cast<double>(PadStep(l));
    if (dStep == 1.0) {
        for (std::size_t i = 0; i < n; ++i)
            p[i] = std::round(p[i]);
        return;
    }
    // The step is a power of two, so dividing by it and multiplying back are exact.
    const double dTop = std::floor(l.dClip / dStep) * dStep;
    for (std::size_t i = 0; i < n; ++i)
        p[i] = std::min(dTop, std::round(p[i] / dStep) * dStep);
}

// Reads channel nChannel, counted from 0, out of interleaved frames, with p at the start of the
// first frame. Each value is multiplied by dScale after decoding.
void DecodeChannel(const SampleLayout& l, const unsigned char* p, std::size_t nFrames, int nChannel,
                   double* pOut, double dScale) {
    p += static_cast<std::size_t>(nChannel) * static_cast<std::size_t>(l.nContainerBytes);
    switch (KindOf(l)) {
    case Kind::U8:
        return DecodeAll<Kind::U8>(l, p, nFrames, pOut, dScale);
    case Kind::S16:
        return DecodeAll<Kind::S16>(l, p, nFrames, pOut, dScale);
    case Kind::S24:
        return DecodeAll<Kind::S24>(l, p, nFrames, pOut, dScale);
    case Kind::S32:
        return DecodeAll<Kind::S32>(l, p, nFrames, pOut, dScale);
    case Kind::F32:
        return DecodeAll<Kind::F32>(l, p, nFrames, pOut, dScale);
    case Kind::F64:
        return DecodeAll<Kind::F64>(l, p, nFrames, pOut, dScale);
    case Kind::MuLaw:
        return DecodeAll<Kind::MuLaw>(l, p, nFrames, pOut, dScale);
    case Kind::ALaw:
        return DecodeAll<Kind::ALaw>(l, p, nFrames, pOut, dScale);
    }
}

// The reverse of DecodeChannel, so dScale has to be the inverse of the one used there, as in
// EncodeSamples, which passes 1.0 / ViewScale. Only this channel's bytes in each frame are
// written, which lets a caller fill the frames one channel at a time.
void EncodeChannel(const SampleLayout& l, const double* pIn, std::size_t nFrames, int nChannel, double dScale,
                   unsigned char* dst) {
    dst += static_cast<std::size_t>(nChannel) * static_cast<std::size_t>(l.nContainerBytes);
    switch (KindOf(l)) {
    case Kind::U8:
        return EncodeAll<Kind::U8>(l, pIn, nFrames, dScale, dst);
    case Kind::S16:
        return EncodeAll<Kind::S16>(l, pIn, nFrames, dScale, dst);
    case Kind::S24:
        return EncodeAll<Kind::S24>(l, pIn, nFrames, dScale, dst);
    case Kind::S32:
        return EncodeAll<Kind::S32>(l, pIn, nFrames, dScale, dst);
    case Kind::F32:
        return EncodeAll<Kind::F32>(l, pIn, nFrames, dScale, dst);
    case Kind::F64:
        return EncodeAll<Kind::F64>(l, pIn, nFrames, dScale, dst);
    case Kind::MuLaw:
        return EncodeAll<Kind::MuLaw>(l, pIn, nFrames, dScale, dst);
    case Kind::ALaw:
        return EncodeAll<Kind::ALaw>(l, pIn, nFrames, dScale, dst);
    }
}

namespace {

// Calls f with the kind as a compile-time constant, so that each kind has its own loop.
template <class F> void WithKind(Kind k, F&& f) {
    switch (k) {
    case Kind::U8:
        return f(std::integral_constant<Kind, Kind::U8>{});
    case Kind::S16:
        return f(std::integral_constant<Kind, Kind::S16>{});
    case Kind::S24:
        return f(std::integral_constant<Kind, Kind::S24>{});
    case Kind::S32:
        return f(std::integral_constant<Kind, Kind::S32>{});
    case Kind::F32:
        return f(std::integral_constant<Kind, Kind::F32>{});
    case Kind::F64:
        return f(std::integral_constant<Kind, Kind::F64>{});
    case Kind::MuLaw:
        return f(std::integral_constant<Kind, Kind::MuLaw>{});
    case Kind::ALaw:
        return f(std::integral_constant<Kind, Kind::ALaw>{});
    }
}

// Decodes without a scale, unlike DecodeChannel. With one channel pRight is not touched and may be
// null.
template <Kind K>
void DecodeBoth(const SampleLayout& l, const unsigned char* p, std::size_t nFrames, double* pLeft,
                double* pRight) {
    if (l.nChannels == 1) {
        for (std::size_t f = 0; f < nFrames; ++f, p += l.nFrameBytes)
            pLeft[f] = DecodeOne<K>(p);
        return;
    }
    const auto nSecond = static_cast<std::size_t>(l.nContainerBytes);
    for (std::size_t f = 0; f < nFrames; ++f, p += l.nFrameBytes) {
        pLeft[f] = DecodeOne<K>(p);
        pRight[f] = DecodeOne<K>(p + nSecond);
    }
}

// The padding step is worked out once per call, as it depends on the layout alone. With one
// channel pRight is not read.
template <Kind K>
void EncodeBoth(const SampleLayout& l, const double* pLeft, const double* pRight, std::size_t nFrames,
                unsigned char* d) {
    const std::int64_t nStep = PadStep(l);
    if (l.nChannels == 1) {
        for (std::size_t i = 0; i < nFrames; ++i, d += l.nFrameBytes)
            EncodeOne<K>(pLeft[i], nStep, d);
        return;
    }
    const auto nSecond = static_cast<std::size_t>(l.nContainerBytes);
    for (std::size_t i = 0; i < nFrames; ++i, d += l.nFrameBytes) {
        EncodeOne<K>(pLeft[i], nStep, d);
        EncodeOne<K>(pRight[i], nStep, d + nSecond);
    }
}

// The frames that a vector body decodes, from the first; 0 where the set or the format has none.
std::size_t DecodeVector(Simd simd, const SampleLayout& l, const unsigned char* p, std::size_t nFrames,
                         double* pLeft, double* pRight) {
    if (ResolveSimd(simd) != Simd::Avx2 || l.nChannels > 2) return 0;
    // A null second pointer tells the body that there is one channel. 16-bit samples have no case
    // here; their vector body is used by DecodeSamplesWith.
    double* pSecond = l.nChannels == 2 ? pRight : nullptr;
    switch (KindOf(l)) {
    case Kind::S24:
        return detail::DecodeBody24Avx2(p, nFrames, pLeft, pSecond);
    case Kind::S32:
        return detail::DecodeBody32Avx2(p, nFrames, pLeft, pSecond);
    case Kind::F32:
        return detail::DecodeBodyF32Avx2(p, nFrames, pLeft, pSecond);
    default:
        return 0;
    }
}

// The same for encoding; integers whose valid bits leave padding take the scalar path.
std::size_t EncodeVector(Simd simd, const SampleLayout& l, const double* pLeft, const double* pRight,
                         std::size_t nFrames, unsigned char* dst) {
    if (ResolveSimd(simd) != Simd::Avx2 || l.nChannels > 2) return 0;
    const double* pSecond = l.nChannels == 2 ? pRight : nullptr;
    // The bodies are given no step, so they can only serve integers that fill their container.
    // Float is not held to this, its step being 1 anyway.
    const bool bWhole = PadStep(l) == 1;
    switch (KindOf(l)) {
    case Kind::S24:
        return bWhole ? detail::EncodeBody24Avx2(pLeft, pSecond, nFrames, dst) : 0;
    case Kind::S32:
        return bWhole ? detail::EncodeBody32Avx2(pLeft, pSecond, nFrames, dst) : 0;
    case Kind::F32:
        return detail::EncodeBodyF32Avx2(pLeft, pSecond, nFrames, dst);
    default:
        return 0;
    }
}

} // namespace

// Decodes one or two channels in the format's own scale. The vector body may stop short of
// nFrames, and the scalar loop does the rest: if it did 1000 of 1003 frames, three remain, read
// from 1000 frames further on.
void DecodeChannelsWith(Simd simd, const SampleLayout& l, const unsigned char* p, std::size_t nFrames,
                        double* pLeft, double* pRight) {
    const std::size_t nDone = DecodeVector(simd, l, p, nFrames, pLeft, pRight);
    p += nDone * l.nFrameBytes;
    // The offset is added only for two channels, since pRight may be null for one. p and both
    // outputs have to advance by the same nDone, or the channels would shift against the bytes.
    double* pSecond = l.nChannels == 2 ? pRight + nDone : nullptr;
    WithKind(KindOf(l),
             [&](auto kind) { DecodeBoth<kind.value>(l, p, nFrames - nDone, pLeft + nDone, pSecond); });
}

// Works as DecodeChannelsWith does. Where the vector body stops must not show in the output, so it
// and EncodeOne have to give the same bytes for the same value.
void EncodeChannelsWith(Simd simd, const SampleLayout& l, const double* pLeft, const double* pRight,
                        std::size_t nFrames, unsigned char* dst) {
    const std::size_t nDone = EncodeVector(simd, l, pLeft, pRight, nFrames, dst);
    dst += nDone * l.nFrameBytes;
    const double* pSecond = l.nChannels == 2 ? pRight + nDone : nullptr;
    WithKind(KindOf(l),
             [&](auto kind) { EncodeBoth<kind.value>(l, pLeft + nDone, pSecond, nFrames - nDone, dst); });
}

std::size_t EncodeFramesWith(Simd simd, const double* pLeft, const double* pRight, std::size_t nFrom,
                             std::size_t nTo, bool bMono, bool b16, unsigned char* dst) {
    std::size_t nDone = 0;
    // The range is tested first because the body is given nTo - nFrom, which would wrap for a
    // reversed range; EncodeFrames then returns 0 for it.
    if (nTo > nFrom && ResolveSimd(simd) == Simd::Avx2)
        nDone = (b16 ? detail::EncodeBody16Avx2 : detail::EncodeBody8Avx2)(
            pLeft + nFrom, bMono ? nullptr : pRight + nFrom, nTo - nFrom, dst);
    // The scalar part continues right after the body's bytes: 8 frames of two 16-bit channels put
    // it 32 bytes into dst. The sum returned covers both parts.
    const std::size_t nBytes = EncodedSize(nDone, bMono, b16);
    return nBytes + EncodeFrames(pLeft, pRight, nFrom + nDone, nTo, bMono, b16, dst + nBytes);
}

void DecodeSamplesWith(Simd simd, const unsigned char* p, std::size_t nSamples, int nWidth, bool bMono,
                       std::size_t nFirst, double* pLeft, double* pRight) {
    // The vector path takes whole frames from a frame's start; the codec does any odd sample.
    if (nWidth == 2 && (bMono || nFirst % 2 == 0) && ResolveSimd(simd) == Simd::Avx2) {
        // Samples per frame. With two channels, nFirst = 4 and nSamples = 7, the body is offered 3
        // frames for index 2 on; if it does them all, one sample is left with nFirst = 10, and
        // DecodeSamples puts it in pLeft[5].
        const std::size_t nSpf = bMono ? 1 : 2;
        const std::size_t nFrame0 = nFirst / nSpf;
        const std::size_t nDone =
            detail::DecodeBody16Avx2(p, nSamples / nSpf, pLeft + nFrame0, bMono ? nullptr : pRight + nFrame0);
        p += 2 * nSpf * nDone;
        nSamples -= nSpf * nDone;
        nFirst += nSpf * nDone;
    }
    DecodeSamples(p, nSamples, nWidth, bMono, nFirst, pLeft, pRight);
}

#if !defined(TAMZU_HAVE_AVX2)
namespace detail {
std::size_t EncodeBody16Avx2(const double*, const double*, std::size_t, unsigned char*) {
    return 0;
}
std::size_t EncodeBody8Avx2(const double*, const double*, std::size_t, unsigned char*) {
    return 0;
}
std::size_t DecodeBody16Avx2(const unsigned char*, std::size_t, double*, double*) {
    return 0;
}
std::size_t DecodeBody24Avx2(const unsigned char*, std::size_t, double*, double*) {
    return 0;
}
std::size_t DecodeBody32Avx2(const unsigned char*, std::size_t, double*, double*) {
    return 0;
}
std::size_t DecodeBodyF32Avx2(const unsigned char*, std::size_t, double*, double*) {
    return 0;
}
std::size_t EncodeBody24Avx2(const double*, const double*, std::size_t, unsigned char*) {
    return 0;
}
std::size_t EncodeBody32Avx2(const double*, const double*, std::size_t, unsigned char*) {
    return 0;
}
std::size_t EncodeBodyF32Avx2(const double*, const double*, std::size_t, unsigned char*) {
    return 0;
}
} // namespace detail
#endif

} // namespace tamzu
