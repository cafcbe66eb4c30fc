/*
 * Checks the spectra of a signal before, between and after zero insertion and filtering, from a
 * single averaged transform up to whole files. Synthetic sines and noise are served through three
 * readers, of which the interpolated and output ones derive their samples from the input one; a
 * plan picks the segments, and the averaged levels are compared with amplitudes worked out by hand
 * and with the filter's response summed here from its taps. The last tests go through real files,
 * in each sample format and both held open and held whole.
 */
#include "support/Files.h"
#include "support/WaveBytes.h"
#include "wave/dsp/Coefficients.h"
#include "wave/dsp/Spectrum.h"
#include "wave/state/SpanSource.h"
#include "wave/state/Spectra.h"
#include "wave/state/WaveSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace {

// The input's sample rate. The interpolated and filtered signals run at 44100, so the input's
// Nyquist frequency, 11025, lies in the middle of their spectra.
constexpr double kRate = 22050.0;

// The filter's gain at f of the doubled rate 2 * kRate relative to 0 Hz, in dB, summed here over
// the coefficient table with cosines and sines.
double TableGainDb(double f) {
    double dRe = 0.0, dIm = 0.0, dDc = 0.0;
    for (int k = 0; k < tamzu::kTaps; ++k) {
        // Tap k lies k samples of the doubled rate late, so at f = kRate the phase turns by pi
        // from one tap to the next.
        const double dPhase = 2.0 * std::numbers::pi * f / (2.0 * kRate) * k;
        dRe += tamzu::kCoefficients[k] * std::cos(dPhase);
        dIm -= tamzu::kCoefficients[k] * std::sin(dPhase);
        dDc += tamzu::kCoefficients[k];
    }
    // Dividing by the sum of the taps makes 0 Hz read 0 dB and takes the filter's gain of two out;
    // a caller that compares absolute levels has to account for it.
    return 20.0 * std::log10(std::hypot(dRe, dIm) / std::abs(dDc));
}

// The index returned counts from the start of db, not from nLo. nHi is exclusive, and of equal
// peaks the lowest bin wins.
std::size_t PeakBin(const std::vector<double>& db, std::size_t nLo, std::size_t nHi) {
    return static_cast<std::size_t>(std::max_element(db.begin() + static_cast<std::ptrdiff_t>(nLo),
                                                     db.begin() + static_cast<std::ptrdiff_t>(nHi)) -
                                    db.begin());
}

// A sine of amplitude dAmp at dFreq as the input signal, the zero-inserted and filtered signals
// computed from it as the window computes them.
tamzu::StageReaders SineStages(double dFreq, double dAmp, std::int64_t nFrames) {
    // The readers outlive this call, so they capture by value: interpolated and output each keep
    // their own copy of input and recompute from it.
    tamzu::StageReaders r;
    r.input = [=](std::ptrdiff_t nFirst, std::size_t n, double* out) {
        for (std::size_t i = 0; i < n; ++i) {
            const auto nAt = nFirst + static_cast<std::ptrdiff_t>(i);
            out[i] = nAt >= 0 && nAt < nFrames
                         ? dAmp * std::sin(2.0 * std::numbers::pi * dFreq * static_cast<double>(nAt) / kRate)
                         : 0.0;
        }
        return true;
    };
    r.interpolated = [read = r.input](std::ptrdiff_t nFirst, std::size_t n, double* out) {
        return tamzu::InterpolatedFrom(read, nFirst, n, out);
    };
    r.output = [read = r.input, nFrames](std::ptrdiff_t nFirst, std::size_t n, double* out) {
        return tamzu::FilteredFrom(read, nFrames, tamzu::kCoefficients, 32767.0, nFirst, n, out);
    };
    return r;
}

TEST(Spectrum, ASineOnABinReadsItsAmplitudeInDbOfFullScale) {
    // The levels are 20 * log10(dAmp / 32768): 16384 gives -6.0206, 3276.8 gives -20. Silence
    // reads the floor, -120, not minus infinity.
    const struct {
        std::size_t n, nBin;
        double dAmp, dDb;
    } cases[] = {{4096, 100, 32768.0, 0.0},
                 {4096, 1950, 16384.0, -6.0206},
                 {8192, 7, 3276.8, -20.0},
                 {65536, 30000, 32.768, -60.0},
                 {16, 0, 0.0, -120.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " bin " + std::to_string(c.nBin));
        std::vector<double> x(c.n);
        for (std::size_t i = 0; i < c.n; ++i)
            x[i] = c.dAmp * std::cos(2.0 * std::numbers::pi * static_cast<double>(c.nBin * i) /
                                         static_cast<double>(c.n) +
                                     0.3);
        tamzu::SpectrumAverager averager(c.n);
        averager.Add(x.data());
        const std::vector<double> db = averager.Db(32768.0);
        ASSERT_EQ(db.size(), c.n / 2 + 1);
        EXPECT_NEAR(db[c.nBin], c.dDb, 0.01);
        if (c.dAmp > 0.0) {
            // The bin checked for leakage lies a quarter of the segment on, wrapped into range:
            // from bin 1950 of 4096 it is 2974 - 2048 = 926. For the sine at -60 dB the limit of
            // -140 would be under the floor, so the floor is the limit.
            EXPECT_EQ(PeakBin(db, 0, db.size()), c.nBin);
            // The Hann window's main lobe is two bins each side; past it the leakage is far down.
            EXPECT_LE(db[(c.nBin + c.n / 4) % (c.n / 2)], std::max(c.dDb - 80.0, tamzu::kSpectrumFloorDb));
        }
    }
}

TEST(Spectrum, SamplesThatAreNotFiniteCountAsSilence) {
    std::vector<double> x(64, 0.0);
    // One NaN or infinity let into the transform would spoil every bin. Counted as zeros, they
    // leave pure silence, and each bin reads exactly the floor.
    x[3] = std::nan("");
    x[9] = HUGE_VAL;
    tamzu::SpectrumAverager averager(x.size());
    averager.Add(x.data());
    for (const double d : averager.Db(1.0))
        EXPECT_EQ(d, tamzu::kSpectrumFloorDb);
}

TEST(Spectrum, ThePlanTakesOneBlockUpToASegmentAndSpreadsSegmentsPastIt) {
    const struct {
        // In these cases a segment is the smallest power of two that holds the span, from 4096 to
        // 65536: 4097 takes 8192. Past that, 126976 leaves 61440 frames after the first segment,
        // two steps of at most 32768, so three starts. 62 << 14 would need 30 starts at that step
        // and is held to 16.
        std::int64_t nSpan, nFrames;
        std::size_t nStarts;
    } cases[] = {{62, 4096, 1},     {3968, 4096, 1},    {4097, 8192, 1},         {63488, 65536, 1},
                 {65536, 65536, 1}, {126976, 65536, 3}, {62LL << 14, 65536, 16}, {62LL << 16, 65536, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nSpan);
        const tamzu::AnalysisPlan plan = tamzu::PlanAnalysis(1000, c.nSpan);
        EXPECT_EQ(plan.nFrames, c.nFrames);
        ASSERT_EQ(plan.starts.size(), c.nStarts);
        EXPECT_EQ(plan.starts.front(), 1000);
        if (c.nStarts > 1) {
            // The last segment ends with the span; fewer than the most overlap by half or more.
            EXPECT_EQ(plan.starts.back() + plan.nFrames, 1000 + c.nSpan);
            for (std::size_t k = 1; k < plan.starts.size(); ++k) {
                EXPECT_GT(plan.starts[k], plan.starts[k - 1]);
                if (c.nStarts < 16) {
                    EXPECT_LE(plan.starts[k] - plan.starts[k - 1], plan.nFrames / 2);
                }
            }
        }
    }
}

TEST(Spectrum, TheResponseFollowsTheTableAndTheFiltersKnownFigures) {
    // The frequency is passed as a fraction of the doubled rate, 0 to 0.5. Both sides sum the same
    // table, so they would agree for other taps too; the fixed figures below are what catches a
    // changed table.
    for (double f = 0.0; f <= kRate; f += kRate / 64.0)
        EXPECT_NEAR(tamzu::FilterResponseDb(tamzu::kCoefficients, tamzu::kTaps, f / (2.0 * kRate)),
                    TableGainDb(f), 1e-6)
            << f;
    // The figures measured from the filter's impulse response.
    const struct {
        double f, dDb, dTolerance;
    } known[] = {{9920.0, -0.36, 0.05}, {11025.0, -12.6, 0.1}, {11550.0, -31.9, 0.1}};
    for (const auto& k : known)
        EXPECT_NEAR(tamzu::FilterResponseDb(tamzu::kCoefficients, tamzu::kTaps, k.f / (2.0 * kRate)), k.dDb,
                    k.dTolerance)
            << k.f;
    for (double f = 12130.0; f <= kRate; f += 50.0)
        EXPECT_LE(tamzu::FilterResponseDb(tamzu::kCoefficients, tamzu::kTaps, f / (2.0 * kRate)), -90.0) << f;
}

TEST(Spectrum, ASineAndItsImageThroughTheThreeStages) {
    // A span of 62 still gives one segment of 4096. The doubled stages have twice the rate and
    // twice the bins, so a bin is 22050 / 4096 = 5.38 Hz wide in all three spectra and nBin names
    // the same frequency in each.
    const tamzu::AnalysisPlan plan = tamzu::PlanAnalysis(2000, 62);
    const auto n = static_cast<std::size_t>(plan.nFrames);
    // Between the passband and the stopband, where the filter leaves some of the image; and a
    // sine far in the passband, whose image the filter takes below the scale.
    for (const std::size_t nBin : {1950u, 1900u, 600u}) {
        const double f = static_cast<double>(nBin) * kRate / static_cast<double>(n);
        SCOPED_TRACE(f);
        const tamzu::StageSpectra s = tamzu::SpectraOf(SineStages(f, 16384.0, 100000), plan, 32768.0);
        ASSERT_TRUE(s.bWhole);
        ASSERT_EQ(s.input.size(), n / 2 + 1);
        ASSERT_EQ(s.interpolated.size(), n + 1);
        ASSERT_EQ(s.output.size(), n + 1);

        // The bins are subtracted as doubles because an unsigned difference would wrap below zero.
        EXPECT_LE(
            std::abs(static_cast<double>(PeakBin(s.input, 0, s.input.size())) - static_cast<double>(nBin)),
            1.0);
        EXPECT_NEAR(s.input[nBin], -6.0206, 0.05);
        // The zeros halve the sine and mirror it about the input's Nyquist frequency.
        const std::size_t nImage = n - nBin;
        // For bin 1950, 10497 Hz, the image is bin 2146, 11553 Hz. Bin n / 2 is the input's
        // Nyquist frequency, so each half holds one of the two peaks.
        EXPECT_EQ(PeakBin(s.interpolated, 0, n / 2), nBin);
        EXPECT_EQ(PeakBin(s.interpolated, n / 2, n + 1), nImage);
        EXPECT_NEAR(s.interpolated[nBin], s.interpolated[nImage], 0.01);
        EXPECT_NEAR(s.interpolated[nBin], s.input[nBin] - 6.0206, 0.05);
        // The filter's gain of two restores the sine and leaves the image at its response there.
        EXPECT_NEAR(s.output[nBin], s.input[nBin] + TableGainDb(f), 0.5);
        const double dImageGain = TableGainDb(kRate - f);
        // Levels are cut off at the floor, so the image's distance below the sine can be measured
        // only where it is expected well above that, as for bin 1950 at about -38 dB. Elsewhere it
        // need only be down near the floor.
        if (s.input[nBin] + dImageGain > tamzu::kSpectrumFloorDb + 10.0)
            EXPECT_NEAR(s.output[nBin] - s.output[nImage], TableGainDb(f) - dImageGain, 0.5);
        else
            EXPECT_LT(s.output[nImage], tamzu::kSpectrumFloorDb + 10.0);
    }
}

TEST(Spectrum, WhiteNoiseThroughTheFilterFollowsItsResponse) {
    std::vector<double> noise(1 << 20);
    std::uint32_t x = 7;
    for (double& d : noise) {
        x = x * 1103515245u + 12345u;
        // A quarter of the 16-bit range, -8192 to 8191.75, leaves the filter room below the clip
        // at 32767, past which the output would no longer follow the response.
        d = static_cast<double>(static_cast<int>(x >> 16) - 32768) / 4.0;
    }
    tamzu::StageReaders r;
    r.input = [&noise](std::ptrdiff_t nFirst, std::size_t n, double* out) {
        for (std::size_t i = 0; i < n; ++i) {
            // A negative nFirst wraps to a huge index that fails the bound and reads as zero;
            // adding i wraps it back to 0 at the first sample.
            const auto nAt = static_cast<std::size_t>(nFirst) + i;
            out[i] = nAt < noise.size() ? noise[nAt] : 0.0;
        }
        return true;
    };
    r.interpolated = [read = r.input](std::ptrdiff_t nFirst, std::size_t n, double* out) {
        return tamzu::InterpolatedFrom(read, nFirst, n, out);
    };
    r.output = [read = r.input, &noise](std::ptrdiff_t nFirst, std::size_t n, double* out) {
        return tamzu::FilteredFrom(read, static_cast<std::int64_t>(noise.size()), tamzu::kCoefficients,
                                   32767.0, nFirst, n, out);
    };
    // Sixteen segments averaged: the bands' levels settle to a fraction of a dB.
    const tamzu::AnalysisPlan plan = tamzu::PlanAnalysis(0, 62LL << 14);
    ASSERT_EQ(plan.starts.size(), 16u);
    const tamzu::StageSpectra s = tamzu::SpectraOf(r, plan, 32768.0);
    const std::size_t nBins = s.output.size() - 1;
    // The zero-inserted noise is flat; the output is it shaped by the filter (and its gain of
    // two), band by band, in power.
    const std::size_t nBand = nBins / 64;
    for (std::size_t b = 0; b < 64; ++b) {
        double dOut = 0.0, dIn = 0.0, dWant = 0.0;
        // nBins is 65536, so a band is 1024 bins, about 344.5 Hz. Starting one bin in leaves out 0
        // Hz and each other band's first bin: 1023 are summed, hence nBand - 1 in the mean below.
        for (std::size_t k = b * nBand + 1; k < (b + 1) * nBand; ++k) {
            dOut += std::pow(10.0, s.output[k] / 10.0);
            dIn += std::pow(10.0, s.interpolated[k] / 10.0);
            dWant += std::pow(10.0, TableGainDb(static_cast<double>(k) * kRate / static_cast<double>(nBins)) /
                                        10.0);
        }
        // The gain of two, which TableGainDb leaves out, is a factor of 4 in power, or 6.02 dB.
        const double dWantDb = 10.0 * std::log10(4.0 * dWant / static_cast<double>(nBand - 1));
        if (dWantDb < -60.0) continue; // below the noise's own floor of leakage
        EXPECT_NEAR(10.0 * std::log10(dOut / dIn), dWantDb, 1.0) << b;
    }
}

// Sets the memory budget for the block it lives in; one byte makes Load keep the file open. The
// destructor unsets the variable and restores no earlier value, so two of these must not be
// nested.
struct Budget {
    explicit Budget(const char* pBytes) { setenv("TAMZU_VIEW_MEMORY", pBytes, 1); }
    ~Budget() { unsetenv("TAMZU_VIEW_MEMORY"); }
};

// 0 dBFS is 2^(bits - 1) for integers and 1.0 for floats: a half-scale sine reads -6 dB in each.
TEST(Spectrum, EachFormatsFullScaleIsZeroDb) {
    const struct {
        const char* pName;
        std::uint32_t nTag, nBits;
    } formats[] = {{"u8", 1, 8},   {"s16", 1, 16}, {"s24", 1, 24},
                   {"s32", 1, 32}, {"f32", 3, 32}, {"f64", 3, 64}};
    const tamzu::test::TempDir dir;
    const std::string path = dir / "in.wav";
    constexpr int kFrames = 8192;
    constexpr std::size_t kBin = 300;
    for (const auto& f : formats) {
        SCOPED_TRACE(f.pName);
        tamzu::test::Bytes data;
        for (int i = 0; i < kFrames; ++i) {
            // 300 whole cycles in 4096 frames put the sine on bin 300, 1615 Hz, which the filter
            // passes, so input and output should read the same level.
            const double d = 0.5 * std::sin(2.0 * std::numbers::pi * kBin * i / 4096.0);
            const double dInt = std::round(d * std::ldexp(1.0, static_cast<int>(f.nBits) - 1));
            std::uint64_t u = 0;
            if (f.nTag == 3 && f.nBits == 32) {
                const auto fl = static_cast<float>(d);
                std::uint32_t u32 = 0;
                std::memcpy(&u32, &fl, 4);
                u = u32;
            } else if (f.nTag == 3) {
                std::memcpy(&u, &d, 8);
            } else {
                // 8-bit samples are unsigned about 128, so the sine runs from 64 to 192. Wider
                // integers are signed: the low bytes of the two's complement value are the sample,
                // written lowest first.
                u = static_cast<std::uint64_t>(static_cast<std::int64_t>(dInt) + (f.nBits == 8 ? 128 : 0));
            }
            for (std::uint32_t b = 0; b < f.nBits / 8; ++b)
                data.push_back(static_cast<unsigned char>(u >> (8 * b)));
        }
        tamzu::test::PutFile(
            path, tamzu::test::MakeWave(tamzu::test::FormatFields(f.nTag, 1, f.nBits, 22050, data)));
        tamzu::CWaveState state;
        tamzu::WaveSource source;
        ASSERT_TRUE(source.Load(path, state).ok());
        const tamzu::StageSpectra s = source.Spectra(state, 0, 0, 62);
        EXPECT_NEAR(s.input[kBin], -6.0206, 0.05);
        EXPECT_NEAR(s.output[kBin], -6.0206, 0.05);
    }
}

TEST(Spectrum, AFileHeldOpenAndHeldWholeGiveTheSameSpectra) {
    const tamzu::test::TempDir dir;
    const std::string path = dir / "in.wav";
    for (const std::uint32_t nChannels : {1u, 2u, 3u}) {
        SCOPED_TRACE(nChannels);
        tamzu::test::PutFile(path, tamzu::test::NoiseWave(16, nChannels, 20000, 3));
        tamzu::CWaveState wholeState, heldState;
        tamzu::WaveSource whole, held;
        ASSERT_TRUE(whole.Load(path, wholeState).ok());
        {
            const Budget budget("1");
            ASSERT_TRUE(held.Load(path, heldState).ok());
        }
        ASSERT_FALSE(whole.HoldsFileOpen());
        ASSERT_TRUE(held.HoldsFileOpen());
        // The last channel: of three, it is one that a whole load keeps apart from the first two.
        // The block ends at 17000 + 4096 = 21096, 1096 frames past the file's 20000.
        const int nChannel = static_cast<int>(nChannels) - 1;
        // A block that runs past the end of the file, where both read zeros.
        const tamzu::StageSpectra a = whole.Spectra(wholeState, nChannel, 17000, 62);
        const tamzu::StageSpectra b = held.Spectra(heldState, nChannel, 17000, 62);
        EXPECT_TRUE(a.bWhole);
        EXPECT_TRUE(b.bWhole);
        // Exact equality, not nearness: both ways must reach the same doubles.
        EXPECT_EQ(a.input, b.input);
        EXPECT_EQ(a.interpolated, b.interpolated);
        EXPECT_EQ(a.output, b.output);
        // Noise over the whole 16-bit range stands a few dB below full scale in every bin.
        EXPECT_GT(*std::max_element(a.input.begin(), a.input.end()), -30.0);
    }
}

} // namespace
