// What the installed converter says of the sound it made: the clipping and the peaks, against the
// plain sums computed here.
#include "support/Files.h"
#include "support/ReferenceFilter.h"
#include "support/Shell.h"
#include "support/WaveBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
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
           (nBeyond == 1 ? " sample" : " samples") + (bFloat ? " over full scale" : " clipped") + first +
           "peak " + Db(dIn, dFullScale) + " dBFS in, " + Db(dOut, dFullScale) +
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
            EXPECT_NE(want.find(": " + std::to_string(c.nExpected) + " sample"), std::string::npos) << want;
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

namespace {

// The samples of a 16-bit or wider integer output, from its data chunk.
std::vector<std::int64_t> IntegerSamples(const Bytes& b, int nBytes) {
    std::size_t at = 12;
    while (at + 8 <= b.size() && std::string(b.begin() + static_cast<std::ptrdiff_t>(at),
                                             b.begin() + static_cast<std::ptrdiff_t>(at) + 4) != "data")
        at += 8 + GetLong(b, at + 4) + GetLong(b, at + 4) % 2;
    std::vector<std::int64_t> v;
    for (std::size_t i = at + 8; i + static_cast<std::size_t>(nBytes) <= b.size();
         i += static_cast<std::size_t>(nBytes)) {
        std::uint32_t u = 0;
        for (int k = 0; k < nBytes; ++k)
            u |= static_cast<std::uint32_t>(b[i + static_cast<std::size_t>(k)]) << (8 * k + 32 - 8 * nBytes);
        v.push_back(static_cast<std::int32_t>(u) >> (32 - 8 * nBytes));
    }
    return v;
}

// What an integer output holds for the sums: each multiplied by dGain, clipped, then truncated or
// rounded (halves away from zero) to a multiple of nStep, the largest multiple within the clip at most.
std::vector<std::int64_t> Expected(const std::vector<double>& sums, double dGain, int nBits, bool bRound,
                                   std::int64_t nStep = 1) {
    const double dLimit = std::ldexp(1.0, nBits - 1) - 1.0;
    const auto nTop = static_cast<std::int64_t>(dLimit) / nStep * nStep;
    std::vector<std::int64_t> v;
    for (const double s : sums) {
        const double c = std::max(-dLimit, std::min(dLimit, s * dGain));
        const double q = c / static_cast<double>(nStep);
        const auto n = static_cast<std::int64_t>(bRound ? std::round(q) : std::trunc(q)) * nStep;
        v.push_back(std::min(n, nTop));
    }
    return v;
}

// 24-bit samples in an extensible fmt chunk with 20 valid bits.
Bytes Wave24Valid20(const std::vector<double>& v) {
    WaveFields w = FormatFields(0xFFFE, 1, 24, 22050, {});
    w.nFmtSize = 40;
    PutShort(w.fmtExtension, 22);
    PutShort(w.fmtExtension, 20);
    PutLong(w.fmtExtension, 4);
    for (const int c : {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71})
        w.fmtExtension.push_back(static_cast<unsigned char>(c));
    for (const double x : v) {
        const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(x));
        for (int k = 0; k < 3; ++k)
            w.data.push_back(static_cast<unsigned char>(u >> (8 * k)));
    }
    return MakeWave(w);
}

} // namespace

TEST_F(Levels, GainAndRoundingGiveExactlyTheirRules) {
    const std::vector<double> full = QuarterRateSine(32767, 4000);
    TestRandom rnd(5);
    std::vector<double> noise(3000), wide(3000);
    for (std::size_t i = 0; i < noise.size(); ++i) {
        noise[i] = rnd.Next(-32768, 32767);
        wide[i] = rnd.Next(-524288, 524287) * 16.0;
    }
    struct Case {
        const char* pOptions;
        const std::vector<double>& in;
        bool b24;
        double dGain;
        bool bRound;
    };
    const Case cases[] = {
        {"", full, false, 1.0, false},
        {"--gain 0", full, false, 1.0, false}, // 0 dB: the design's bytes
        {"--gain -6", full, false, std::pow(10.0, -6.0 / 20.0), false},
        {"--gain 4.5", noise, false, std::pow(10.0, 4.5 / 20.0), false},
        {"--round", noise, false, 1.0, true},
        {"--round --gain -20", noise, false, std::pow(10.0, -20.0 / 20.0), true},
        {"", wide, true, 1.0, false},
        {"--round", wide, true, 1.0, true}, // to the nearest step of 16
    };
    for (const Case& c : cases) {
        PutFile(Path("in.wav"), c.b24 ? Wave24Valid20(c.in) : Wave16(c.in));
        const ShellRun r =
            Convert(std::string(c.pOptions) + " -f " + Quote(Path("in.wav")) + " " + Quote(Path("out.wav")));
        EXPECT_EQ(r.nExit, 0) << c.pOptions << r.sErr;
        const std::vector<std::int64_t> want =
            Expected(ReferenceSums(c.in), c.dGain, c.b24 ? 24 : 16, c.bRound, c.b24 ? 16 : 1);
        EXPECT_EQ(IntegerSamples(SlurpBytes(Path("out.wav")), c.b24 ? 3 : 2), want) << c.pOptions;
    }
    // Lowered by 6 dB, the full-scale sine no longer clips: nothing to say.
    PutFile(Path("in.wav"), Wave16(full));
    EXPECT_EQ(Convert("--gain -6 -f " + Quote(Path("in.wav")) + " " + Quote(Path("out.wav"))).sErr, "");
    for (const char* pBad : {"--gain", "--gain x", "--gain 201", "--gain nan", "--gain ''"}) {
        const ShellRun r =
            Convert(std::string(pBad) + " " + Quote(Path("in.wav")) + " " + Quote(Path("o.wav")));
        EXPECT_EQ(r.nExit, 1) << pBad;
        EXPECT_EQ(r.sErr.rfind("tamzu-convert: --gain needs a number of dB", 0), 0u) << pBad << r.sErr;
    }
}

TEST_F(Levels, GuardLowersTheGainJustEnoughAndOnlyForFilesReadTwice) {
    PutFile(Path("full.wav"), Wave16(QuarterRateSine(32767, 4000)));
    const ShellRun r = Convert("--guard " + Quote(Path("full.wav")) + " " + Quote(Path("out.wav")));
    EXPECT_EQ(r.nExit, 0);
    // Said once, as the gain it chose; and nothing clipped.
    EXPECT_EQ(r.sErr.rfind("tamzu-convert: " + Path("full.wav") + ": --guard: gain -3.1 dB", 0), 0u)
        << r.sErr;
    EXPECT_EQ(r.sErr.find('\n'), r.sErr.size() - 1) << r.sErr;
    std::int64_t nPeak = 0;
    for (const std::int64_t v : IntegerSamples(SlurpBytes(Path("out.wav")), 2))
        nPeak = std::max(nPeak, v < 0 ? -v : v);
    EXPECT_EQ(nPeak, 32767); // the loudest sum lands on the clip level itself
    // A float file is never clipped: the guard changes nothing, and says so.
    std::vector<double> hot(2000);
    for (std::size_t i = 0; i < hot.size(); ++i)
        hot[i] = static_cast<float>(1.5 * std::sin(static_cast<double>(i) / 7.0));
    PutFile(Path("hot.wav"), WaveFloat(hot));
    const ShellRun f = Convert("-q --guard " + Quote(Path("hot.wav")) + " " + Quote(Path("guarded.wav")));
    EXPECT_EQ(f.sErr.rfind("tamzu-convert: " + Path("hot.wav") +
                               ": --guard changes nothing: a float output is never clipped\n",
                           0),
              0u)
        << f.sErr;
    Convert(Quote(Path("hot.wav")) + " " + Quote(Path("plain.wav")));
    EXPECT_EQ(Slurp(Path("guarded.wav")), Slurp(Path("plain.wav")));
    // A pipe cannot be read twice: refused before anything is read or made.
    const ShellRun p =
        Convert("--guard - " + Quote(Path("piped.wav")) + " < /dev/null | true; cat " +
                Quote(Path("full.wav")) + " | " + Quote(kProgram) + " --guard - " + Quote(Path("piped.wav")));
    EXPECT_EQ(p.nExit, 1);
    EXPECT_NE(p.sErr.find("--guard reads the input twice"), std::string::npos) << p.sErr;
    EXPECT_FALSE(std::filesystem::exists(Path("piped.wav")));
}

TEST_F(Levels, AlignRemovesTheFiltersDelay) {
    // An impulse at input frame 200 peaks at output 449 by default, at 400 aligned; the aligned
    // output is the default's 49 samples on, its last 49 from the filter's tail past the end.
    std::vector<double> in(1000, 0.0);
    in[200] = 20000;
    in[990] = -20000; // near the end, so that the tail matters
    PutFile(Path("in.wav"), Wave16(in));
    std::vector<double> padded = in;
    padded.resize(in.size() + 25, 0.0);
    const std::vector<double> sums = ReferenceSums(padded);
    const std::vector<std::int64_t> all = Expected(sums, 1.0, 16, false);
    for (const bool bAlign : {false, true}) {
        const ShellRun r = Convert(std::string(bAlign ? "--align" : "") + " -f " + Quote(Path("in.wav")) +
                                   " " + Quote(Path("out.wav")));
        EXPECT_EQ(r.nExit, 0) << r.sErr;
        const std::vector<std::int64_t> got = IntegerSamples(SlurpBytes(Path("out.wav")), 2);
        ASSERT_EQ(got.size(), 2 * in.size());
        const std::size_t nShift = bAlign ? 49 : 0;
        EXPECT_EQ(got, std::vector<std::int64_t>(all.begin() + static_cast<std::ptrdiff_t>(nShift),
                                                 all.begin() +
                                                     static_cast<std::ptrdiff_t>(nShift + 2 * in.size())));
        const auto peak = std::max_element(got.begin(), got.begin() + 900);
        EXPECT_EQ(peak - got.begin(), bAlign ? 400 : 449);
    }
}
