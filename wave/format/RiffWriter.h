// The header that describes the file written, at twice the input's rate, in the input's own format
// (WriteHeader), RF64 for a file past 2^32 - 1 bytes; and the output's samples encoded in that format.
#pragma once

#include "wave/base/AtomicFile.h"
#include "wave/base/ByteIO.h"
#include "wave/format/Format.h"
#include "wave/format/Metadata.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tamzu {

enum class WriteStatus {
    Ok,
    NotLoaded,     // no wave is loaded: nothing to write
    OutOfMemory,   // the output signal could not be computed
    BadFormat,     // the header cannot describe this format (CheckFormat says why)
    TooLarge,      // the output's sizes do not fit the format's fields
    CannotOpen,    // the target cannot be created
    WriteFailed,   // a write, the close or the final rename failed; the target is unchanged
    SourceChanged, // the file that a save streams from no longer holds what its load read
};

const char* WriteStatusText(WriteStatus status);
// The write's status for how its file's open or commit ended.
WriteStatus WriteStatusOf(FileStatus status);

// What the output's header holds: the doubled rates, the chunks it carries and the sizes of the
// file written. The fmt chunk is the plain 16 bytes for the classic formats, 18 bytes (cbSize 0)
// for float and G.711 with one or two channels, else the 40-byte extensible chunk; every format
// but the classic ones carries a fact chunk. A file past 2^32 - 1 bytes is RF64, its sizes in a ds64
// chunk. Carried chunks go after the fmt (and fact) chunk and after the samples, as their side of
// the data was in the input.
struct OutputHeader {
    SampleLayout layout;
    std::uint32_t nSampleRate = 0;
    std::uint32_t nByteRate = 0;
    std::uint16_t nBlockAlign = 0;
    std::uint16_t nFormatTag = kTagPcm; // the fmt chunk's tag
    std::uint16_t nBitsField = 0;       // the fmt chunk's bits per sample: the container's
    std::uint32_t nFmtSize = 16;        // 16, 18 or 40
    std::uint16_t nValidBits = 0;       // extensible only
    std::uint32_t nChannelMask = 0;     // extensible only
    std::uint16_t nSubFormat = 0;       // extensible only
    bool bFact = false;
    bool bRf64 = false;
    std::uint64_t nFrames = 0;                    // output frames
    std::uint64_t nDataSize = 0;                  // the sample bytes written
    std::uint64_t nRiffSize = 0;                  // everything after the RIFF size field
    std::size_t nHeaderBytes = 0;                 // everything before the first sample
    std::shared_ptr<const CarriedChunks> carried; // null: the bare header
    std::size_t nAfterBytes = 0;                  // the carried chunks after the samples
};
// Ok, BadFormat when CheckFormat refuses the input, or TooLarge when the sizes pass 64 bits.
WriteStatus MakeOutputHeader(const WaveHeader& in, OutputHeader& out,
                             std::shared_ptr<const CarriedChunks> carried = nullptr);

// The plain header of the classic formats: RIFF, fmt and data chunk headers and 16 bytes of fields.
inline constexpr std::size_t kHeaderBytes = 44;
// The most bytes any bare header takes: RIFF, ds64, an extensible fmt chunk, fact and data headers.
inline constexpr std::size_t kMaxHeaderBytes = 12 + 36 + 48 + 12 + 8;

// Writes the out.nHeaderBytes of the header for in and out to sink.
void WriteHeader(const WaveHeader& in, const OutputHeader& out, ByteSink& sink);
// Writes the out.nAfterBytes of the carried chunks that follow the samples.
void WriteTrailer(const OutputHeader& out, ByteSink& sink);

// Encodes output frames [nFrom, nTo) of the output signal, alternating left and right when there
// are two channels, in the input's format; the values are of the input's scale (LoadWave's for
// the window's own signal is scaled back first: see ViewScale).
void EncodeSamples(const double* pLeft, const double* pRight, std::size_t nFrom, std::size_t nTo,
                   const WaveHeader& in, ByteSink& sink);

} // namespace tamzu
