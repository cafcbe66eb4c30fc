// The vector bodies of the wider formats' codec, for SampleCodec.cpp only. Each takes frames of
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

} // namespace tamzu::detail
