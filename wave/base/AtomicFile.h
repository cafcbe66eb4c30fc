// A file written beside its target and put in its place only once every byte is written.
#pragma once

#include "wave/base/ByteIO.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace tamzu {

// How an open or a commit ended.
enum class FileStatus {
    Ok,
    CannotOpen,  // the target cannot be created or written by this user
    WriteFailed, // a write, the close or the final rename failed; the target is unchanged
};

// A file written beside its target and put in its place only by Commit: a failure leaves the target
// as it was, and no partial file behind. The new file is unnamed until Commit links it in, so that
// not even a killed process leaves it behind; where the file system has no unnamed files it gets a
// hidden name, which SIGINT, SIGTERM and SIGHUP remove before the process ends. An existing target
// that is not a regular file (a device, a pipe) is written into directly, never replaced. Symbolic
// links are followed as cp follows them, through descriptors, so that no path length limits it: a
// link to a file is written through, a dangling one is refused.
class AtomicFile final : public ByteSink {
public:
    AtomicFile() = default;
    ~AtomicFile() override; // discards an uncommitted temporary
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Before Open or OpenDescriptor: a target that is this file (by device and inode, whatever name
    // leads to it) is refused, so that an input is never written over.
    void KeepApartFrom(dev_t nDev, ino_t nIno);
    // Before Open: a target that exists and is not a regular file is refused rather than opened, so
    // that nothing waits on a FIFO's reader or writes into a device.
    void RefuseSpecialFiles() { m_bRegularOnly = true; }
    // CannotOpen when the target is a directory, a dangling symbolic link, the kept-apart file,
    // cannot be written by this user, exists while bReplace is false, or the new file cannot be
    // made. With bReplace a regular target is replaced, keeping its mode, ACL and extended attributes
    // (and, for root, its owner and group); without it Commit fails rather than replace a target
    // that appeared meanwhile.
    FileStatus Open(const std::string& path, bool bReplace = true);
    // What Open would refuse, found without making or opening anything (a FIFO is not waited on):
    // so that a target that cannot be written is said before any work.
    FileStatus Probe(const std::string& path, bool bReplace);
    // Writes into fd (standard output, say) as it stands; the descriptor stays open.
    FileStatus OpenDescriptor(int fd, const std::string& sName);
    void Write(const void* p, std::size_t n) override;
    bool Failed() const override { return m_bFailed || m_bFailedAt; }
    // Sets aside room for a file of n bytes, so that a full disk shows before any work is done;
    // false (and the file failed) when there is none. A file system that cannot reserve is no failure.
    bool Reserve(std::uint64_t n);
    // Whether WriteAt may be used: the bytes go to a new regular file, not a device or pipe.
    bool CanWriteAt() const { return !m_bDirect && m_fd >= 0; }
    // Writes n bytes at offset nAt, from any thread, apart from the buffered Write; a failure is
    // kept for Commit.
    void WriteAt(const void* p, std::size_t n, std::uint64_t nAt);
    // Moves the n bytes written at nFrom to nTo (the two may overlap), while no other write is
    // under way; a failure is kept for Commit. Only where WriteAt may be used.
    void MoveAt(std::uint64_t nFrom, std::uint64_t nTo, std::uint64_t n);
    // Flushes and puts the file in place; WriteFailed (and nothing changed) on any failure. When it
    // replaces a file, the new one reaches the disk before the rename and the directory after it.
    FileStatus Commit();
    // Why the last Open or Commit failed: the step and the system's reason.
    const std::string& Error() const { return m_sError; }

private:
    FileStatus OpenDirect();
    bool MakeNewFile();
    void SetNewFileMode(const struct stat& target);
    void Flush();
    void Discard();
    void RecordFailure(const char* pStep, int nErrno);
    bool FindTarget(const std::string& path, struct stat& st, bool& bExists);
    bool CheckTarget(const std::string& path, bool bReplace, struct stat& st, bool& bExists);
    bool WalkLinksTo(const struct stat& st);
    bool IsKeptApart(const struct stat& st);
    void KeepAttributes(const struct stat& st);
    bool LinkUnnamed(const std::string& sName);
    bool CloseNewFile();
    bool PutInPlace();
    enum class Placed { Done, TargetExists, Failed };
    Placed PlaceWithoutReplacing();
    Placed ClosePlaced();
    bool ReplaceTarget();

    std::string m_sTarget;
    std::string m_sDir;  // the target's directory as named, for messages
    int m_dirFd = -1;    // the target's directory, where every name below lives
    std::string m_sName; // the target's name in it, symbolic links followed
    std::string m_sTemp; // the named temporary in it, empty when there is none
    int m_nSlot = -1;    // its place in the list the signal handler removes
    bool m_bUnnamed = false;
    bool m_bDirect = false;
    bool m_bOwnFd = true;
    bool m_bReplace = false;   // a target may be replaced
    bool m_bReplacing = false; // a regular target existed at Open
    bool m_bRegularOnly = false;
    bool m_bKeepApart = false;
    dev_t m_nApartDev = 0;
    ino_t m_nApartIno = 0;
    int m_fd = -1;
    bool m_bFailed = false;
    std::atomic<bool> m_bFailedAt{false};
    std::atomic<int> m_nErrAt{0};
    unsigned char* m_pBuf = nullptr;
    std::size_t m_nBuf = 0;
    std::string m_sError;
};

} // namespace tamzu
