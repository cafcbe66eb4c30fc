// Files as the tools that users have write them, made here at run time: the converter's verdict on
// each, and for each file it converts, the peers read the output without complaint, with twice the
// input's real frame count at twice its rate.
#include "support/Files.h"
#include "support/Shell.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace tamzu::test;

namespace {

const std::string kProgram = TAMZU_BINARY_DIR "/stage/bin/tamzu-convert";
const char* const kPython = "/usr/bin/python3";

using Outcome = ShellRun;

class ToolFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Missing tools fail the test, never skip it: CI must have them (scripts/install-deps).
        for (const char* pTool : {"sox", "ffmpeg", "ffprobe", "espeak-ng", kPython})
            ASSERT_EQ(Shell(std::string("command -v ") + pTool).nExit, 0)
                << pTool << " is missing; scripts/install-deps installs it";
    }

    // Runs cmd with sh in the test's directory.
    Outcome Shell(const std::string& cmd) const {
        return RunShell("cd " + Quote(m_dir.path()) + " && " + cmd, m_dir.path());
    }

    // The numbers that cmd prints, separated by spaces, commas or lines.
    std::vector<long long> Numbers(const std::string& cmd) const {
        const Outcome r = Shell(cmd);
        EXPECT_EQ(r.nExit, 0) << cmd << "\n" << r.sErr;
        std::string s = r.sOut;
        for (char& ch : s)
            if (ch == ',') ch = ' ';
        std::vector<long long> v;
        std::istringstream in(s);
        for (long long n = 0; in >> n;)
            v.push_back(n);
        return v;
    }

    long long FileSize(const std::string& name) const {
        struct stat st {};
        return stat((m_dir / name).c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    }

    TempDir m_dir{"tamzu-tools"};
};

const char* const kTone = "ffmpeg -v error -f lavfi -i sine=frequency=440:duration=1:sample_rate=22050";

struct Case {
    const char* pName;  // the input's file name
    std::string make;   // shell command that writes it
    const char* pError; // the converter's one-line reason, nullptr when it converts
    bool bShortNote;    // a converted file whose data chunk states more than the file holds
};

} // namespace

TEST_F(ToolFiles, ConvertedOrRefusedByNameAndReadBackByThePeers) {
    const std::string tone = kTone;
    const Case cases[] = {
        {"espeak-stdout.wav", "espeak-ng --stdout 'hello world' > espeak-stdout.wav", nullptr, true},
        {"espeak-file.wav", "espeak-ng -w espeak-file.wav 'hello world'", nullptr, false},
        {"sox-file.wav", "sox -n -r 22050 -b 16 sox-file.wav synth 1 sine 440", nullptr, false},
        // sox warns that it cannot seek back to mend its header: that is what this file is about.
        {"sox-pipe.wav", "sox -n -r 22050 -b 16 -t wav - synth 1 sine 440 2>/dev/null | cat > sox-pipe.wav",
         nullptr, true},
        {"sox-u8-stereo.wav", "sox -n -r 11025 -b 8 -c 2 sox-u8-stereo.wav synth 0.5 sine 440", nullptr,
         false},
        {"ffmpeg-file.wav", tone + " ffmpeg-file.wav", nullptr, false}, // with a LIST chunk
        {"ffmpeg-pipe.wav", tone + " -f wav - | cat > ffmpeg-pipe.wav", nullptr, true},
        {"ffmpeg-ext96k.wav", tone + " -ac 2 -ar 96000 ffmpeg-ext96k.wav", nullptr, false}, // extensible
        {"ffmpeg-junk.wav", tone + " -rf64 auto ffmpeg-junk.wav", nullptr, false},          // JUNK first
        {"ffmpeg-rf64.wav", tone + " -rf64 always ffmpeg-rf64.wav", nullptr, false},        // sizes in ds64
        {"python.wav",
         std::string(kPython) +
             " -c \"import wave; w = wave.open('python.wav', 'wb'); w.setnchannels(1); "
             "w.setsampwidth(1); w.setframerate(8000); w.writeframes(bytes(range(256)) * 20)\"",
         nullptr, false},
        // The wider formats are the next test's; what is still refused says how to go on.
        {"ffmpeg-adpcm.wav", tone + " -c:a adpcm_ms ffmpeg-adpcm.wav",
         "ADPCM data cannot be converted; decode it first, for example: ffmpeg -i IN -c:a pcm_s24le -f wav - "
         "| "
         "tamzu-convert - OUT.wav",
         false},
    };
    const std::string program = "'" + kProgram + "' ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        const Outcome made = Shell(c.make);
        ASSERT_EQ(made.nExit, 0) << c.make << "\n" << made.sErr;
        const std::string out = std::string(c.pName) + ".44k.wav";
        const Outcome conv = Shell(std::string(program).append(c.pName).append(" ").append(out));
        if (c.pError != nullptr) {
            EXPECT_EQ(conv.nExit, 2);
            EXPECT_EQ(conv.sErr, std::string("tamzu-convert: ") + c.pName + ": " + c.pError + "\n");
            EXPECT_EQ(FileSize(out), -1) << "a refused input leaves no output";
            continue;
        }
        ASSERT_EQ(conv.nExit, 0) << conv.sErr;
        EXPECT_EQ(conv.sErr.find("the data chunk states") != std::string::npos, c.bShortNote) << conv.sErr;

        // The input as a peer decodes it: its rate, channels and real frame count.
        const std::vector<long long> in = Numbers(
            std::string("ffprobe -v error -show_entries stream=sample_rate,channels -of csv=p=0 ") + c.pName);
        ASSERT_EQ(in.size(), 2u);
        const long long nRate = in[0], nChannels = in[1];
        const std::vector<long long> decoded =
            Numbers(std::string("ffmpeg -v error -i ") + c.pName + " -f s16le -c:a pcm_s16le - | wc -c");
        ASSERT_EQ(decoded.size(), 1u);
        const long long nFrames = decoded[0] / (2 * nChannels);
        ASSERT_GT(nFrames, 1000);

        // sox: no warning, its header count and the samples it reads agree.
        const Outcome sox = Shell("sox -V2 " + out + " -t s16 - | wc -c");
        EXPECT_EQ(sox.sErr, "");
        EXPECT_EQ(std::stoll(sox.sOut), 2 * nFrames * nChannels * 2);
        EXPECT_EQ(Numbers("sox --i -r " + out), std::vector<long long>{2 * nRate});
        EXPECT_EQ(Numbers("sox --i -s " + out), std::vector<long long>{2 * nFrames});
        // ffmpeg: no error, and the rate, channels and length that its header gives.
        const Outcome ffmpeg = Shell("ffmpeg -v error -i " + out + " -f null -");
        EXPECT_EQ(ffmpeg.nExit, 0);
        EXPECT_EQ(ffmpeg.sErr, "");
        EXPECT_EQ(
            Numbers("ffprobe -v error -show_entries stream=sample_rate,channels,duration_ts -of csv=p=0 " +
                    out),
            (std::vector<long long>{2 * nRate, nChannels, 2 * nFrames}));
        // Python's wave: the frames its header states are all there.
        const Outcome py = Shell(std::string(kPython) +
                                 " -c \"import sys, wave; w = wave.open(sys.argv[1]); n = w.getnframes(); "
                                 "d = w.readframes(n + 1); print(w.getframerate(), w.getnchannels(), n, "
                                 "len(d) // (w.getsampwidth() * w.getnchannels()))\" " +
                                 out);
        EXPECT_EQ(py.nExit, 0) << py.sErr;
        std::ostringstream want;
        want << 2 * nRate << ' ' << nChannels << ' ' << 2 * nFrames << ' ' << 2 * nFrames << '\n';
        EXPECT_EQ(py.sOut, want.str());
        // The header's sizes are the file's own, which lenient peers do not check; and never more
        // than twice the input's real data, plus the header.
        const std::string bytes = Slurp(m_dir / out);
        ASSERT_GE(bytes.size(), 44u);
        const auto Long = [&bytes](std::size_t i) {
            return static_cast<long long>(static_cast<unsigned char>(bytes[i]) |
                                          static_cast<unsigned char>(bytes[i + 1]) << 8 |
                                          static_cast<unsigned char>(bytes[i + 2]) << 16) |
                   static_cast<long long>(static_cast<unsigned char>(bytes[i + 3])) << 24;
        };
        EXPECT_EQ(Long(4), static_cast<long long>(bytes.size()) - 8);
        // The data last, after the plain header and the text list that ffmpeg writes, carried.
        const std::size_t nDataAt = bytes.find("data", 36) + 8;
        ASSERT_EQ(nDataAt, bytes.find("LIST", 36) == 36 ? 44 + 8 + Long(40) : 44u);
        EXPECT_EQ(Long(nDataAt - 4), static_cast<long long>(bytes.size() - nDataAt));
        const Outcome width =
            Shell(std::string(kPython) +
                  " -c \"import sys, wave; print(wave.open(sys.argv[1]).getsampwidth())\" " + out);
        EXPECT_EQ(FileSize(out),
                  static_cast<long long>(nDataAt) + 2 * nFrames * nChannels * std::stoll(width.sOut));
    }
}
