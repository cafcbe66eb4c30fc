#include "wave/format/Chunks.h"

#include <algorithm>
#include <cstring>

namespace tamzu {

bool WantsBody(const std::string& sTag) {
    for (const char* p : {"LIST", "bext", "iXML", "cue ", "smpl", "inst"})
        if (sTag == p) return true;
    return false;
}

namespace {

// The chunks in [nFrom, nTo) of src (nTo -1: to its end), stopping before a "data" tag, whose
// offset goes to pDataAt; offsets are src's own plus nBase.
void WalkChunkRange(ByteSource& src, std::int64_t nFrom, std::int64_t nTo, bool bAfter, bool bPad,
                    std::int64_t nBase, std::vector<Chunk>& chunks, std::int64_t* pDataAt = nullptr) {
    if (!src.Seek(nFrom)) return;
    std::uint64_t nRead = 0;
    for (const Chunk& c : chunks)
        nRead += c.body.size();
    for (;;) {
        const std::int64_t nAt = src.Tell();
        if (nAt < 0 || (nTo >= 0 && nAt + 8 > nTo) || chunks.size() >= kMaxChunks) return;
        unsigned char head[8];
        if (src.Read(head, sizeof head) != sizeof head) return; // a few stray bytes at the end
        Chunk c;
        c.sTag.assign(reinterpret_cast<const char*>(head), 4);
        if (c.sTag == "data" && pDataAt != nullptr) {
            *pDataAt = nAt;
            return;
        }
        c.nSize = head[4] | (std::uint64_t{head[5]} << 8) | (std::uint64_t{head[6]} << 16) |
                  (std::uint64_t{head[7]} << 24);
        c.nAt = nAt + nBase;
        c.bAfterData = bAfter;
        const std::int64_t nLeft = src.Remaining();
        const bool bFits = nLeft < 0 || static_cast<std::uint64_t>(nLeft) >= c.nSize;
        const bool bCarry =
            WantsBody(c.sTag) && c.nSize <= kMaxCarriedBody && nRead + c.nSize <= kMaxCarriedTotal;
        c.bTooLarge = WantsBody(c.sTag) && !bCarry;
        // A chunk that is not carried is read only as far as a list's type.
        c.body.resize(static_cast<std::size_t>(bCarry ? c.nSize : std::min<std::uint64_t>(4, c.nSize)));
        c.body.resize(src.Read(c.body.data(), c.body.size()));
        if (c.sTag == "LIST" && c.body.size() >= 4) c.sForm.assign(c.body.begin(), c.body.begin() + 4);
        c.bCut = !bFits || (bCarry && c.body.size() < c.nSize);
        if (bCarry)
            nRead += c.body.size();
        else
            c.body.clear();
        chunks.push_back(std::move(c));
        const Chunk& last = chunks.back();
        if (last.bCut) return;
        const std::int64_t nNext = nAt + 8 + static_cast<std::int64_t>(last.nSize) +
                                   (bPad ? static_cast<std::int64_t>(last.nSize % 2) : 0);
        if (!src.Seek(nNext)) return;
    }
}

} // namespace

bool WalkChunksBefore(ByteSource& src, std::int64_t nDataHeaderAt, std::vector<Chunk>& chunks) {
    constexpr std::int64_t kFirstChunkAt = 12; // after "RIFF", its size and "WAVE"
    // The RIFF rules first; a writer that leaves out the pad bytes only when that is what reaches the data.
    for (const bool bPad : {true, false}) {
        std::vector<Chunk> before;
        std::int64_t nDataAt = -1;
        WalkChunkRange(src, kFirstChunkAt, nDataHeaderAt + 8, false, bPad, 0, before, &nDataAt);
        if (nDataAt == nDataHeaderAt) {
            chunks.insert(chunks.end(), before.begin(), before.end());
            return true;
        }
    }
    return false;
}

Chunk DataChunk(std::int64_t nDataHeaderAt, std::int64_t nDataSize) {
    Chunk data;
    data.sTag = "data";
    data.nAt = nDataHeaderAt;
    data.nSize = static_cast<std::uint64_t>(nDataSize);
    return data;
}

void WalkChunksAfter(ByteSource& src, std::int64_t nFrom, std::int64_t nBase, std::vector<Chunk>& chunks) {
    WalkChunkRange(src, nFrom, -1, true, true, nBase, chunks);
}

bool WalkChunks(ByteSource& src, std::int64_t nDataHeaderAt, std::int64_t nDataSize,
                std::vector<Chunk>& chunks) {
    const bool bWalked = WalkChunksBefore(src, nDataHeaderAt, chunks);
    chunks.push_back(DataChunk(nDataHeaderAt, nDataSize));
    // The pad byte after an odd data chunk.
    WalkChunksAfter(src, nDataHeaderAt + 8 + nDataSize + nDataSize % 2, 0, chunks);
    return bWalked;
}

} // namespace tamzu
