/*
 * Output is gathered in a heap buffer and written to a temporary file in the target's own
 * directory, which takes the target's name only when everything has succeeded. Open picks between
 * that route and writing straight into a device or pipe. Write and WriteAt then record failures in
 * sticky flags instead of returning them, and Commit turns those flags into one status. Discard is
 * the shared way back to the unopened state, used by Open, by the destructor and by Commit.
 */
#include "wave/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tamzu {

namespace {
constexpr std::size_t kFileBuffer = 1 << 20;
}

AtomicFile::~AtomicFile() {
    Discard();
}

WriteStatus AtomicFile::Open(const std::string& path) {
    Discard();
    m_sTarget = path;
    struct stat st {};
    bool bExists = false;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Write through a link, as opening the link would, rather than replacing the link itself.
        if (char* pReal = realpath(path.c_str(), nullptr)) {
            m_sTarget = pReal;
            std::free(pReal);
        }
    }
    if (stat(m_sTarget.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return WriteStatus::CannotOpen;
        if (!S_ISREG(st.st_mode)) {
            m_fd = ::open(m_sTarget.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (m_fd < 0) return WriteStatus::CannotOpen;
            m_bDirect = true;
            m_pBuf = static_cast<unsigned char*>(std::malloc(kFileBuffer));
            // Open still returns Ok here: the flag makes each Write return before it touches the
            // null buffer, and Commit reports the failure.
            if (m_pBuf == nullptr) m_bFailed = true;
            return WriteStatus::Ok;
        }
        bExists = true;
    }
    const std::size_t nSlash = m_sTarget.find_last_of('/');
    const std::string sDir = nSlash == std::string::npos ? "." : m_sTarget.substr(0, nSlash + 1);
    const std::string sBase = nSlash == std::string::npos ? m_sTarget : m_sTarget.substr(nSlash + 1);
    // The temporary shares the target's directory because rename cannot cross file systems. For
    // "out/a.wav" the pattern is "out/.a.wav.XXXXXX"; mkostemp fills in the X's in place, so
    // m_sTemp then names the real file.
    m_sTemp = (nSlash == std::string::npos ? std::string() : sDir) + "." + sBase + ".XXXXXX";
    m_fd = mkostemp(m_sTemp.data(), O_CLOEXEC);
    if (m_fd < 0) {
        m_sTemp.clear();
        return WriteStatus::CannotOpen;
    }
    // The new file gets the mode that creating or truncating the target would have given it.
    mode_t mode = 0;
    if (bExists) {
        mode = st.st_mode & 07777;
    } else {
        // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives
        // mode 0644.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(m_fd, mode) != 0) m_bFailed = true;
    m_pBuf = static_cast<unsigned char*>(std::malloc(kFileBuffer));
    if (m_pBuf == nullptr) m_bFailed = true;
    return WriteStatus::Ok;
}

namespace {
void WriteAll(int fd, const unsigned char* p, std::size_t n, bool& bFailed) {
    while (n > 0 && !bFailed) {
        const ssize_t nDone = ::write(fd, p, n);
        if (nDone < 0) {
            if (errno == EINTR) continue;
            bFailed = true;
        } else {
            p += nDone;
            n -= static_cast<std::size_t>(nDone);
        }
    }
}
} // namespace

void AtomicFile::Flush() {
    // The count is zeroed before writing, so a block that fails is never sent twice.
    const std::size_t n = std::exchange(m_nBuf, 0);
    WriteAll(m_fd, m_pBuf, n, m_bFailed);
}

void AtomicFile::Write(const void* p, std::size_t n) {
    if (m_bFailed || m_fd < 0) {
        m_bFailed = true;
        return;
    }
    const auto* pSrc = static_cast<const unsigned char*>(p);
    // The threshold is 65536 bytes. Buffered bytes must go out first to keep the order of the
    // stream.
    if (n >= kFileBuffer / 16) {
        // A block this large is written as it is: a copy into the buffer would gain nothing.
        Flush();
        WriteAll(m_fd, pSrc, n, m_bFailed);
        return;
    }
    while (n > 0 && !m_bFailed) {
        // With 1048000 bytes held, a 1000-byte write copies 576, flushes, then buffers the other
        // 424.
        const std::size_t nCopy = std::min(n, kFileBuffer - m_nBuf);
        std::memcpy(m_pBuf + m_nBuf, pSrc, nCopy);
        m_nBuf += nCopy;
        pSrc += nCopy;
        n -= nCopy;
        if (m_nBuf == kFileBuffer) Flush();
    }
}

bool AtomicFile::Reserve(std::uint64_t n) {
    if (m_fd < 0 || m_bDirect || n == 0) return !Failed();
    // Mode 0 also extends the file to n bytes, and Commit does not shorten it, so n must be the
    // final size.
    if (::fallocate(m_fd, 0, 0, static_cast<off_t>(n)) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
        m_bFailed = true; // no room, or past a file-size limit
    return !Failed();
}

void AtomicFile::WriteAt(const void* p, std::size_t n, std::uint64_t nAt) {
    const auto* pSrc = static_cast<const unsigned char*>(p);
    while (n > 0 && !m_bFailedAt) {
        // pwrite leaves the descriptor's own offset alone, so the position used by Flush does not
        // move.
        const ssize_t nDone = ::pwrite(m_fd, pSrc, n, static_cast<off_t>(nAt));
        if (nDone < 0) {
            if (errno == EINTR) continue;
            m_bFailedAt = true;
        } else {
            pSrc += nDone;
            n -= static_cast<std::size_t>(nDone);
            nAt += static_cast<std::uint64_t>(nDone);
        }
    }
}

WriteStatus AtomicFile::Commit() {
    if (m_fd < 0) return WriteStatus::WriteFailed;
    if (m_bFailedAt) m_bFailed = true;
    if (!m_bFailed) Flush();
    // Cleared before closing, so that Discard cannot close the same descriptor again.
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0) m_bFailed = true;
    if (m_bDirect) {
        // Saved first, because Discard resets m_bFailed.
        const bool bOk = !m_bFailed;
        Discard();
        return bOk ? WriteStatus::Ok : WriteStatus::WriteFailed;
    }
    if (!m_bFailed && std::rename(m_sTemp.c_str(), m_sTarget.c_str()) == 0) {
        // The temporary's name no longer exists; clearing it keeps a later Discard from trying to
        // unlink it.
        m_sTemp.clear();
        std::free(std::exchange(m_pBuf, nullptr));
        return WriteStatus::Ok;
    }
    Discard();
    return WriteStatus::WriteFailed;
}

void AtomicFile::Discard() {
    if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
    if (!m_sTemp.empty()) ::unlink(m_sTemp.c_str());
    m_sTemp.clear();
    std::free(std::exchange(m_pBuf, nullptr));
    m_nBuf = 0;
    m_bFailed = false;
    m_bFailedAt = false;
    m_bDirect = false;
}

} // namespace tamzu
