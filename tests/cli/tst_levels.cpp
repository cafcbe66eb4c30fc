// What the installed converter says of the sound it made: the clipping and the peaks, against the
// plain sums computed here.
#include "support/Files.h"
#include "support/ReferenceFilter.h"
#include "support/Shell.h"
#include "support/WaveBytes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace tamzu::test;

namespace {

const std::string kProgram = TAMZU_BINARY_DIR "/stage/bin/tamzu-convert";

class Levels : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return m_dir / name; }
    ShellRun Convert(const std::string& args) const {
        return RunShell(Quote(kProgram) + " " + args, m_dir.path());
    }
    TempDir m_dir{"tamzu-levels"};
};

// The fs/4 sine at 45 degrees: every sample at +-a, the true peak 3 dB above them.
std::vector<double> QuarterRateSine(double a, std::size_t n) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = i % 4 < 2 ? a : -a;
    return v;
}

Bytes Wave16(const std::vector<double>& v) {
    std::vector<int> s(v.begin(), v.end());
    WaveFields w;
    w.data = Samples16(s);
    return MakeWave(w);
}

Bytes WaveFloat(const std::vector<double>& v) {
    Bytes data;
    for (const double x : v)
        PutLong(data, std::bit_cast<std::uint32_t>(static_cast<float>(x)));
    return MakeWave(FormatFields(3, 1, 32, 22050, data));
}

std::string Db(double dPeak, double dFullScale) {
    char s[32];
    std::snprintf(s, sizeof s, "%+.1f", 20.0 * std::log10(dPeak / dFullScale));
    return s;
}

// The report that the plain sums give: the samples past the level, the first of them at 44100 Hz,
// the peaks; empty when nothing passes.
std::string ExpectedReport(const std::string& sName, const std::vector<double>& in, double dLevel,
                           double dFullScale, bool bFloat) {
    const std::vector<double> sums = ReferenceSums(in);
    std::size_t nBeyond = 0, nFirst = 0;
    double dIn = 0.0, dOut = 0.0;
    for (const double x : in)
        dIn = std::max(dIn, std::fabs(x));
    for (std::size_t j = 0; j < sums.size(); ++j) {
        dOut = std::max(dOut, std::fabs(sums[j]));
        if (std::fabs(sums[j]) > dLevel && nBeyond++ == 0) nFirst = j;
    }
    if (nBeyond == 0) return "";
    char first[64];
    std::snprintf(first, sizeof first, " (first at %.4f s); ", static_cast<double>(nFirst) / 44100.0);
    return "tamzu-convert: " + sName + ": " + std::to_string(nBeyond) +
           (bFloat ? " samples over full scale" : " samples clipped") + first + "peak " +
           Db(dIn, dFullScale) + " dBFS in, " + Db(dOut, dFullScale) +
           (bFloat ? " dBFS out\n" : " dBFS before the clip\n");
}

} // namespace

TEST_F(Levels, ClippingAndPeaksAreReportedAsThePlainSumsGiveThem) {
    // 44100 samples: 88200 outputs, as in the measurement that asked for the report.
    const std::size_t n = 44100;
    std::vector<double> hot(n);
    for (std::size_t i = 0; i < n; ++i)
        hot[i] = 1.5 * std::sin(2.0 * M_PI * static_cast<double>(i) / 50.0);
    for (double& x : hot)
        x = static_cast<double>(static_cast<float>(x)); // as the file holds it
    struct Case {
        const char* pName;
        std::vector<double> in;
        bool bFloat;
        std::size_t nExpected; // samples reported, a known outcome
    };
    const Case cases[] = {
        // Every sample at full scale, the true peak 3 dB above: three of every four outputs clip.
        {"full-scale.wav", QuarterRateSine(32767, n), false, 66102},
        // 3.1 dB lower the steady tone stays below full scale, but the onset's overshoot does not.
        {"minus-3.1.wav", QuarterRateSine(std::round(32768 * std::pow(10.0, -3.1 / 20)), n), false, 1},
        {"minus-3.2.wav", QuarterRateSine(std::round(32768 * std::pow(10.0, -3.2 / 20)), n), false, 0},
        // Floats are never clipped: past 1.0 they are over full scale.
        {"float-hot.wav", hot, true, 47601},
    };
    for (const Case& c : cases) {
        PutFile(Path(c.pName), c.bFloat ? WaveFloat(c.in) : Wave16(c.in));
        const std::string want =
            ExpectedReport(Path(c.pName), c.in, c.bFloat ? 1.0 : 32767.0, c.bFloat ? 1.0 : 32768.0, c.bFloat);
        if (c.nExpected == 0)
            EXPECT_EQ(want, "") << c.pName;
        else
            EXPECT_NE(want.find(": " + std::to_string(c.nExpected) + " samples"), std::string::npos) << want;
        for (const char* pQuiet : {"", "-q "}) { // news about the output, which -q keeps
            const ShellRun r =
                Convert(std::string(pQuiet) + "-f " + Quote(Path(c.pName)) + " " + Quote(Path("out.wav")));
            EXPECT_EQ(r.nExit, 0) << c.pName << r.sErr;
            EXPECT_EQ(r.sErr, want) << c.pName;
        }
        if (!c.bFloat) continue;
        // Over full scale, yet written as it is: the output holds values past 1.0.
        const Bytes out = SlurpBytes(Path("out.wav"));
        double dMax = 0.0;
        for (std::size_t at = out.size() - std::size_t{8} * n; at < out.size(); at += 4)
            dMax = std::max(dMax, static_cast<double>(std::bit_cast<float>(GetLong(out, at))));
        EXPECT_GT(dMax, 1.4);
    }
}
