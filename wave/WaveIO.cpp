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

std::size_t FileSource::Read(void* p, std::size_t n) {
    return std::fread(p, 1, n, m_pFile);
}

bool FileSource::Skip(std::int64_t nOffset) {
    return nOffset >= 0 && fseeko(m_pFile, static_cast<off_t>(nOffset), SEEK_CUR) == 0;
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
        return "the data chunk states 2 GiB or more";
    case LoadStatus::OutOfMemory:
        return "not enough memory for this many samples";
    }
    return "unknown error";
}

namespace {

short LowShort(int nValue) {
    return static_cast<short>(static_cast<std::uint16_t>(nValue));
}

LoadStatus EndOfStream(const ByteSource& src) {
    return src.Failed() ? LoadStatus::ReadFailed : LoadStatus::NoDataChunk;
}

} // namespace

LoadStatus ReadHeader(ByteSource& src, WaveHeader& h) {
    unsigned char tag[8];
    src.Read(tag, 4); // "RIFF", not compared
    h.nRiffSize = ReadLong(src);
    src.Read(tag, 8); // "WAVEfmt ", not compared
    h.nFmtSize = ReadLong(src);
    ReadShort(src); // format tag, not compared with PCM
    h.nChannels = LowShort(ReadShort(src));
    h.nSampleRate = ReadLong(src);
    h.nByteRate = ReadLong(src);
    h.nBlockAlign = LowShort(ReadShort(src));
    h.nBitsPerSample = LowShort(ReadShort(src));
    // The rest of the fmt chunk goes in two-byte units, so an odd last byte stays unread.
    // In 64 bits: a stated size near -2^31 must not overflow; a negative count skips nothing.
    const std::int64_t nSkipShorts = (static_cast<std::int64_t>(h.nFmtSize) - 16) / 2;
    if (nSkipShorts > 0 && !src.Skip(2 * nSkipShorts)) return EndOfStream(src);

    for (;;) {
        if (src.Read(tag, 4) != 4) return EndOfStream(src);
        if (std::memcmp(tag, "data", 4) == 0) break;
        // No pad byte after an odd size: chunks are skipped by their size alone.
        const int nSize = ReadLong(src);
        if (nSize < 0) return LoadStatus::BadChunkSize; // would loop over the same bytes for ever
        if (!src.Skip(nSize)) return EndOfStream(src);
    }
    if (src.Failed()) return LoadStatus::ReadFailed;

    h.nDataSize = ReadLong(src);
    h.nBytesPerSample = static_cast<short>(h.nBitsPerSample / 8);
    if (h.nChannels <= 0 || h.nBytesPerSample <= 0) return LoadStatus::BadLayout;
    if (h.nBytesPerSample > 8) return LoadStatus::SampleTooWide;
    if (h.nDataSize < 0) return LoadStatus::DataTooLarge;
    h.nFrames = h.nDataSize / (h.nChannels * h.nBytesPerSample);
    return LoadStatus::Ok;
}

namespace {

// Whether the memory that a computed state writes fits in the machine's: per channel that carries
// sound, N input samples and 2N each of the zero-inserted and output signals (the rest of the
// buffers stays untouched). The system grants far larger requests than it can back, and the first
// drawing would then die touching them.
bool FitsInMemory(int nFrames, bool bMono) {
    const long nPages = sysconf(_SC_PHYS_PAGES);
    const long nPageSize = sysconf(_SC_PAGESIZE);
    if (nPages <= 0 || nPageSize <= 0) return true;
    const double dNeed = (bMono ? 1.0 : 2.0) * (5.0 * nFrames + 2.0 * kDerivedTail) * sizeof(double);
    return dNeed <= static_cast<double>(nPages) * static_cast<double>(nPageSize);
}

} // namespace

LoadResult LoadWave(ByteSource& src, CWaveState& state) {
    LoadResult result;
    WaveHeader h;
    result.status = ReadHeader(src, h);
    if (!result.ok()) return result;

    // Parse into a fresh record so that a refusal leaves the caller's state as it was.
    CWaveState fresh;
    fresh.m_nFrames = h.nFrames;
    if (!FitsInMemory(h.nFrames, h.nChannels == 1) || !fresh.AllocInput()) {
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
        // A short data chunk ends decoding at its last whole sample; the rest stays 0.
        const std::size_t nWhole = nGot / static_cast<std::size_t>(nWidth);
        DecodeSamples(buf, nWhole, nWidth, bMono, nDone, fresh.m_pInL.get(), fresh.m_pInR.get());
        nDone += nWhole;
        if (nWhole < nWant) break;
    }
    if (src.Failed()) {
        result.status = LoadStatus::ReadFailed;
        return result;
    }
    result.nMissingFrames = h.nFrames - static_cast<std::int64_t>(nDone / (bMono ? 1 : 2));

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
    state.m_pInL = std::move(fresh.m_pInL);
    state.m_pInR = std::move(fresh.m_pInR);
    state.m_bInAlloc = 1;
    state.m_bLoaded = 1;
    state.m_bComputed = 0;
    return result;
}

LoadResult LoadWaveFile(const std::string& path, CWaveState& state) {
    std::string sReason;
    const int fd = OpenRegularFile(path, sReason);
    std::FILE* pFile = fd < 0 ? nullptr : ::fdopen(fd, "rb");
    if (pFile == nullptr) {
        if (fd >= 0) ::close(fd);
        return {LoadStatus::CannotOpen, 0};
    }
    LoadResult result;
    {
        FileSource src(pFile);
        result = LoadWave(src, state);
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
    case WriteStatus::TooLarge:
        return "the output's sizes do not fit the 32-bit fields of the format";
    case WriteStatus::CannotOpen:
        return "cannot create the file";
    case WriteStatus::WriteFailed:
        return "writing failed; the file was left as it was";
    }
    return "unknown error";
}

bool MakeOutputHeader(const WaveHeader& in, OutputHeader& out) {
    // Sizes in 64 bits: the sums may pass 2^31, which the format's unsigned fields still hold.
    const std::int64_t nAdded = static_cast<std::int64_t>(in.nFrames) * in.nBlockAlign;
    const std::int64_t nRiff = static_cast<std::int64_t>(in.nRiffSize) + nAdded;
    const std::int64_t nData = static_cast<std::int64_t>(in.nDataSize) + nAdded;
    if (nRiff < 0 || nRiff > UINT32_MAX || nData < 0 || nData > UINT32_MAX) return false;
    out.nRiffSize = static_cast<std::uint32_t>(nRiff);
    out.nDataSize = static_cast<std::uint32_t>(nData);
    // Rates are not sizes: doubled modulo 2^32, as the 32-bit field keeps them.
    out.nSampleRate = 2u * static_cast<std::uint32_t>(in.nSampleRate);
    out.nByteRate = 2u * static_cast<std::uint32_t>(in.nByteRate);
    return true;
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
    WriteShort(in.nBlockAlign, sink);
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

WriteStatus WriteWaveFile(const std::string& path, CWaveState& state, bool bReplace) {
    if (state.m_bLoaded != 1) return WriteStatus::NotLoaded;
    // A write right after a load, before any drawing, must not encode stale or missing buffers.
    if (!state.Compute()) return WriteStatus::OutOfMemory;
    const WaveHeader in = HeaderOf(state);
    OutputHeader out;
    if (!MakeOutputHeader(in, out)) return WriteStatus::TooLarge;

    AtomicFile file;
    const WriteStatus opened = file.Open(path, bReplace);
    if (opened != WriteStatus::Ok) return opened;
    state.m_nOutRiffSize = static_cast<int>(out.nRiffSize);
    state.m_nOutSampleRate = static_cast<int>(out.nSampleRate);
    state.m_nOutByteRate = static_cast<int>(out.nByteRate);
    state.m_nOutDataSize = static_cast<int>(out.nDataSize);
    const std::size_t nFrames = 2 * static_cast<std::size_t>(in.nFrames);
    const std::size_t nPerFrame = (in.nChannels == 1 ? 1u : 2u) * (in.nBytesPerSample == 2 ? 2u : 1u);
    if (!file.Reserve(44 + nFrames * nPerFrame)) return file.Commit();
    WriteHeader(in, out, file);
    EncodeSamples(state.m_pOutL.get(), state.m_pOutR.get(), 0, nFrames, in, file);
    return file.Commit();
}

} // namespace tamzu
