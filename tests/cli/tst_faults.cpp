// Failures of the machine during a write: each is reported, leaves no partial file, and an
// existing target keeps its old bytes.
#include "support/Files.h"
#include "support/Shell.h"
#include "support/WaveBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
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
        WaveFields w;
        w.data = Samples16(std::vector<int>(20000, 1234)); // 80 KB of output
        Put(m_sDir + "/in.wav", MakeWave(w));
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

    // What is left of an old out.wav on a small file system of the test's own (a tmpfs mounted with
    // pOptions, then prepared by the shell line pPrepare) after the converter wrote over it.
    struct OnOwnFileSystem {
        int nExit = -1;
        std::string sErr, sKept, sListing;
    };
    OnOwnFileSystem ConvertOnto(const char* pOptions, const char* pPrepare) const {
        const std::string mnt = Quote(m_sDir + "/mnt");
        const std::string line =
            "mkdir -p " + mnt + " && mount -t tmpfs -o " + pOptions + " tmpfs " + mnt +
            " || exit 77; printf old >" + mnt + "/out.wav; " + pPrepare + " " + mnt + "; " + Quote(kProgram) +
            " -f " + Quote(m_sDir + "/in.wav") + " " + mnt + "/out.wav 2>" + Quote(m_sDir + "/err") +
            "; echo $? >" + Quote(m_sDir + "/status") + "; cat " + mnt + "/out.wav >" +
            Quote(m_sDir + "/kept") + "; ls -A " + mnt + " >" + Quote(m_sDir + "/listing");
        const ShellRun r = RunWithOwnMounts(line, m_sDir);
        OnOwnFileSystem o;
        if (r.nExit != 0) {
            o.nExit = r.nExit;
            o.sErr = r.sErr;
            return o;
        }
        o.nExit = std::atoi(Slurp(m_sDir + "/status").c_str());
        o.sErr = Slurp(m_sDir + "/err");
        o.sKept = Slurp(m_sDir + "/kept");
        o.sListing = Slurp(m_sDir + "/listing");
        return o;
    }

    TempDir m_dir{"tamzu-faults"};
    const std::string m_sDir = m_dir.path();
};

} // namespace

TEST_F(WriteFaults, FullDiskKeepsTheOldTargetAndLeavesNoTemporary) {
    const OnOwnFileSystem r = ConvertOnto("size=48k", "true");
    if (r.nExit == 77) GTEST_SKIP() << r.sErr;
    EXPECT_EQ(r.nExit, 2);
    EXPECT_NE(r.sErr.find(std::strerror(ENOSPC)), std::string::npos) << r.sErr;
    EXPECT_EQ(r.sKept, "old");
    EXPECT_EQ(r.sListing, "out.wav\n");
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
    const OnOwnFileSystem r = ConvertOnto("size=1m", "mount -o remount,ro");
    if (r.nExit == 77) GTEST_SKIP() << r.sErr;
    EXPECT_EQ(r.nExit, 2);
    EXPECT_NE(r.sErr.find(std::strerror(EROFS)), std::string::npos) << r.sErr;
    EXPECT_EQ(r.sKept, "old");
}

TEST_F(WriteFaults, FileSizeLimitAndDirectoryTarget) {
    Put(m_sDir + "/out.wav", {'o', 'l', 'd'});
    // ulimit -f counts 1024-byte blocks: the write fails part way through.
    const auto [nExit, sErr] = Convert(m_sDir + "/out.wav", "ulimit -f 16; ");
    EXPECT_EQ(nExit, 2);
    EXPECT_NE(sErr.find(std::strerror(EFBIG)), std::string::npos) << sErr;
    EXPECT_EQ(Slurp(m_sDir + "/out.wav"), "old");

    ::mkdir((m_sDir + "/sub").c_str(), 0755);
    const auto [nExitDir, sErrDir] = Convert(m_sDir + "/sub");
    EXPECT_EQ(nExitDir, 2);
    EXPECT_NE(sErrDir.find("is a directory"), std::string::npos) << sErrDir;
    EXPECT_EQ(Listing(m_sDir), (std::vector<std::string>{"err", "in.wav", "out.wav", "sub"}));
}
