// Preloaded into the window by its tests: the second open of a file whose name holds
// "held-by-test" never returns, as an open of a stalled network file or a FIFO would not; the
// first (the command line's check) passes. All other opens pass.
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
std::atomic<int> g_nSeen{0};

void HoldIfNamed(const char* pPath) {
    if (pPath == nullptr || std::strstr(pPath, "held-by-test") == nullptr) return;
    if (g_nSeen.fetch_add(1) < 1) return;
    for (;;)
        pause(); // a signal's handler returns here, and the wait goes on
}

mode_t ModeOf(int nFlags, va_list args) {
    return (nFlags & O_CREAT) != 0 || (nFlags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

} // namespace

extern "C" int open(const char* pPath, int nFlags, ...) {
    va_list args;
    va_start(args, nFlags);
    const mode_t mode = ModeOf(nFlags, args);
    va_end(args);
    HoldIfNamed(pPath);
    return reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open"))(pPath, nFlags, mode);
}

extern "C" int open64(const char* pPath, int nFlags, ...) {
    va_list args;
    va_start(args, nFlags);
    const mode_t mode = ModeOf(nFlags, args);
    va_end(args);
    HoldIfNamed(pPath);
    return reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open64"))(pPath, nFlags, mode);
}

extern "C" int openat(int dirFd, const char* pPath, int nFlags, ...) {
    va_list args;
    va_start(args, nFlags);
    const mode_t mode = ModeOf(nFlags, args);
    va_end(args);
    HoldIfNamed(pPath);
    return reinterpret_cast<OpenAtFn>(dlsym(RTLD_NEXT, "openat"))(dirFd, pPath, nFlags, mode);
}
