// The installed converter, run as a user runs it.
#include "support/Files.h"
#include "support/ReferenceFilter.h"
#include "support/Shell.h"
#include "support/WaveBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

// Builds small wave files in a temporary directory, starts the staged binary on them through the
// shell, and judges it by exit status, captured output and the files it leaves. Each test goes
// through Exec(), which reads stdout and stderr back before the next run overwrites them.
// Expected() derives an output a second way, from sample values through ReferenceFilter() to
// header and data bytes, so that whole files can be compared. The exit statuses asserted are 0 for
// success, 1 for a bad command line and 2 for a file that is refused.
const std::string kProgram = TAMZU_BINARY_DIR "/stage/bin/tamzu-convert";

struct RunResult {
    // Stays -1, which no process can return, when the command did not end by exiting.
    int nExit = -1;
    std::string sOut, sErr;
};

class Converter : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return m_dir / name; }

    // Passes args to the shell unquoted, so one string can hold several arguments, and '' in it
    // arrives as an empty one. A path with spaces needs its own quotes there, as the bundled
    // sample has.
    RunResult Exec(const std::string& args) const {
        const std::string cmd =
            "'" + kProgram + "' " + args + " >'" + Path(".out") + "' 2>'" + Path(".err") + "'";
        const int status = std::system(cmd.c_str());
        RunResult r;
        r.nExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.sOut = Slurp(Path(".out"));
        r.sErr = Slurp(Path(".err"));
        return r;
    }

    void Put(const std::string& name, const Bytes& b) const { PutFile(Path(name), b); }
    Bytes Get(const std::string& name) const {
        const std::string s = Slurp(Path(name));
        return Bytes(s.begin(), s.end());
    }
    bool Exists(const std::string& name) const { return access(Path(name).c_str(), F_OK) == 0; }

    TempDir m_dir{"tamzu-cli"};
};

// The whole output file that the rules give, written out by hand: a plain header whose sizes are
// the file's own.
Bytes Expected(const std::vector<int>& samples, int nChannels, int nBits, std::uint32_t nDataSize) {
    // Samples per frame, which is also the number of channels written below.
    const int nSpf = nChannels == 1 ? 1 : 2;
    // The division drops a partial frame at the end: 2001 bytes of 8-bit stereo give 1000 frames,
    // and the last byte plays no part.
    const std::size_t nFrames = nDataSize / static_cast<std::size_t>(nChannels * (nBits / 8));
    std::vector<double> ch[2];
    // Takes the interleaved samples apart: in stereo, j = 5 goes to ch[1] as its third value.
    for (std::size_t j = 0; j < nFrames * static_cast<std::size_t>(nSpf); ++j)
        ch[j % static_cast<std::size_t>(nSpf)].push_back(samples[j]);
    // Gives the filter a silent second channel of equal length; the write loop stops at nSpf, so
    // it never reaches the file.
    if (nSpf == 1) ch[1].assign(nFrames, 0.0);
    const std::vector<double> out[2] = {ReferenceFilter(ch[0], nBits), ReferenceFilter(ch[1], nBits)};
    const auto nAlign = static_cast<std::uint32_t>(nChannels * nBits / 8);
    // Twice the frames at the same frame size: 3000 frames of 16-bit mono become 6000 frames,
    // 12000 bytes.
    const auto nOutData = static_cast<std::uint32_t>(2 * nFrames) * nAlign;
    Bytes b;
    PutTag(b, "RIFF");
    // The size counts what follows it: 4 bytes of "WAVE", 24 of the fmt chunk and 8 of the data
    // chunk's header make 36.
    PutLong(b, 36 + nOutData);
    PutTag(b, "WAVE");
    PutTag(b, "fmt ");
    PutLong(b, 16);
    PutShort(b, 1);
    PutShort(b, static_cast<std::uint32_t>(nChannels));
    // Fixed at twice 22050 Hz, so this function suits inputs of that rate alone.
    PutLong(b, 44100);
    PutLong(b, 44100 * nAlign);
    PutShort(b, nAlign);
    PutShort(b, static_cast<std::uint32_t>(nBits));
    PutTag(b, "data");
    PutLong(b, nOutData);
    for (std::size_t i = 0; i < 2 * nFrames; ++i) {
        for (int c = 0; c < nSpf; ++c) {
            // The cast drops the fraction toward zero, so -3.7 becomes -3; rounding would differ
            // from the converter's bytes. 16-bit values are then stored signed, while 8-bit ones
            // move up by 128 into the unsigned range, silence being 128.
            const int v = static_cast<int>(out[c][i]);
            if (nBits == 16)
                PutShort(b, static_cast<std::uint32_t>(v));
            else
                b.push_back(static_cast<unsigned char>(v + 128));
        }
    }
    return b;
}

} // namespace

TEST_F(Converter, HelpVersionAndUsageErrors) {
    const RunResult help = Exec("--help");
    EXPECT_EQ(help.nExit, 0);
    EXPECT_NE(help.sOut.find("Usage: tamzu-convert"), std::string::npos);
    const RunResult version = Exec("--version");
    EXPECT_EQ(version.nExit, 0);
    EXPECT_EQ(version.sOut.rfind("tamzu-convert 1.", 0), 0u) << version.sOut;
    // No names, one name, three without -o, an unknown option, --info without a file, and an empty
    // output name. None of these files exists, so status 1 instead of 2 also shows that the
    // arguments are judged before a file is opened.
    for (const char* args : {"", "onlyone.wav", "a b c", "--bogus a b", "--info", "a.wav ''"}) {
        const RunResult r = Exec(args);
        EXPECT_EQ(r.nExit, 1) << args;
        EXPECT_EQ(r.sErr.rfind("tamzu-convert: ", 0), 0u) << args;
    }
}

TEST_F(Converter, OutputMatchesTheRulesByteForByte) {
    TestRandom rnd(11);
    { // 16-bit mono with a list chunk before the data
        std::vector<int> s;
        s.reserve(3000);
        for (int i = 0; i < 3000; ++i)
            s.push_back(i % 300 < 20 ? 32767 : rnd.Next(-32768, 32767));
        WaveFields w;
        w.data = Samples16(s);
        PutTag(w.between, "LIST");
        PutLong(w.between, 4);
        PutTag(w.between, "INFO");
        const Bytes in = MakeWave(w);
        Put("mono.wav", in);
        const RunResult r = Exec(Path("mono.wav") + " " + Path("mono-44k.wav"));
        ASSERT_EQ(r.nExit, 0) << r.sErr;
        EXPECT_EQ(WithoutClipReports(r.sErr), "");
        // The list is carried after the fmt chunk, the RIFF size grown by it; without it, the rules' bytes.
        Bytes listed = Expected(s, 1, 16, 6000);
        listed.insert(listed.begin() + 36, w.between.begin(), w.between.end());
        listed[4] = static_cast<unsigned char>(listed[4] + w.between.size());
        EXPECT_EQ(Get("mono-44k.wav"), listed);
        ASSERT_EQ(Exec("--no-metadata " + Path("mono.wav") + " " + Path("bare.wav")).nExit, 0);
        EXPECT_EQ(Get("bare.wav"), Expected(s, 1, 16, 6000));
    }
    { // 8-bit stereo with an extended fmt chunk
        std::vector<int> s;
        Bytes data;
        for (int i = 0; i < 2001; ++i) {
            s.push_back(rnd.Next(-128, 127));
            data.push_back(static_cast<unsigned char>(s.back() + 128));
        }
        WaveFields w;
        w.nChannels = 2;
        w.nBits = 8;
        w.nFmtSize = 18;
        w.nFmtExtra = 2;
        w.data = data;
        const Bytes in = MakeWave(w);
        Put("stereo8.wav", in);
        const RunResult r = Exec(Path("stereo8.wav") + " " + Path("stereo8-44k.wav"));
        ASSERT_EQ(r.nExit, 0) << r.sErr;
        EXPECT_EQ(Get("stereo8-44k.wav"), Expected(s, 2, 8, 2001));
    }
}

TEST_F(Converter, ExistingOutputNeedsForceAndTheInputIsNeverTheOutput) {
    WaveFields w;
    w.data = Samples16({1, 2, 3});
    const Bytes in = MakeWave(w);
    Put("in.wav", in);
    Put("out.wav", {'o', 'l', 'd'});
    RunResult r = Exec(Path("in.wav") + " " + Path("out.wav"));
    EXPECT_EQ(r.nExit, 2);
    EXPECT_EQ(r.sErr, "tamzu-convert: " + Path("out.wav") + ": exists; use -f to replace it\n");
    EXPECT_EQ(Get("out.wav"), (Bytes{'o', 'l', 'd'}));
    r = Exec("-f " + Path("in.wav") + " " + Path("out.wav"));
    EXPECT_EQ(r.nExit, 0) << r.sErr;
    EXPECT_EQ(Get("out.wav").size(), 44u + 12u);

    // The same file under another name is still the input.
    ASSERT_EQ(link(Path("in.wav").c_str(), Path("alias.wav").c_str()), 0);
    r = Exec("--force " + Path("in.wav") + " " + Path("./alias.wav"));
    EXPECT_EQ(r.nExit, 2);
    EXPECT_NE(r.sErr.find("is the input file"), std::string::npos) << r.sErr;
    EXPECT_EQ(Get("in.wav"), in);
}

// The target is checked before any input is read: the refusal comes at once, however long the input
// takes to arrive, and it names the target, whatever the input holds.
TEST_F(Converter, AnExistingTargetIsRefusedBeforeTheInputIsRead) {
    WaveFields w;
    w.data = Samples16({1, 2, 3});
    Put("in.wav", MakeWave(w));
    WaveFields zero;
    zero.nChannels = 0;
    Put("bad.wav", MakeWave(zero));
    Put("out.wav", {'o', 'l', 'd'});
    const std::string refusal = "tamzu-convert: " + Path("out.wav") + ": exists; use -f to replace it\n";
    const RunResult bad = Exec(Path("bad.wav") + " " + Path("out.wav"));
    EXPECT_EQ(bad.nExit, 2);
    EXPECT_EQ(bad.sErr, refusal);
    // bash does not wait for the writer of a process substitution: the time is the converter's own.
    const auto start = std::chrono::steady_clock::now();
    const ShellRun slow = RunShell("bash -c " + Quote(Quote(kProgram) + " - " + Quote(Path("out.wav")) +
                                                      " < <(sleep 5; cat " + Quote(Path("in.wav")) + ")"),
                                   m_dir.path());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(slow.nExit, 2);
    EXPECT_EQ(slow.sErr, refusal);
    EXPECT_LT(elapsed, std::chrono::seconds(3)) << "the refusal waited for the input";
    EXPECT_EQ(Get("out.wav"), (Bytes{'o', 'l', 'd'}));
}

// "--" ends the options: names that begin with a dash are files after it.
TEST_F(Converter, DoubleDashEndsTheOptions) {
    WaveFields w;
    w.data = Samples16({1, 2, 3});
    Put("-f.wav", MakeWave(w));
    const std::string prog = "cd " + Quote(m_dir.path()) + " && " + Quote(kProgram);
    const ShellRun r = RunShell(prog + " -q -- -f.wav --info", m_dir.path());
    EXPECT_EQ(r.nExit, 0) << r.sErr;
    EXPECT_EQ(r.sOut + r.sErr, "");
    EXPECT_EQ(Get("--info").size(), 44u + 12u);
    EXPECT_EQ(RunShell(prog + " -- -f.wav", m_dir.path()).nExit, 1) << "one file is a usage error";
    const ShellRun again = RunShell(prog + " -- -f.wav --info", m_dir.path());
    EXPECT_EQ(again.nExit, 2) << "-f after -- is no option";
    EXPECT_NE(again.sErr.find("exists; use -f"), std::string::npos) << again.sErr;
}

// How a refused format's reason goes on.
#define WAY_ON                                                                                               \
    "; decode it first, for example: ffmpeg -i IN -c:a pcm_s24le -f wav - | tamzu-convert - OUT.wav"

TEST_F(Converter, RefusedInputsGiveOneLineAndNoOutput) {
    WaveFields zero;
    zero.nChannels = 0;
    zero.data = Samples16({1, 2});
    Bytes cut = MakeWave(WaveFields{});
    cut.resize(30);
    WaveFields wide;
    wide.nBits = 72;
    Bytes rifx = MakeWave(WaveFields{});
    std::memcpy(rifx.data(), "RIFX", 4);
    const auto format = [](std::uint32_t nTag, std::uint32_t nChannels, std::uint32_t nBits,
                           std::uint32_t nRate) {
        return MakeWave(tamzu::test::FormatFields(nTag, nChannels, nBits, nRate, Bytes(60, 0x11)));
    };
    const struct {
        const char* pName;
        Bytes bytes;
        const char* pReason;
    } cases[] = {
        {"zero-channels.wav", MakeWave(zero), "the channel count or sample width is zero"},
        {"cut.wav", cut, "no data chunk before the end of the file"},
        {"wide.wav", MakeWave(wide), "samples wider than 64 bits are not supported"},
        // Not a wave at all: said as what it looks like, never as a wave without its data chunk.
        {"text.wav", Bytes{'h', 'e', 'l', 'l', 'o'},
         "not a sound file that can be read: it looks like a text file" WAY_ON},
        {"rifx.wav", rifx, "big-endian RIFX files are not read"},
        {"bits40.wav", format(1, 2, 40, 22050),
         "40-bit integer samples cannot be converted (8 to 32 bits)" WAY_ON},
        {"float16.wav", format(3, 1, 16, 22050),
         "16-bit float samples cannot be converted (32 or 64 bits)" WAY_ON},
        {"alaw16.wav", format(6, 1, 16, 8000), "16-bit A-law samples cannot be converted (8 bits)" WAY_ON},
        {"adpcm.wav", format(0x11, 1, 4, 22050), "ADPCM data cannot be converted" WAY_ON},
        {"gsm.wav", format(0x31, 1, 0, 8000), "GSM data cannot be converted" WAY_ON},
        {"mp3.wav", format(0x55, 2, 0, 44100), "MPEG data cannot be converted" WAY_ON},
        {"rate0.wav", format(1, 1, 16, 0), "a sample rate of 0 Hz cannot be doubled"},
        {"rate2g.wav", format(1, 1, 16, 0x80000000u), "the doubled rate does not fit the header"},
        {"c40000.wav", format(1, 40000, 16, 22050),
         "40000 channels of 2 bytes cannot be converted (at most 32767 channels and 65535 bytes a frame)"},
        {"c16384x32.wav", format(1, 16384, 32, 22050),
         "16384 channels of 4 bytes cannot be converted (at most 32767 channels and 65535 bytes a frame)"},
    };
    for (const auto& c : cases) {
        Put(c.pName, c.bytes);
        const RunResult r = Exec(Path(c.pName) + " " + Path("out.wav"));
        EXPECT_EQ(r.nExit, 2) << c.pName;
        EXPECT_EQ(r.sErr, "tamzu-convert: " + Path(c.pName) + ": " + c.pReason + "\n");
        EXPECT_FALSE(Exists("out.wav")) << c.pName;
    }
    // --info shows the fields of a header refused for them, as the unsigned values they are.
    for (const auto& [pName, pField] : {std::pair{"c40000.wav", "channels         40000\n"},
                                        std::pair{"zero-channels.wav", "channels         0\n"}}) {
        const RunResult info = Exec("--info " + Path(pName));
        EXPECT_NE(info.sOut.find(pField), std::string::npos) << pName << ": " << info.sOut;
        EXPECT_EQ(info.nExit, 2) << pName;
    }
    const RunResult missing = Exec(Path("nope.wav") + " " + Path("out.wav"));
    EXPECT_EQ(missing.nExit, 2);
    EXPECT_NE(missing.sErr.find("cannot open"), std::string::npos);
}

TEST_F(Converter, InfoPrintsTheHeaderAndShortDataIsReported) {
    WaveFields w;
    w.nChannels = 2;
    w.data = Samples16({1, 2, 3, 4, 5, 6});
    w.nDataSize = 40; // 10 frames stated, 3 present
    Put("short.wav", MakeWave(w));
    const RunResult info = Exec("--info " + Path("short.wav"));
    EXPECT_EQ(info.nExit, 0);
    for (const char* want : {"format tag       1 (PCM)", "channels         2", "sample rate      22050 Hz",
                             "bits per sample  16", "data size        12 (stated 40)", "frames           3",
                             "note: the data chunk states 40 bytes but the file holds 12; the 3 frames"})
        EXPECT_NE(info.sOut.find(want), std::string::npos) << want << "\n" << info.sOut;
    // Short data earns a note but does not make the file unconvertible.
    EXPECT_EQ(info.sOut.find("not converted"), std::string::npos) << info.sOut;
    const RunResult r = Exec(Path("short.wav") + " " + Path("out.wav"));
    EXPECT_EQ(r.nExit, 0);
    // Nearly the wording that --info prints, here on stderr behind the file's name, and the exit
    // status stays 0.
    EXPECT_EQ(r.sErr,
              "tamzu-convert: " + Path("short.wav") +
                  ": the data chunk states 40 bytes but the file holds 12; the 3 frames there were read\n");
    // The size follows the 3 frames present, not the 10 stated: 6 frames of 4 bytes.
    EXPECT_EQ(Get("out.wav").size(), 44u + 24u);

    // The format, its container and valid bits, the channel mask, and what cannot be converted.
    WaveFields mulaw;
    mulaw.nFormatTag = 7;
    mulaw.nBits = 8;
    // One byte is one mono frame here, hence the 10 frames looked for below.
    mulaw.data = Bytes(10, 0xFF);
    Put("mulaw.wav", MakeWave(mulaw));
    const RunResult mu = Exec("--info " + Path("mulaw.wav"));
    EXPECT_EQ(mu.nExit, 0);
    for (const char* want : {"container        RIFF", "format tag       7 (mu-law)",
                             "format           8-bit mu-law", "container bits   8", "frames           10"})
        EXPECT_NE(mu.sOut.find(want), std::string::npos) << want << "\n" << mu.sOut;
    EXPECT_EQ(mu.sOut.find("not converted"), std::string::npos) << mu.sOut;
    WaveFields adpcm = tamzu::test::FormatFields(0x11, 1, 4, 22050, Bytes(10, 0x11));
    Put("adpcm.wav", MakeWave(adpcm));
    const RunResult ad = Exec("--info " + Path("adpcm.wav"));
    // Describing a file succeeds even where converting it would be refused; the reason goes to
    // stdout as part of the report.
    EXPECT_EQ(ad.nExit, 0);
    EXPECT_NE(ad.sOut.find("not converted: ADPCM data cannot be converted" WAY_ON), std::string::npos)
        << ad.sOut;
}

TEST_F(Converter, BundledSampleConverts) {
    const std::string sample = TAMZU_BINARY_DIR "/stage/share/tamzu/sample-22050-16-stereo.wav";
    const RunResult r = Exec("'" + sample + "' " + Path("sample-44k.wav"));
    ASSERT_EQ(r.nExit, 0) << r.sErr;
    const Bytes out = Get("sample-44k.wav");
    // Stops here on a short file, since the reads below need the header to be there: the channel
    // count is at byte 22 and the rate at byte 24.
    ASSERT_GE(out.size(), 44u);
    EXPECT_EQ(GetLong(out, 24), 44100u);
    EXPECT_EQ(GetShort(out, 22), 2u);
}
