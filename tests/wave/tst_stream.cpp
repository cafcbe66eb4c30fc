// The converter's pipeline on several thread counts, into a file (blocks written in place, side by
// side) and into a pipe (blocks written in order by whichever worker holds the next one): the bytes
// must be the library's own load and write, however the workers interleave.
#include "cli/Stream.h"
#include "support/Files.h"
#include "wave/WaveIO.h"
#include "wave/WaveState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>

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
                          {"mono8.wav", "-b8 -c1 -e unsigned-integer", 5 * 32768 + 3}};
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
        ASSERT_EQ(WriteWaveFile(dir / "lib.wav", s), WriteStatus::Ok);
        const std::string want = Slurp(dir / "lib.wav");
        for (const int nThreads : {1, 2, 3, 8}) {
            EngineOptions o;
            o.nThreads = nThreads;
            const std::string out = dir / "out.wav";
            ASSERT_TRUE(cli::ConvertStream(in, out, o, {}).ok()) << c.pName << " threads " << nThreads;
            EXPECT_EQ(Slurp(out), want) << c.pName << " threads " << nThreads;
            ::unlink(out.c_str());
            PipeReader pipe;
            ASSERT_TRUE(cli::ConvertStream(in, pipe.Target(), o, {}).ok())
                << c.pName << " threads " << nThreads;
            EXPECT_EQ(pipe.Finish(), want) << c.pName << " threads " << nThreads << " into a pipe";
        }
    }
}
