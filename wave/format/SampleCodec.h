// Sample bytes to doubles and back, a block at a time, for the reader, the writer and the streaming
// converter. The classic formats (8- and 16-bit PCM, one or two channels) have their own fast
// rules, DecodeSamples and EncodeFrames: the byte width picks the 16-bit rule (width 2) or the
// 8-bit rule (width 1). Every other format goes through DecodeChannel and EncodeChannel, which
// take any channel count and the layout's encoding.
#pragma once

#include <cstddef>

namespace tamzu {

struct SampleLayout;
enum class Simd;

// Decodes nSamples whole samples of nWidth bytes from p, which are samples nFirst, nFirst + 1, ...
// of the data, into the channel buffers (sample j goes to frame j, or to frame j / 2 of channel
// j % 2 when bMono is false).
void DecodeSamples(const unsigned char* p, std::size_t nSamples, int nWidth, bool bMono, std::size_t nFirst,
                   double* pLeft, double* pRight);
// The same values, with the given set where it has a faster way.
void DecodeSamplesWith(Simd simd, const unsigned char* p, std::size_t nSamples, int nWidth, bool bMono,
                       std::size_t nFirst, double* pLeft, double* pRight);

// Bytes that frames [nFrom, nTo) of the output take.
std::size_t EncodedSize(std::size_t nFrames, bool bMono, bool b16);

// Encodes output frames [nFrom, nTo) (left, then right unless bMono) into dst by truncation toward
// zero, two bytes low first when b16, else one byte of the low 8 bits plus 128; returns the bytes
// written, EncodedSize(nTo - nFrom, bMono, b16). The values must lie within 32 bits, as every
// filter output does.
std::size_t EncodeFrames(const double* pLeft, const double* pRight, std::size_t nFrom, std::size_t nTo,
                         bool bMono, bool b16, unsigned char* dst);
// The same bytes, with the given set where it has a faster way.
std::size_t EncodeFramesWith(Simd simd, const double* pLeft, const double* pRight, std::size_t nFrom,
                             std::size_t nTo, bool bMono, bool b16, unsigned char* dst);

// Decodes channel nChannel of nFrames whole frames of layout l from p into pOut[0 .. nFrames),
// each value multiplied by dScale: integers at their container's scale (8-bit less 128), floats as
// their value, G.711 as its 16-bit linear value.
void DecodeChannel(const SampleLayout& l, const unsigned char* p, std::size_t nFrames, int nChannel,
                   double* pOut, double dScale);

// Encodes pIn[0 .. nFrames), each value multiplied by dScale, as channel nChannel of nFrames frames
// of layout l at dst, in l's format: integers truncated toward zero (and to the valid bits'
// multiple), floats rounded to their width, G.711 truncated to 16 bits and encoded. The values
// must lie within the layout's clip level, as every filter output does.
void EncodeChannel(const SampleLayout& l, const double* pIn, std::size_t nFrames, int nChannel, double dScale,
                   unsigned char* dst);

// DecodeChannel and EncodeChannel for every channel of one or two at once, at scale 1, in one pass
// over the frames: channel 0 to or from pLeft, channel 1 to or from pRight (ignored for one
// channel). The same values and bytes, with the given set where it has a faster way.
void DecodeChannelsWith(Simd simd, const SampleLayout& l, const unsigned char* p, std::size_t nFrames,
                        double* pLeft, double* pRight);
void EncodeChannelsWith(Simd simd, const SampleLayout& l, const double* pLeft, const double* pRight,
                        std::size_t nFrames, unsigned char* dst);

// Rounds each of the n values to the nearest that l's encoder writes as it stands, halves away
// from zero, so that its truncation changes nothing: integers to a whole multiple of 2 to the
// power of the padding bits (the largest such multiple for what lies above it), G.711 to a whole
// number; floats are left as they are. The values must lie within the layout's clip level.
void RoundToSteps(const SampleLayout& l, double* p, std::size_t n);

// The G.711 codes and their 16-bit linear values.
int MuLawToLinear(unsigned char code);
int ALawToLinear(unsigned char code);
unsigned char LinearToMuLaw(int value);
unsigned char LinearToALaw(int value);

} // namespace tamzu
