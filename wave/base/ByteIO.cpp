/*
 * Reads bytes from a stdio stream, a descriptor or a memory block, and converts integers to and
 * from little-endian fields. Positions count from where a source began. The stdio source leaves
 * its position to the stream, while the other two keep their own, which Skip and Seek change
 * without looking for the end, so a position past it shows up only later, as a Read that gets
 * nothing.
 */
#include "wave/base/ByteIO.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tamzu {

FileSource::FileSource(std::FILE* pFile) : m_pFile(pFile) {
    // ftello gives -1 on a pipe, and the start then stays 0.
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
    // ftello allows for what stdio has read ahead; the descriptor's own offset would not.
    const off_t nAt = ftello(m_pFile);
    if (nAt < 0) return -1;
    return st.st_size > nAt ? static_cast<std::int64_t>(st.st_size - nAt) : 0;
}

bool FileSource::Failed() const {
    return std::ferror(m_pFile) != 0;
}

// pread may give fewer bytes than asked, so the loop goes on until n bytes, the end (0) or an
// error. Bytes got before an error are still counted, and the errno kept is not cleared by later
// reads.
std::size_t DescriptorSource::Read(void* p, std::size_t n) {
    auto* pBytes = static_cast<unsigned char*>(p);
    std::size_t nDone = 0;
    while (nDone < n) {
        const ssize_t nGot = ::pread(m_fd, pBytes + nDone, n - nDone, static_cast<off_t>(m_nStart + m_nPos));
        if (nGot < 0 && errno == EINTR) continue;
        if (nGot < 0) m_nErrno = errno;
        if (nGot <= 0) break;
        nDone += static_cast<std::size_t>(nGot);
        m_nPos += nGot;
    }
    return nDone;
}

bool DescriptorSource::Skip(std::int64_t nOffset) {
    // Subtracting from the maximum avoids the overflow that adding the three could cause.
    if (nOffset < 0 || nOffset > INT64_MAX - m_nStart - m_nPos) return false;
    m_nPos += nOffset;
    return true;
}

bool DescriptorSource::Seek(std::int64_t nAt) {
    if (nAt < 0) return false;
    m_nPos = nAt;
    return true;
}

std::int64_t DescriptorSource::Remaining() const {
    struct stat st {};
    // Only a regular file's size says where it ends.
    if (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    const std::int64_t nAt = m_nStart + m_nPos;
    return st.st_size > nAt ? static_cast<std::int64_t>(st.st_size) - nAt : 0;
}

std::size_t MemorySource::Read(void* p, std::size_t n) {
    // The position may lie past the end, where the unsigned subtraction would wrap. With 10 bytes,
    // position 8 and n = 4, 2 bytes are copied.
    const std::size_t nAvail = m_nPos < m_n ? m_n - m_nPos : 0;
    const std::size_t nGot = std::min(n, nAvail);
    if (nGot != 0) std::memcpy(p, m_p + m_nPos, nGot);
    m_nPos += nGot;
    return nGot;
}

bool MemorySource::Skip(std::int64_t nOffset) {
    if (nOffset < 0) return false;
    const auto nOff = static_cast<std::uint64_t>(nOffset);
    // Stops at SIZE_MAX, since a wrapped position would land back inside the buffer.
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

int ReadLong(ByteSource& src) {
    unsigned char b[4];
    if (src.Read(b, 4) != 4) return 0;
    // Widened before shifting, because a top byte of 0x80 or more would overflow a signed int. FE
    // FF FF FF gives -2.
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
    // Unsigned, so negatives split by their two's complement bits: -2 is written as FE FF.
    const auto u = static_cast<std::uint32_t>(nValue);
    const unsigned char b[2] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8)};
    sink.Write(b, 2);
}

// Maps -128 to 0, 0 to 128 and 127 to 255. Values outside that range wrap rather than clamp: 128
// becomes 0.
void WriteByte(int nValue, ByteSink& sink) {
    // Only the low 8 bits of (low 16 bits as signed) + 128 survive, and they equal those of nValue + 128.
    const auto b = static_cast<unsigned char>(static_cast<std::uint32_t>(nValue) + 128u);
    sink.Write(&b, 1);
}

} // namespace tamzu
