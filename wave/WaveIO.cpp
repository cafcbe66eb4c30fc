#include "wave/WaveIO.h"

#include "wave/AtomicFile.h"
#include "wave/InputFile.h"

#include "wave/SampleCodec.h"
#include "wave/WaveState.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tamzu {

// ---- sources ----

FileSource::FileSource(std::FILE* pFile) : m_pFile(pFile) {
    const off_t nAt = ftello(pFile);
    m_nStart = nAt > 0 ? static_cast<std::int64_t>(nAt) : 0;
}

std::size_t FileSource::Read(void* p, std::size_t n) {
    return std::fread(p, 1, n, m_pFile);
}

bool FileSource::Skip(std::int64_t nOffset) {
    return nOffset >= 0 && fseeko(m_pFile, static_cast<off_t>(nOffset), SEEK_CUR) == 0;
}

bool FileSource::Seek(std::int64_t nAt) {
    return nAt >= 0 && fseeko(m_pFile, static_cast<off_t>(m_nStart + nAt), SEEK_SET) == 0;
}

std::int64_t FileSource::Tell() const {
    const off_t nAt = ftello(m_pFile);
    return nAt < 0 ? -1 : static_cast<std::int64_t>(nAt) - m_nStart;
}

std::int64_t FileSource::Remaining() const {
    struct stat st {};
    // Only a regular file's size says where it ends.
    if (fstat(fileno(m_pFile), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    const off_t nAt = ftello(m_pFile);
    if (nAt < 0) return -1;
    return st.st_size > nAt ? static_cast<std::int64_t>(st.st_size - nAt) : 0;
}

bool FileSource::Failed() const {
    return std::ferror(m_pFile) != 0;
}

std::size_t MemorySource::Read(void* p, std::size_t n) {
    const std::size_t nAvail = m_nPos < m_n ? m_n - m_nPos : 0;
    const std::size_t nGot = std::min(n, nAvail);
    if (nGot != 0) std::memcpy(p, m_p + m_nPos, nGot);
    m_nPos += nGot;
    return nGot;
}

bool MemorySource::Skip(std::int64_t nOffset) {
    if (nOffset < 0) return false;
    const auto nOff = static_cast<std::uint64_t>(nOffset);
    m_nPos = nOff > SIZE_MAX - m_nPos ? SIZE_MAX : m_nPos + static_cast<std::size_t>(nOff);
    return true;
}

bool MemorySource::Seek(std::int64_t nAt) {
    if (nAt < 0) return false;
    m_nPos = static_cast<std::uint64_t>(nAt) > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(nAt);
    return true;
}

std::int64_t MemorySource::Tell() const {
    return m_nPos > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(m_nPos);
}

std::int64_t MemorySource::Remaining() const {
    return m_nPos < m_n ? static_cast<std::int64_t>(m_n - m_nPos) : 0;
}

// ---- little-endian integers ----

int ReadLong(ByteSource& src) {
    unsigned char b[4];
    if (src.Read(b, 4) != 4) return 0;
    const std::uint32_t u =
        b[0] | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24);
    return static_cast<int>(u);
}

int ReadShort(ByteSource& src) {
    unsigned char b[2];
    if (src.Read(b, 2) != 2) return 0;
    return b[0] | (b[1] << 8);
}

void WriteLong(int nValue, ByteSink& sink) {
    const auto u = static_cast<std::uint32_t>(nValue);
    const unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
    sink.Write(b, 4);
}

void WriteShort(int nValue, ByteSink& sink) {
    const auto u = static_cast<std::uint32_t>(nValue);
    const unsigned char b[2] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8)};
    sink.Write(b, 2);
}

void WriteByte(int nValue, ByteSink& sink) {
    // Only the low 8 bits of (low 16 bits as signed) + 128 survive, and they equal those of nValue + 128.
    const auto b = static_cast<unsigned char>(static_cast<std::uint32_t>(nValue) + 128u);
    sink.Write(&b, 1);
}

// ---- the load ----

const char* LoadStatusText(LoadStatus status) {
    switch (status) {
    case LoadStatus::Ok:
        return "loaded";
    case LoadStatus::CannotOpen:
        return "cannot open the file";
    case LoadStatus::ReadFailed:
        return "the file could not be read";
    case LoadStatus::NoDataChunk:
        return "no data chunk before the end of the file";
    case LoadStatus::BadChunkSize:
        return "a chunk size points backwards";
    case LoadStatus::BadLayout:
        return "the channel count or sample width is zero or negative";
    case LoadStatus::SampleTooWide:
        return "samples wider than 64 bits are not supported";
    case LoadStatus::DataTooLarge:
        return "the data chunk holds 2 GiB or more";
    case LoadStatus::OutOfMemory:
        return "not enough memory for this many samples";
    case LoadStatus::NotPcm:
        return "the data is not PCM and cannot be converted";
    }
    return "unknown error";
}

namespace {

// Format tags of the common encodings: the registered numbers of the RIFF format.
constexpr int kTagPcm = 0x0001;
constexpr int kTagFloat = 0x0003;
constexpr int kTagALaw = 0x0006;
constexpr int kTagMuLaw = 0x0007;
constexpr int kTagGsm = 0x0031;
constexpr int kTagExtensible = 0xFFFE;

Encoding EncodingOfTag(int nTag) {
    switch (nTag) {
    case kTagPcm:
        return Encoding::Pcm;
    case kTagFloat:
        return Encoding::Float;
    case kTagALaw:
        return Encoding::ALaw;
    case kTagMuLaw:
        return Encoding::MuLaw;
    case kTagGsm:
        return Encoding::Gsm;
    case 0x0050: // MPEG-1 layers 1 and 2
    case 0x0055: // MPEG-1 layer 3
        return Encoding::Mpeg;
    case 0x0002: // Microsoft
    case 0x0010: // OKI
    case 0x0011: // IMA (DVI)
    case 0x0012: // MediaSpace
    case 0x0013: // Sierra
    case 0x0014: // G.723
    case 0x0020: // Yamaha
    case 0x0040: // G.721
    case 0x0045: // G.726, as some writers tag it
    case 0x0064: // G.726
    case 0x0065: // G.722
    case 0x0200: // Creative
        return Encoding::Adpcm;
    default:
        return Encoding::Other;
    }
}

} // namespace

Encoding EncodingOf(const WaveHeader& h) {
    if (h.nFormatTag != kTagExtensible) return EncodingOfTag(h.nFormatTag);
    // Without the sub-format the samples could be anything: not PCM.
    return h.nSubFormat < 0 ? Encoding::Other : EncodingOfTag(h.nSubFormat);
}

const char* EncodingName(Encoding encoding) {
    switch (encoding) {
    case Encoding::Adpcm:
        return "ADPCM";
    case Encoding::MuLaw:
        return "mu-law";
    case Encoding::ALaw:
        return "A-law";
    case Encoding::Float:
        return "IEEE float";
    case Encoding::Gsm:
        return "GSM";
    case Encoding::Mpeg:
        return "MPEG";
    case Encoding::Pcm:
    case Encoding::Other:
        break;
    }
    return "";
}

Unwritable CheckWritable(const WaveHeader& h) {
    if (EncodingOf(h) != Encoding::Pcm) return Unwritable::Encoding;
    if (h.nBitsPerSample != 8 && h.nBitsPerSample != 16) return Unwritable::SampleWidth;
    if (h.nChannels != 1 && h.nChannels != 2) return Unwritable::Channels;
    if (h.nSampleRate == 0) return Unwritable::ZeroRate;
    const std::int64_t nAlign = std::int64_t{h.nChannels} * (h.nBitsPerSample / 8);
    if (h.nSampleRate < 0 || 2 * std::int64_t{h.nSampleRate} * nAlign > UINT32_MAX)
        return Unwritable::RateTooHigh;
    return Unwritable::None;
}

bool IsPlainPcm(const WaveHeader& h) {
    const Unwritable why = CheckWritable(h);
    return why != Unwritable::Encoding && why != Unwritable::SampleWidth && why != Unwritable::Channels;
}

std::string UnwritableText(const WaveHeader& h) {
    switch (CheckWritable(h)) {
    case Unwritable::None:
        return "the format can be written";
    case Unwritable::Encoding: {
        const char* pName = EncodingName(EncodingOf(h));
        if (*pName != '\0') return std::string(pName) + " data cannot be converted";
        const int nTag = h.nFormatTag == kTagExtensible && h.nSubFormat >= 0 ? h.nSubFormat : h.nFormatTag;
        return "data of format tag " + std::to_string(nTag) + " cannot be converted";
    }
    case Unwritable::SampleWidth:
        return std::to_string(h.nBitsPerSample) + "-bit samples cannot be written";
    case Unwritable::Channels:
        return std::to_string(h.nChannels) + " channels cannot be written";
    case Unwritable::ZeroRate:
        return "a sample rate of 0 Hz cannot be doubled";
    case Unwritable::RateTooHigh:
        return "the doubled rate does not fit the header";
    }
    return "the format cannot be written";
}

std::string LoadRefusalText(LoadStatus status, const WaveHeader& h, const std::string& sReason) {
    // The system's reason, when there is one, says more than the reader's word for it.
    if (status == LoadStatus::CannotOpen && !sReason.empty()) return sReason;
    return status == LoadStatus::NotPcm ? UnwritableText(h) : LoadStatusText(status);
}

namespace {

short LowShort(int nValue) {
    return static_cast<short>(static_cast<std::uint16_t>(nValue));
}

LoadStatus EndOfStream(const ByteSource& src) {
    return src.Failed() ? LoadStatus::ReadFailed : LoadStatus::NoDataChunk;
}

// Where the extensible fmt chunk's sub-format code sits in the chunk's body.
constexpr std::int64_t kSubFormatAt = 24;

// The rest of a header, from the fmt chunk's body on; h.nFmtSize is read already.
LoadStatus ReadFromFmt(ByteSource& src, WaveHeader& h) {
    h.nFormatTag = ReadShort(src);
    h.nChannels = LowShort(ReadShort(src));
    h.nSampleRate = ReadLong(src);
    h.nByteRate = ReadLong(src);
    h.nBlockAlign = LowShort(ReadShort(src));
    h.nBitsPerSample = LowShort(ReadShort(src));
    // The rest of the fmt chunk goes in two-byte units, so an odd last byte stays unread.
    // In 64 bits: a stated size near -2^31 must not overflow; a negative count skips nothing.
    std::int64_t nSkip = 2 * ((static_cast<std::int64_t>(h.nFmtSize) - 16) / 2);
    h.nSubFormat = -1;
    if (nSkip >= kSubFormatAt + 2 - 16) {
        // The skip passes over the sub-format code: read it on the way.
        unsigned char ext[kSubFormatAt + 2 - 16];
        const std::size_t nGot = src.Read(ext, sizeof ext);
        if (nGot != sizeof ext) return EndOfStream(src);
        h.nSubFormat = ext[sizeof ext - 2] | (ext[sizeof ext - 1] << 8);
        nSkip -= static_cast<std::int64_t>(sizeof ext);
    }
    if (nSkip > 0 && !src.Skip(nSkip)) return EndOfStream(src);

    unsigned char tag[4];
    for (;;) {
        if (src.Read(tag, 4) != 4) return EndOfStream(src);
        if (std::memcmp(tag, "data", 4) == 0) break;
        // No pad byte after an odd size: chunks are skipped by their size alone.
        const int nSize = ReadLong(src);
        if (nSize < 0) return LoadStatus::BadChunkSize; // would loop over the same bytes for ever
        if (!src.Skip(nSize)) return EndOfStream(src);
    }
    if (src.Failed()) return LoadStatus::ReadFailed;

    h.nStatedDataSize = static_cast<std::uint32_t>(ReadLong(src));
    const std::int64_t nFollow = src.Remaining();
    const auto nStated = static_cast<std::int32_t>(h.nStatedDataSize);
    h.nDataSize = nStated;
    // A stated size that the file cannot hold, or that reads negative, is a placeholder or a cut:
    // the chunk holds what follows.
    h.bDataShort = nFollow >= 0 && (nStated < 0 || nStated > nFollow);
    h.nBytesPerSample = static_cast<short>(h.nBitsPerSample / 8);
    const bool bPcm = EncodingOf(h) == Encoding::Pcm;
    if (h.nChannels <= 0 || h.nBytesPerSample <= 0) return bPcm ? LoadStatus::BadLayout : LoadStatus::NotPcm;
    if (h.nBytesPerSample > 8) return bPcm ? LoadStatus::SampleTooWide : LoadStatus::NotPcm;
    if (h.bDataShort) {
        if (nFollow > INT32_MAX) return LoadStatus::DataTooLarge;
        h.nDataSize = static_cast<int>(nFollow);
    }
    if (h.nDataSize < 0) return LoadStatus::DataTooLarge;
    h.nFrames = h.nDataSize / (h.nChannels * h.nBytesPerSample);
    return LoadStatus::Ok;
}

// Bytes 12 to 15, where a plain file has its "fmt " tag.
constexpr std::int64_t kFmtTagAt = 12;

// Walks the chunks from byte 12 to the one tagged "fmt " and reads the header from there; false
// when there is none.
bool ReadFromFoundFmt(ByteSource& src, WaveHeader& h, LoadStatus& status) {
    if (!src.Seek(kFmtTagAt)) return false;
    unsigned char tag[4];
    for (;;) {
        if (src.Read(tag, 4) != 4) return false;
        const int nSize = ReadLong(src);
        if (std::memcmp(tag, "fmt ", 4) == 0) {
            h.nFmtSize = nSize;
            h.bFmtFound = true;
            status = ReadFromFmt(src, h);
            return true;
        }
        // Forward only, as the data search goes.
        if (nSize < 0 || !src.Skip(nSize)) return false;
    }
}

} // namespace

LoadStatus ReadHeader(ByteSource& src, WaveHeader& h) {
    WaveHeader fixed;
    unsigned char tag[8];
    src.Read(tag, 4); // "RIFF", not compared
    fixed.nRiffSize = ReadLong(src);
    const std::size_t nTagBytes = src.Read(tag, 8); // "WAVEfmt ", not compared
    fixed.nFmtSize = ReadLong(src);
    const LoadStatus status = ReadFromFmt(src, fixed);
    const bool bFmtAt12 = nTagBytes == 8 && std::memcmp(tag + 4, "fmt ", 4) == 0;
    // The fixed order stands unless it gives a file that cannot be converted and byte 12 holds
    // another chunk (a JUNK, bext or ds64 chunk that some writers put first).
    const bool bRefused = status == LoadStatus::Ok ? CheckWritable(fixed) != Unwritable::None
                                                   : status != LoadStatus::ReadFailed;
    if (bFmtAt12 || !bRefused || src.Failed()) {
        h = fixed;
        return status;
    }
    const std::int64_t nDataAt = src.Tell();
    WaveHeader found;
    found.nRiffSize = fixed.nRiffSize;
    LoadStatus foundStatus = LoadStatus::NoDataChunk;
    if (ReadFromFoundFmt(src, found, foundStatus) &&
        (status != LoadStatus::Ok || foundStatus == LoadStatus::Ok)) {
        h = found;
        return foundStatus;
    }
    h = fixed;
    // A file that loaded in the fixed order keeps that reading: back to its samples.
    if (status == LoadStatus::Ok && (nDataAt < 0 || !src.Seek(nDataAt))) return LoadStatus::ReadFailed;
    return status;
}

std::uint64_t ComputedBytes(const WaveHeader& h) {
    // The rest of the buffers stays untouched: the system backs only what is written.
    const std::uint64_t nFrames = h.nFrames > 0 ? static_cast<std::uint64_t>(h.nFrames) : 0;
    const std::uint64_t nChannels = h.nChannels == 1 ? 1 : 2;
    return nChannels * (5 * nFrames + 2 * static_cast<std::uint64_t>(kDerivedTail)) * sizeof(double);
}

LoadResult LoadWave(ByteSource& src, CWaveState& state, const LoadCheck& fits) {
    LoadResult result;
    WaveHeader& h = result.header;
    result.status = ReadHeader(src, h);
    if (!result.ok()) return result;

    // Parse into a fresh record so that a refusal leaves the caller's state as it was.
    CWaveState fresh;
    fresh.m_nFrames = h.nFrames;
    if ((fits && !fits(h)) || !fresh.AllocInput()) {
        result.status = LoadStatus::OutOfMemory;
        return result;
    }

    const bool bMono = h.nChannels == 1;
    const int nWidth = h.nBytesPerSample;
    const std::size_t nSamples = static_cast<std::size_t>(h.nFrames) * (bMono ? 1 : 2);
    constexpr std::size_t kBlock = std::size_t{1} << 18;
    std::vector<unsigned char> block(kBlock);
    unsigned char* buf = block.data();
    const std::size_t nPerBlock = kBlock / static_cast<std::size_t>(nWidth);
    std::size_t nDone = 0;
    while (nDone < nSamples) {
        const std::size_t nWant = std::min(nPerBlock, nSamples - nDone);
        const std::size_t nGot = src.Read(buf, nWant * static_cast<std::size_t>(nWidth));
        const std::size_t nWhole = nGot / static_cast<std::size_t>(nWidth);
        DecodeSamples(buf, nWhole, nWidth, bMono, nDone, fresh.m_pInL.get(), fresh.m_pInR.get());
        nDone += nWhole;
        if (nWhole < nWant) break;
    }
    // The data size is what the file held when its header was read: fewer samples now means the
    // file shrank or failed under the reader.
    if (src.Failed() || nDone < nSamples) {
        result.status = LoadStatus::ReadFailed;
        return result;
    }

    state.m_nRiffSize = h.nRiffSize;
    state.m_nChannels = h.nChannels;
    state.m_nSampleRate = h.nSampleRate;
    state.m_dSampleRate = static_cast<double>(h.nSampleRate);
    state.m_nByteRate = h.nByteRate;
    state.m_nBlockAlign = h.nBlockAlign;
    state.m_nBitsPerSample = h.nBitsPerSample;
    state.m_nVMax = h.nBitsPerSample == 16 ? 10000 : 100;
    state.m_nStartPct = 0;
    state.m_nDataSize = h.nDataSize;
    state.m_nBytesPerSample = h.nBytesPerSample;
    state.m_nFrames = h.nFrames;
    state.m_nFormatTag = h.nFormatTag;
    state.m_nSubFormat = h.nSubFormat;
    state.m_pInL = std::move(fresh.m_pInL);
    state.m_pInR = std::move(fresh.m_pInR);
    state.m_bInAlloc = 1;
    state.m_bLoaded = 1;
    state.m_bComputed = 0;
    return result;
}

LoadResult LoadWaveFile(const std::string& path, CWaveState& state, const LoadCheck& fits) {
    LoadResult result;
    std::FILE* pFile = ReadStreamOf(OpenRegularFile(path, result.sReason), result.sReason);
    if (pFile == nullptr) {
        result.status = LoadStatus::CannotOpen;
        return result;
    }
    {
        FileSource src(pFile);
        result = LoadWave(src, state, fits);
    }
    std::fclose(pFile);
    return result;
}

// ---- the write ----

const char* WriteStatusText(WriteStatus status) {
    switch (status) {
    case WriteStatus::Ok:
        return "written";
    case WriteStatus::NotLoaded:
        return "no wave is loaded";
    case WriteStatus::OutOfMemory:
        return "not enough memory to compute the output";
    case WriteStatus::BadFormat:
        return "the format cannot be written";
    case WriteStatus::TooLarge:
        return "the output's sizes do not fit the 32-bit fields of the format";
    case WriteStatus::CannotOpen:
        return "cannot create the file";
    case WriteStatus::WriteFailed:
        return "writing failed; the file was left as it was";
    }
    return "unknown error";
}

namespace {
// The RIFF size counts everything after its own field.
constexpr std::uint64_t kRiffSizeOfEmpty = kHeaderBytes - 8;
} // namespace

WriteStatus MakeOutputHeader(const WaveHeader& in, OutputHeader& out) {
    if (CheckWritable(in) != Unwritable::None) return WriteStatus::BadFormat;
    const bool bMono = in.nChannels == 1;
    const bool b16 = in.nBytesPerSample == 2;
    // In 64 bits: twice a data chunk of up to 2^31 - 1 bytes may pass 2^32 - 1.
    const std::uint64_t nData = EncodedSize(2 * static_cast<std::uint64_t>(in.nFrames), bMono, b16);
    if (kRiffSizeOfEmpty + nData > UINT32_MAX) return WriteStatus::TooLarge;
    out.nDataSize = static_cast<std::uint32_t>(nData);
    out.nRiffSize = static_cast<std::uint32_t>(kRiffSizeOfEmpty + nData);
    out.nBlockAlign = static_cast<std::uint16_t>(EncodedSize(1, bMono, b16));
    // CheckWritable has made sure that both fit.
    out.nSampleRate = 2u * static_cast<std::uint32_t>(in.nSampleRate);
    out.nByteRate = out.nSampleRate * out.nBlockAlign;
    return WriteStatus::Ok;
}

void WriteHeader(const WaveHeader& in, const OutputHeader& out, ByteSink& sink) {
    sink.Write("RIFF", 4);
    WriteLong(static_cast<int>(out.nRiffSize), sink);
    sink.Write("WAVEfmt ", 8);
    WriteLong(16, sink); // fmt chunk size: the plain PCM fields only
    WriteShort(1, sink); // PCM
    WriteShort(in.nChannels, sink);
    WriteLong(static_cast<int>(out.nSampleRate), sink);
    WriteLong(static_cast<int>(out.nByteRate), sink);
    WriteShort(out.nBlockAlign, sink);
    WriteShort(in.nBitsPerSample, sink);
    sink.Write("data", 4);
    WriteLong(static_cast<int>(out.nDataSize), sink);
}

void EncodeSamples(const double* pLeft, const double* pRight, std::size_t nFrom, std::size_t nTo,
                   const WaveHeader& in, ByteSink& sink) {
    const bool bMono = in.nChannels == 1;
    const bool b16 = in.nBytesPerSample == 2;
    constexpr std::size_t kFrames = std::size_t{1} << 15;
    std::vector<unsigned char> buf(EncodedSize(kFrames, false, true));
    for (std::size_t i = nFrom; i < nTo; i += kFrames) {
        const std::size_t nEnd = nTo - i < kFrames ? nTo : i + kFrames;
        sink.Write(buf.data(), EncodeFrames(pLeft, pRight, i, nEnd, bMono, b16, buf.data()));
    }
}

WaveHeader HeaderOf(const CWaveState& s) {
    WaveHeader h;
    h.nRiffSize = s.m_nRiffSize;
    h.nFormatTag = s.m_nFormatTag;
    h.nSubFormat = s.m_nSubFormat;
    h.nChannels = s.m_nChannels;
    h.nSampleRate = s.m_nSampleRate;
    h.nByteRate = s.m_nByteRate;
    h.nBlockAlign = s.m_nBlockAlign;
    h.nBitsPerSample = s.m_nBitsPerSample;
    h.nDataSize = s.m_nDataSize;
    h.nBytesPerSample = s.m_nBytesPerSample;
    h.nFrames = s.m_nFrames;
    return h;
}

WriteStatus WriteWaveFile(const std::string& path, CWaveState& state, bool bReplace, bool bRegularOnly) {
    if (state.m_bLoaded != 1) return WriteStatus::NotLoaded;
    const WaveHeader in = HeaderOf(state);
    OutputHeader out;
    const WriteStatus made = MakeOutputHeader(in, out);
    if (made != WriteStatus::Ok) return made;
    // A write right after a load, before any drawing, must not encode stale or missing buffers.
    if (!state.Compute()) return WriteStatus::OutOfMemory;

    AtomicFile file;
    if (bRegularOnly) file.RefuseSpecialFiles();
    const WriteStatus opened = file.Open(path, bReplace);
    if (opened != WriteStatus::Ok) return opened;
    state.m_nOutRiffSize = static_cast<int>(out.nRiffSize);
    state.m_nOutSampleRate = static_cast<int>(out.nSampleRate);
    state.m_nOutByteRate = static_cast<int>(out.nByteRate);
    state.m_nOutDataSize = static_cast<int>(out.nDataSize);
    if (!file.Reserve(kHeaderBytes + out.nDataSize)) return file.Commit();
    WriteHeader(in, out, file);
    EncodeSamples(state.m_pOutL.get(), state.m_pOutR.get(), 0, 2 * static_cast<std::size_t>(in.nFrames), in,
                  file);
    return file.Commit();
}

} // namespace tamzu
