// Every chunk of a wave file, walked by the RIFF rules (a pad byte after an odd size) apart from the
// reader, whose fixed order alone finds the fmt and data chunks: the walk only lists what lies
// around them, for the metadata that a conversion carries.
#pragma once

#include "wave/base/ByteIO.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tamzu {

struct Chunk {
    std::string sTag;        // the four bytes of its tag
    std::string sForm;       // a LIST's list type ("INFO", "adtl"), else empty
    std::int64_t nAt = 0;    // the file offset of its 8-byte header
    std::uint64_t nSize = 0; // the size that its header states
    bool bAfterData = false; // it follows the data chunk
    bool bCut = false;       // the file ends before its body does
    bool bTooLarge = false;  // its body is past what may be held (kMaxCarriedBody, kMaxCarriedTotal), unread
    std::vector<unsigned char> body; // read only when the walk was asked to (see WantsBody)
};

// The most of one chunk's body that is read to be carried, far past any marker list or text; the
// most of all of them together; and the most chunks a walk lists. A file past them is walked no
// further, or its chunks marked too large, so that memory stays bounded whatever a file claims.
inline constexpr std::uint64_t kMaxCarriedBody = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kMaxCarriedTotal = std::uint64_t{4} << 20;
inline constexpr std::size_t kMaxChunks = 4096;

// Whether a conversion may carry a chunk of this tag, so that the walk reads its body.
bool WantsBody(const std::string& sTag);

// The chunks of the file in src from byte 12 up to the data chunk's header at nDataHeaderAt, by the
// RIFF rules, or without pad bytes when only that lands on the data chunk; false when neither
// does, and then none is listed.
bool WalkChunksBefore(ByteSource& src, std::int64_t nDataHeaderAt, std::vector<Chunk>& chunks);
// The data chunk as the reader took it (nDataSize bytes), for the list.
Chunk DataChunk(std::int64_t nDataHeaderAt, std::int64_t nDataSize);
// The chunks from nFrom of src to its end, after the data; their offsets are src's own plus nBase.
void WalkChunksAfter(ByteSource& src, std::int64_t nFrom, std::int64_t nBase, std::vector<Chunk>& chunks);
// All three in one file: false when the chunks before the data could not be walked.
bool WalkChunks(ByteSource& src, std::int64_t nDataHeaderAt, std::int64_t nDataSize,
                std::vector<Chunk>& chunks);

} // namespace tamzu
