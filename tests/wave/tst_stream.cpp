// The converter's pipeline on several thread counts, into a file (blocks written in place, side by
// side) and into a pipe (blocks written in order by whichever worker holds the next one): the bytes
// must be the library's own load and write, however the workers interleave.
#include "support/Files.h"
#include "support/WaveBytes.h"
#include "wave/state/WaveLoad.h"
#include "wave/state/WaveState.h"
#include "wave/state/WaveWrite.h"
#include "wave/stream/Stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace tamzu;
using namespace tamzu::test;

namespace {

// Everything written into the pipe's write end until the last writer closes it.
class PipeReader {
public:
    PipeReader() {
        if (pipe2(m_fds, O_CLOEXEC) != 0) m_fds[0] = m_fds[1] = -1;
        m_thread = std::thread([this] {
            char buf[65536];
            for (ssize_t n; (n = ::read(m_fds[0], buf, sizeof buf)) > 0;)
                m_s.append(buf, static_cast<std::size_t>(n));
        });
    }
    ~PipeReader() { Finish(); }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    std::string Target() const { return "/proc/self/fd/" + std::to_string(m_fds[1]); }
    const std::string& Finish() {
        if (m_fds[1] >= 0) ::close(std::exchange(m_fds[1], -1));
        if (m_thread.joinable()) m_thread.join();
        if (m_fds[0] >= 0) ::close(std::exchange(m_fds[0], -1));
        return m_s;
    }

private:
    int m_fds[2] = {-1, -1};
    std::string m_s;
    std::thread m_thread;
};

} // namespace

TEST(Stream, AnyThreadCountGivesTheLibrarysBytesInAFileAndInAPipe) {
    TempDir dir("tamzu-stream");
    struct Case {
        const char* pName;
        const char* pFormat; // sox's options for the file
        std::size_t nFrames; // the converter's blocks are 32768 frames: several here, the last short
    };
    // Each format has its own frame size, so its own cuts between the units.
    const Case cases[] = {{"stereo16.wav", "-b16 -c2 -e signed-integer", 9 * 32768 + 1001},
                          {"mono16.wav", "-b16 -c1 -e signed-integer", 4 * 32768 + 11},
                          {"stereo8.wav", "-b8 -c2 -e unsigned-integer", 3 * 32768 + 21},
                          {"mono8.wav", "-b8 -c1 -e unsigned-integer", 5 * 32768 + 3},
                          {"stereo24.wav", "-b24 -c2 -e signed-integer", 3 * 32768 + 5},
                          {"stereo-f32.wav", "-b32 -c2 -e floating-point", 3 * 32768 + 7},
                          {"six16.wav", "-b16 -c6 -e signed-integer", 2 * 32768 + 9},
                          {"mulaw.wav", "-b8 -c1 -e u-law", 3 * 32768 + 1}};
    for (const Case& c : cases) {
        const std::string in = dir / c.pName;
        // Loud noise under a tone, so that the output clips now and then.
        const std::string sLength = std::to_string(c.nFrames) + "s";
        std::string sCommand = "sox -n -r 22050 ";
        sCommand.append(c.pFormat).append(" '").append(in).append("' synth ").append(sLength);
        sCommand.append(" pinknoise vol 0.5 synth ").append(sLength).append(" sine mix 440 vol 0.9");
        ASSERT_EQ(std::system(sCommand.c_str()), 0) << "sox is needed";
        CWaveState s;
        ASSERT_TRUE(LoadWaveFile(in, s).ok());
        // The window's state holds two channels: more are checked against one thread's output.
        if (s.m_nChannels <= 2) {
            ASSERT_EQ(WriteWaveFile(dir / "lib.wav", s), WriteStatus::Ok);
        } else {
            EngineOptions one;
            one.nThreads = 1;
            one.simd = Simd::Portable;
            ASSERT_TRUE(ConvertStream(in, dir / "lib.wav", one, {}).ok());
        }
        const std::string want = Slurp(dir / "lib.wav");
        ::unlink((dir / "lib.wav").c_str());
        for (const int nThreads : {1, 2, 3, 8}) {
            EngineOptions o;
            o.nThreads = nThreads;
            const std::string out = dir / "out.wav";
            ASSERT_TRUE(ConvertStream(in, out, o, {}).ok()) << c.pName << " threads " << nThreads;
            EXPECT_EQ(Slurp(out), want) << c.pName << " threads " << nThreads;
            ::unlink(out.c_str());
            PipeReader pipe;
            ASSERT_TRUE(ConvertStream(in, pipe.Target(), o, {}).ok()) << c.pName << " threads " << nThreads;
            EXPECT_EQ(pipe.Finish(), want) << c.pName << " threads " << nThreads << " into a pipe";
        }
    }
}

namespace {

// The samples of a converted file: the bytes after its header of nHeader bytes, as doubles.
std::vector<double> OutputSamples(const std::string& bytes, std::size_t nHeader, int nWidth, bool bFloat) {
    std::vector<double> v;
    for (std::size_t i = nHeader; i + static_cast<std::size_t>(nWidth) <= bytes.size();
         i += static_cast<std::size_t>(nWidth)) {
        std::uint64_t u = 0;
        for (int k = 0; k < nWidth; ++k)
            u |= std::uint64_t{static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)])} << (8 * k);
        if (bFloat)
            v.push_back(nWidth == 8 ? std::bit_cast<double>(u)
                                    : std::bit_cast<float>(static_cast<std::uint32_t>(u)));
        else
            v.push_back(
                static_cast<double>(static_cast<std::int64_t>(u << (64 - 8 * nWidth)) >> (64 - 8 * nWidth)));
    }
    return v;
}

} // namespace

TEST(Stream, TheSameSignalGivesTheSameDoublesAtEveryWidth) {
    TempDir dir("tamzu-widths");
    // Within 16 bits with room for the filter's overshoot: nothing clips at any width.
    std::vector<int> signal;
    signal.reserve(3000);
    for (int i = 0; i < 3000; ++i)
        signal.push_back(static_cast<int>(20000.0 * std::sin(i * 0.05) + 5000.0 * std::sin(i * 1.3)));
    const auto file = [&](int nTag, int nBits, const std::function<void(Bytes&, int)>& put) {
        WaveFields w;
        w.nFormatTag = static_cast<std::uint32_t>(nTag);
        w.nBits = static_cast<std::uint32_t>(nBits);
        for (const int v : signal)
            put(w.data, v);
        return MakeWave(w);
    };
    const auto le = [](Bytes& b, std::uint64_t u, int n) {
        for (int k = 0; k < n; ++k)
            b.push_back(static_cast<unsigned char>(u >> (8 * k)));
    };
    const struct {
        const char* pName;
        Bytes bytes;
        double dScale; // of the window's doubles against the 16-bit file's
    } widths[] = {
        {"16", file(1, 16, [&](Bytes& b, int v) { le(b, static_cast<std::uint64_t>(v), 2); }), 1.0},
        {"24",
         file(1, 24, [&](Bytes& b, int v) { le(b, static_cast<std::uint64_t>(std::int64_t{v} * 256), 3); }),
         256.0},
        {"32",
         file(1, 32, [&](Bytes& b, int v) { le(b, static_cast<std::uint64_t>(std::int64_t{v} * 65536), 4); }),
         65536.0},
        {"float",
         file(3, 32,
              [&](Bytes& b, int v) {
                  le(b, std::bit_cast<std::uint32_t>(static_cast<float>(v / 32768.0)), 4);
              }),
         1.0},
        {"double", file(3, 64, [&](Bytes& b, int v) { le(b, std::bit_cast<std::uint64_t>(v / 32768.0), 8); }),
         1.0},
    };
    std::vector<double> base;
    for (const auto& c : widths) {
        CWaveState s;
        MemorySource src(c.bytes.data(), c.bytes.size());
        ASSERT_TRUE(LoadWave(src, s).ok()) << c.pName;
        ASSERT_TRUE(s.Compute()) << c.pName;
        std::vector<double> out(s.m_pOutL.get(), s.m_pOutL.get() + 2 * signal.size());
        for (double& d : out)
            d /= c.dScale;
        if (base.empty()) base = out;
        EXPECT_EQ(out, base) << c.pName << ": the window's doubles";
    }
    // The converter's 64-bit float output holds the doubles themselves.
    PutFile(dir / "double.wav", widths[4].bytes);
    ASSERT_TRUE(ConvertStream(dir / "double.wav", dir / "out.wav", {}, {}).ok());
    std::vector<double> written = OutputSamples(Slurp(dir / "out.wav"), 12 + 26 + 12 + 8, 8, true);
    for (double& d : written)
        d *= 32768.0;
    EXPECT_EQ(written, base) << "the converter's doubles";

    // A full-scale 24-bit input clips at the container's limit.
    std::vector<int> full;
    full.reserve(2000);
    for (int i = 0; i < 2000; ++i)
        full.push_back((i / 40) % 2 == 0 ? 8388607 : -8388608);
    WaveFields w;
    w.nBits = 24;
    for (const int v : full)
        le(w.data, static_cast<std::uint64_t>(v), 3);
    PutFile(dir / "full24.wav", MakeWave(w));
    ASSERT_TRUE(ConvertStream(dir / "full24.wav", dir / "full-out.wav", {}, {}).ok());
    const std::vector<double> clipped =
        OutputSamples(Slurp(dir / "full-out.wav"), 12 + 48 + 12 + 8, 3, false);
    ASSERT_EQ(clipped.size(), 2 * full.size());
    EXPECT_EQ(*std::max_element(clipped.begin(), clipped.end()), 8388607.0);
    EXPECT_EQ(*std::min_element(clipped.begin(), clipped.end()), -8388607.0);
}

// A result names the steps that ran: a refusal at the load has no write status at all, one at the
// write's header has that status; neither leaves an output behind.
TEST(Stream, ARefusedConversionSaysWhichStepRefusedIt) {
    TempDir dir;
    // No chunk is tagged "fmt ", and the bytes where one would stand say nothing that can be read.
    Bytes noFmt = MakeWave(FormatFields(2, 0, 16, 22050, Samples16({1, 2, 3, 4})));
    std::copy_n("dmt ", 4, noFmt.begin() + 12);
    const Bytes adpcm = MakeWave(FormatFields(2, 1, 16, 22050, Samples16({1, 2, 3, 4})));
    PutFile(dir / "nofmt.wav", noFmt);
    PutFile(dir / "adpcm.wav", adpcm);

    const StreamResult refusedAtLoad = ConvertStream(dir / "nofmt.wav", dir / "a.wav", {1}, {});
    EXPECT_NE(refusedAtLoad.load, LoadStatus::Ok);
    EXPECT_FALSE(refusedAtLoad.write.has_value());
    EXPECT_FALSE(refusedAtLoad.ok());

    const StreamResult refusedAtWrite = ConvertStream(dir / "adpcm.wav", dir / "b.wav", {1}, {});
    EXPECT_EQ(refusedAtWrite.load, LoadStatus::Ok);
    EXPECT_EQ(refusedAtWrite.write, WriteStatus::BadFormat);
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"adpcm.wav", "nofmt.wav"}));
}
