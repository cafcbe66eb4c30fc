// The RIFF/WAVE reader: a header read from any byte source, or from a file.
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
#pragma once

#include "wave/base/ByteIO.h"
#include "wave/base/FileIdentity.h"
#include "wave/base/InputFile.h"
#include "wave/format/Container.h"
#include "wave/format/Format.h"
#include "wave/format/Metadata.h"
#include "wave/format/SampleFacts.h"

#include <cstdint>
#include <string>

namespace tamzu {

enum class LoadStatus {
    Ok,
    CannotOpen,     // the file could not be opened
    ReadFailed,     // the system reported a read error, or the file ended before the data it held
    NoDataChunk,    // the stream ended before a "data" chunk
    DataHeaderCut,  // the stream ended within the four bytes of the data chunk's size
    BadChunkSize,   // a chunk size that would move the read position backwards
    BadLayout,      // no channels, or samples of no bits
    SampleTooWide,  // more than 8 bytes per sample
    BigEndian,      // a RIFX file
    TooLongForView, // more frames or data than the window's 32-bit members hold (LoadWave only)
    OutOfMemory,    // the sample buffers for this frame count cannot be obtained, or the caller's check
                    // said they would not fit
    Unconvertible,  // a format that cannot be converted (CheckFormat says why; LoadWave, and a
                    // header whose samples the reader cannot even count)
    UnknownType,    // neither a wave nor a container that libsndfile reads (the reason says what it
                    // looks like)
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
    // The fields read, also for most refusals (a format refusal names the format from them).
    WaveHeader header;
    // For CannotOpen: the system's reason, or what the name is when it is not a regular file; and
    // the same as a code, for a reason in other words.
    std::string sReason;
    OpenFailure openFailure;
    // For a load from a file that succeeded: what the file was when it was opened, and what its
    // samples held as they were read, for a save that reads the file again (every format but 8- and
    // 16-bit PCM with one or two channels, and any format into another container than wave); all
    // zeros for a file held open rather than read.
    FileIdentity identity;
    SampleFacts facts;
    // For a load that succeeded: the file's chunks and what a save does with each.
    Metadata metadata;
    // The file's container, and whether its samples were decoded from a lossy code: for a file of
    // another container than wave, header is that of the wave its frames were copied to, and the
    // facts are of that wave's samples whatever the format. For UnknownType, what it looks like.
    Container container = Container::Wave;
    bool bLossy = false;
    Looks looks = Looks::Unknown;
    bool ok() const { return status == LoadStatus::Ok; }
};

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

// A file's header as read from its descriptor, with where its samples start and what the file was
// then, so that a later reader can tell whether it still holds those samples.
struct FileHeader {
    LoadStatus status = LoadStatus::Ok;
    WaveHeader header;
    std::string sReason;       // for CannotOpen: the system's reason, or what the name is
    OpenFailure openFailure;   // the same as a code
    std::int64_t nDataAt = 0;  // the file offset of the first sample
    std::int64_t nStartAt = 0; // the file offset that the header was read from
    FileIdentity identity;
    bool ok() const { return status == LoadStatus::Ok; }
};
// Reads the header of the file open at fd, from where its position stands, at offsets of its own:
// fd's position is not moved, and no other descriptor is taken.
FileHeader ReadFileHeader(int fd);
// Opens path as a regular file (OpenRegularFile) and reads its header. With pFd, the descriptor
// stays open for the caller on success (-1 on failure); without it, it is closed.
FileHeader OpenWaveFile(const std::string& path, int* pFd = nullptr);

} // namespace tamzu
