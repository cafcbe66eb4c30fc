// Reading and writing RIFF/WAVE PCM files into and out of the wave state.
//
// The reader is a fixed-order reader, not a general RIFF parser: the first 36 bytes are taken as the
// RIFF header and the fmt chunk's fields without comparing any tag, the rest of the fmt chunk is
// skipped in two-byte units, then chunks are skipped by their size until one is tagged "data". The
// samples are 8-bit unsigned or 16-bit signed little-endian (the byte width alone picks the rule),
// one channel, or two interleaved for any other channel count.
//
// The writer writes a fixed 44-byte header at twice the input's rates, then both output channels.
// It replaces its target only once every byte is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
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
    // True once a read has failed for a reason other than the end of the stream.
    virtual bool Failed() const { return false; }
};

class FileSource final : public ByteSource {
public:
    explicit FileSource(std::FILE* pFile) : m_pFile(pFile) {}
    std::size_t Read(void* p, std::size_t n) override;
    bool Skip(std::int64_t nOffset) override;
    bool Failed() const override;

private:
    std::FILE* m_pFile;
};

class MemorySource final : public ByteSource {
public:
    MemorySource(const void* p, std::size_t n) : m_p(static_cast<const unsigned char*>(p)), m_n(n) {}
    std::size_t Read(void* p, std::size_t n) override;
    bool Skip(std::int64_t nOffset) override;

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
    ReadFailed,    // the system reported a read error
    NoDataChunk,   // the stream ended before a "data" chunk
    BadChunkSize,  // a chunk size that would move the read position backwards
    BadLayout,     // channels x bytes per sample is 0 or negative
    SampleTooWide, // more than 8 bytes per sample
    DataTooLarge,  // a data size of 2 GiB or more
    OutOfMemory,   // the sample buffers for this frame count cannot be obtained
};

struct LoadResult {
    LoadStatus status = LoadStatus::Ok;
    // Frames that the data chunk states but the file does not hold; they read as zeros.
    std::int64_t nMissingFrames = 0;
    bool ok() const { return status == LoadStatus::Ok; }
};

// A one-line English reason for a refused load.
const char* LoadStatusText(LoadStatus status);

// Reads a wave file from src into state. On success the format fields, the range settings, the
// frame count and the input pair are replaced, m_bLoaded is 1 and m_bComputed 0; on refusal state
// is untouched. The derived pairs are left as they are (m_bComputed 0 marks them stale).
LoadResult LoadWave(ByteSource& src, CWaveState& state);
// The same from the file at path.
LoadResult LoadWaveFile(const std::string& path, CWaveState& state);

// The format fields that a load reads, without the samples: for reports and for streaming.
struct WaveHeader {
    int nRiffSize = 0;
    short nChannels = 0;
    int nSampleRate = 0;
    int nByteRate = 0;
    short nBlockAlign = 0;
    short nBitsPerSample = 0;
    int nFmtSize = 0;
    int nDataSize = 0;
    short nBytesPerSample = 0;
    int nFrames = 0;
};

// Reads and checks the header up to the first sample; src is then at the data. Refusals as LoadWave.
LoadStatus ReadHeader(ByteSource& src, WaveHeader& header);
// The format fields of a loaded state, as its load read them (the frame count included).
WaveHeader HeaderOf(const CWaveState& state);

enum class WriteStatus {
    Ok,
    NotLoaded,   // no wave is loaded: nothing to write
    OutOfMemory, // the output signal could not be computed
    TooLarge,    // the output's sizes do not fit the 32-bit fields of the format
    CannotOpen,  // the target cannot be created
    WriteFailed, // a write, the close or the final rename failed; the target is unchanged
};

const char* WriteStatusText(WriteStatus status);

// The output header's size and rate fields, as unsigned 32-bit values; false when the true sizes
// do not fit in 32 bits.
struct OutputHeader {
    std::uint32_t nRiffSize = 0;
    std::uint32_t nSampleRate = 0;
    std::uint32_t nByteRate = 0;
    std::uint32_t nDataSize = 0;
};
bool MakeOutputHeader(const WaveHeader& in, OutputHeader& out);

// Writes the 44-byte header for in and out to sink.
void WriteHeader(const WaveHeader& in, const OutputHeader& out, ByteSink& sink);

// Encodes n samples of the output signal, alternating left and right when nChannels is not 1, by
// the 16-bit rule when nBytesPerSample is 2 and the 8-bit rule otherwise.
void EncodeSamples(const double* pLeft, const double* pRight, std::size_t nFrom, std::size_t nTo,
                   const WaveHeader& in, ByteSink& sink);

// Writes the output signal of state to path, computing it first if m_bComputed is 0. Sets the four
// output-header members. The bytes go to a temporary file beside path, which replaces path only
// when every byte is written and the file is closed; on failure path is as it was. Without bReplace
// an existing path, or one that appears during the write, is kept and the write fails.
WriteStatus WriteWaveFile(const std::string& path, CWaveState& state, bool bReplace = true);

} // namespace tamzu
