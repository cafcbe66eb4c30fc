// Standard input when it is not a file that can be read at any offset (a pipe, a socket, a device):
// its first bytes held in memory, so that the header is read as from a file, and the rest either
// converted as it arrives or copied to a spool file.
#pragma once

#include "wave/base/ByteIO.h"
#include "wave/format/Chunks.h"
#include "wave/format/Metadata.h"
#include "wave/format/RiffReader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tamzu {

// Whether standard input is a regular file read from its start, which serves as it is.
bool StandardInputIsAFile();

// A stream read as a source that keeps every byte it has read, so that the reader may seek back
// among them; its length is unknown. A read past kLimit bytes fails (PastWindow) until a seek goes
// back: a walk that overshoots is tried again as on a file, and a header past the limit is refused.
class RewindableInput final : public ByteSource {
public:
    static constexpr std::size_t kLimit = std::size_t{16} << 20;
    explicit RewindableInput(int fd) : m_fd(fd) {}
    std::size_t Read(void* p, std::size_t n) override;
    bool Skip(std::int64_t nOffset) override;
    std::int64_t Tell() const override { return static_cast<std::int64_t>(m_nPos); }
    bool Seek(std::int64_t nAt) override;
    std::int64_t Remaining() const override { return -1; }
    bool Failed() const override { return m_nErrno != 0 || m_bPastLimit; }

    bool PastWindow() const override { return m_bPastLimit; }
    // Whether any read ever went past the limit, even one that a later walk recovered from.
    bool ReachedLimit() const { return m_bReachedLimit; }
    // Whether the stream has ended: every byte it had is held.
    bool AtEnd() const { return m_bEnd; }
    // The system's reason for a failed read, or 0.
    int Errno() const { return m_nErrno; }
    // Every byte read so far, from the stream's start.
    const std::vector<unsigned char>& Kept() const { return m_kept; }
    // How many of them lie from nAt on.
    std::size_t KeptFrom(std::uint64_t nAt) const { return nAt < m_kept.size() ? m_kept.size() - nAt : 0; }

private:
    bool FetchTo(std::uint64_t nEnd);

    int m_fd;
    std::vector<unsigned char> m_kept;
    std::uint64_t m_nPos = 0;
    bool m_bEnd = false;
    bool m_bPastLimit = false;
    bool m_bReachedLimit = false;
    int m_nErrno = 0;
};

// Reads the header from head; a stream that cannot be read, or whose header is past the limit, is
// CannotOpen with the reason.
LoadStatus ReadRewindableHeader(RewindableInput& head, WaveHeader& header, std::string& sReason);

// The chunks of standard input before its data (its first sample at nDataAt), all among the bytes
// that its header was read from.
struct PipedChunks {
    bool bOn = false;    // the metadata is carried
    bool bWalked = true; // the chunks before the data follow one another
    std::vector<Chunk> chunks;
};
PipedChunks ChunksBeforeData(const RewindableInput& head, std::int64_t nDataAt);
// What follows the data of standard input, whose end is at nDataEnd of the stream, up to
// kMaxTrailingBytes: what the header's read took already, then the stream itself.
std::vector<unsigned char> TrailingBytes(const RewindableInput& head, std::uint64_t nDataEnd);
// Every chunk of standard input once its data (h.nDataSize bytes from nDataAt) has been read, from
// before and from what followed the data (after; a chunk past its end is cut short).
Metadata PipedMetadata(const PipedChunks& before, const WaveHeader& h, std::int64_t nDataAt,
                       const std::vector<unsigned char>& after);
// The most of what follows a piped input's data that is held for its chunks: a marker list or a
// sampler's loops take a few kilobytes; more is cut, and said, to keep memory bounded.
inline constexpr std::size_t kMaxTrailingBytes = std::size_t{2} << 20;

// The header of standard input as a conversion into a file reads it, with no spool: the data after
// it is read and counted, to the data chunk's stated size or the stream's end, then dropped. A
// stream that cannot be read, or whose header is past the limit, is CannotOpen with the reason.
// With pMetadata, its chunks too, and what a conversion does with each.
LoadStatus ReadStandardInputHeader(WaveHeader& header, std::string& sReason, Metadata* pMetadata = nullptr);

// Reads and drops up to nMost bytes of standard input, or to its end.
void DrainStandardInput(std::size_t nMost);

// A copy of standard input to its end, after the nInMemory bytes already read from it, in an unnamed
// temporary file in $TMPDIR or /tmp, positioned at its start; -1, with the reason, when it cannot
// be made, a read fails or the copy would leave its file system less than 5 % or 1 GiB free,
// whichever is more.
int SpoolStandardInput(const unsigned char* pInMemory, std::size_t nInMemory, std::string& sReason);

} // namespace tamzu
