#include "wave/base/InputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamzu {

namespace {

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "is a directory";
    if (S_ISFIFO(mode)) return "is a FIFO or pipe";
    if (S_ISSOCK(mode)) return "is a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device";
    return "is not a regular file";
}

} // namespace

int OpenRegularFile(const std::string& path, std::string& sReason) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) {
        const int nErr = errno;
        // A socket cannot be opened at all; say what it is rather than the system's word for that.
        if (nErr == ENXIO && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            sReason = std::string(KindOf(st.st_mode)) + "; only regular files are read";
        else
            sReason = std::string("cannot open: ") + std::strerror(nErr);
        return -1;
    }
    if (::fstat(fd, &st) != 0) {
        sReason = std::string("cannot open: ") + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        sReason = std::string(KindOf(st.st_mode)) + "; only regular files are read";
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        sReason = std::string("cannot open: ") + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

std::size_t ReadFully(int fd, unsigned char* p, std::size_t n, int& nErrno) {
    std::size_t nDone = 0;
    while (nDone < n) {
        const ssize_t nGot = ::read(fd, p + nDone, n - nDone);
        if (nGot < 0 && errno == EINTR) continue;
        if (nGot < 0) nErrno = errno;
        if (nGot <= 0) break;
        nDone += static_cast<std::size_t>(nGot);
    }
    return nDone;
}

std::size_t ReadFullyAt(int fd, unsigned char* p, std::size_t n, std::int64_t nAt, int& nErrno) {
    std::size_t nDone = 0;
    while (nDone < n) {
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
