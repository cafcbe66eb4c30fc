// Sample bytes to doubles and back, a block at a time, for the reader, the writer and the streaming
// converter. The rules are the reader's and the writer's (WaveIO.h): the byte width alone picks the
// 16-bit rule (width 2) or the 8-bit rule (any other width, decoded from the first byte, encoded
// as one byte); one channel, or two interleaved for any other channel count.
#pragma once

#include <cstddef>

namespace tamzu {

// Decodes nSamples whole samples of nWidth bytes from p, which are samples nFirst, nFirst + 1, ...
// of the data, into the channel buffers (sample j goes to frame j, or to frame j / 2 of channel
// j % 2 when bMono is false).
void DecodeSamples(const unsigned char* p, std::size_t nSamples, int nWidth, bool bMono, std::size_t nFirst,
                   double* pLeft, double* pRight);

// Bytes that frames [nFrom, nTo) of the output take.
std::size_t EncodedSize(std::size_t nFrames, bool bMono, bool b16);

// Encodes output frames [nFrom, nTo) (left, then right unless bMono) into dst by truncation toward
// zero, two bytes low first when b16, else one byte of the low 8 bits plus 128; returns the bytes
// written, EncodedSize(nTo - nFrom, bMono, b16). The values must lie within 32 bits, as every
// filter output does.
std::size_t EncodeFrames(const double* pLeft, const double* pRight, std::size_t nFrom, std::size_t nTo,
                         bool bMono, bool b16, unsigned char* dst);

} // namespace tamzu
