// The atomic file: a write replaces its target only when every byte is there.
#include "support/Files.h"
#include "support/WaveBytes.h"
#include "wave/base/AtomicFile.h"
#include "wave/state/WaveLoad.h"
#include "wave/state/WaveWrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace tamzu;
using namespace tamzu::test;

TEST(AtomicFile, WritesInPlaceAndReportsTheirFailure) {
    TempDir dir;
    { // blocks written at their places, in any order, make the whole file
        AtomicFile f;
        ASSERT_EQ(f.Open(dir / "ok.bin"), FileStatus::Ok);
        ASSERT_TRUE(f.CanWriteAt());
        ASSERT_TRUE(f.Reserve(6));
        f.WriteAt("cd", 2, 2);
        f.WriteAt("ef", 2, 4);
        f.Write("ab", 2);
        ASSERT_EQ(f.Commit(), FileStatus::Ok);
        EXPECT_EQ(SlurpBytes(dir / "ok.bin"), (Bytes{'a', 'b', 'c', 'd', 'e', 'f'}));
    }
    // A write past a file-size limit fails; the target keeps its bytes and no temporary stays.
    PutFile(dir / "kept.bin", Bytes{'o', 'l', 'd'});
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    FileStatus status = FileStatus::Ok;
    {
        AtomicFile f;
        ASSERT_EQ(f.Open(dir / "kept.bin"), FileStatus::Ok);
        setrlimit(RLIMIT_FSIZE, &small);
        const std::vector<char> block(8192, 'x');
        f.WriteAt(block.data(), block.size(), 0);
        const bool bFailed = f.Failed();
        status = f.Commit();
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_TRUE(bFailed);
    }
    EXPECT_EQ(status, FileStatus::WriteFailed);
    EXPECT_EQ(SlurpBytes(dir / "kept.bin"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"kept.bin", "ok.bin"}));
}

// Bytes already written move up or down to make room for a header that grew or shrank, across
// several blocks of the move and over their own old place, and land exactly where asked.
TEST(AtomicFile, MovedBytesLandWhereAsked) {
    TempDir dir;
    Bytes pattern(3 * (std::size_t{1} << 20) + 777);
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<unsigned char>(i * 7 + i / 251);
    struct Case {
        const char* pName;
        std::uint64_t nFrom, nTo;
    };
    for (const Case& c : {Case{"up by a ds64 chunk", 44, 80}, Case{"down by it", 80, 44},
                          Case{"up past a block", 10, 10 + (std::size_t{1} << 20) + 5}}) {
        AtomicFile f;
        ASSERT_EQ(f.Open(dir / "moved.bin"), FileStatus::Ok);
        f.WriteAt(pattern.data(), pattern.size(), c.nFrom);
        f.MoveAt(c.nFrom, c.nTo, pattern.size());
        f.WriteAt("H", 1, 0);
        ASSERT_EQ(f.Commit(), FileStatus::Ok) << c.pName;
        const Bytes got = SlurpBytes(dir / "moved.bin");
        ASSERT_GE(got.size(), c.nTo + pattern.size()) << c.pName;
        EXPECT_TRUE(
            std::equal(pattern.begin(), pattern.end(), got.begin() + static_cast<std::ptrdiff_t>(c.nTo)))
            << c.pName;
    }
}

TEST(AtomicFile, ReplacesOnlyWhenAllowedEvenWhenTheTargetAppearsMeanwhile) {
    TempDir dir;
    const std::string target = dir / "t.bin";
    for (const bool bReplace : {false, true}) {
        ::unlink(target.c_str());
        AtomicFile f;
        ASSERT_EQ(f.Open(target, bReplace), FileStatus::Ok);
        f.Write("new", 3);
        PutFile(target, Bytes{'o', 'l', 'd'}); // another program's file, made while this one was written
        if (bReplace) {
            EXPECT_EQ(f.Commit(), FileStatus::Ok);
            EXPECT_EQ(SlurpBytes(target), (Bytes{'n', 'e', 'w'}));
        } else {
            EXPECT_EQ(f.Commit(), FileStatus::WriteFailed);
            EXPECT_NE(f.Error().find("appeared"), std::string::npos) << f.Error();
            EXPECT_EQ(SlurpBytes(target), (Bytes{'o', 'l', 'd'}));
        }
        EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"t.bin"});
    }
    // A target there already is refused at once without leave to replace it.
    AtomicFile f;
    EXPECT_EQ(f.Open(target, false), FileStatus::CannotOpen);
    EXPECT_NE(f.Error().find("exists"), std::string::npos) << f.Error();
    EXPECT_EQ(SlurpBytes(target), (Bytes{'n', 'e', 'w'}));
}
