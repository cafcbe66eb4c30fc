// The report that machines read, read back by a JSON parser: one object a line, one line a file.
#include "support/Files.h"
#include "support/ReferenceFilter.h"
#include "support/Shell.h"
#include "support/WaveBytes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace tamzu::test;
using nlohmann::json;

namespace {

// Runs the staged tamzu-convert through a shell in a temporary directory and compares the JSON
// lines of --report with values worked out separately. Each test writes its input waves, calls
// Convert, then parses the report from a file or from captured standard output. Expected clip
// counts and peaks come from ClipsOf, which applies the gain to ReferenceSums without any
// clipping.
const std::string kProgram = TAMZU_BINARY_DIR "/stage/bin/tamzu-convert";

class Report : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return m_dir / name; }
    // Changes into m_dir first, so bare names in args reach the files made through Path and appear
    // unchanged in the report. The args go to the shell unquoted, which lets a test add a
    // redirection.
    ShellRun Convert(const std::string& args) const {
        return RunShell("cd " + Quote(m_dir.path()) + " && " + Quote(kProgram) + " " + args, m_dir.path());
    }
    TempDir m_dir{"tamzu-report"};
};

// A blank line or stray text makes json::parse throw and so fails the test; the newline that ends
// the last object adds no extra line.
std::vector<json> Lines(const std::string& s) {
    std::vector<json> lines;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);)
        lines.push_back(json::parse(line));
    return lines;
}

// The outputs past the clip level and the first of them, as the plain sums at gain g give them.
struct Clips {
    std::size_t n = 0;
    // Index into the output samples, meaningful only when n is above 0.
    std::size_t nFirst = 0;
    // Largest magnitude after the gain, on the scale where full scale is 32768.
    double dPeak = 0.0;
};
Clips ClipsOf(const std::vector<double>& in, double dGain) {
    Clips c;
    const std::vector<double> sums = ReferenceSums(in);
    for (std::size_t j = 0; j < sums.size(); ++j) {
        const double s = std::fabs(sums[j] * dGain);
        c.dPeak = std::max(c.dPeak, s);
        // The old value of n is 0 only at the first hit, so nFirst is set once. Scaled sums of
        // 100, 40000 and -50000 give n = 2, nFirst = 1 and dPeak = 50000; exactly 32767 does not
        // count.
        if (s > 32767.0 && c.n++ == 0) c.nFirst = j;
    }
    return c;
}

} // namespace

TEST_F(Report, OneObjectAFileWithItsChannelsAndOptions) {
    // Stereo: the left channel at full scale clips, the right one, quieter, does not.
    const std::size_t n = 3000;
    std::vector<double> left(n), right(n);
    std::vector<int> frames;
    for (std::size_t i = 0; i < n; ++i) {
        // At -1 dB these samples shrink to about 29204, below the clip level, so the clipping has
        // to come from the filter overshooting between them.
        left[i] = i % 4 < 2 ? 32767 : -32767;
        // Rounded here so that the cast below loses nothing and ClipsOf sees the very values
        // stored in the file.
        right[i] = std::round(8000 * std::sin(static_cast<double>(i) / 9.0));
        frames.push_back(static_cast<int>(left[i]));
        frames.push_back(static_cast<int>(right[i]));
    }
    WaveFields w;
    w.nChannels = 2;
    w.data = Samples16(frames);
    PutFile(Path("loud.wav"), MakeWave(w));
    PutFile(Path("adpcm.wav"), MakeWave(FormatFields(2, 1, 4, 22050, Bytes(100, 0))));
    ::mkdir(Path("out").c_str(), 0755);
    const ShellRun r = Convert("--gain -1 --report report.jsonl -o out loud.wav adpcm.wav");
    EXPECT_EQ(r.nExit, 2) << r.sErr; // the refused one fails the run
    const std::vector<json> lines = Lines(Slurp(Path("report.jsonl")));
    ASSERT_EQ(lines.size(), 2u);

    const json& loud = lines[0];
    EXPECT_EQ(loud["input"], "loud.wav");
    EXPECT_EQ(loud["output"], "out/loud.wav");
    EXPECT_EQ(loud["status"], "converted");
    EXPECT_EQ(loud["format"], "16-bit PCM");
    EXPECT_EQ(loud["channels"], 2);
    EXPECT_EQ(loud["rate_in"], 22050);
    EXPECT_EQ(loud["rate_out"], 44100);
    EXPECT_EQ(loud["frames_in"], n);
    EXPECT_EQ(loud["frames_out"], 2 * n);
    // Compares the whole object, so an option added to the report or dropped from it fails here
    // too.
    EXPECT_EQ(loud["options"], json({{"gain_db", -1.0},
                                     {"guard", false},
                                     {"align", false},
                                     {"round", false},
                                     {"no_metadata", false}}));
    EXPECT_DOUBLE_EQ(loud["gain_db"].get<double>(), -1.0);
    const double dGain = std::pow(10.0, -1.0 / 20.0);
    const std::vector<double>* channels[] = {&left, &right};
    ASSERT_EQ(loud["per_channel"].size(), 2u);
    for (std::size_t c = 0; c < 2; ++c) {
        const json& ch = loud["per_channel"][c];
        const Clips want = ClipsOf(*channels[c], dGain);
        EXPECT_EQ(ch["channel"], c + 1); // numbered from 1
        EXPECT_EQ(ch["clipped"], want.n) << c;
        EXPECT_EQ(ch["over_full_scale"], 0);
        EXPECT_EQ(ch["non_finite"], 0);
        // The time counts output samples, hence the output rate: index 441 would be 0.01 s. A
        // channel that never clips has null, not 0, which would mean its first sample.
        if (want.n > 0)
            EXPECT_DOUBLE_EQ(ch["first_clip_s"].get<double>(), static_cast<double>(want.nFirst) / 44100.0);
        else
            EXPECT_TRUE(ch["first_clip_s"].is_null());
        // The reference is 32768 while clipping starts above 32767, and a peak taken before the
        // clip may come out above 0 dBFS.
        EXPECT_NEAR(ch["peak_before_clip_dbfs"].get<double>(), 20 * std::log10(want.dPeak / 32768), 1e-9);
    }
    // The loop would also pass if both sides counted no clips, so this makes sure that the left
    // channel really did.
    EXPECT_GT(loud["per_channel"][0]["clipped"].get<int>(), 0);
    EXPECT_NEAR(loud["per_channel"][0]["peak_in_dbfs"].get<double>(), 20 * std::log10(32767.0 / 32768), 1e-9);

    const json& refused = lines[1];
    EXPECT_EQ(refused["input"], "adpcm.wav");
    EXPECT_EQ(refused["status"], "refused");
    // rfind from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(refused["reason"].get<std::string>().rfind("ADPCM", 0), 0u) << refused;
    EXPECT_FALSE(refused.contains("per_channel"));
}

TEST_F(Report, StandardOutputTakesTheLinesAndTheTextReportsMoveAside) {
    PutFile(Path("a.wav"), NoiseWave(16, 1, 500, 1));
    PutFile(Path("b.wav"), NoiseWave(8, 2, 500, 2));
    ::mkdir(Path("out").c_str(), 0755);
    const ShellRun r = Convert("--report - -o out a.wav b.wav");
    EXPECT_EQ(r.nExit, 0) << r.sErr;
    // Any text report left on standard output would break the parse.
    const std::vector<json> lines = Lines(r.sOut);
    ASSERT_EQ(lines.size(), 2u) << r.sOut;
    EXPECT_EQ(lines[1]["format"], "8-bit PCM");
    EXPECT_EQ(lines[1]["per_channel"].size(), 2u);
    EXPECT_NE(r.sErr.find("a.wav: done, out/a.wav\n"), std::string::npos) << r.sErr;
    EXPECT_NE(r.sErr.find("2 converted, 0 failed\n"), std::string::npos) << r.sErr;
    // Not when the output takes standard output; and an existing report is kept without -f, before
    // any work.
    const ShellRun both = Convert("--report - a.wav - > /dev/null");
    EXPECT_EQ(both.nExit, 1);
    EXPECT_NE(both.sErr.find("--report - needs standard output"), std::string::npos) << both.sErr;
    PutFile(Path("kept.jsonl"), std::string("old\n"));
    const ShellRun kept = Convert("--report kept.jsonl a.wav new.wav");
    EXPECT_EQ(kept.nExit, 2);
    EXPECT_EQ(Slurp(Path("kept.jsonl")), "old\n");
    EXPECT_FALSE(std::filesystem::exists(Path("new.wav")));
    EXPECT_EQ(Convert("-f --report kept.jsonl a.wav new.wav").nExit, 0);
    // One parsable line shows that -f replaced the old text and did not append to it.
    EXPECT_EQ(Lines(Slurp(Path("kept.jsonl"))).size(), 1u);
}

TEST_F(Report, AnotherContainerReportsWhatItsWaveTwinReports) {
    // Tones raised until they clip, as a wave and as the same samples in three other containers.
    ASSERT_EQ(
        RunShell("cd " + Quote(m_dir.path()) +
                     " && sox -n -r 22050 -c 2 -b 16 w.wav synth 1 sine 440 sine 3000 gain -0.5 &&"
                     " sox w.wav a.aiff && sox w.wav f.flac && ffmpeg -v error -i w.wav -c:a pcm_s16le c.caf",
                 m_dir.path())
            .nExit,
        0);
    // Returns the report without the fields that may differ between containers, ready for a
    // whole-object comparison. It uses EXPECT because a fatal ASSERT can't return from a lambda
    // that yields a value; an empty report therefore falls back to an empty object.
    const auto reportOf = [this](const std::string& in, const std::string& out) {
        const ShellRun r = Convert("--gain 3 --report - " + in + " " + out);
        EXPECT_EQ(r.nExit, 0) << r.sErr;
        std::vector<json> lines = Lines(r.sOut);
        EXPECT_EQ(lines.size(), 1u);
        json j = lines.empty() ? json::object() : lines[0];
        EXPECT_EQ(j["input"], in);
        EXPECT_EQ(j["output"], out);
        for (const char* pKey : {"input", "output", "chunks_carried", "chunks_dropped"})
            j.erase(pKey);
        return j;
    };
    const json twin = reportOf("w.wav", "w.2x.wav");
    // Tones at -0.5 dB raised by 3 dB peak near +2.5 dB; without clips the comparisons below would
    // prove little about the clip fields.
    ASSERT_GT(twin["per_channel"][0]["clipped"].get<int>(), 0);
    for (const char* pIn : {"a.aiff", "f.flac", "c.caf"}) {
        SCOPED_TRACE(pIn);
        const std::string in(pIn);
        // Written once to the input's own container and once to a wave, since the choice of output
        // must not alter the figures either.
        EXPECT_EQ(reportOf(in, "2x." + in), twin);
        EXPECT_EQ(reportOf(in, "2x." + in + ".wav"), twin);
    }
}
