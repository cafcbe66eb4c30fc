// Preloaded into the converter, this makes every directory look like one on a file system without
// unnamed files, as FAT or an old network file system is: open(O_TMPFILE) and openat(O_TMPFILE) fail, all
// else passes.
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

namespace {

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);

int Forward(const char* pName, const char* pPath, int nFlags, mode_t mode) {
    // O_TMPFILE includes the O_DIRECTORY bit, so the whole mask is compared; testing for any
    // common bit would also refuse a plain open of a directory.
    if ((nFlags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    // RTLD_NEXT finds the definition after this library's own; calling open by name would come
    // back here and recurse without end.
    auto real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, pName));
    return real(pPath, nFlags, mode);
}

// Callers pass a mode only with O_CREAT or O_TMPFILE: O_CREAT with 0644 yields 0644, while a plain
// O_RDONLY open yields 0 and leaves the list unread, since reading an absent argument is
// undefined.
mode_t ModeOf(int nFlags, va_list args) {
    return (nFlags & O_CREAT) != 0 || (nFlags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

} // namespace

extern "C" int open(const char* pPath, int nFlags, ...) {
    va_list args;
    va_start(args, nFlags);
    const mode_t mode = ModeOf(nFlags, args);
    va_end(args);
    return Forward("open", pPath, nFlags, mode);
}

// Programs built for 64-bit file offsets may call this name instead, so it needs the same check.
extern "C" int open64(const char* pPath, int nFlags, ...) {
    va_list args;
    va_start(args, nFlags);
    const mode_t mode = ModeOf(nFlags, args);
    va_end(args);
    return Forward("open64", pPath, nFlags, mode);
}

extern "C" int openat(int dirFd, const char* pPath, int nFlags, ...) {
    va_list args;
    va_start(args, nFlags);
    const mode_t mode = ModeOf(nFlags, args);
    va_end(args);
    // The check is repeated here because Forward has no place for dirFd.
    if ((nFlags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    auto real = reinterpret_cast<OpenAtFn>(dlsym(RTLD_NEXT, "openat"));
    return real(dirFd, pPath, nFlags, mode);
}

extern "C" int openat64(int dirFd, const char* pPath, int nFlags, ...) {
    va_list args;
    va_start(args, nFlags);
    const mode_t mode = ModeOf(nFlags, args);
    va_end(args);
    if ((nFlags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    // Looks up its own name, so that a call passes on to the same variant it was made to.
    auto real = reinterpret_cast<OpenAtFn>(dlsym(RTLD_NEXT, "openat64"));
    return real(dirFd, pPath, nFlags, mode);
}
