// A file written beside its target and put in its place only once every byte is written.
#pragma once

#include "wave/WaveIO.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tamzu {

// A file written beside its target and moved over it only by Commit: a failure leaves the target
// as it was, and no partial file behind. An existing target that is not a regular file (a device,
// a pipe) is written into directly, never replaced.
class AtomicFile final : public ByteSink {
public:
    AtomicFile() = default;
    ~AtomicFile() override; // discards an uncommitted temporary
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // CannotOpen when the temporary cannot be made or the target is a directory.
    WriteStatus Open(const std::string& path);
    void Write(const void* p, std::size_t n) override;
    bool Failed() const override { return m_bFailed || m_bFailedAt; }
    // Sets aside room for a file of n bytes, so that a full disk shows before any work is done;
    // false (and the file failed) when there is none. A file system that cannot reserve is no failure.
    bool Reserve(std::uint64_t n);
    // Whether WriteAt may be used: the bytes go to a temporary regular file, not a device or pipe.
    bool CanWriteAt() const { return !m_bDirect && m_fd >= 0; }
    // Writes n bytes at offset nAt, from any thread, apart from the buffered Write; a failure is
    // kept for Commit.
    void WriteAt(const void* p, std::size_t n, std::uint64_t nAt);
    // Flushes, closes and renames over the target; WriteFailed (and nothing changed) on any failure.
    WriteStatus Commit();

private:
    void Flush();
    void Discard();

    std::string m_sTarget;
    std::string m_sTemp; // empty when writing straight into a device or pipe
    bool m_bDirect = false;
    int m_fd = -1;
    bool m_bFailed = false;
    std::atomic<bool> m_bFailedAt{false};
    unsigned char* m_pBuf = nullptr;
    std::size_t m_nBuf = 0;
};

} // namespace tamzu
