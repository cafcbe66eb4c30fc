/*
 * Finds which of descriptors 0 to 2 are closed and plugs them with an empty in-memory file. The
 * file's device and inode are kept in the result, and LeadsToClosed later compares a target with
 * them. This has to run before anything else opens a file.
 */
#include "wave/base/StandardDescriptors.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tamzu {

bool StandardDescriptors::LeadsToClosed(const std::string& sOut) const {
    struct stat st {};
    return sOut == "-" ? bClosed[STDOUT_FILENO] : ::stat(sOut.c_str(), &st) == 0 && IsFiller(st);
}

StandardDescriptors FillStandardDescriptors(const char* pName, int nExitOnFailure) {
    StandardDescriptors held;
    bool bAny = false;
    for (int fd = 0; fd <= 2; ++fd) {
        held.bClosed[fd] = fcntl(fd, F_GETFD) < 0 && errno == EBADF;
        bAny = bAny || held.bClosed[fd];
    }
    if (!bAny) return held;
    // Made above the standard descriptors, then reopened read-only into each free one in turn.
    const int nMem = memfd_create(pName, MFD_CLOEXEC);
    // memfd_create may itself land on a free number from 0 to 2, so the holder is moved to 3 or
    // above and that number freed again.
    const int nHolder = nMem < 0 ? -1 : fcntl(nMem, F_DUPFD_CLOEXEC, 3);
    if (nMem >= 0) ::close(nMem);
    const std::string sHolder = "/proc/self/fd/" + std::to_string(nHolder);
    for (int fd = 0; fd <= 2; ++fd) {
        if (!held.bClosed[fd]) continue;
        // open takes the lowest free number, and those below fd are in use by now, so it must
        // return fd.
        if ((nHolder < 0 || ::open(sHolder.c_str(), O_RDONLY) != fd) && ::open("/dev/null", O_RDONLY) != fd)
            std::_Exit(nExitOnFailure);
    }
    struct stat st {};
    if (nHolder >= 0 && fstat(nHolder, &st) == 0) {
        held.bKnown = true;
        held.nDev = st.st_dev;
        held.nIno = st.st_ino;
    }
    if (nHolder >= 0) ::close(nHolder);
    return held;
}

} // namespace tamzu
