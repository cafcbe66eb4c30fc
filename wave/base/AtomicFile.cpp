#include "wave/base/AtomicFile.h"

#include "wave/base/InputFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tamzu {

// ---- named temporaries removed on a signal ----

namespace {

// The handler may only read what is fixed in memory: a few slots of a directory and a name in it.
constexpr int kSlots = 16;
struct TempSlot {
    std::atomic<bool> bTaken{false};
    std::atomic<bool> bLive{false};
    int dirFd = -1;
    char sName[NAME_MAX + 1];
};
TempSlot g_slots[kSlots];
std::atomic<bool> g_bHandlersSet{false};
constexpr int kCleanSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemoveTemporaries(int nSignal) {
    for (TempSlot& slot : g_slots)
        if (slot.bLive.load()) ::unlinkat(slot.dirFd, slot.sName, 0);
    // The default action, re-raised, ends the process as the signal would have: a shell loop
    // around the converter sees the interrupt and stops.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(nSignal, &dfl, nullptr);
    ::raise(nSignal);
}

// A signal the program has set its own way (ignored under nohup, or handled) is left alone.
void SetHandlers() {
    if (g_bHandlersSet.exchange(true)) return;
    for (const int nSignal : kCleanSignals) {
        struct sigaction old {};
        if (::sigaction(nSignal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction sa {};
        sa.sa_handler = RemoveTemporaries;
        sigemptyset(&sa.sa_mask);
        for (const int nOther : kCleanSignals)
            sigaddset(&sa.sa_mask, nOther);
        ::sigaction(nSignal, &sa, nullptr);
    }
}

// Blocks the cleaning signals while a name is made and listed, so none arrives in between.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (const int nSignal : kCleanSignals)
            sigaddset(&set, nSignal);
        pthread_sigmask(SIG_BLOCK, &set, &m_old);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &m_old, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t m_old;
};

// -1 when no slot is free: the name then goes unprotected.
int ListTemporary(int dirFd, const std::string& sName) {
    if (sName.size() > NAME_MAX) return -1;
    SetHandlers();
    for (int i = 0; i < kSlots; ++i) {
        bool bFree = false;
        if (!g_slots[i].bTaken.compare_exchange_strong(bFree, true)) continue;
        g_slots[i].dirFd = dirFd;
        std::memcpy(g_slots[i].sName, sName.c_str(), sName.size() + 1);
        g_slots[i].bLive.store(true);
        return i;
    }
    return -1;
}

void UnlistTemporary(int& nSlot) {
    if (nSlot < 0) return;
    g_slots[nSlot].bLive.store(false);
    g_slots[nSlot].bTaken.store(false);
    nSlot = -1;
}

// The directory part of a path, with its slash (empty for a bare name), and the name in it.
std::pair<std::string, std::string> SplitPath(const std::string& sPath) {
    const std::size_t nSlash = sPath.find_last_of('/');
    if (nSlash == std::string::npos) return {std::string(), sPath};
    return {sPath.substr(0, nSlash + 1), sPath.substr(nSlash + 1)};
}

// A hidden name beside the target that fits NAME_MAX however long the target's name is.
std::string TempPattern(const std::string& sBase) {
    std::string sPattern = ".";
    sPattern.append(sBase, 0, std::min<std::size_t>(sBase.size(), NAME_MAX - 8));
    sPattern += ".XXXXXX";
    return sPattern;
}

// Fills the pattern's X's with letters that differ from call to call and process to process.
void FillPattern(std::string& s) {
    static std::atomic<unsigned> nCount{0};
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    unsigned long long n = static_cast<unsigned long long>(ts.tv_nsec) * 2654435761ull ^
                           (static_cast<unsigned long long>(::getpid()) << 20) ^ nCount.fetch_add(7919);
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (std::size_t i = s.size() - 6; i < s.size(); ++i) {
        s[i] = kChars[n % 62];
        n = n / 62 + 0x9e3779b97f4a7c15ull * (i + 1);
    }
}

constexpr std::size_t kFileBuffer = 1 << 20;
// The lowest descriptor the target's directory is held by.
constexpr int kFirstOwnFd = 10;

int WriteAll(int fd, const unsigned char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t nDone = ::write(fd, p, n);
        if (nDone < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += nDone;
        n -= static_cast<std::size_t>(nDone);
    }
    return 0;
}

void SyncDirectory(int dirFd) {
    const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd); // the file is in place already; a directory that cannot sync changes nothing
    ::close(fd);
}

} // namespace

// ---- the file ----

AtomicFile::~AtomicFile() {
    Discard();
}

void AtomicFile::RecordFailure(const char* pStep, int nErrno) {
    m_bFailed = true;
    if (m_sError.empty()) m_sError = nErrno != 0 ? std::string(pStep) + ": " + std::strerror(nErrno) : pStep;
}

void AtomicFile::KeepApartFrom(dev_t nDev, ino_t nIno) {
    m_bKeepApart = true;
    m_nApartDev = nDev;
    m_nApartIno = nIno;
}

bool AtomicFile::IsKeptApart(const struct stat& st) {
    if (!m_bKeepApart || st.st_dev != m_nApartDev || st.st_ino != m_nApartIno) return false;
    RecordFailure("is the input file; choose another output", 0);
    return true;
}

// Opens the directory that path's name lives in and follows the name's symbolic links, one at a
// time by their text relative to the directory that holds each, as the kernel would; never through a
// whole path, which may pass PATH_MAX. On return m_dirFd and m_sName are the target as opening it
// would find it, st what is there (bExists false for nothing), or false after Fail.
bool AtomicFile::FindTarget(const std::string& path, struct stat& st, bool& bExists) {
    auto [sDir, sName] = SplitPath(path);
    m_sDir = sDir.empty() ? "." : sDir;
    m_dirFd = ::open(m_sDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_dirFd >= 0 && m_dirFd < kFirstOwnFd) {
        // Kept clear of the numbers a caller may name (/proc/self/fd/3), so that such a target is
        // never found to be this directory.
        // Under a tight descriptor limit it stays where it is.
        const int fd = fcntl(m_dirFd, F_DUPFD_CLOEXEC, kFirstOwnFd);
        if (fd >= 0) {
            ::close(m_dirFd);
            m_dirFd = fd;
        }
    }
    if (m_dirFd < 0) {
        RecordFailure(errno == ENOENT ? ("cannot create the new file in " + m_sDir).c_str()
                                      : "cannot open for writing",
                      errno);
        return false;
    }
    if (sName.empty()) sName.assign(1, '.'); // "dir/": the directory itself
    // What opening the name finds, the kernel following every link (/proc/self/fd/N too).
    bExists = fstatat(m_dirFd, sName.c_str(), &st, 0) == 0;
    const int nFollowErr = bExists ? 0 : errno;
    struct stat stLink {};
    const bool bLink =
        fstatat(m_dirFd, sName.c_str(), &stLink, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(stLink.st_mode);
    m_sName = sName;
    if (!bExists) {
        if (bLink && (nFollowErr == ENOENT || nFollowErr == ENOTDIR)) {
            RecordFailure("is a dangling symbolic link", 0);
            return false;
        }
        if (nFollowErr != ENOENT) {
            RecordFailure("cannot open for writing", nFollowErr);
            return false;
        }
        return true;
    }
    if (IsKeptApart(st)) return false;
    if (!bLink || !S_ISREG(st.st_mode)) return true; // a device or FIFO is opened by the name itself
    // A regular file behind links: its own directory and name, where the new file must go.
    return WalkLinksTo(st);
}

// Follows the links from m_dirFd and m_sName, each by its text, to the file st describes.
bool AtomicFile::WalkLinksTo(const struct stat& st) {
    for (int nHops = 0; nHops < 40; ++nHops) {
        struct stat stHere {};
        if (fstatat(m_dirFd, m_sName.c_str(), &stHere, AT_SYMLINK_NOFOLLOW) != 0) break;
        if (!S_ISLNK(stHere.st_mode)) {
            if (stHere.st_dev == st.st_dev && stHere.st_ino == st.st_ino) return true;
            break;
        }
        std::string sLink(PATH_MAX, '\0');
        const ssize_t nLen = readlinkat(m_dirFd, m_sName.c_str(), sLink.data(), sLink.size());
        if (nLen <= 0 || static_cast<std::size_t>(nLen) >= sLink.size()) break;
        sLink.resize(static_cast<std::size_t>(nLen));
        auto [sLinkDir, sLinkName] = SplitPath(sLink);
        if (sLinkName.empty()) break;
        if (!sLinkDir.empty()) {
            const int fd = ::openat(m_dirFd, sLinkDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) break;
            ::close(m_dirFd);
            m_dirFd = fd;
            m_sDir = sLink[0] == '/' ? sLinkDir : m_sDir + (m_sDir.back() == '/' ? "" : "/") + sLinkDir;
        }
        m_sName = sLinkName;
    }
    // A link whose text names no file that the kernel reached (a process's descriptor of a removed
    // file): nowhere to put a new file in its place.
    RecordFailure("is a symbolic link to a file that has no name to replace", 0);
    return false;
}

// What Open refuses before it makes or opens anything. For a regular target that may be replaced,
// m_bReplacing is set.
bool AtomicFile::CheckTarget(const std::string& path, bool bReplace, struct stat& st, bool& bExists) {
    m_sTarget = path;
    m_bReplace = bReplace;
    if (!FindTarget(path, st, bExists)) return false;
    if (!bExists) return true;
    if (S_ISDIR(st.st_mode)) {
        RecordFailure("is a directory, not a file", 0);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        if (m_bRegularOnly) RecordFailure("is not a regular file", 0);
        return !m_bRegularOnly;
    }
    if (!bReplace) {
        RecordFailure("exists; use -f to replace it", 0);
        return false;
    }
    // Refused as opening it for writing would refuse this user: a write-protected file stays.
    if (faccessat(m_dirFd, m_sName.c_str(), W_OK, AT_EACCESS) != 0) {
        RecordFailure("cannot open for writing", errno);
        return false;
    }
    m_bReplacing = true;
    return true;
}

FileStatus AtomicFile::Probe(const std::string& path, bool bReplace) {
    Discard();
    m_sError.clear();
    struct stat st {};
    bool bExists = false;
    const bool bOk = CheckTarget(path, bReplace, st, bExists);
    Discard();
    return bOk ? FileStatus::Ok : FileStatus::CannotOpen;
}

FileStatus AtomicFile::Open(const std::string& path, bool bReplace) {
    Discard();
    m_sError.clear();
    struct stat st {};
    bool bExists = false;
    if (!CheckTarget(path, bReplace, st, bExists)) return FileStatus::CannotOpen;
    if (bExists && !S_ISREG(st.st_mode)) return OpenDirect();
    if (!MakeNewFile()) return FileStatus::CannotOpen;
    SetNewFileMode(st);
    // After the mode: an ACL sets the group's bits of the mode as its mask says.
    if (m_bReplacing) KeepAttributes(st);
    m_pBuf = static_cast<unsigned char*>(std::malloc(kFileBuffer));
    if (m_pBuf == nullptr) RecordFailure("not enough memory", ENOMEM);
    return FileStatus::Ok;
}

// A target that is not a regular file (a device, a pipe) is written into as it stands.
FileStatus AtomicFile::OpenDirect() {
    m_fd = ::openat(m_dirFd, m_sName.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0) {
        RecordFailure("cannot open for writing", errno);
        return FileStatus::CannotOpen;
    }
    m_bDirect = true;
    m_pBuf = static_cast<unsigned char*>(std::malloc(kFileBuffer));
    if (m_pBuf == nullptr) RecordFailure("not enough memory", ENOMEM);
    return FileStatus::Ok;
}

// The new file in the target's directory: unnamed where the file system has such files, else under
// a hidden name, listed for the signal handler before it exists.
bool AtomicFile::MakeNewFile() {
    m_fd = ::openat(m_dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    m_bUnnamed = m_fd >= 0;
    if (m_fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        RecordFailure(("cannot create the new file in " + m_sDir).c_str(), errno);
        return false;
    }
    for (int nTry = 0; m_fd < 0; ++nTry) {
        SignalsHeld held;
        std::string sTemp = TempPattern(m_sName);
        FillPattern(sTemp);
        m_fd = ::openat(m_dirFd, sTemp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            m_sTemp = sTemp;
            m_nSlot = ListTemporary(m_dirFd, m_sTemp);
        } else if (errno != EEXIST || nTry > 100) {
            RecordFailure(("cannot create the new file in " + m_sDir).c_str(), errno);
            return false;
        }
    }
    return true;
}

// The replaced file's extended attributes, its ACL among them, on the new file. Those that only the
// system sets (a security label) or only root may set are left to the system.
void AtomicFile::KeepAttributes(const struct stat& st) {
    const int fdOld = ::openat(m_dirFd, m_sName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fdOld < 0) return;
    struct stat stOld {};
    // The descriptor's /proc name reads the attributes of a file that this user may not open.
    const std::string sOld = "/proc/self/fd/" + std::to_string(fdOld);
    std::string names(4096, '\0');
    ssize_t nNames = -1;
    if (fstat(fdOld, &stOld) == 0 && stOld.st_ino == st.st_ino && stOld.st_dev == st.st_dev) {
        while ((nNames = listxattr(sOld.c_str(), names.data(), names.size())) < 0 && errno == ERANGE)
            names.resize(names.size() * 4);
    }
    std::string value;
    for (std::size_t at = 0; nNames > 0 && at < static_cast<std::size_t>(nNames);) {
        const std::string sAttr = names.c_str() + at;
        at += sAttr.size() + 1;
        ssize_t nValue = getxattr(sOld.c_str(), sAttr.c_str(), nullptr, 0);
        if (nValue < 0) continue;
        value.resize(static_cast<std::size_t>(nValue));
        nValue = getxattr(sOld.c_str(), sAttr.c_str(), value.data(), value.size());
        if (nValue < 0) continue;
        if (fsetxattr(m_fd, sAttr.c_str(), value.data(), static_cast<std::size_t>(nValue), 0) != 0 &&
            sAttr.rfind("security.", 0) != 0 && sAttr.rfind("trusted.", 0) != 0)
            RecordFailure("cannot keep the extended attributes", errno);
    }
    ::close(fdOld);
}

// The new file gets the mode that creating or truncating the target would have given it.
void AtomicFile::SetNewFileMode(const struct stat& target) {
    mode_t mode = 0;
    if (m_bReplacing) {
        mode = target.st_mode & 07777;
        if (geteuid() == 0 && fchown(m_fd, target.st_uid, target.st_gid) != 0)
            RecordFailure("cannot keep the owner", errno);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(m_fd, mode) != 0) RecordFailure("cannot set the mode", errno);
}

FileStatus AtomicFile::OpenDescriptor(int fd, const std::string& sName) {
    Discard();
    m_sError.clear();
    m_sTarget = sName;
    struct stat st {};
    if (fstat(fd, &st) == 0 && IsKeptApart(st)) return FileStatus::CannotOpen;
    m_fd = fd;
    m_bOwnFd = false;
    m_bDirect = true;
    m_pBuf = static_cast<unsigned char*>(std::malloc(kFileBuffer));
    if (m_pBuf == nullptr) RecordFailure("not enough memory", ENOMEM);
    return FileStatus::Ok;
}

void AtomicFile::Flush() {
    const std::size_t n = std::exchange(m_nBuf, 0);
    if (const int nErr = WriteAll(m_fd, m_pBuf, n)) RecordFailure("writing failed", nErr);
}

void AtomicFile::Write(const void* p, std::size_t n) {
    if (m_bFailed || m_fd < 0) {
        m_bFailed = true;
        return;
    }
    const auto* pSrc = static_cast<const unsigned char*>(p);
    if (n >= kFileBuffer / 16) {
        // A block this large is written as it is: a copy into the buffer would gain nothing.
        Flush();
        if (m_bFailed) return;
        if (const int nErr = WriteAll(m_fd, pSrc, n)) RecordFailure("writing failed", nErr);
        return;
    }
    while (n > 0 && !m_bFailed) {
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
    if (::fallocate(m_fd, 0, 0, static_cast<off_t>(n)) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
        RecordFailure("cannot reserve room for the file", errno); // no room, or past a file-size limit
    return !Failed();
}

void AtomicFile::WriteAt(const void* p, std::size_t n, std::uint64_t nAt) {
    const auto* pSrc = static_cast<const unsigned char*>(p);
    while (n > 0 && !m_bFailedAt) {
        const ssize_t nDone = ::pwrite(m_fd, pSrc, n, static_cast<off_t>(nAt));
        if (nDone < 0) {
            if (errno == EINTR) continue;
            int nNone = 0;
            m_nErrAt.compare_exchange_strong(nNone, errno);
            m_bFailedAt = true;
        } else {
            pSrc += nDone;
            n -= static_cast<std::size_t>(nDone);
            nAt += static_cast<std::uint64_t>(nDone);
        }
    }
}

void AtomicFile::MoveAt(std::uint64_t nFrom, std::uint64_t nTo, std::uint64_t n) {
    if (nFrom == nTo || n == 0 || m_fd < 0) return;
    // Block by block from the end that the move leaves behind first, so that no byte is overwritten
    // before it is read.
    constexpr std::uint64_t kBlock = std::uint64_t{1} << 20;
    std::vector<unsigned char> block(static_cast<std::size_t>(std::min(kBlock, n)));
    const bool bUp = nTo > nFrom;
    for (std::uint64_t nDone = 0; nDone < n && !m_bFailedAt;) {
        const std::uint64_t nPart = std::min(kBlock, n - nDone);
        const std::uint64_t nAt = bUp ? n - nDone - nPart : nDone;
        int nErrno = 0;
        const std::size_t nGot = ReadFullyAt(m_fd, block.data(), static_cast<std::size_t>(nPart),
                                             static_cast<std::int64_t>(nFrom + nAt), nErrno);
        if (nGot < nPart) {
            int nNone = 0;
            m_nErrAt.compare_exchange_strong(nNone, nErrno != 0 ? nErrno : EIO);
            m_bFailedAt = true;
            return;
        }
        WriteAt(block.data(), nGot, nTo + nAt);
        nDone += nPart;
    }
}

bool AtomicFile::LinkUnnamed(const std::string& sName) {
    const std::string sProc = "/proc/self/fd/" + std::to_string(m_fd);
    if (linkat(AT_FDCWD, sProc.c_str(), m_dirFd, sName.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    const int nErr = errno;
    if (nErr == ENOENT && linkat(m_fd, "", m_dirFd, sName.c_str(), AT_EMPTY_PATH) == 0) return true;
    errno = nErr;
    return false;
}

// A file system may keep a write's error until the close (NFS does): a failed close fails the write.
bool AtomicFile::CloseNewFile() {
    if (::close(std::exchange(m_fd, -1)) == 0) return true;
    RecordFailure("closing failed", errno);
    return false;
}

// Links or renames the new file to the target: without replacing unless that is allowed, and with
// the new file on disk before an old one goes. The new file is closed by then.
bool AtomicFile::PutInPlace() {
    if (!m_bReplacing) {
        const Placed placed = PlaceWithoutReplacing();
        if (placed != Placed::TargetExists) return placed == Placed::Done;
        if (!m_bReplace) {
            RecordFailure("appeared while it was written and is kept as it was; use -f to replace it", 0);
            return false;
        }
    }
    return ReplaceTarget();
}

// The new file under the target's name, where nothing may be replaced. The file is closed once it is
// in place, for an unnamed file can only be linked through its descriptor; when the close fails, the
// name is taken back, and nothing that was there before is lost.
AtomicFile::Placed AtomicFile::PlaceWithoutReplacing() {
    int nErr = 0;
    if (m_bUnnamed) {
        if (LinkUnnamed(m_sName)) return ClosePlaced();
        nErr = errno;
    } else {
        if (renameat2(m_dirFd, m_sTemp.c_str(), m_dirFd, m_sName.c_str(), RENAME_NOREPLACE) == 0) {
            m_sTemp.clear();
            return ClosePlaced();
        }
        nErr = errno;
        if (nErr == EINVAL || nErr == ENOSYS) {
            // No such rename here: a hard link fails alike when the target exists.
            if (::linkat(m_dirFd, m_sTemp.c_str(), m_dirFd, m_sName.c_str(), 0) == 0) {
                ::unlinkat(m_dirFd, m_sTemp.c_str(), 0);
                m_sTemp.clear();
                return ClosePlaced();
            }
            nErr = errno;
        }
    }
    if (nErr == EEXIST) return Placed::TargetExists;
    RecordFailure("cannot put the file in place", nErr);
    return Placed::Failed;
}

AtomicFile::Placed AtomicFile::ClosePlaced() {
    UnlistTemporary(m_nSlot);
    if (CloseNewFile()) return Placed::Done;
    ::unlinkat(m_dirFd, m_sName.c_str(), 0);
    return Placed::Failed;
}

// The new file over the target: synced and closed first, under a name of its own.
bool AtomicFile::ReplaceTarget() {
    if (fsync(m_fd) != 0) {
        RecordFailure("cannot sync the new file", errno);
        return false;
    }
    if (m_bUnnamed) {
        // An unnamed file cannot replace a name: it gets a hidden one for the rename.
        for (int nTry = 0; m_sTemp.empty(); ++nTry) {
            std::string sName = TempPattern(m_sName);
            FillPattern(sName);
            SignalsHeld held;
            if (LinkUnnamed(sName)) {
                m_sTemp = sName;
                m_nSlot = ListTemporary(m_dirFd, m_sTemp);
            } else if (errno != EEXIST || nTry > 100) {
                RecordFailure("cannot create the new file's name", errno);
                return false;
            }
        }
    }
    if (!CloseNewFile()) return false;
    if (::renameat(m_dirFd, m_sTemp.c_str(), m_dirFd, m_sName.c_str()) != 0) {
        RecordFailure("cannot rename over the target", errno);
        return false;
    }
    UnlistTemporary(m_nSlot);
    m_sTemp.clear();
    SyncDirectory(m_dirFd);
    return true;
}

FileStatus AtomicFile::Commit() {
    if (m_fd < 0) return FileStatus::WriteFailed;
    if (m_bFailedAt && !m_bFailed) RecordFailure("writing failed", m_nErrAt.load());
    if (!m_bFailed) Flush();
    if (m_bDirect) {
        const int fd = std::exchange(m_fd, -1);
        if (m_bOwnFd && ::close(fd) != 0) RecordFailure("closing failed", errno);
        const bool bOk = !m_bFailed;
        Discard();
        return bOk ? FileStatus::Ok : FileStatus::WriteFailed;
    }
    if (!m_bFailed && PutInPlace()) {
        std::free(std::exchange(m_pBuf, nullptr));
        return FileStatus::Ok;
    }
    Discard();
    return FileStatus::WriteFailed;
}

void AtomicFile::Discard() {
    if (m_fd >= 0 && m_bOwnFd) ::close(m_fd);
    m_fd = -1;
    if (!m_sTemp.empty()) ::unlinkat(m_dirFd, m_sTemp.c_str(), 0);
    UnlistTemporary(m_nSlot);
    m_sTemp.clear();
    if (m_dirFd >= 0) ::close(m_dirFd);
    m_dirFd = -1;
    std::free(std::exchange(m_pBuf, nullptr));
    m_nBuf = 0;
    m_bFailed = false;
    m_bFailedAt = false;
    m_nErrAt = 0;
    m_bDirect = false;
    m_bOwnFd = true;
    m_bUnnamed = false;
    m_bReplacing = false;
}

} // namespace tamzu
