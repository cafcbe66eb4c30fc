// Preloaded into the converter, this makes the close of a regular file written to report an I/O
// error after closing it, as a network file system reports a write that failed on the server.
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

extern "C" int close(int fd) {
    using CloseFn = int (*)(int);
    const int nFlags = fcntl(fd, F_GETFL);
    struct stat st {};
    const bool bWritten =
        nFlags >= 0 && (nFlags & O_ACCMODE) != O_RDONLY && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const int nResult = reinterpret_cast<CloseFn>(dlsym(RTLD_NEXT, "close"))(fd);
    if (!bWritten || nResult != 0) return nResult;
    errno = EIO;
    return -1;
}
