// Failures of the machine during a write: each is reported, leaves no partial file, and an
// existing target keeps its old bytes.
#include "support/Files.h"
#include "support/WaveBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tamzu::test;

namespace {

// Provokes failures with real system means: a tiny tmpfs, /dev/full, a read-only remount, a file
// size limit and a directory as the target. The fixture writes one input outside the mount,
// Convert() runs the staged binary on it, and the tests check status, message and what is left on
// disk. Tests that need a mount skip where MountTmpfs() is refused.
const std::string kProgram = TAMZU_BINARY_DIR "/stage/bin/tamzu-convert";

void Put(const std::string& path, const Bytes& b) {
    PutFile(path, b);
}

class WriteFaults : public ::testing::Test {
protected:
    void SetUp() override {
        // The output must stay larger than the 48k mount and the file size limit used below, or
        // those writes would succeed.
        WaveFields w;
        w.data = Samples16(std::vector<int>(20000, 1234)); // 80 KB of output
        Put(m_sDir + "/in.wav", MakeWave(w));
    }
    // Unmounted here, before the directory goes with the fixture.
    void TearDown() override {
        // A lazy unmount works even if something still holds the mount busy; a mount left in place
        // would keep the directory from being removed.
        if (m_bMounted) umount2(Mount().c_str(), MNT_DETACH);
    }
    std::string Mount() const { return m_sDir + "/mnt"; }

    // A small file system of its own, or a skip where mounting is not allowed.
    bool MountTmpfs(const char* pOptions) {
        ::mkdir(Mount().c_str(), 0755);
        // On failure errno is left for the caller, which saves it before doing anything else.
        m_bMounted = ::mount("tmpfs", Mount().c_str(), "tmpfs", 0, pOptions) == 0;
        return m_bMounted;
    }

    // Runs the converter with a shell prefix (a resource limit, say); exit status and stderr.
    std::pair<int, std::string> Convert(const std::string& sOut, const std::string& sPrefix = "") const {
        // The prefix runs in the same shell, so a limit set there is inherited by the converter.
        // -f is always given, so an old target is not refused for existing, and stderr is kept
        // outside the mount, where a full or read-only file system cannot lose it.
        const std::string cmd =
            sPrefix + "'" + kProgram + "' -f '" + m_sDir + "/in.wav' '" + sOut + "' 2>'" + m_sDir + "/err'";
        const int status = std::system(cmd.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(m_sDir + "/err")};
    }

    TempDir m_dir{"tamzu-faults"};
    // Must be declared after m_dir, from which it is initialised.
    const std::string m_sDir = m_dir.path();
    bool m_bMounted = false;
};

} // namespace

TEST_F(WriteFaults, FullDiskKeepsTheOldTargetAndLeavesNoTemporary) {
    if (!MountTmpfs("size=48k")) {
        const int nErr = errno;
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(nErr)
                     << (geteuid() != 0 ? " (not root)" : "");
    }
    const std::string target = Mount() + "/out.wav";
    Put(target, {'o', 'l', 'd'});
    const auto [nExit, sErr] = Convert(target);
    EXPECT_EQ(nExit, 2);
    EXPECT_NE(sErr.find("writing failed"), std::string::npos) << sErr;
    EXPECT_EQ(Slurp(target), "old");
    EXPECT_EQ(Listing(Mount()), std::vector<std::string>{"out.wav"});
}

TEST_F(WriteFaults, DevFullIsAFailure) {
    struct stat st {};
    // Requires a character device, since an ordinary file of that name would accept the data.
    if (stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "no /dev/full";
    const auto [nExit, sErr] = Convert("/dev/full");
    EXPECT_EQ(nExit, 2);
    EXPECT_NE(sErr.find("/dev/full: "), std::string::npos) << sErr;
    // Still a device, so the converter did not put a regular file in its place.
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(WriteFaults, ReadOnlyDirectoryCannotBeWritten) {
    if (!MountTmpfs("size=1m")) {
        const int nErr = errno;
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(nErr)
                     << (geteuid() != 0 ? " (not root)" : "");
    }
    Put(Mount() + "/out.wav", {'o', 'l', 'd'});
    // The old file has to be written before this. A read-only mount stops root too, which
    // permission bits would not.
    ASSERT_EQ(::mount("tmpfs", Mount().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m"), 0);
    const auto [nExit, sErr] = Convert(Mount() + "/out.wav");
    EXPECT_EQ(nExit, 2);
    EXPECT_NE(sErr.find("cannot create"), std::string::npos) << sErr;
    EXPECT_EQ(Slurp(Mount() + "/out.wav"), "old");
}

TEST_F(WriteFaults, FileSizeLimitAndDirectoryTarget) {
    Put(m_sDir + "/out.wav", {'o', 'l', 'd'});
    // ulimit -f counts 1024-byte blocks: the write fails part way through.
    const auto [nExit, sErr] = Convert(m_sDir + "/out.wav", "ulimit -f 16; ");
    // Passing the limit raises SIGXFSZ, which by default kills the process, so status 2 shows that
    // the converter survived to report it.
    EXPECT_EQ(nExit, 2);
    EXPECT_NE(sErr.find("writing failed"), std::string::npos) << sErr;
    EXPECT_EQ(Slurp(m_sDir + "/out.wav"), "old");

    ::mkdir((m_sDir + "/sub").c_str(), 0755);
    const auto [nExitDir, sErrDir] = Convert(m_sDir + "/sub");
    EXPECT_EQ(nExitDir, 2);
    EXPECT_NE(sErrDir.find("cannot create"), std::string::npos) << sErrDir;
    // "err" is Convert()'s own capture; a leftover temporary would show up as a fifth name.
    EXPECT_EQ(Listing(m_sDir), (std::vector<std::string>{"err", "in.wav", "out.wav", "sub"}));
}
