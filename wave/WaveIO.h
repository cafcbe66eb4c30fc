// Reading and writing RIFF/WAVE PCM files into and out of the wave state.
//
// The reader is a fixed-order reader, not a general RIFF parser: the first 36 bytes are taken as the
// RIFF header and the fmt chunk's fields without comparing any tag, the rest of the fmt chunk is
// skipped in two-byte units, then chunks are skipped by their size until one is tagged "data". Only
// when that reading gives a file that cannot be converted, and bytes 12 to 15 are not "fmt ", are the
// chunks walked from byte 12 to the one tagged "fmt " (files that reserve a JUNK, bext or ds64 chunk
// first). A data chunk holds what the file holds: a stated size past the end of the file (a
// streaming placeholder, a file cut short) or one that reads negative gives way to the bytes that
// follow. The samples are decoded by the byte width alone (2: 16-bit signed, else the first byte as
// 8-bit unsigned), one channel, or two interleaved for any other channel count.
//
// The writer writes a plain 44-byte header that describes the file written, at twice the input's
// rate, then both output channels; it refuses what that header cannot describe (anything but 8- or
// 16-bit integer PCM with one or two channels, and rates that cannot be doubled). It replaces its
// target only once every byte is written.
#pragma once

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
    CannotOpen,    // the file could not be opened
    ReadFailed,    // the system reported a read error, or the file ended before the data it held
    NoDataChunk,   // the stream ended before a "data" chunk
    BadChunkSize,  // a chunk size that would move the read position backwards
    BadLayout,     // channels x bytes per sample is 0 or negative
    SampleTooWide, // more than 8 bytes per sample
    DataTooLarge,  // 2 GiB or more of data follow a data size that had to give way to them
    OutOfMemory,   // the sample buffers for this frame count cannot be obtained, or the caller's check
                   // said they would not fit
    NotPcm,        // an encoding other than PCM whose samples the reader cannot even count
};

// A one-line English reason for a refused load (NotPcm names no encoding: see UnwritableText).
const char* LoadStatusText(LoadStatus status);

// What the format tag, or for the extensible tag its sub-format code, says the samples are.
enum class Encoding { Pcm, Adpcm, MuLaw, ALaw, Float, Gsm, Mpeg, Other };

// The format fields that a load reads, without the samples: for reports and for streaming.
struct WaveHeader {
    int nRiffSize = 0;
    int nFormatTag = 1;  // 0 to 65535
    int nSubFormat = -1; // the extensible fmt chunk's sub-format code, -1 when the chunk has none
    short nChannels = 0;
    int nSampleRate = 0;
    int nByteRate = 0;
    short nBlockAlign = 0;
    short nBitsPerSample = 0;
    int nFmtSize = 0;
    int nDataSize = 0; // the bytes taken as the data chunk
    short nBytesPerSample = 0;
    int nFrames = 0;
    std::uint32_t nStatedDataSize = 0; // the data size field as written in the file
    bool bDataShort = false;           // the stated size read negative or exceeded what follows, and gave way
    bool bFmtFound = false;            // the fields come from a "fmt " chunk found past byte 12
};

Encoding EncodingOf(const WaveHeader& header);
// "ADPCM", "mu-law", "A-law", "IEEE float", "GSM", "MPEG"; empty for PCM and for other tags.
const char* EncodingName(Encoding encoding);

// Why the writer cannot describe a file's format; None when it can.
enum class Unwritable {
    None,
    Encoding,    // not integer PCM (format tag 1, or extensible with sub-format 1)
    SampleWidth, // bits per sample other than 8 and 16
    Channels,    // a channel count other than 1 and 2
    ZeroRate,    // a sample rate of 0
    RateTooHigh, // a rate that reads negative, or a doubled byte rate past 2^32 - 1
};
Unwritable CheckWritable(const WaveHeader& header);
// Whether the samples are 8- or 16-bit PCM with one or two channels, as the reader's rules are
// made for; false means the file is shown and read only as those rules decode it.
bool IsPlainPcm(const WaveHeader& header);
// A one-line English reason, naming the format: "24-bit samples cannot be written", ...
std::string UnwritableText(const WaveHeader& header);
// LoadStatusText, but for NotPcm the reason that names the encoding of header.
std::string LoadRefusalText(LoadStatus status, const WaveHeader& header, const std::string& sReason = {});

struct LoadResult {
    LoadStatus status = LoadStatus::Ok;
    // The fields read, also for most refusals (a NotPcm refusal needs them for its reason).
    WaveHeader header;
    // For CannotOpen: the system's reason, or what the name is when it is not a regular file.
    std::string sReason;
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
// The same from the file at path.
LoadResult LoadWaveFile(const std::string& path, CWaveState& state, const LoadCheck& fits = {});

// Reads and checks the header up to the first sample; src is then at the data. Refusals as LoadWave.
LoadStatus ReadHeader(ByteSource& src, WaveHeader& header);
// The format fields of a loaded state, as its load read them (the frame count included).
WaveHeader HeaderOf(const CWaveState& state);

enum class WriteStatus {
    Ok,
    NotLoaded,   // no wave is loaded: nothing to write
    OutOfMemory, // the output signal could not be computed
    BadFormat,   // the header cannot describe this format (CheckWritable says why)
    TooLarge,    // the output's sizes do not fit the 32-bit fields of the format
    CannotOpen,  // the target cannot be created
    WriteFailed, // a write, the close or the final rename failed; the target is unchanged
};

const char* WriteStatusText(WriteStatus status);

// The output header's fields that are not the input's: the sizes of the file written and the
// doubled rates, as unsigned 32-bit values.
struct OutputHeader {
    std::uint32_t nRiffSize = 0;
    std::uint32_t nSampleRate = 0;
    std::uint32_t nByteRate = 0;
    std::uint16_t nBlockAlign = 0;
    std::uint32_t nDataSize = 0;
};
// Ok, BadFormat when CheckWritable refuses the input, or TooLarge when 36 + the data size would
// pass 2^32 - 1.
WriteStatus MakeOutputHeader(const WaveHeader& in, OutputHeader& out);

// The header written: "RIFF", its size, "WAVE", the 8-byte fmt chunk header and its 16 bytes of
// fields, "data" and its size; the first sample follows it.
inline constexpr std::size_t kHeaderBytes = 44;

// Writes the kHeaderBytes of the header for in and out to sink.
void WriteHeader(const WaveHeader& in, const OutputHeader& out, ByteSink& sink);

// Encodes n samples of the output signal, alternating left and right when nChannels is not 1, by
// the 16-bit rule when nBytesPerSample is 2 and the 8-bit rule otherwise.
void EncodeSamples(const double* pLeft, const double* pRight, std::size_t nFrom, std::size_t nTo,
                   const WaveHeader& in, ByteSink& sink);

// Writes the output signal of state to path, computing it first if m_bComputed is 0; a format that
// the header cannot describe is refused before anything is computed or opened. Sets the four
// output-header members. The bytes go to a temporary file beside path, which replaces path only
// when every byte is written and the file is closed; on failure path is as it was. Without bReplace
// an existing path, or one that appears during the write, is kept and the write fails. With
// bRegularOnly a path that is not a regular file (a FIFO, a device) is refused, never opened.
WriteStatus WriteWaveFile(const std::string& path, CWaveState& state, bool bReplace = true,
                          bool bRegularOnly = false);

} // namespace tamzu
