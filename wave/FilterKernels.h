// The inner loops of the filter, one per instruction set, for FilterEngine.cpp only.
//
// A body computes the outputs 2q and 2q + 1 for q in [0, nM), where x[q] is an input whose 49
// predecessors x[q - 49] .. x[q - 1] are readable and all real (no position below the signal's start),
// and writes them to out[2q] and out[2q + 1]. It returns how many q it did, a multiple of its lane
// width; the caller finishes the rest on the scalar path. gainCoef holds the doubled coefficient table.
//
// The AVX2 body lives in a translation unit of its own, built with -mavx2, which includes nothing
// but the intrinsics: an inline function from a shared header compiled there could be picked by the
// linker for the whole program and run on a CPU without AVX2.
#pragma once

#include <cstddef>

namespace tamzu::detail {

std::ptrdiff_t FilterBodySse2(const double* gainCoef, const double* x, double dLimit, double* out,
                              std::ptrdiff_t nM);
std::ptrdiff_t FilterBodyAvx2(const double* gainCoef, const double* x, double dLimit, double* out,
                              std::ptrdiff_t nM);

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
