// The converter's streaming path against the library's own load and write, and several inputs at once.
#include "support/Files.h"
#include "support/ReferenceFilter.h"
#include "support/Shell.h"
#include "support/WaveBytes.h"
#include "wave/base/Cpus.h"
#include "wave/state/WaveLoad.h"
#include "wave/state/WaveState.h"
#include "wave/state/WaveWrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tamzu::test;

namespace {

const std::string kProgram = TAMZU_BINARY_DIR "/stage/bin/tamzu-convert";

class Batch : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return m_dir / name; }

    // Exit status; stdout and stderr land in .out and .err.
    int Run(const std::string& args, const std::string& env = "") const {
        const int status = std::system(
            (env + " '" + kProgram + "' " + args + " >'" + Path(".out") + "' 2>'" + Path(".err") + "'")
                .c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Out() const { return Slurp(Path(".out")); }
    std::string Err() const { return Slurp(Path(".err")); }

    void Put(const std::string& name, const Bytes& b) const { PutFile(Path(name), b); }

    // What the window's load and write make of the same file.
    std::string Library(const std::string& name) const {
        tamzu::CWaveState s;
        EXPECT_TRUE(tamzu::LoadWaveFile(Path(name), s).ok()) << name;
        EXPECT_EQ(tamzu::WriteWaveFile(Path(name + ".lib"), s), tamzu::WriteStatus::Ok) << name;
        return Slurp(Path(name + ".lib"));
    }

    TempDir m_dir{"tamzu-batch"};
};

Bytes RandomBytes(std::size_t n, std::uint64_t nSeed) {
    TestRandom rnd(nSeed);
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Runs of the extreme bytes make full-scale stretches that clip.
        const std::size_t r = i % 5000;
        b[i] = static_cast<unsigned char>(r < 300 ? 0x7F : r < 600 ? 0x80 : rnd.Next(0, 255));
    }
    return b;
}

} // namespace

TEST_F(Batch, StreamedOutputIsTheLibrarysByteForByte) {
    struct Case {
        const char* pName;
        std::uint32_t nChannels, nBits;
        std::size_t nDataBytes; // bytes present
        std::int64_t nStated;   // data size stated; -1 for the bytes present
        bool bTrailingChunk;    // a chunk after the data, which must never be read as samples
    };
    // 100001 frames of 16-bit stereo span four of the converter's blocks, the last one short.
    const Case cases[] = {
        {"stereo16.wav", 2, 16, 400004, -1, true},
        {"mono16.wav", 1, 16, 200002, -1, false},
        {"mono8.wav", 1, 8, 150001, -1, true},
        {"stereo8.wav", 2, 8, 70002, -1, false},
        {"short16.wav", 2, 16, 150002, 300000, false},     // ends within a frame, far before its stated size
        {"streamed8.wav", 1, 8, 70001, 0xFFFFFFFF, false}, // a streaming placeholder
        {"empty.wav", 1, 16, 0, -1, false},
        // Wider formats: several units of the smaller blocks their frames take.
        {"wide24.wav", 2, 24, 900006, -1, true},
        {"three16.wav", 3, 16, 600006, -1, false}, // the window's state holds two: no library write
        {"int32.wav", 1, 32, 400000, -1, false},
    };
    for (const Case& c : cases) {
        WaveFields w;
        w.nChannels = c.nChannels;
        w.nBits = c.nBits;
        w.data = RandomBytes(c.nDataBytes, c.nDataBytes);
        w.nDataSize = c.nStated;
        Bytes file = MakeWave(w);
        if (c.bTrailingChunk) {
            PutTag(file, "LIST");
            PutLong(file, 8);
            file.insert(file.end(), 8, 0x55);
        }
        Put(c.pName, file);
        std::string want;
        if (c.nChannels <= 2) {
            want = Library(c.pName);
        } else {
            ASSERT_EQ(Run(Path(c.pName) + " " + Path("one.wav"), "TAMZU_THREADS=1 TAMZU_SIMD=portable"), 0);
            want = Slurp(Path("one.wav"));
        }
        for (const char* env :
             {"TAMZU_THREADS=1", "TAMZU_THREADS=5", "TAMZU_THREADS=3 TAMZU_SIMD=portable"}) {
            const std::string out = Path(std::string(c.pName) + ".out.wav");
            ASSERT_EQ(Run("-f " + Path(c.pName) + " " + out, env), 0) << c.pName << " " << env << "\n"
                                                                      << Err();
            ASSERT_EQ(Slurp(out), want) << c.pName << " " << env;
        }
        EXPECT_EQ(Err().find("the data chunk states") != std::string::npos, c.nStated >= 0)
            << c.pName << Err();
    }
}

TEST_F(Batch, UnreadableKnobsWarnAndTheDefaultRuns) {
    WaveFields w;
    w.nChannels = 2;
    w.data = RandomBytes(400004, 7);
    Put("in.wav", MakeWave(w));
    const std::string want = Library("in.wav");
    struct Case {
        const char* pEnv;
        const char* pWarning; // empty: none
    };
    // The default count is the CPUs this process may use, at most six; "taskset -c 0" leaves one.
    const Case cases[] = {
        {"TAMZU_THREADS=garbage taskset -c 0",
         "warning: TAMZU_THREADS=garbage is not a thread count from 1 to 1024; using 1"},
        {"TAMZU_THREADS=0 taskset -c 0",
         "warning: TAMZU_THREADS=0 is not a thread count from 1 to 1024; using 1"},
        {"TAMZU_THREADS=-1", "warning: TAMZU_THREADS=-1 is not a thread count"},
        {"TAMZU_THREADS=5000", "warning: TAMZU_THREADS=5000 is not a thread count"},
        {"TAMZU_SIMD=altivec", "warning: TAMZU_SIMD=altivec is not one of auto, portable, sse2, avx2; using"},
        {"TAMZU_PROGRESS_DELAY=soon", "warning: TAMZU_PROGRESS_DELAY=soon is not a number of seconds"},
        {"TAMZU_THREADS= TAMZU_SIMD=", ""},
        {"TAMZU_THREADS=2 TAMZU_SIMD=portable", ""},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run("-f " + Path("in.wav") + " " + Path("out.wav"), c.pEnv), 0) << c.pEnv << "\n" << Err();
        EXPECT_EQ(Slurp(Path("out.wav")), want) << c.pEnv;
        const std::string sErr = WithoutClipReports(Err());
        if (*c.pWarning == '\0') {
            EXPECT_EQ(sErr, "") << c.pEnv;
            continue;
        }
        EXPECT_EQ(sErr.rfind(std::string("tamzu-convert: ") + c.pWarning, 0), 0u) << c.pEnv << "\n" << sErr;
        EXPECT_EQ(sErr.find('\n'), sErr.size() - 1) << "one line: " << sErr;
    }
    // Several inputs, one warning.
    Put("in2.wav", MakeWave(w));
    ::mkdir(Path("o").c_str(), 0755);
    ASSERT_EQ(Run("-q -o " + Path("o") + " " + Path("in.wav") + " " + Path("in2.wav"), "TAMZU_THREADS=x"), 0)
        << Err();
    EXPECT_EQ(WithoutClipReports(Err()),
              "tamzu-convert: warning: TAMZU_THREADS=x is not a thread count from 1 to 1024; using " +
                  std::to_string(std::min(6, tamzu::UsableCpus())) + "\n");
}

TEST_F(Batch, SeveralInputsEachReportedAndAnyFailureFails) {
    WaveFields w;
    w.data = Samples16({100, -200, 300, 32767, -32768});
    ::mkdir(Path("a").c_str(), 0755);
    ::mkdir(Path("b").c_str(), 0755);
    ::mkdir(Path("out").c_str(), 0755);
    Put("a/one.wav", MakeWave(w));
    Put("a/two.wav", MakeWave(w));
    Put("a/bad.wav", Bytes{'n', 'o', 'p', 'e'});
    Put("b/one.wav", MakeWave(w)); // the same name as a/one.wav: its output would replace that one
    const std::string want = Library("a/one.wav");

    const std::string args = " -o " + Path("out") + " " + Path("a/one.wav") + " " + Path("a/bad.wav") + " " +
                             Path("b/one.wav") + " " + Path("a/two.wav");
    EXPECT_EQ(Run(args), 2);
    EXPECT_EQ(Slurp(Path("out/one.wav")), want);
    EXPECT_EQ(Slurp(Path("out/two.wav")), want);
    EXPECT_NE(access(Path("out/bad.wav").c_str(), F_OK), 0) << "a refused input leaves no output";
    const std::string sOut = Out();
    EXPECT_NE(sOut.find(Path("a/one.wav") + ": done"), std::string::npos) << sOut;
    EXPECT_NE(sOut.find(Path("a/two.wav") + ": done"), std::string::npos) << sOut;
    EXPECT_NE(sOut.find(Path("a/bad.wav") + ": failed"), std::string::npos) << sOut;
    EXPECT_NE(sOut.find(Path("b/one.wav") + ": failed"), std::string::npos) << sOut;
    EXPECT_NE(sOut.find("2 converted, 2 failed"), std::string::npos) << sOut;
    EXPECT_EQ(Err().rfind("tamzu-convert: " + Path("a/bad.wav") + ": ", 0), 0u) << Err();

    // Again: the outputs exist now, so without -f every input fails; with -f and -q all succeed
    // silently; errors are never silenced.
    EXPECT_EQ(Run("-q -o " + Path("out") + " " + Path("a/one.wav") + " " + Path("a/two.wav")), 2);
    EXPECT_EQ(Out(), "");
    EXPECT_NE(Err().find("exists; use -f"), std::string::npos) << Err();
    EXPECT_EQ(Run("-q -f -o " + Path("out") + " " + Path("a/one.wav") + " " + Path("a/two.wav")), 0) << Err();
    EXPECT_EQ(Out() + Err(), "");

    // The output directory must be one; the inputs are needed.
    EXPECT_EQ(Run("-o " + Path("a/one.wav") + " " + Path("a/two.wav")), 2);
    EXPECT_NE(Err().find("is not a directory"), std::string::npos) << Err();
    EXPECT_EQ(Run("-o " + Path("out")), 1);
    EXPECT_EQ(Run("-o"), 1);
}

TEST_F(Batch, MemoryStaysSmallWhateverTheLength) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory dwarfs what is measured";
#else
    // 4 million stereo frames: loading them whole would take 6 doubles a frame and channel, 384 MB.
    // Written a block at a time: a child's peak memory starts from what this process holds when it
    // forks, so this process must stay small.
    constexpr std::uint32_t kBytes = 16000000;
    WaveFields w;
    w.nChannels = 2;
    w.nDataSize = kBytes;
    w.nRiffSize = 36 + kBytes;
    Put("long.wav", MakeWave(w));
    {
        std::ofstream f(Path("long.wav"), std::ios::binary | std::ios::app);
        for (std::uint32_t n = 0; n < kBytes; n += 1 << 16) {
            const Bytes block = RandomBytes(1 << 16, n);
            f.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
        }
    }
    ASSERT_EQ(Run(Path("long.wav") + " " + Path("long-44k.wav")), 0) << Err();
    rusage ru{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &ru), 0);
    EXPECT_LT(ru.ru_maxrss, 32 * 1024) << "peak resident KiB";
    EXPECT_EQ(Slurp(Path("long-44k.wav")).size(), 44u + 32000000u);
#endif
}
