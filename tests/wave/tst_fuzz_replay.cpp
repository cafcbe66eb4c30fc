// Replays the fuzzer's seed corpus and every input it ever found crashing through the same entry.
#include "fuzz/FuzzOne.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

// Hands the bytes of each regular, non-hidden file in the two directories to FuzzOne and compares
// nothing itself, so an input passes when its call returns without a crash, an exception or a
// failed check.
TEST(FuzzReplay, CorpusAndPastFindingsRunClean) {
    int nFiles = 0;
    for (const char* dir : {"corpus", "regressions"}) {
        const fs::path root = fs::path(TAMZU_SOURCE_DIR) / "tests/fuzz" / dir;
        for (const auto& e : fs::directory_iterator(root)) {
            if (!e.is_regular_file() || e.path().filename().string()[0] == '.') continue;
            std::ifstream f(e.path(), std::ios::binary);
            const std::vector<unsigned char> b(std::istreambuf_iterator<char>(f), {});
            SCOPED_TRACE(e.path().string());
            tamzu::fuzz::FuzzOne(b.data(), b.size());
            ++nFiles;
        }
    }
    // The count covers both directories together, and without this floor two empty directories
    // would pass.
    EXPECT_GE(nFiles, 8) << "the seed corpus is missing";
}
