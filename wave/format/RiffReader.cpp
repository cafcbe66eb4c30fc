#include "wave/format/RiffReader.h"

#include "wave/base/InputFile.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tamzu {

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
    case LoadStatus::UnknownType:
        return Refusal::UnknownType;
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
    if ((status == LoadStatus::CannotOpen || status == LoadStatus::UnknownType) && !sReason.empty())
        return sReason;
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

// Skips chunks from where src stands to the one tagged "data", leaving src at its size field; bPad
// skips the pad byte after an odd size, as the RIFF rules have it.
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

// Whether a walk that ended so may be tried another way: it found no data chunk, or ran past a
// stream's window (a pad byte read as a tag skips by a size that is no size), which on a file would
// have been its end.
bool WalkMissed(LoadStatus status, const ByteSource& src) {
    return status == LoadStatus::NoDataChunk || status == LoadStatus::BadChunkSize ||
           (status == LoadStatus::ReadFailed && src.PastWindow());
}

// The search as written first (sizes alone), and once more from the same start with pad bytes
// when it fails: a file that the first search reads is read as it always was.
LoadStatus FindDataEitherWay(ByteSource& src, WaveHeader& h) {
    const std::int64_t nStart = src.Tell();
    const LoadStatus first = FindData(src, false);
    if (!WalkMissed(first, src)) return first;
    const bool bFirstOvershot = src.PastWindow();
    if (nStart < 0 || !src.Seek(nStart)) return first;
    const LoadStatus padded = FindData(src, true);
    if (padded != LoadStatus::Ok) return bFirstOvershot ? padded : first;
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
    const std::int64_t nBodyAt = src.Tell();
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

    LoadStatus found = FindDataEitherWay(src, h);
    // An odd fmt chunk's last byte and its pad byte, which the two-byte skip leaves: the chunks
    // after it are searched again from where the RIFF rules put them.
    if (WalkMissed(found, src) && h.nFmtSize > 16 && h.nFmtSize % 2 == 1 && nBodyAt >= 0 &&
        src.Seek(nBodyAt + std::int64_t{h.nFmtSize} + 1)) {
        const LoadStatus again = FindDataEitherWay(src, h);
        if (again == LoadStatus::Ok) {
            h.bPadded = true;
            found = again;
        }
    }
    if (found != LoadStatus::Ok) return found;
    if (const LoadStatus sized = TakeDataSize(src, h); sized != LoadStatus::Ok) return sized;
    const SampleLayout l = LayoutOf(h);
    h.nBytesPerSample = static_cast<short>(l.nContainerBytes);
    const bool bPcm = l.encoding == Encoding::Pcm;
    // The fields are unsigned: what reads as negative is 32768 or more.
    if (h.nChannels == 0 || h.nBitsPerSample == 0)
        return bPcm ? LoadStatus::BadLayout : LoadStatus::Unconvertible;
    if (h.nBitsPerSample < 0 || h.nBitsPerSample > 64)
        return bPcm ? LoadStatus::SampleTooWide : LoadStatus::Unconvertible;
    if (h.nChannels < 0) return LoadStatus::Unconvertible; // CheckFormat names the limit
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
    const bool bRefused = status == LoadStatus::Ok ? CheckFormat(fixed) != Refusal::None
                                                   : status != LoadStatus::ReadFailed || src.PastWindow();
    if (bFmtAt12 || !bRefused || (src.Failed() && !src.PastWindow())) {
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

FileHeader ReadFileHeader(int fd) {
    FileHeader r;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        r.status = LoadStatus::CannotOpen;
        r.sReason = std::string("cannot open: ") + std::strerror(errno);
        return r;
    }
    r.identity = FileIdentity::Of(st);
    const off_t nAt = ::lseek(fd, 0, SEEK_CUR);
    DescriptorSource src(fd, nAt > 0 ? static_cast<std::int64_t>(nAt) : 0);
    r.status = ReadHeader(src, r.header);
    r.nStartAt = nAt > 0 ? static_cast<std::int64_t>(nAt) : 0;
    r.nDataAt = r.nStartAt + src.Tell();
    if (r.ok() && src.Failed()) r.status = LoadStatus::ReadFailed;
    return r;
}

FileHeader OpenWaveFile(const std::string& path, int* pFd) {
    std::string sReason;
    OpenFailure why;
    const int fd = OpenRegularFile(path, sReason, &why);
    if (pFd != nullptr) *pFd = -1;
    if (fd < 0) {
        FileHeader r;
        r.status = LoadStatus::CannotOpen;
        r.sReason = sReason;
        r.openFailure = why;
        return r;
    }
    FileHeader r = ReadFileHeader(fd);
    if (pFd != nullptr && r.ok())
        *pFd = fd;
    else
        ::close(fd);
    return r;
}

} // namespace tamzu
