// Reading and writing RIFF/WAVE files into and out of the wave state.
//
// The reader is a fixed-order reader, not a general RIFF parser: the first 36 bytes are taken as the
// RIFF header and the fmt chunk's fields without comparing any tag, the rest of the fmt chunk is
// skipped in two-byte units (its extensible fields read on the way), then chunks are skipped by
// their size until one is tagged "data"; only when that fails is the search made once more with the
// pad byte after each odd size. Only when that reading gives a file that cannot be converted, and
// bytes 12 to 15 are not "fmt ", are the chunks walked from byte 12 to the one tagged "fmt " (files
// that reserve a JUNK, bext or ds64 chunk first; an RF64 file always, its sizes from its ds64
// chunk). A data size of 0xFFFFFFFF or one past the end of the file gives way to the bytes that
// follow. A RIFX file is refused by name. The samples are decoded in the scale of their container
// (Format.h says which formats there are).
//
// The writer writes the header that describes the file written, at twice the input's rate, in the
// input's own format (WriteHeader), and RF64 past 4 GiB; it replaces its target only once every
// byte is written.
#pragma once

#include "wave/Format.h"
#include "wave/InputFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace tamzu {

struct CWaveState;

// Where the reader takes its bytes from: a file or a memory buffer.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to n bytes into p; fewer only at the end of the stream or on a read error.
    virtual std::size_t Read(void* p, std::size_t n) = 0;
    // Moves the read position by a non-negative offset from where it stands; it may pass the end.
    virtual bool Skip(std::int64_t nOffset) = 0;
    // The read position, in bytes from where the source began; -1 when it cannot be told.
    virtual std::int64_t Tell() const = 0;
    // Puts the read position at nAt bytes from where the source began.
    virtual bool Seek(std::int64_t nAt) = 0;
    // Bytes from the read position to the end; -1 when the source cannot tell.
    virtual std::int64_t Remaining() const = 0;
    // True once a read has failed for a reason other than the end of the stream.
    virtual bool Failed() const { return false; }
};

class FileSource final : public ByteSource {
public:
    // Reads from where pFile stands; its length is known only for a regular file.
    explicit FileSource(std::FILE* pFile);
    std::size_t Read(void* p, std::size_t n) override;
    bool Skip(std::int64_t nOffset) override;
    std::int64_t Tell() const override;
    bool Seek(std::int64_t nAt) override;
    std::int64_t Remaining() const override;
    bool Failed() const override;

private:
    std::FILE* m_pFile;
    std::int64_t m_nStart = 0;
};

class MemorySource final : public ByteSource {
public:
    MemorySource(const void* p, std::size_t n) : m_p(static_cast<const unsigned char*>(p)), m_n(n) {}
    std::size_t Read(void* p, std::size_t n) override;
    bool Skip(std::int64_t nOffset) override;
    std::int64_t Tell() const override;
    bool Seek(std::int64_t nAt) override;
    std::int64_t Remaining() const override;

private:
    const unsigned char* m_p;
    std::size_t m_n;
    std::size_t m_nPos = 0;
};

// Where the writer puts its bytes. A failed write is remembered, so that the writer's many small
// writes need no checks of their own and the failure is still reported at the end.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void Write(const void* p, std::size_t n) = 0;
    virtual bool Failed() const = 0;
};

// 4 bytes little-endian as a 32-bit value (2^31 and above come out negative); 0 if fewer arrive.
int ReadLong(ByteSource& src);
// 2 bytes little-endian, 0 to 65535; 0 if fewer arrive.
int ReadShort(ByteSource& src);
// The 4 bytes of the 32-bit value, lowest first.
void WriteLong(int nValue, ByteSink& sink);
// The low 16 bits of the value, low byte first.
void WriteShort(int nValue, ByteSink& sink);
// The low 16 bits of the value as a signed number, plus 128, low 8 bits as one byte.
void WriteByte(int nValue, ByteSink& sink);

enum class LoadStatus {
    Ok,
    CannotOpen,     // the file could not be opened
    ReadFailed,     // the system reported a read error, or the file ended before the data it held
    NoDataChunk,    // the stream ended before a "data" chunk
    DataHeaderCut,  // the stream ended within the four bytes of the data chunk's size
    BadChunkSize,   // a chunk size that would move the read position backwards
    BadLayout,      // channels x bytes per sample is 0 or negative
    SampleTooWide,  // more than 8 bytes per sample
    BigEndian,      // a RIFX file
    TooLongForView, // more frames or data than the window's 32-bit members hold (LoadWave only)
    OutOfMemory,    // the sample buffers for this frame count cannot be obtained, or the caller's check
                    // said they would not fit
    Unconvertible,  // a format that cannot be converted (CheckFormat says why; LoadWave, and a
                    // header whose samples the reader cannot even count)
};

// The refusal of a load's status; for Unconvertible the one that CheckFormat gives for header.
Refusal RefusalOf(LoadStatus status, const WaveHeader& header);
// A one-line English reason for a refused load (Unconvertible names no format: see LoadRefusalText).
const char* LoadStatusText(LoadStatus status);
// The reason for a refused load, naming the format of header; sReason, the system's own reason,
// when there is one.
std::string LoadRefusalText(LoadStatus status, const WaveHeader& header, const std::string& sReason = {});

struct LoadResult {
    LoadStatus status = LoadStatus::Ok;
    // The fields read, also for most refusals (a NotPcm refusal needs them for its reason).
    WaveHeader header;
    // For CannotOpen: the system's reason, or what the name is when it is not a regular file; and
    // the same as a code, for a reason in other words.
    std::string sReason;
    OpenFailure openFailure;
    bool ok() const { return status == LoadStatus::Ok; }
};

// Bytes that the load and the computation of this header's signals write: per channel that carries
// sound, N input samples and 2N each of the zero-inserted and output signals, with their tails.
std::uint64_t ComputedBytes(const WaveHeader& header);

// Decides, from the header read, whether a load may go on to allocate and read the samples.
using LoadCheck = std::function<bool(const WaveHeader&)>;

// Reads a wave file from src into state. On success the format fields, the range settings, the
// frame count and the input pair are replaced, m_bLoaded is 1 and m_bComputed 0; on refusal state
// is untouched. The derived pairs are left as they are (m_bComputed 0 marks them stale). fits, when
// given, may refuse the load (as OutOfMemory) before any buffer is taken.
LoadResult LoadWave(ByteSource& src, CWaveState& state, const LoadCheck& fits = {});
// Sets the format fields, the frame count and the range settings of state from h, as a load does;
// the buffers and flags are left to the caller. A data size past 2^31 - 1 is held as 2^31 - 1.
void AdoptHeader(const WaveHeader& h, CWaveState& state);

// The same from the file at path.
LoadResult LoadWaveFile(const std::string& path, CWaveState& state, const LoadCheck& fits = {});

// Reads and checks the header up to the first sample; src is then at the data. Refusals as LoadWave.
// From a source that cannot tell its length, the data size is the one stated (0xFFFFFFFF for a
// placeholder) until TakeStreamLength says how many bytes followed.
LoadStatus ReadHeader(ByteSource& src, WaveHeader& header);
// Whether the data size that a header read from a source of unknown length holds is a placeholder,
// which gives way to whatever bytes follow.
inline bool DataSizeIsPlaceholder(const WaveHeader& header) {
    return header.nDataSize == 0xFFFFFFFF;
}
// The data bytes that such a stream is read for: the size stated, or to its end for a placeholder.
inline std::uint64_t DataBytesToRead(const WaveHeader& header) {
    return DataSizeIsPlaceholder(header) ? UINT64_MAX : static_cast<std::uint64_t>(header.nDataSize);
}
// The data chunk of a header as read from a source of unknown length, once nFollow bytes are known
// to follow the data chunk's size field: cut to them (and marked short) as a file of that length
// gives it. The frame count follows.
void TakeStreamLength(WaveHeader& header, std::int64_t nFollow);
// The format fields of a loaded state, as its load read them (the frame count included).
WaveHeader HeaderOf(const CWaveState& state);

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

// What the output's header holds: the doubled rates, the chunks it carries and the sizes of the
// file written. The fmt chunk is the plain 16 bytes for the classic formats, 18 bytes (cbSize 0)
// for float and G.711 with one or two channels, else the 40-byte extensible chunk; every format
// but the classic ones carries a fact chunk. Past 4 GiB the file is RF64, its sizes in a ds64 chunk.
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
    std::uint64_t nFrames = 0;    // output frames
    std::uint64_t nDataSize = 0;  // the sample bytes written
    std::uint64_t nRiffSize = 0;  // everything after the RIFF size field
    std::size_t nHeaderBytes = 0; // everything before the first sample
};
// Ok, BadFormat when CheckFormat refuses the input, or TooLarge when the sizes pass 64 bits.
WriteStatus MakeOutputHeader(const WaveHeader& in, OutputHeader& out);

// The plain header of the classic formats: RIFF, fmt and data chunk headers and 16 bytes of fields.
inline constexpr std::size_t kHeaderBytes = 44;
// The most bytes any header takes: RIFF, ds64, an extensible fmt chunk, fact and data headers.
inline constexpr std::size_t kMaxHeaderBytes = 12 + 36 + 48 + 12 + 8;

// Writes the out.nHeaderBytes of the header for in and out to sink.
void WriteHeader(const WaveHeader& in, const OutputHeader& out, ByteSink& sink);

// Encodes output frames [nFrom, nTo) of the output signal, alternating left and right when there
// are two channels, in the input's format; the values are of the input's scale (LoadWave's for
// the window's own signal is scaled back first: see ViewScale).
void EncodeSamples(const double* pLeft, const double* pRight, std::size_t nFrom, std::size_t nTo,
                   const WaveHeader& in, ByteSink& sink);

// Sets the four output-header members of state from out, as far as the design's 32-bit members
// hold its sizes.
void SetOutputSizes(const OutputHeader& out, CWaveState& state);

// Writes the output signal of state to path, computing it first if m_bComputed is 0; a format that
// the header cannot describe is refused before anything is computed or opened. Sets the four
// output-header members. The bytes go to a temporary file beside path, which replaces path only
// when every byte is written and the file is closed; on failure path is as it was. Without bReplace
// an existing path, or one that appears during the write, is kept and the write fails. With
// bRegularOnly a path that is not a regular file (a FIFO, a device) is refused, never opened. When the
// file cannot be made or written, pReason (if given) receives the step that failed and the system's
// reason.
WriteStatus WriteWaveFile(const std::string& path, CWaveState& state, bool bReplace = true,
                          bool bRegularOnly = false, std::string* pReason = nullptr);

} // namespace tamzu
