/*
 * Turns a path into a descriptor known to be a regular file, and reads descriptors up to a wanted
 * count. OpenRegularFile opens first and judges the open descriptor with fstat, so its verdict
 * holds for the very file that will be read, even if the name is given to another file meanwhile.
 * A refusal comes back as -1 with a text and, if asked for, a code. ReadStreamOf can take that -1
 * straight on, and the first reason survives.
 */
#include "wave/base/InputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamzu {

namespace {

FileKind KindOfMode(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Directory;
    if (S_ISFIFO(mode)) return FileKind::Fifo;
    if (S_ISSOCK(mode)) return FileKind::Socket;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::Device;
    return FileKind::Other;
}

std::string NotRegularText(FileKind kind) {
    const char* pWhat = "is not a regular file";
    switch (kind) {
    case FileKind::Directory:
        pWhat = "is a directory";
        break;
    case FileKind::Fifo:
        pWhat = "is a FIFO or pipe";
        break;
    case FileKind::Socket:
        pWhat = "is a socket";
        break;
    case FileKind::Device:
        pWhat = "is a device";
        break;
    case FileKind::None:
    case FileKind::Regular:
    case FileKind::Other:
        break;
    }
    return std::string(pWhat) + "; only regular files are read";
}

} // namespace

FileKind KindOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? KindOfMode(st.st_mode) : FileKind::None;
}

int OpenRegularFile(const std::string& path, std::string& sReason, OpenFailure* pWhy) {
    OpenFailure why;
    // The text is built from errno before this runs, so the close here cannot spoil it. *pWhy is
    // written on refusal only.
    const auto refuse = [&](const std::string& sText, int fd) {
        sReason = sText;
        if (fd >= 0) ::close(fd);
        if (pWhy != nullptr) *pWhy = why;
        return -1;
    };
    // With O_NONBLOCK a FIFO that has no writer opens at once instead of waiting, and O_NOCTTY
    // keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Saved first, because the stat in KindOf may overwrite errno.
        why.nErrno = errno;
        why.kind = KindOf(path);
        // A socket cannot be opened at all; say what it is rather than the system's word for that.
        if (why.nErrno == ENXIO && why.kind != FileKind::None && why.kind != FileKind::Regular)
            return refuse(NotRegularText(why.kind), -1);
        return refuse(std::string("cannot open: ") + std::strerror(why.nErrno), -1);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return refuse(std::string("cannot open: ") + std::strerror(errno), fd);
    why.kind = KindOfMode(st.st_mode);
    if (why.kind != FileKind::Regular) return refuse(NotRegularText(why.kind), fd);
    // Clears O_NONBLOCK alone and keeps the other status flags.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return refuse(std::string("cannot open: ") + std::strerror(errno), fd);
    return fd;
}

std::size_t ReadFully(int fd, unsigned char* p, std::size_t n, int& nErrno) {
    std::size_t nDone = 0;
    while (nDone < n) {
        const ssize_t nGot = ::read(fd, p + nDone, n - nDone);
        if (nGot < 0 && errno == EINTR) continue;
        // Set on an error only, so a caller that starts it at 0 can tell a failed read from the
        // end of the file.
        if (nGot < 0) nErrno = errno;
        if (nGot <= 0) break;
        nDone += static_cast<std::size_t>(nGot);
    }
    return nDone;
}

std::size_t ReadFullyAt(int fd, unsigned char* p, std::size_t n, std::int64_t nAt, int& nErrno) {
    std::size_t nDone = 0;
    while (nDone < n) {
        // The offset moves with the count: from nAt 100, a first read of 4 bytes makes the next
        // one start at 104.
        const ssize_t nGot =
            ::pread(fd, p + nDone, n - nDone, static_cast<off_t>(nAt) + static_cast<off_t>(nDone));
        if (nGot < 0 && errno == EINTR) continue;
        if (nGot < 0) nErrno = errno;
        if (nGot <= 0) break;
        nDone += static_cast<std::size_t>(nGot);
    }
    return nDone;
}

std::FILE* ReadStreamOf(int fd, std::string& sReason) {
    if (fd < 0) return nullptr;
    std::FILE* pFile = ::fdopen(fd, "rb");
    if (pFile == nullptr) {
        sReason = std::string("cannot open: ") + std::strerror(errno);
        ::close(fd);
    }
    return pFile;
}

} // namespace tamzu
