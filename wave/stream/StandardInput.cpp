/*
 * Lets a header be parsed from a pipe or device that cannot seek, and takes the rest of the stream
 * in order. RewindableInput gathers bytes into a buffer that grows on demand, and the header
 * reader moves about inside it. Those bytes are gone from the descriptor, so later steps must use
 * Kept() first and only then read STDIN_FILENO. ReadStandardInputHeader follows the whole path:
 * header, data counted and dropped, then the chunks on both sides of the data. SpoolStandardInput
 * instead copies the held bytes and the remainder into a temporary file that can seek.
 */
#include "wave/stream/StandardInput.h"

#include "wave/base/InputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tamzu {

namespace {

// Bytes asked of the stream at a time while the header is read.
constexpr std::size_t kFetch = std::size_t{1} << 16;

// Whether nNext more bytes in the spool fd leave its file system the room that everything else on
// the machine needs: 5 % of it or 1 GiB, whichever is more. An endless input (/dev/zero) stops here,
// not when the disk is full. A file system that does not say is not limited.
bool SpoolHasRoom(int fd, std::size_t nNext, const std::string& sDir, std::string& sReason) {
    struct statvfs fs {};
    if (fstatvfs(fd, &fs) != 0 || fs.f_frsize == 0) return true;
    const std::uint64_t nTotal = std::uint64_t{fs.f_blocks} * fs.f_frsize;
    const std::uint64_t nFree = std::uint64_t{fs.f_bavail} * fs.f_frsize;
    // The 1 GiB floor decides below 20 GiB: a 10 GiB file system keeps 1 GiB rather than 512 MiB,
    // while one of 100 GiB keeps 5 GiB.
    const std::uint64_t nKeep = std::max<std::uint64_t>(nTotal / 20, std::uint64_t{1} << 30);
    // The first test keeps the unsigned subtraction from wrapping when less than nNext is free.
    if (nFree >= nNext && nFree - nNext >= nKeep) return true;
    sReason = "cannot be spooled into " + sDir + ": that would leave less than " +
              std::to_string(nKeep >> 20) + " MiB free there; set TMPDIR to a folder with more room";
    return false;
}

int MakeSpool(const std::string& sDir, std::string& sReason) {
    // With O_TMPFILE the file never has a name, and O_EXCL keeps it from being linked to one
    // later.
    int fd = ::open(sDir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Fallback where O_TMPFILE is not supported. mkostemp writes the chosen name into sName,
        // so unlink removes that very file while the descriptor keeps its contents reachable.
        std::string sName = sDir + "/tamzu-stdin.XXXXXX";
        fd = mkostemp(sName.data(), O_CLOEXEC);
        if (fd >= 0) ::unlink(sName.c_str());
    }
    if (fd < 0) sReason = "cannot create a temporary file in " + sDir + ": " + std::strerror(errno);
    return fd;
}

// Appends n bytes to the spool, when its file system has the room; false with the reason if not.
bool AddToSpool(int fd, const unsigned char* p, std::size_t n, const std::string& sDir,
                std::string& sReason) {
    if (!SpoolHasRoom(fd, n, sDir, sReason)) return false;
    // write may take fewer bytes than asked, so p and n advance by what was taken; an interrupted
    // call is simply repeated.
    while (n > 0) {
        const ssize_t nDone = ::write(fd, p, n);
        if (nDone < 0 && errno == EINTR) continue;
        if (nDone < 0) {
            sReason = "cannot copy into a temporary file in " + sDir + ": " + std::strerror(errno);
            return false;
        }
        p += nDone;
        n -= static_cast<std::size_t>(nDone);
    }
    return true;
}

} // namespace

bool StandardInputIsAFile() {
    struct stat st {};
    // The offset must be 0: a file that an earlier reader has partly consumed is treated as a
    // stream, since reading it by absolute offsets would bring back the consumed part.
    return fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) && lseek(STDIN_FILENO, 0, SEEK_CUR) == 0;
}

// Grows m_kept until it holds nEnd bytes; false when the stream ends, fails or meets the limit
// first.
bool RewindableInput::FetchTo(std::uint64_t nEnd) {
    while (m_kept.size() < nEnd && !m_bEnd && m_nErrno == 0) {
        if (m_kept.size() >= kLimit) {
            m_bPastLimit = m_bReachedLimit = true;
            return false;
        }
        const std::size_t nOld = m_kept.size();
        // Asks for at least kFetch more, so small header reads seldom reach the system: with
        // nothing held, a request for 12 bytes fetches up to 65536. The cap keeps the buffer
        // within kLimit.
        m_kept.resize(std::min(kLimit, std::max<std::size_t>(nOld + kFetch, nEnd)));
        const std::size_t nGot = ReadFully(m_fd, m_kept.data() + nOld, m_kept.size() - nOld, m_nErrno);
        // Drops the room that was not filled, so that m_kept.size() counts only bytes that
        // arrived.
        m_kept.resize(nOld + nGot);
        if (nGot == 0 && m_nErrno == 0) m_bEnd = true;
    }
    return m_kept.size() >= nEnd;
}

std::size_t RewindableInput::Read(void* p, std::size_t n) {
    FetchTo(m_nPos + n);
    // FetchTo's result is not needed: a short stream gives what it has. With 100 bytes held and
    // the position at 90, a read of 20 returns 10; a position past the end returns 0 without the
    // subtraction wrapping.
    const std::size_t nGot = m_nPos < m_kept.size() ? std::min<std::size_t>(n, m_kept.size() - m_nPos) : 0;
    if (nGot != 0) std::memcpy(p, m_kept.data() + m_nPos, nGot);
    m_nPos += nGot;
    return nGot;
}

// Past the end is allowed, as a file's seek allows it: the next read finds nothing there.
bool RewindableInput::Skip(std::int64_t nOffset) {
    if (nOffset < 0) return false;
    m_nPos += static_cast<std::uint64_t>(nOffset);
    return true;
}

bool RewindableInput::Seek(std::int64_t nAt) {
    if (nAt < 0) return false;
    m_nPos = static_cast<std::uint64_t>(nAt);
    // Only the window flag is cleared; a read error, the stream's end and m_bReachedLimit outlast
    // the seek.
    m_bPastLimit = false;
    return true;
}

LoadStatus ReadRewindableHeader(RewindableInput& head, WaveHeader& h, std::string& sReason) {
    const LoadStatus status = ReadHeader(head, h);
    // A read error outranks the parser's verdict, even Ok, because the parser may have seen only
    // part of the header.
    if (head.Errno() != 0) {
        sReason = std::string("cannot read: ") + std::strerror(head.Errno());
        return LoadStatus::CannotOpen;
    }
    if (status != LoadStatus::Ok && head.ReachedLimit()) {
        // An endless stream (/dev/zero) would be read for ever in search of a data chunk.
        sReason = "no data chunk within its first " + std::to_string(RewindableInput::kLimit >> 20) +
                  " MiB; name the file rather than pipe it";
        return LoadStatus::CannotOpen;
    }
    return status;
}

PipedChunks ChunksBeforeData(const RewindableInput& head, std::int64_t nDataAt) {
    PipedChunks before;
    before.bOn = true;
    // head usually holds samples too, so the view stops at nDataAt. The walk's target is 8 bytes
    // earlier, where the data chunk's id and size begin: 36 for a plain 44-byte header.
    MemorySource kept(head.Kept().data(),
                      std::min<std::size_t>(head.Kept().size(), static_cast<std::size_t>(nDataAt)));
    before.bWalked = WalkChunksBefore(kept, nDataAt - 8, before.chunks);
    return before;
}

// Needs standard input to stand just after the held bytes or at nDataEnd, whichever is later. With
// 65536 bytes held and data ending at 60044, the first 5492 come from memory.
std::vector<unsigned char> TrailingBytes(const RewindableInput& head, std::uint64_t nDataEnd) {
    std::vector<unsigned char> bytes(
        head.Kept().begin() +
            static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(nDataEnd, head.Kept().size())),
        head.Kept().end());
    bytes.resize(std::min(bytes.size(), kMaxTrailingBytes));
    if (head.AtEnd()) return bytes;
    // A piece at a time: what follows the data is mostly a few kilobytes, or nothing.
    int nErrno = 0;
    while (bytes.size() < kMaxTrailingBytes && nErrno == 0) {
        const std::size_t nHad = bytes.size();
        const std::size_t nWant = std::min(kFetch, kMaxTrailingBytes - nHad);
        bytes.resize(nHad + nWant);
        const std::size_t nGot = ReadFully(STDIN_FILENO, bytes.data() + nHad, nWant, nErrno);
        bytes.resize(nHad + nGot);
        // A short read is the end or a failure; either way, what arrived is returned and no error
        // is reported.
        if (nGot < nWant) break;
    }
    return bytes;
}

Metadata PipedMetadata(const PipedChunks& before, const WaveHeader& h, std::int64_t nDataAt,
                       const std::vector<unsigned char>& after) {
    std::vector<Chunk> chunks = before.chunks;
    // Placed between the two walks, so the list stays in stream order.
    chunks.push_back(DataChunk(nDataAt - 8, h.nDataSize));
    MemorySource src(after.data(), after.size());
    // RIFF pads a chunk of odd size with one byte: 1001 data bytes from 44 end at 1045, and the
    // next chunk starts at 1046.
    WalkChunksAfter(src, h.nDataSize % 2, nDataAt + h.nDataSize, chunks);
    Metadata m = CarryMetadata(chunks, h);
    m.bWalked = before.bWalked;
    return m;
}

LoadStatus ReadStandardInputHeader(WaveHeader& h, std::string& sReason, Metadata* pMetadata) {
    RewindableInput head(STDIN_FILENO);
    const LoadStatus status = ReadRewindableHeader(head, h, sReason);
    if (status != LoadStatus::Ok) return status;
    const std::int64_t nDataAt = head.Tell();
    int nErrno = 0;
    const std::uint64_t nTake = DataBytesToRead(h);
    // Data bytes already held count first. If 100000 are due from offset 44 and 65536 bytes are
    // held, 65492 are counted here and the loop reads the other 34508, leaving the stream exactly
    // at the data's end.
    std::uint64_t nFollow =
        std::min<std::uint64_t>(head.KeptFrom(static_cast<std::uint64_t>(head.Tell())), nTake);
    std::vector<unsigned char> buf(head.AtEnd() ? 0 : kFetch);
    while (!buf.empty() && nFollow < nTake) {
        const auto nWant = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), nTake - nFollow));
        const std::size_t nGot = ReadFully(STDIN_FILENO, buf.data(), nWant, nErrno);
        if (nErrno != 0) {
            sReason = std::string("cannot read: ") + std::strerror(nErrno);
            return LoadStatus::CannotOpen;
        }
        nFollow += nGot;
        if (nGot < nWant) break;
    }
    // Must precede the metadata step, which relies on h.nDataSize and h.bDataShort.
    TakeStreamLength(h, static_cast<std::int64_t>(nFollow));
    if (pMetadata != nullptr)
        *pMetadata = PipedMetadata(
            ChunksBeforeData(head, nDataAt), h, nDataAt,
            h.bDataShort ? std::vector<unsigned char>()
                         : TrailingBytes(head, static_cast<std::uint64_t>(nDataAt + h.nDataSize)));
    return LoadStatus::Ok;
}

void DrainStandardInput(std::size_t nMost) {
    std::vector<unsigned char> buf(kFetch);
    int nErrno = 0;
    for (std::size_t nDone = 0; nDone < nMost && nErrno == 0;) {
        const std::size_t nGot =
            ReadFully(STDIN_FILENO, buf.data(), std::min(buf.size(), nMost - nDone), nErrno);
        // Only an empty read ends the loop early; a read error ends it without being reported.
        if (nGot == 0) break;
        nDone += nGot;
    }
}

int SpoolStandardInput(const unsigned char* pInMemory, std::size_t nInMemory, std::string& sReason) {
    const char* pDir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    const std::string sDir = pDir != nullptr && *pDir != '\0' ? pDir : "/tmp";
    const int fd = MakeSpool(sDir, sReason);
    if (fd < 0) return -1;
    // Unnamed, or unlinked at once: a spool given up leaves nothing.
    bool bOk = AddToSpool(fd, pInMemory, nInMemory, sDir, sReason);
    std::vector<unsigned char> buf(bOk ? kFetch : 0);
    while (bOk) {
        int nErrno = 0;
        const std::size_t nGot = ReadFully(STDIN_FILENO, buf.data(), buf.size(), nErrno);
        if (nErrno != 0) {
            sReason = std::string("cannot read: ") + std::strerror(nErrno);
            bOk = false;
        } else if (nGot == 0) {
            break;
        } else {
            // Room is checked again for each piece, as the stream's length is unknown and other
            // programs may be filling the same disk.
            bOk = AddToSpool(fd, buf.data(), nGot, sDir, sReason);
        }
    }
    // Writing left the offset at the end; the caller expects to read from the start, and owns the
    // descriptor from then on.
    if (bOk && lseek(fd, 0, SEEK_SET) != 0) {
        sReason = std::string("cannot read: ") + std::strerror(errno);
        bOk = false;
    }
    if (!bOk) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace tamzu
