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

Refusal RefusalOf(LoadStatus status, const WaveHeader& h) {
    switch (status) {
    case LoadStatus::Ok:
        return Refusal::None;
    case LoadStatus::CannotOpen:
        return Refusal::CannotOpen;
    case LoadStatus::ReadFailed:
        return Refusal::ReadFailed;
    case LoadStatus::NoDataChunk:
        return Refusal::NoDataChunk;
    case LoadStatus::DataHeaderCut:
        return Refusal::DataHeaderCut;
    case LoadStatus::BadChunkSize:
        return Refusal::BadChunkSize;
    case LoadStatus::BadLayout:
        return Refusal::BadLayout;
    case LoadStatus::SampleTooWide:
        return Refusal::SampleTooWide;
    case LoadStatus::BigEndian:
        return Refusal::BigEndian;
    case LoadStatus::TooLongForView:
        return Refusal::TooLongForView;
    case LoadStatus::OutOfMemory:
        return Refusal::OutOfMemory;
    case LoadStatus::Unconvertible: {
        const Refusal why = CheckFormat(h);
        return why == Refusal::None ? Refusal::Encoding : why;
    }
    }
    return Refusal::ReadFailed;
}

const char* LoadStatusText(LoadStatus status) {
    if (status == LoadStatus::Ok) return "loaded";
    if (status == LoadStatus::Unconvertible) return "the format cannot be converted";
    return RefusalRowOf(RefusalOf(status, {})).pText;
}

std::string LoadRefusalText(LoadStatus status, const WaveHeader& h, const std::string& sReason) {
    // The system's reason, when there is one, says more than the reader's word for it.
    if (status == LoadStatus::CannotOpen && !sReason.empty()) return sReason;
    return RefusalText(RefusalOf(status, h), h);
}

namespace {

short LowShort(int nValue) {
    return static_cast<short>(static_cast<std::uint16_t>(nValue));
}

LoadStatus EndOfStream(const ByteSource& src) {
    return src.Failed() ? LoadStatus::ReadFailed : LoadStatus::NoDataChunk;
}

// The extensible fmt chunk's fields after the 16 plain bytes: cbSize, the valid bits, the channel
// mask and the sub-format GUID, whose first two bytes are the code that tells the encoding.
constexpr std::int64_t kExtensibleBytes = 10;

std::uint64_t ReadLong64(ByteSource& src) {
    const auto nLow = static_cast<std::uint32_t>(ReadLong(src));
    const auto nHigh = static_cast<std::uint32_t>(ReadLong(src));
    return nLow | (std::uint64_t{nHigh} << 32);
}

// Skips chunks from where src stands to the one tagged "data"; bPad skips the pad byte after an
// odd size, as the RIFF rules have it. Returns the position of the search's start on failure.
LoadStatus FindData(ByteSource& src, bool bPad) {
    unsigned char tag[4];
    for (;;) {
        if (src.Read(tag, 4) != 4) return EndOfStream(src);
        if (std::memcmp(tag, "data", 4) == 0) return src.Failed() ? LoadStatus::ReadFailed : LoadStatus::Ok;
        const int nSize = ReadLong(src);
        if (nSize < 0) return LoadStatus::BadChunkSize; // would loop over the same bytes for ever
        if (!src.Skip(std::int64_t{nSize} + (bPad ? nSize % 2 : 0))) return EndOfStream(src);
    }
}

// The search as written first (sizes alone), and once more from the same start with pad bytes
// when it fails: a file that the first search reads is read as it always was.
LoadStatus FindDataEitherWay(ByteSource& src, WaveHeader& h) {
    const std::int64_t nStart = src.Tell();
    const LoadStatus first = FindData(src, false);
    if (first != LoadStatus::NoDataChunk && first != LoadStatus::BadChunkSize) return first;
    if (nStart < 0 || !src.Seek(nStart)) return first;
    const LoadStatus padded = FindData(src, true);
    if (padded != LoadStatus::Ok) return first;
    h.bPadded = true;
    return padded;
}

// The data chunk's size: a placeholder (0xFFFFFFFF, or an RF64 file's ds64 size) or a size past
// what follows gives way to the bytes that follow; anything else is the unsigned value it is. A
// file that ends within the size field is cut short, as one cut before the tag is: refused, not
// read as a size of 0.
LoadStatus TakeDataSize(ByteSource& src, WaveHeader& h) {
    unsigned char size[4];
    if (src.Read(size, sizeof size) != sizeof size)
        return src.Failed() ? LoadStatus::ReadFailed : LoadStatus::DataHeaderCut;
    h.nStatedDataSize = size[0] | (std::uint32_t{size[1]} << 8) | (std::uint32_t{size[2]} << 16) |
                        (std::uint32_t{size[3]} << 24);
    const std::int64_t nFollow = src.Remaining();
    std::int64_t nStated = h.nStatedDataSize;
    // A ds64 size of 0 is a writer's placeholder that was never filled in (RF64 through a pipe).
    if (h.bRf64 && h.nStatedDataSize == UINT32_MAX && h.nDs64DataSize > 0) nStated = h.nDs64DataSize;
    h.nDataSize = nStated;
    h.bDataShort = false;
    if (nFollow >= 0) TakeStreamLength(h, nFollow);
    return LoadStatus::Ok;
}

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
    if (nSkip >= kExtensibleBytes) {
        // The skip passes over the extensible fields: read them on the way.
        unsigned char ext[kExtensibleBytes];
        if (src.Read(ext, sizeof ext) != sizeof ext) return EndOfStream(src);
        h.nSubFormat = ext[8] | (ext[9] << 8);
        if (h.nFormatTag == kTagExtensible) {
            h.nValidBits = ext[2] | (ext[3] << 8);
            h.nChannelMask = ext[4] | (std::uint32_t{ext[5]} << 8) | (std::uint32_t{ext[6]} << 16) |
                             (std::uint32_t{ext[7]} << 24);
            h.bHasMask = true;
        }
        nSkip -= kExtensibleBytes;
    }
    if (nSkip > 0 && !src.Skip(nSkip)) return EndOfStream(src);

    const LoadStatus found = FindDataEitherWay(src, h);
    if (found != LoadStatus::Ok) return found;
    if (const LoadStatus sized = TakeDataSize(src, h); sized != LoadStatus::Ok) return sized;
    const SampleLayout l = LayoutOf(h);
    h.nBytesPerSample = static_cast<short>(l.nContainerBytes);
    const bool bPcm = l.encoding == Encoding::Pcm;
    if (h.nChannels <= 0 || h.nBitsPerSample <= 0)
        return bPcm ? LoadStatus::BadLayout : LoadStatus::Unconvertible;
    if (h.nBitsPerSample > 64) return bPcm ? LoadStatus::SampleTooWide : LoadStatus::Unconvertible;
    h.nFrames = h.nDataSize / static_cast<std::int64_t>(l.nFrameBytes);
    return LoadStatus::Ok;
}

// Bytes 12 to 15, where a plain file has its "fmt " tag.
constexpr std::int64_t kFmtTagAt = 12;

// An RF64 file's ds64 chunk: the RIFF size, the data size and the frame count in 64 bits.
void ReadDs64(ByteSource& src, int nSize, WaveHeader& h) {
    if (nSize < 16) return;
    ReadLong64(src); // the RIFF size: the data chunk's own size is what counts
    const std::uint64_t nData = ReadLong64(src);
    h.nDs64DataSize =
        nData > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(nData);
    src.Skip(nSize - 16);
}

// Walks the chunks from byte 12 to the one tagged "fmt " and reads the header from there; false
// when there is none. bPad skips pad bytes after odd sizes.
bool ReadFromFoundFmt(ByteSource& src, WaveHeader& h, LoadStatus& status, bool bPad) {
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
        if (nSize < 0) return false; // forward only, as the data search goes
        if (std::memcmp(tag, "ds64", 4) == 0 && h.bRf64) {
            const std::int64_t nAt = src.Tell();
            ReadDs64(src, nSize, h);
            if (nAt < 0 || !src.Seek(nAt)) return false;
        }
        if (!src.Skip(std::int64_t{nSize} + (bPad ? nSize % 2 : 0))) return false;
    }
}

// The walk to the fmt chunk, with pad bytes when the walk by sizes alone finds none.
bool ReadFromFoundFmtEitherWay(ByteSource& src, WaveHeader& h, LoadStatus& status) {
    const WaveHeader start = h;
    if (ReadFromFoundFmt(src, h, status, false)) return true;
    h = start;
    if (!ReadFromFoundFmt(src, h, status, true)) return false;
    h.bPadded = true;
    return true;
}

} // namespace

void TakeStreamLength(WaveHeader& h, std::int64_t nFollow) {
    h.bDataShort = DataSizeIsPlaceholder(h) || h.nDataSize > nFollow;
    if (h.bDataShort) h.nDataSize = nFollow;
    const std::size_t nFrameBytes = LayoutOf(h).nFrameBytes;
    if (nFrameBytes > 0) h.nFrames = h.nDataSize / static_cast<std::int64_t>(nFrameBytes);
}

LoadStatus ReadHeader(ByteSource& src, WaveHeader& h) {
    WaveHeader fixed;
    unsigned char tag[8];
    const std::size_t nRiffBytes = src.Read(tag, 4); // "RIFF", not compared
    const bool bRifx = nRiffBytes == 4 && std::memcmp(tag, "RIFX", 4) == 0;
    fixed.bRf64 = nRiffBytes == 4 && std::memcmp(tag, "RF64", 4) == 0;
    fixed.nRiffSize = ReadLong(src);
    const std::size_t nTagBytes = src.Read(tag, 8); // "WAVEfmt ", not compared
    if (bRifx) {
        h = fixed;
        return LoadStatus::BigEndian;
    }
    const bool bFmtAt12 = nTagBytes == 8 && std::memcmp(tag + 4, "fmt ", 4) == 0;
    // An RF64 file's sizes are in the ds64 chunk that comes first: the fixed order would read that
    // chunk as the fmt fields.
    LoadStatus status = LoadStatus::NoDataChunk;
    if (!fixed.bRf64 || bFmtAt12) {
        fixed.nFmtSize = ReadLong(src);
        status = ReadFromFmt(src, fixed);
    }
    // The fixed order stands unless it gives a file that cannot be converted and byte 12 holds
    // another chunk (a JUNK, bext or ds64 chunk that some writers put first).
    const bool bRefused =
        status == LoadStatus::Ok ? CheckFormat(fixed) != Refusal::None : status != LoadStatus::ReadFailed;
    if (bFmtAt12 || !bRefused || src.Failed()) {
        h = fixed;
        return status;
    }
    const std::int64_t nDataAt = src.Tell();
    WaveHeader found;
    found.nRiffSize = fixed.nRiffSize;
    found.bRf64 = fixed.bRf64;
    LoadStatus foundStatus = LoadStatus::NoDataChunk;
    if (ReadFromFoundFmtEitherWay(src, found, foundStatus) &&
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

namespace {

// Decodes the samples of h from src into the fresh state's pair: channels 0 and 1 at the view's
// scale. False when the file holds fewer than its header said.
bool ReadSamples(ByteSource& src, const WaveHeader& h, CWaveState& fresh) {
    const SampleLayout l = LayoutOf(h);
    constexpr std::size_t kBlock = std::size_t{1} << 18;
    std::vector<unsigned char> block(std::max(kBlock, l.nFrameBytes));
    unsigned char* buf = block.data();
    if (l.bClassic) {
        const bool bMono = h.nChannels == 1;
        const int nWidth = h.nBytesPerSample;
        const std::size_t nSamples = static_cast<std::size_t>(h.nFrames) * (bMono ? 1 : 2);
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
        return nDone == nSamples;
    }
    double* const ppOut[2] = {fresh.m_pInL.get(), fresh.m_pInR.get()};
    const int nOut = std::min(2, l.nChannels);
    const std::size_t nFrames = static_cast<std::size_t>(h.nFrames);
    const std::size_t nPerBlock = block.size() / l.nFrameBytes;
    std::size_t nDone = 0;
    while (nDone < nFrames) {
        const std::size_t nWant = std::min(nPerBlock, nFrames - nDone);
        const std::size_t nWhole = src.Read(buf, nWant * l.nFrameBytes) / l.nFrameBytes;
        for (int c = 0; c < nOut; ++c)
            DecodeChannel(l, buf, nWhole, c, ppOut[c] + nDone, ViewScale(l));
        nDone += nWhole;
        if (nWhole < nWant) break;
    }
    return nDone == nFrames;
}

} // namespace

void AdoptHeader(const WaveHeader& h, CWaveState& state) {
    state.m_nRiffSize = h.nRiffSize;
    state.m_nChannels = h.nChannels;
    state.m_nSampleRate = h.nSampleRate;
    state.m_dSampleRate = static_cast<double>(h.nSampleRate);
    state.m_nByteRate = h.nByteRate;
    state.m_nBlockAlign = h.nBlockAlign;
    state.m_nBitsPerSample = h.nBitsPerSample;
    state.m_nVMax = DefaultVMax(LayoutOf(h));
    state.m_nStartPct = 0;
    // The 32-bit member holds what fits it; a caller that holds a larger file keeps its own size.
    state.m_nDataSize = static_cast<int>(std::min<std::int64_t>(h.nDataSize, INT32_MAX));
    state.m_nBytesPerSample = h.nBytesPerSample;
    state.m_nFrames = static_cast<int>(h.nFrames);
    state.m_nFormatTag = h.nFormatTag;
    state.m_nSubFormat = h.nSubFormat;
    state.m_nValidBits = h.nValidBits;
    state.m_nChannelMask = h.nChannelMask;
    state.m_bHasMask = h.bHasMask;
}

LoadResult LoadWave(ByteSource& src, CWaveState& state, const LoadCheck& fits) {
    LoadResult result;
    WaveHeader& h = result.header;
    result.status = ReadHeader(src, h);
    if (!result.ok()) return result;
    // The window shows what it can convert; a rate that cannot be doubled is refused at the write.
    const Refusal why = CheckFormat(h);
    if (why != Refusal::None && why != Refusal::ZeroRate && why != Refusal::RateTooHigh) {
        result.status = LoadStatus::Unconvertible;
        return result;
    }
    if (h.nFrames > INT32_MAX || h.nDataSize > INT32_MAX) {
        result.status = LoadStatus::TooLongForView;
        return result;
    }

    // Parse into a fresh record so that a refusal leaves the caller's state as it was.
    CWaveState fresh;
    fresh.m_nFrames = static_cast<int>(h.nFrames);
    if ((fits && !fits(h)) || !fresh.AllocInput()) {
        result.status = LoadStatus::OutOfMemory;
        return result;
    }
    // The data size is what the file held when its header was read: fewer samples now means the
    // file shrank or failed under the reader.
    if (!ReadSamples(src, h, fresh) || src.Failed()) {
        result.status = LoadStatus::ReadFailed;
        return result;
    }

    AdoptHeader(h, state);
    state.m_pInL = std::move(fresh.m_pInL);
    state.m_pInR = std::move(fresh.m_pInR);
    state.m_bInAlloc = 1;
    state.m_bLoaded = 1;
    state.m_bComputed = 0;
    return result;
}

LoadResult LoadWaveFile(const std::string& path, CWaveState& state, const LoadCheck& fits) {
    LoadResult result;
    std::FILE* pFile =
        ReadStreamOf(OpenRegularFile(path, result.sReason, &result.openFailure), result.sReason);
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
        return "the output's sizes do not fit the format's fields";
    case WriteStatus::CannotOpen:
        return "cannot create the file";
    case WriteStatus::WriteFailed:
        return "writing failed; the file was left as it was";
    case WriteStatus::SourceChanged:
        return "the file loaded no longer holds the samples it held";
    }
    return "unknown error";
}

namespace {

// The extensible sub-format GUID after its two-byte code: the same for every code.
constexpr unsigned char kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// Chunk header (8) and body of the chunks a header may carry.
constexpr std::size_t kRiffHeaderBytes = 12; // "RIFF", its size, "WAVE"
constexpr std::size_t kDs64Bytes = 8 + 28;   // RIFF size, data size, frame count, table length 0
constexpr std::size_t kFactBytes = 8 + 4;
constexpr std::size_t kDataHeaderBytes = 8;
// A 32-bit size field that says "see ds64".
constexpr std::uint32_t kSizeInDs64 = 0xFFFFFFFF;

void WriteLong64(std::uint64_t nValue, ByteSink& sink) {
    WriteLong(static_cast<int>(static_cast<std::uint32_t>(nValue)), sink);
    WriteLong(static_cast<int>(static_cast<std::uint32_t>(nValue >> 32)), sink);
}

void WriteSize(std::uint64_t nValue, bool bRf64, ByteSink& sink) {
    WriteLong(static_cast<int>(bRf64 ? kSizeInDs64 : static_cast<std::uint32_t>(nValue)), sink);
}

} // namespace

WriteStatus MakeOutputHeader(const WaveHeader& in, OutputHeader& out) {
    if (CheckFormat(in) != Refusal::None) return WriteStatus::BadFormat;
    out = OutputHeader();
    const SampleLayout l = LayoutOf(in);
    out.layout = l;
    const auto nContainerBits = static_cast<std::uint16_t>(8 * l.nContainerBytes);
    out.nBitsField = l.bClassic ? static_cast<std::uint16_t>(in.nBitsPerSample) : nContainerBits;
    if (l.bClassic) {
        out.nFormatTag = kTagPcm;
        out.nFmtSize = 16;
    } else if (l.encoding != Encoding::Pcm && l.nChannels <= 2) {
        out.nFormatTag = static_cast<std::uint16_t>(EffectiveTag(in));
        out.nFmtSize = 18;
    } else {
        out.nFormatTag = kTagExtensible;
        out.nFmtSize = 40;
        out.nSubFormat = static_cast<std::uint16_t>(EffectiveTag(in));
        out.nValidBits =
            l.encoding == Encoding::Pcm ? static_cast<std::uint16_t>(l.nValidBits) : nContainerBits;
        out.nChannelMask = in.bHasMask ? in.nChannelMask : 0;
    }
    out.bFact = !l.bClassic;
    // A frame count of up to 2^63 doubled, times a frame of up to 65535 bytes, fits 64 bits only
    // so far: past that no file could hold it anyway.
    out.nFrames = 2 * static_cast<std::uint64_t>(in.nFrames);
    if (out.nFrames > UINT64_MAX / 65536) return WriteStatus::TooLarge;
    out.nDataSize = out.nFrames * l.nFrameBytes;
    const std::size_t nHeader32 =
        kRiffHeaderBytes + 8 + out.nFmtSize + (out.bFact ? kFactBytes : 0) + kDataHeaderBytes;
    out.bRf64 = nHeader32 - 8 + out.nDataSize > UINT32_MAX;
    out.nHeaderBytes = nHeader32 + (out.bRf64 ? kDs64Bytes : 0);
    out.nRiffSize = out.nHeaderBytes - 8 + out.nDataSize;
    out.nBlockAlign = static_cast<std::uint16_t>(l.nFrameBytes);
    // CheckFormat has made sure that both fit.
    out.nSampleRate = 2u * static_cast<std::uint32_t>(in.nSampleRate);
    out.nByteRate = out.nSampleRate * out.nBlockAlign;
    return WriteStatus::Ok;
}

void WriteHeader(const WaveHeader& in, const OutputHeader& out, ByteSink& sink) {
    sink.Write(out.bRf64 ? "RF64" : "RIFF", 4);
    WriteSize(out.nRiffSize, out.bRf64, sink);
    sink.Write("WAVE", 4);
    if (out.bRf64) {
        sink.Write("ds64", 4);
        WriteLong(28, sink);
        WriteLong64(out.nRiffSize, sink);
        WriteLong64(out.nDataSize, sink);
        WriteLong64(out.nFrames, sink);
        WriteLong(0, sink); // no table of other chunks' sizes
    }
    sink.Write("fmt ", 4);
    WriteLong(static_cast<int>(out.nFmtSize), sink);
    WriteShort(out.nFormatTag, sink);
    WriteShort(in.nChannels, sink);
    WriteLong(static_cast<int>(out.nSampleRate), sink);
    WriteLong(static_cast<int>(out.nByteRate), sink);
    WriteShort(out.nBlockAlign, sink);
    WriteShort(out.nBitsField, sink);
    if (out.nFmtSize >= 18) WriteShort(static_cast<int>(out.nFmtSize) - 18, sink); // cbSize: 0 or 22
    if (out.nFmtSize == 40) {
        WriteShort(out.nValidBits, sink);
        WriteLong(static_cast<int>(out.nChannelMask), sink);
        WriteShort(out.nSubFormat, sink);
        sink.Write(kGuidTail, sizeof kGuidTail);
    }
    if (out.bFact) {
        sink.Write("fact", 4);
        WriteLong(4, sink);
        WriteSize(out.nFrames, out.bRf64, sink);
    }
    sink.Write("data", 4);
    WriteSize(out.nDataSize, out.bRf64, sink);
}

void EncodeSamples(const double* pLeft, const double* pRight, std::size_t nFrom, std::size_t nTo,
                   const WaveHeader& in, ByteSink& sink) {
    const SampleLayout l = LayoutOf(in);
    constexpr std::size_t kFrames = std::size_t{1} << 15;
    std::vector<unsigned char> buf(kFrames * std::max<std::size_t>(4, l.nFrameBytes));
    const double* const ppIn[2] = {pLeft, pRight};
    for (std::size_t i = nFrom; i < nTo; i += kFrames) {
        const std::size_t nEnd = nTo - i < kFrames ? nTo : i + kFrames;
        if (l.bClassic) {
            sink.Write(buf.data(), EncodeFrames(pLeft, pRight, i, nEnd, in.nChannels == 1,
                                                in.nBytesPerSample == 2, buf.data()));
            continue;
        }
        for (int c = 0; c < std::min(2, l.nChannels); ++c)
            EncodeChannel(l, ppIn[c] + i, nEnd - i, c, 1.0 / ViewScale(l), buf.data());
        sink.Write(buf.data(), (nEnd - i) * l.nFrameBytes);
    }
}

WaveHeader HeaderOf(const CWaveState& s) {
    WaveHeader h;
    h.nRiffSize = s.m_nRiffSize;
    h.nFormatTag = s.m_nFormatTag;
    h.nSubFormat = s.m_nSubFormat;
    h.nValidBits = s.m_nValidBits;
    h.nChannelMask = s.m_nChannelMask;
    h.bHasMask = s.m_bHasMask;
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

void SetOutputSizes(const OutputHeader& out, CWaveState& state) {
    state.m_nOutRiffSize = static_cast<int>(static_cast<std::uint32_t>(out.nRiffSize));
    state.m_nOutSampleRate = static_cast<int>(out.nSampleRate);
    state.m_nOutByteRate = static_cast<int>(out.nByteRate);
    state.m_nOutDataSize = static_cast<int>(static_cast<std::uint32_t>(out.nDataSize));
}

WriteStatus WriteWaveFile(const std::string& path, CWaveState& state, bool bReplace, bool bRegularOnly,
                          std::string* pReason) {
    if (state.m_bLoaded != 1) return WriteStatus::NotLoaded;
    const WaveHeader in = HeaderOf(state);
    OutputHeader out;
    const WriteStatus made = MakeOutputHeader(in, out);
    if (made != WriteStatus::Ok) return made;
    // The state holds two channels: more are written by streaming from the file (Stream.h).
    if (in.nChannels > 2) return WriteStatus::BadFormat;
    // The window's 32-bit members hold what fits them.
    if (out.bRf64) return WriteStatus::TooLarge;
    // A write right after a load, before any drawing, must not encode stale or missing buffers.
    if (!state.Compute()) return WriteStatus::OutOfMemory;

    AtomicFile file;
    if (bRegularOnly) file.RefuseSpecialFiles();
    const auto failed = [&](WriteStatus status) {
        if (pReason != nullptr && status != WriteStatus::Ok) *pReason = file.Error();
        return status;
    };
    const WriteStatus opened = file.Open(path, bReplace);
    if (opened != WriteStatus::Ok) return failed(opened);
    SetOutputSizes(out, state);
    if (!file.Reserve(out.nHeaderBytes + out.nDataSize)) return failed(file.Commit());
    WriteHeader(in, out, file);
    EncodeSamples(state.m_pOutL.get(), state.m_pOutR.get(), 0, 2 * static_cast<std::size_t>(in.nFrames), in,
                  file);
    return failed(file.Commit());
}

} // namespace tamzu
