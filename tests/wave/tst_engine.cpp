// Every path of the filter engine against the plain full sum: each instruction set this machine
// has, one thread and several, whole channels and ranges cut anywhere.
#include "support/ReferenceFilter.h"
#include "wave/base/Cpus.h"
#include "wave/dsp/Coefficients.h"
#include "wave/dsp/FilterEngine.h"
#include "wave/format/Format.h"
#include "wave/format/SampleCodec.h"
#include "wave/state/WaveState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace tamzu;

namespace {

// The instruction sets this CPU can run. The tests loop over them, so a machine without AVX2
// covers fewer paths instead of failing. Auto is left out because it only resolves to one of the
// others.
std::vector<Simd> AvailableSets() {
    std::vector<Simd> sets;
    for (const Simd s : {Simd::Portable, Simd::Sse2, Simd::Avx2})
        if (SimdAvailable(s)) sets.push_back(s);
    return sets;
}

// Random samples over the whole range with runs of full scale in both directions, so that the
// start-up overshoot clips, and the most negative sample, which has no positive twin.
std::vector<double> Signal(std::size_t n, int nBits, std::uint64_t nSeed) {
    test::TestRandom rnd(nSeed);
    // Any width other than 16 gets the 8-bit range, so a signal for one bit still swings from -128
    // to 127 and leaves the clip something to do.
    const int nMax = nBits == 16 ? 32767 : 127;
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t r = i % 700;
        // Each stretch of 700 samples starts with 60 at the maximum and 60 at the minimum, and the
        // other 580 are random. A signal of 60 samples or fewer is therefore constant full scale.
        v[i] = r < 60 ? nMax : r < 120 ? -nMax - 1 : rnd.Next(-nMax - 1, nMax);
    }
    return v;
}

// Bitwise, so that a zero of the wrong sign is caught too.
bool SameBits(double a, double b) {
    // A plain == would take 0.0 and -0.0 as equal and no NaN as equal to another. Two NaNs match
    // here if their signs agree, whatever their payloads.
    return std::signbit(a) == std::signbit(b) && (a == b || (a != a && b != b));
}

} // namespace

TEST(Engine, WholeChannelsMatchThePlainSumOnEveryPath) {
    // Lengths around the scalar head (98 outputs), the vector tiles (4 and 16 inputs), and the
    // threads' chunks of 65536 outputs; 70001 frames gives three chunks per channel, the last short.
    const std::size_t lengths[] = {0,  1,  2,  3,  48, 49, 50,  51,   52,   53,    55,    64,   65,
                                   66, 67, 68, 69, 81, 97, 113, 1000, 4099, 32768, 32769, 70001};
    // A width of one bit clips everything to zero: negative sums keep the sign of their zero.
    for (const int nBits : {1, 8, 16}) {
        for (const std::size_t n : lengths) {
            // The channels have different seeds, so once a signal is long enough to reach its
            // random part, swapped or mixed channels show up.
            const std::vector<double> left = Signal(n, nBits, n * 3 + 1);
            const std::vector<double> right = Signal(n, nBits, n * 3 + 2);
            // Worked out once per length, outside the loops over instruction sets and threads,
            // because all of those must give this one result.
            const std::vector<double> wantL = test::ReferenceFilter(left, nBits);
            const std::vector<double> wantR = test::ReferenceFilter(right, nBits);
            for (const Simd simd : AvailableSets()) {
                for (const int nThreads : {1, 2, 3, 8}) {
                    // The filter gives two outputs for each input. 70001 frames make 140002 of
                    // them, which is two full chunks and a last one of 8930.
                    std::vector<double> outL(2 * n, 0.0), outR(2 * n, 0.0);
                    const double* const ppIn[2] = {left.data(), right.data()};
                    double* const ppOut[2] = {outL.data(), outR.data()};
                    FilterChannels({nThreads, simd}, kCoefficients, ppIn, ppOut, 2, n, ClipLimit(nBits));
                    for (std::size_t j = 0; j < 2 * n; ++j) {
                        ASSERT_TRUE(SameBits(outL[j], wantL[j]) && SameBits(outR[j], wantR[j]))
                            << SimdName(simd) << " threads " << nThreads << " bits " << nBits << " n " << n
                            << " j " << j << ": " << outL[j] << " vs " << wantL[j];
                    }
                }
            }
        }
    }
}

TEST(Engine, RangesCutAnywhereMatchWithHistoryOnly) {
    // The converter's way: a block of inputs with only the 49 before it, outputs from any start.
    const std::size_t n = 3000;
    const std::vector<double> in = Signal(n, 16, 99);
    const std::vector<double> want = test::ReferenceFilter(in, 16);
    // Half-open ranges of output indices, up to twice the 3000 inputs. They begin at even and odd
    // outputs, inside the head, where the history is still incomplete, and after it, and some hold
    // a single output.
    const std::ptrdiff_t cuts[][2] = {{0, 6000},    {0, 1},       {1, 2},       {97, 99},     {98, 130},
                                      {99, 131},    {100, 133},   {101, 1101},  {2000, 2033}, {2001, 2002},
                                      {5990, 6000}, {5967, 5999}, {4096, 4160}, {1234, 4321}};
    for (const Simd simd : AvailableSets()) {
        for (const auto& cut : cuts) {
            const std::ptrdiff_t jBegin = cut[0], jEnd = cut[1];
            // Output j reads inputs from j / 2 - 49 up to j / 2, so a range from 2000 needs input
            // 951 onwards. Near the start of the channel there is less history, and the base stops
            // at 0. At the other end, a range up to 2033 has 2032 as its last output, which needs
            // input 1016 and no more.
            const std::ptrdiff_t iBase = std::max<std::ptrdiff_t>(0, jBegin / 2 - 49);
            // Only the history and the block itself: reading outside would reach the poison.
            std::vector<double> block(in.begin() + iBase, in.begin() + (jEnd + 1) / 2);
            // A NaN spoils any sum it enters, so a read up to 64 samples outside the block shows
            // up as a failed comparison instead of passing unnoticed.
            block.insert(block.begin(), 64, std::numeric_limits<double>::quiet_NaN());
            block.insert(block.end(), 64, std::numeric_limits<double>::quiet_NaN());
            std::vector<double> out(static_cast<std::size_t>(jEnd - jBegin));
            // The input pointer skips the poison and points at the sample whose index in the
            // channel is iBase. The output pointer likewise stands for output jBegin, not for
            // output 0.
            FilterRangeWith(simd, kCoefficients, block.data() + 64, iBase, ClipLimit(16), out.data(), jBegin,
                            jEnd);
            for (std::ptrdiff_t j = jBegin; j < jEnd; ++j)
                ASSERT_TRUE(
                    SameBits(out[static_cast<std::size_t>(j - jBegin)], want[static_cast<std::size_t>(j)]))
                    << SimdName(simd) << " [" << jBegin << ", " << jEnd << ") j " << j;
        }
    }
}

namespace {

// What the last stage must find, from the plain sums: gain, then the count, then the clip.
struct Expected {
    // Holds the counts and peaks over the whole channel, with nFirstBeyond as an index into its
    // outputs.
    ClipTally tally;
    std::vector<double> out;
};
// Does slowly and plainly what the engine does in vectors, so the order of its steps is the
// contract: a sample is scaled, then measured, then clipped. Measuring after the clip would find
// nothing beyond the limit.
Expected ExpectedStage(const std::vector<double>& in, const FilterStage& stage) {
    Expected e;
    // Samples that aren't finite are left out, or a single infinity would become the peak and hide
    // the real one.
    for (const double x : in)
        if (std::isfinite(x)) e.tally.dInPeak = std::max(e.tally.dInPeak, std::fabs(x));
    // The plain sums, slots in ascending order; slot 99 (0.0) is never read, which matters once an
    // input is not finite.
    e.out.assign(2 * in.size(), 0.0);
    for (std::size_t j = 0; j < e.out.size(); ++j) {
        double& s = e.out[j];
        // The inputs stand in the even slots of a stream with zeros between them, so only slots
        // where j - k is even add anything. Output 5 takes k = 1, 3 and 5, which are inputs 2, 1
        // and 0. The test j >= k comes first because the indices are unsigned and j - k would
        // wrap.
        for (std::size_t k = 0; k < 99; ++k)
            if (j >= k && (j - k) % 2 == 0) s = s + (2.0 * kCoefficients[k]) * in[(j - k) / 2];
        s = s * stage.dGain;
        // An output that isn't finite is counted here alone and touches neither the peak nor the
        // count beyond the threshold.
        if (!std::isfinite(s)) {
            ++e.tally.nNonFinite;
        } else {
            e.tally.dOutPeak = std::max(e.tally.dOutPeak, std::fabs(s));
            // The right-hand side runs only for a sample beyond the threshold, so the count goes
            // up once for each, and the first one, seen while the count is still 0, leaves its
            // index. The threshold is separate from the limit, so a sample can be counted even
            // where an infinite limit leaves it unchanged.
            if (std::fabs(s) > stage.dCountAbove && e.tally.nBeyond++ == 0)
                e.tally.nFirstBeyond = static_cast<std::int64_t>(j);
        }
        // An infinity is brought to a finite limit here, while a NaN fails both comparisons and
        // stays in the output.
        if (s > stage.dLimit) s = stage.dLimit;
        if (s < -stage.dLimit) s = -stage.dLimit;
    }
    return e;
}

// Peaks are compared exactly, with no tolerance, since all paths must reach the same doubles. The
// text in where names the case and path that failed.
void ExpectSameTally(const ClipTally& got, const ClipTally& want, const std::string& where) {
    EXPECT_EQ(got.nBeyond, want.nBeyond) << where;
    EXPECT_EQ(got.nFirstBeyond, want.nFirstBeyond) << where;
    EXPECT_EQ(got.nNonFinite, want.nNonFinite) << where;
    EXPECT_EQ(got.dInPeak, want.dInPeak) << where;
    EXPECT_EQ(got.dOutPeak, want.dOutPeak) << where;
}

} // namespace

TEST(Engine, TheLastStageCountsWhatTheClipChangesOnEveryPath) {
    const double kInf = std::numeric_limits<double>::infinity();
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    // Floats: mostly within full scale, a burst above it, and non-finite samples late on, so that a
    // vector block holds them.
    std::vector<double> floats(5000);
    test::TestRandom rnd(3);
    // These samples stay within half of full scale, so outputs beyond it come from the burst of
    // 1.5 or from the samples that aren't finite.
    for (std::size_t i = 0; i < floats.size(); ++i)
        floats[i] = rnd.Next(-1000, 1000) / 2000.0;
    for (std::size_t i = 1200; i < 1230; ++i)
        floats[i] = 1.5;
    // An input at i reaches outputs 2 * i to 2 * i + 98. The NaN therefore spoils outputs 6002 to
    // 6100 and the infinity 9000 to 9098, which makes 198 outputs that aren't finite.
    floats[3001] = kNaN;
    floats[4500] = kInf;
    struct Case {
        const char* pName;
        std::vector<double> in;
        double dLimit, dGain;
    };
    // Gains are factors of 10 to the power dB / 20, so -6 dB is about 0.501, +4 dB about 1.585 and
    // -12 dB about 0.251. The float cases have an infinite limit: nothing is clipped, but the
    // tally is still kept.
    const Case cases[] = {
        {"16-bit, clipping", Signal(4099, 16, 7), ClipLimit(16), 1.0},
        {"16-bit, gain -6 dB", Signal(4099, 16, 7), ClipLimit(16), std::pow(10.0, -6.0 / 20.0)},
        {"16-bit, gain +4 dB", Signal(4099, 16, 8), ClipLimit(16), std::pow(10.0, 4.0 / 20.0)},
        {"16-bit, quiet", std::vector<double>(3000, 100.0), ClipLimit(16), 1.0},
        {"8-bit", Signal(1000, 8, 9), ClipLimit(8), 1.0},
        {"float", floats, kInf, 1.0},
        {"float, gain -12 dB", floats, kInf, std::pow(10.0, -12.0 / 20.0)},
    };
    for (const Case& c : cases) {
        // The reference and the ranges share this one stage, so their limit, gain and threshold
        // can't differ.
        const FilterStage stage = StageFor(c.dLimit, c.dGain);
        const Expected want = ExpectedStage(c.in, stage);
        const std::size_t n = c.in.size();
        for (const Simd simd : AvailableSets()) {
            const std::string where = std::string(c.pName) + ", " + SimdName(simd);
            // Cut where the converter cuts: blocks with their history, from odd starts too.
            ClipTally got;
            std::vector<double> out(2 * n);
            // The step of 1237 outputs is odd, so the ranges start at even and odd outputs in
            // turn: 0, 1237, 2474 and so on. The last range is cut to what remains.
            for (std::ptrdiff_t j = 0; j < static_cast<std::ptrdiff_t>(2 * n);) {
                const std::ptrdiff_t jEnd =
                    std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(2 * n), j + 1237);
                const std::ptrdiff_t iBase = std::max<std::ptrdiff_t>(0, j / 2 - 49);
                // The same tally goes into each call. The counts must add up over the ranges, the
                // peaks must be the largest of them all, and nFirstBeyond must keep the first
                // range's find as an index into the whole channel.
                FilterRangeWith(simd, kCoefficients, c.in.data() + iBase, iBase, stage, out.data() + j, j,
                                jEnd, got);
                j = jEnd;
            }
            ExpectSameTally(got, want.tally, where + ", ranges");
            for (std::size_t j = 0; j < 2 * n; ++j)
                ASSERT_TRUE(SameBits(out[j], want.out[j])) << where << " j " << j;
            if (c.dGain != 1.0) continue; // the whole channels go through gain 1 only
            for (const int nThreads : {1, 3}) {
                std::vector<double> whole(2 * n, 0.0);
                const double* const ppIn[1] = {c.in.data()};
                double* const ppOut[1] = {whole.data()};
                ClipTally tally;
                // FilterChannels gets the limit rather than a stage, so the threshold it counts by
                // must come out the same as that of StageFor at gain 1. The empty braces mean no
                // progress callback.
                FilterChannels({nThreads, simd}, kCoefficients, ppIn, ppOut, 1, n, c.dLimit, {}, &tally);
                ExpectSameTally(tally, want.tally, where + ", channels");
            }
        }
    }
}

namespace {} // namespace

TEST(Engine, SilentChannelsAreSkippedButAnySoundIsNot) {
    // A channel is skipped only when every sample is zero; one sound anywhere must be filtered.
    const std::size_t n = 200;
    // The first and last samples, both sides of the edge at eight, and one in the middle: a scan
    // that works in blocks could miss a sample at a block's edge or in the rest after the last
    // block.
    for (const std::size_t nAt : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{100}, n - 1}) {
        std::vector<double> in(n, 0.0);
        in[nAt] = 1.0;
        EXPECT_FALSE(AllZero(in.data(), n)) << nAt;
        const std::vector<double> want = test::ReferenceFilter(in, 16);
        std::vector<double> out(2 * n, 0.0);
        const double* const ppIn[1] = {in.data()};
        double* const ppOut[1] = {out.data()};
        FilterChannels({1, Simd::Auto}, kCoefficients, ppIn, ppOut, 1, n, ClipLimit(16));
        EXPECT_EQ(out, want) << nAt;
    }
    std::vector<double> silent(n, 0.0);
    // A negative zero is still silence. It equals 0.0 but has its sign bit set, so a scan that
    // looked for any set bit would take this channel for sound.
    silent[5] = -0.0;
    EXPECT_TRUE(AllZero(silent.data(), n));
    std::vector<double> out(2 * n, 7.0); // not zero, to show that nothing was written
    const double* const ppIn[1] = {silent.data()};
    double* const ppOut[1] = {out.data()};
    FilterChannels({1, Simd::Auto}, kCoefficients, ppIn, ppOut, 1, n, ClipLimit(16));
    // A skipped channel's output is left as it was. Callers that want silence there must hand over
    // buffers that are already zero.
    EXPECT_EQ(out, std::vector<double>(2 * n, 7.0));
}

TEST(Engine, ProgressComesOnTheCallersThreadAndEndsAtOne) {
    // The 600000 outputs are ten chunks of at most 65536, enough work for four threads to share.
    const std::size_t n = 300000;
    const std::vector<double> in = Signal(n, 16, 5);
    std::vector<double> out(2 * n, 0.0);
    const double* const ppIn[1] = {in.data()};
    double* const ppOut[1] = {out.data()};
    // With no delay the reports start at once, while 3600 is far longer than the work takes, so
    // that run must stay quiet to the end.
    for (const double dDelay : {0.0, 3600.0}) {
        std::vector<double> seen;
        bool bOtherThread = false;
        const std::thread::id self = std::this_thread::get_id();
        EngineOptions o{4, Simd::Auto};
        o.dProgressDelay = dDelay;
        // The callback writes to seen and bOtherThread without a lock. That is sound only as long
        // as the engine calls it on the calling thread, which is what is being tested.
        FilterChannels(o, kCoefficients, ppIn, ppOut, 1, n, ClipLimit(16), [&](double f) {
            bOtherThread |= std::this_thread::get_id() != self;
            seen.push_back(f);
        });
        EXPECT_FALSE(bOtherThread);
        if (dDelay > 0) {
            EXPECT_TRUE(seen.empty()) << "work shorter than the delay reports nothing";
            continue;
        }
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), 1.0);
        // Progress may repeat a value but must not go back.
        for (std::size_t i = 1; i < seen.size(); ++i)
            EXPECT_LE(seen[i - 1], seen[i]);
    }
}

TEST(Engine, EnvironmentPinsThreadsAndInstructionSet) {
    using Problem = EnvironmentCheck::Problem;
    struct Case {
        const char* pThreads;
        const char* pSimd;
        int nWantThreads; // 0: one per usable CPU
        Simd wantSimd;    // resolved against this CPU below
        Problem threads;
        Problem simd;
    };
    const Problem ok = Problem::None, bad = Problem::Unreadable;
    // The thread count is accepted from 1 to 1024 and as bare digits: a sign, a leading space, a
    // trailing letter or a number too large for an int is refused. The words for the instruction
    // set must match exactly, in lower case. A good word for a set this CPU lacks is Unavailable
    // rather than Unreadable.
    const Case cases[] = {
        {"3", "portable", 3, Simd::Portable, ok, ok},
        {"1", "sse2", 1, Simd::Sse2, ok, ok},
        {"2", "avx2", 2, Simd::Avx2, ok, SimdAvailable(Simd::Avx2) ? ok : Problem::Unavailable},
        {"1024", "auto", 1024, Simd::Auto, ok, ok},
        {"", "", 0, Simd::Auto, ok, ok}, // set but empty counts as unset
        // What cannot be read gets the default, and a word for the caller to pass on.
        {"0", "AVX2", 0, Simd::Auto, bad, bad},
        {"-1", "altivec", 0, Simd::Auto, bad, bad},
        {"many", "avx2 ", 0, Simd::Auto, bad, bad},
        {"1025", "sse", 0, Simd::Auto, bad, bad},
        {"99999999999999999999", "portable", 0, Simd::Portable, bad, ok},
        {"4x", "sse2", 0, Simd::Sse2, bad, ok},
        {" 4", "sse2", 0, Simd::Sse2, bad, ok},
        {"+4", "sse2", 0, Simd::Sse2, bad, ok},
    };
    for (const Case& c : cases) {
        setenv("TAMZU_THREADS", c.pThreads, 1);
        setenv("TAMZU_SIMD", c.pSimd, 1);
        const EngineOptions o = ResolveOptions({});
        // EnvironmentThreads gives 0 when the variable names no count, and ResolveOptions turns
        // that 0 into the number of usable CPUs.
        EXPECT_EQ(o.nThreads, c.nWantThreads > 0 ? c.nWantThreads : UsableCpus()) << c.pThreads;
        EXPECT_EQ(EnvironmentThreads(), c.nWantThreads) << c.pThreads;
        // The expected set is resolved as well, so the avx2 row also holds on a CPU without it.
        EXPECT_EQ(o.simd, ResolveSimd(c.wantSimd)) << c.pSimd;
        EXPECT_TRUE(SimdAvailable(o.simd));
        const EnvironmentCheck check = CheckEnvironment();
        EXPECT_EQ(check.threads, c.threads) << c.pThreads;
        // The refused text comes back unchanged for use in a message, and is empty when there is
        // nothing to report.
        EXPECT_EQ(check.sThreads, c.threads == ok ? "" : c.pThreads);
        EXPECT_EQ(check.simd, c.simd) << c.pSimd;
        EXPECT_EQ(check.sSimd, c.simd == ok ? "" : c.pSimd);
        // Explicit options win over the environment.
        EXPECT_EQ(ResolveOptions({5, Simd::Portable}).nThreads, 5);
        EXPECT_EQ(ResolveOptions({5, Simd::Portable}).simd, Simd::Portable);
    }
    // The environment belongs to the whole process, so the variables are removed before the check
    // below and before later tests that run with Simd::Auto.
    unsetenv("TAMZU_THREADS");
    unsetenv("TAMZU_SIMD");
    EXPECT_TRUE(CheckEnvironment().ok());
    EXPECT_NE(ResolveSimd(Simd::Auto), Simd::Auto);
    // "nan" needs a case of its own: it can be parsed as a number, and a test for less than zero
    // wouldn't stop it.
    for (const char* pDelay : {"soon", "-1", "1s", "nan"}) {
        setenv("TAMZU_PROGRESS_DELAY", pDelay, 1);
        EXPECT_EQ(CheckEnvironment().delay, bad) << pDelay;
        EXPECT_EQ(ResolveOptions({}).dProgressDelay, 0.5) << pDelay;
    }
    // Zero is a valid delay and must not be mistaken for an unset variable, which would give 0.5.
    setenv("TAMZU_PROGRESS_DELAY", "0", 1);
    EXPECT_TRUE(CheckEnvironment().ok());
    EXPECT_EQ(ResolveOptions({}).dProgressDelay, 0.0);
    unsetenv("TAMZU_PROGRESS_DELAY");
}

TEST(Engine, LargeBuffersAreZeroedMovableAndComputeThroughTheState) {
    // Long enough for system-mapped buffers and several threads: the state's own path.
    const std::size_t n = 600001;
    const std::vector<double> left = Signal(n, 16, 21);
    CWaveState s;
    // The dimensions come before AllocInput, which has only the state's own fields to size the
    // buffers from.
    s.m_nFrames = static_cast<int>(n);
    s.m_nBitsPerSample = 16;
    s.m_nChannels = 1;
    ASSERT_TRUE(s.AllocInput());
    // The start, the middle and the last of 2 * n slots, to show that the input buffer is zeroed
    // and reaches that far.
    for (const std::size_t i : {std::size_t{0}, n, 2 * n - 1})
        ASSERT_EQ(s.m_pInL[i], 0.0) << i;
    for (std::size_t i = 0; i < n; ++i)
        s.m_pInL[i] = left[i];
    // The samples were put in by hand, so the flag that says they are loaded is set by hand too,
    // before Compute.
    s.m_bLoaded = 1;
    ASSERT_TRUE(s.Compute());
    const std::vector<double> want = test::ReferenceFilter(left, 16);
    for (std::size_t j = 0; j < 2 * n; ++j)
        ASSERT_TRUE(SameBits(s.m_pOutL[j], want[j])) << j;
    // With one channel the right output must stay silent throughout, including the kDerivedTail
    // slots after the last output. The loop below checks the same tail on the left, where the
    // filter must not have written.
    for (std::size_t j = 0; j < 2 * n + kDerivedTail; ++j)
        ASSERT_EQ(s.m_pOutR[j], 0.0) << j;
    for (std::size_t j = 2 * n; j < 2 * n + kDerivedTail; ++j)
        ASSERT_EQ(s.m_pOutL[j], 0.0) << j;
    // The interpolated buffer holds the input with a zero after each sample: in[0], 0, in[1], 0
    // and so on.
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_TRUE(s.m_pIntpL[2 * i] == left[i] && s.m_pIntpL[2 * i + 1] == 0.0) << i;

    // Moving hands over the memory and must leave the source empty with size 0, not with a stale
    // size over a buffer it no longer has. The size that moves along includes the tail.
    SampleBuffer moved = std::move(s.m_pOutL);
    EXPECT_FALSE(s.m_pOutL);
    EXPECT_EQ(s.m_pOutL.size(), 0u);
    EXPECT_EQ(moved.size(), 2 * n + kDerivedTail);
    EXPECT_TRUE(SameBits(moved[2 * n - 1], want[2 * n - 1]));
}

TEST(Engine, EncodingGivesTheCodecsBytesOnEveryPath) {
    // Values around every truncation edge, and some beyond 32 bits, which the vector path must leave
    // to the scalar one: wherever they fall in a block, and however long the run.
    const double values[] = {0.0,      -0.0,         0.5,           -0.5,     0.999,    -0.999,  1.0,
                             -1.0,     1.5,          -1.5,          32767.0,  -32767.0, 32767.9, -32768.0,
                             -32768.9, 65535.0,      65536.5,       -65537.0, 1e9,      -1e9,    3e9,
                             -3e9,     2147483647.9, -2147483648.9, 1e300,    -1e300};
    const std::size_t nValues = std::size(values);
    for (const Simd simd : AvailableSets()) {
        for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{7},
                                    std::size_t{8}, std::size_t{9}, std::size_t{31}, std::size_t{64}}) {
            // Shifts of 0, 5, 10 and so on up to 25 change which value falls at which place in a
            // vector block.
            for (std::size_t nShift = 0; nShift < nValues; nShift += 5) {
                std::vector<double> left(n + 2), right(n + 2);
                for (std::size_t i = 0; i < n + 2; ++i) {
                    left[i] = values[(i + nShift) % nValues];
                    // The right channel walks the 26 values in steps of three with the sign
                    // turned. Three and 26 share no factor, so a long enough run still meets them
                    // all, paired differently from the left.
                    right[i] = -values[(3 * i + nShift) % nValues];
                }
                for (const bool bMono : {true, false}) {
                    for (const bool b16 : {true, false}) {
                        // Four bytes a frame is the most any layout needs, two channels of 16
                        // bits. The whole buffers are compared, so a byte written past the encoded
                        // frames replaces the 0xA5 and fails the test.
                        std::vector<unsigned char> want(4 * (n + 2), 0xA5), got(4 * (n + 2), 0xA5);
                        // Encoding starts at index 1 rather than 0, so a path that ignored the
                        // start would encode the wrong samples.
                        const std::size_t nWant =
                            EncodeFrames(left.data(), right.data(), 1, n + 1, bMono, b16, want.data());
                        const std::size_t nGot = EncodeFramesWith(simd, left.data(), right.data(), 1, n + 1,
                                                                  bMono, b16, got.data());
                        ASSERT_EQ(nGot, nWant);
                        ASSERT_EQ(got, want) << SimdName(simd) << " n " << n << " shift " << nShift
                                             << " mono " << bMono << " 16-bit " << b16;
                    }
                }
            }
        }
    }
}

TEST(Engine, DecodingGivesTheCodecsValuesOnEveryPath) {
    // Every 16-bit pattern's edges (0x8000, 0x7FFF, 0xFFFF, 0x0000) among random bytes, for each width
    // and layout, from blocks that start at a frame and within one, of lengths around the vectors'.
    test::TestRandom rnd(77);
    std::vector<unsigned char> bytes(std::size_t{3} * 70);
    // The first matching rule wins: byte 77, a multiple of both 11 and 7, is 0x80. The 210 bytes
    // are enough for the longest run here, 63 samples of 3 bytes.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = i % 11 == 0   ? 0x80
                   : i % 13 == 0 ? 0x7F
                   : i % 7 == 0  ? 0xFF
                                 : static_cast<unsigned char>(rnd.Next(0, 255));
    for (const Simd simd : AvailableSets()) {
        for (const int nWidth : {1, 2, 3}) {
            for (const bool bMono : {true, false}) {
                // The position of the block's first sample in the stream. With two channels an odd
                // position means the block starts with a right sample, so the split into left and
                // right has to begin the other way round.
                for (const std::size_t nFirst :
                     {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
                    for (const std::size_t n :
                         {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{9},
                          std::size_t{17}, std::size_t{40}, std::size_t{63}}) {
                        // The 5.0 marks slots the decoder must leave alone. Both decoders have to
                        // leave the same ones, so a stray write before or after the decoded
                        // samples is caught. The 80 slots hold the furthest mono case, 7 + 63.
                        std::vector<double> wantL(80, 5.0), wantR(80, 5.0), gotL(80, 5.0), gotR(80, 5.0);
                        DecodeSamples(bytes.data(), n, nWidth, bMono, nFirst, wantL.data(), wantR.data());
                        DecodeSamplesWith(simd, bytes.data(), n, nWidth, bMono, nFirst, gotL.data(),
                                          gotR.data());
                        ASSERT_TRUE(gotL == wantL && gotR == wantR)
                            << SimdName(simd) << " width " << nWidth << " mono " << bMono << " first "
                            << nFirst << " n " << n;
                    }
                }
            }
        }
    }
}

TEST(Engine, TheDefaultThreadCountIsOnePerUsableCpuAndTheStreamStopsAtSix) {
    EXPECT_EQ(DefaultThreads(ThreadUse::Filter), std::min(UsableCpus(), kMaxThreads));
    // The stream has one more upper bound than the filter. On a machine with fewer CPUs than any
    // of the limits, both uses get one thread per usable CPU.
    EXPECT_EQ(DefaultThreads(ThreadUse::Stream), std::min({UsableCpus(), kMaxThreads, kMaxStreamWorkers}));
}
