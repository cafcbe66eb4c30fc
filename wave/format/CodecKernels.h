// The vector bodies of the codec, for SampleCodec.cpp only: the classic formats' (ClassicCodecAvx2.cpp)
// and the wider formats' (CodecKernelAvx2.cpp). Each takes frames of
// one or two channels (pRight null for one), interleaved as the file holds them, and returns the
// frames it did, a multiple of four; the caller does the rest the scalar way. A body reads or
// writes at most four bytes past its last whole frame, and only where n leaves them inside the
// frames it was given.
//
// Built with -mavx2 in a translation unit that includes nothing but the intrinsics, as the filter's
// kernel is (FilterKernels.h says why).
#pragma once

#include <cstddef>

namespace tamzu::detail {

// 24-bit, 32-bit integer and 32-bit float samples into doubles.
std::size_t DecodeBody24Avx2(const unsigned char* p, std::size_t n, double* pLeft, double* pRight);
std::size_t DecodeBody32Avx2(const unsigned char* p, std::size_t n, double* pLeft, double* pRight);
std::size_t DecodeBodyF32Avx2(const unsigned char* p, std::size_t n, double* pLeft, double* pRight);

// Doubles into 24-bit and 32-bit integers truncated toward zero (the values must lie within 32
// bits), and into floats rounded to nearest.
std::size_t EncodeBody24Avx2(const double* pLeft, const double* pRight, std::size_t n, unsigned char* dst);
std::size_t EncodeBody32Avx2(const double* pLeft, const double* pRight, std::size_t n, unsigned char* dst);
std::size_t EncodeBodyF32Avx2(const double* pLeft, const double* pRight, std::size_t n, unsigned char* dst);

// The 16-bit encoding of frames [0, n) of pLeft and pRight (interleaved; pRight null for one
// channel) into dst, as EncodeFrames does it; returns the frames done, which stop short of n at a
// block with a value that truncates to -2^31 or lies beyond 32 bits, or where fewer than a vector's
// worth are left.
std::size_t EncodeBody16Avx2(const double* pLeft, const double* pRight, std::size_t n, unsigned char* dst);
// The same by the 8-bit rule.
std::size_t EncodeBody8Avx2(const double* pLeft, const double* pRight, std::size_t n, unsigned char* dst);

// The 16-bit decoding of n frames from p (interleaved pairs; pRight null for one channel) into
// pLeft[0 ..] and pRight[0 ..], as DecodeSamples does it; returns the frames done, a multiple of
// the vector's width.
std::size_t DecodeBody16Avx2(const unsigned char* p, std::size_t n, double* pLeft, double* pRight);

} // namespace tamzu::detail
