// The installed converter's peak memory, as GNU time measures it, at the widest frames and the
// ordinary ones, named, piped into a file and piped to standard output, with the default workers
// and with many: under the 32 MiB that tamzu-convert(1) promises, and the same bytes every way.
#include "support/Files.h"
#include "support/Shell.h"
#include "support/WaveBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace tamzu::test;

namespace {

const std::string kConvert = TAMZU_BINARY_DIR "/stage/bin/tamzu-convert";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// 64 MiB of samples: dozens of units for every worker even at 64 KiB a frame. A sanitizer's build
// is too slow for that, and its shadow memory dwarfs what is measured: it checks the bytes alone,
// on less.
constexpr std::size_t kDataBytes = kSanitized ? std::size_t{2} << 20 : std::size_t{64} << 20;
constexpr long kBoundKiB = 32L * 1024;

// A wave file of nFrames frames of noise, written a block at a time: the test stays small.
void PutNoiseWave(const std::string& path, std::uint32_t nTag, std::uint32_t nChannels, std::uint32_t nBits,
                  std::size_t nFrames) {
    const std::size_t nBytes = nFrames * nChannels * (nBits / 8);
    WaveFields w = FormatFields(nTag, nChannels, nBits, 22050, {});
    w.nDataSize = static_cast<std::int64_t>(nBytes);
    w.nRiffSize = 36 + w.nDataSize;
    const Bytes header = MakeWave(w);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    std::uint32_t x = nChannels;
    Bytes block(std::size_t{1} << 16);
    for (std::size_t nDone = 0; nDone < nBytes; nDone += block.size()) {
        for (std::size_t i = 0; i < block.size(); i += 8) {
            x = x * 1103515245u + 12345u;
            // Floats between -1.25 and 1.25, so that some clip; integers over their whole range.
            const double d = (static_cast<double>(x >> 8) / 8388608.0 - 1.0) * 1.25;
            if (nTag == 3)
                std::memcpy(block.data() + i, &d, 8);
            else
                for (std::size_t b = 0; b < 8; ++b)
                    block[i + b] = static_cast<unsigned char>(x >> (3 * b));
        }
        const std::size_t n = std::min(block.size(), nBytes - nDone);
        f.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    }
}

} // namespace

TEST(Memory, PeakStaysUnder32MiBEveryWay) {
    struct Input {
        const char* pName;
        std::uint32_t nTag, nChannels, nBits;
    };
    const Input inputs[] = {
        {"32767 channels of 16 bits (64 KiB frames)", 1, 32767, 16},
        {"8191 channels of float64", 3, 8191, 64},
        {"16-bit stereo", 1, 2, 16},
    };
    struct Way {
        const char* pName;
        std::string sBefore, sArgs;
    };
    const Way ways[] = {
        {"named", "", "in.wav out.wav"},
        {"piped into a file", "cat in.wav | ", "- out.wav"},
        {"piped to standard output", "cat in.wav | ", "- - > out.wav"},
    };
    TempDir dir("tamzu-memory");
    const auto sh = [&](const std::string& line) {
        return RunShell("cd " + Quote(dir.path()) + " && " + line, dir.path());
    };
    for (const Input& in : inputs) {
        PutNoiseWave(dir / "in.wav", in.nTag, in.nChannels, in.nBits,
                     kDataBytes / (in.nChannels * in.nBits / 8));
        const ShellRun ref = sh(Quote(kConvert) + " -f in.wav ref.wav");
        ASSERT_EQ(ref.nExit, 0) << in.pName << ": " << ref.sErr;
        for (const Way& way : ways)
            for (const char* pThreads : {"", "TAMZU_THREADS=15 "}) {
                const std::string what = std::string(in.pName) + ", " + way.pName + ", " +
                                         (*pThreads != '\0' ? "15 threads" : "default threads");
                ::unlink((dir / "out.wav").c_str());
                const ShellRun r = sh(way.sBefore + pThreads + "/usr/bin/time -f %M -o rss " +
                                      Quote(kConvert) + " " + way.sArgs);
                ASSERT_EQ(r.nExit, 0) << what << ": " << r.sErr;
                EXPECT_EQ(sh("cmp ref.wav out.wav").nExit, 0) << what;
                const long nPeakKiB = std::atol(Slurp(dir / "rss").c_str());
                EXPECT_GT(nPeakKiB, 0) << what << ": no peak from GNU time";
                if (!kSanitized) {
                    EXPECT_LT(nPeakKiB, kBoundKiB) << what << ": peak resident KiB";
                }
            }
    }
}
