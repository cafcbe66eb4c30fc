// The overview of a whole signal: a sampling of one short read at each column's middle before any
// column is read whole, then every column exact; a stop that ends the work at once.
#include "wave/state/Columns.h"
#include "wave/state/Overview.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Read {
    std::ptrdiff_t nFirst;
    std::size_t n;
};

// A signal whose value at i is known, read as a file would be, every read recorded.
class Recorder {
public:
    tamzu::SampleReader Reader() {
        return [this](std::ptrdiff_t nFirst, std::size_t n, double* out) {
            for (std::size_t k = 0; k < n; ++k)
                out[k] = Value(nFirst + static_cast<std::ptrdiff_t>(k));
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_reads.push_back({nFirst, n});
            return true;
        };
    }
    static double Value(std::ptrdiff_t i) {
        return std::sin(static_cast<double>(i) * 0.001) * static_cast<double>(1 + i % 7);
    }
    std::vector<Read> Reads() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_reads;
    }

private:
    std::mutex m_mutex;
    std::vector<Read> m_reads;
};

bool WaitDone(const tamzu::OverviewJob& job) {
    for (int i = 0; i < 2000 && !job.Done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return job.Done();
}

TEST(Overview, SamplesEveryColumnFirstThenMakesEachExact) {
    for (const std::int64_t nFrames : {std::int64_t{1000}, std::int64_t{3'000'001}}) {
        Recorder rec;
        tamzu::OverviewJob job;
        job.Start(rec.Reader(), nFrames, 7);
        ASSERT_TRUE(WaitDone(job)) << nFrames;
        EXPECT_EQ(job.Key(), 7u);
        const tamzu::OverviewColumns shown = job.Snapshot();
        const std::size_t nColumns =
            std::min<std::size_t>(tamzu::kOverviewColumns, static_cast<std::size_t>(nFrames));
        ASSERT_EQ(shown.columns.size(), nColumns) << nFrames;
        EXPECT_TRUE(shown.bSampled);
        EXPECT_EQ(shown.nExact, nColumns);
        // The sampling: one read in each column, at most 64 frames, in its middle, before any other.
        const std::vector<Read> reads = rec.Reads();
        ASSERT_GT(reads.size(), nColumns);
        for (std::size_t c = 0; c < nColumns; ++c) {
            const std::int64_t nFrom = tamzu::OverviewColumnStart(c, nColumns, nFrames);
            const std::int64_t nTo = tamzu::OverviewColumnStart(c + 1, nColumns, nFrames);
            EXPECT_LE(reads[c].n, tamzu::kOverviewSampleRun);
            EXPECT_GE(reads[c].nFirst, nFrom);
            EXPECT_LE(reads[c].nFirst + static_cast<std::ptrdiff_t>(reads[c].n), nTo);
            EXPECT_NEAR(static_cast<double>(reads[c].nFirst) + static_cast<double>(reads[c].n) / 2,
                        static_cast<double>(nFrom + nTo) / 2, 1.0);
            // Then exact: the range of every frame of the column.
            double dLo = std::numeric_limits<double>::infinity(), dHi = -dLo;
            for (std::int64_t i = nFrom; i < nTo; ++i) {
                dLo = std::min(dLo, Recorder::Value(i));
                dHi = std::max(dHi, Recorder::Value(i));
            }
            ASSERT_EQ(shown.columns[c].dLo, dLo) << nFrames << " column " << c;
            ASSERT_EQ(shown.columns[c].dHi, dHi) << nFrames << " column " << c;
        }
        EXPECT_EQ(tamzu::OverviewColumnStart(nColumns, nColumns, nFrames), nFrames);
    }
}

TEST(Overview, AStopEndsTheWorkAtOnceAndAStartBeginsAfresh) {
    // A reader that takes its time: a long file on a slow disk.
    tamzu::SampleReader slow = [](std::ptrdiff_t, std::size_t n, double* out) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::fill(out, out + n, 1.0);
        return true;
    };
    tamzu::OverviewJob job;
    job.Start(slow, 2'000'000'000, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto t = std::chrono::steady_clock::now();
    job.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t, std::chrono::milliseconds(500));
    EXPECT_TRUE(job.Done());
    EXPECT_LT(job.Snapshot().nExact, tamzu::kOverviewColumns);
    Recorder rec;
    job.Start(rec.Reader(), 10, 2);
    ASSERT_TRUE(WaitDone(job));
    EXPECT_EQ(job.Snapshot().columns.size(), 10u);
    EXPECT_EQ(job.Snapshot().columns[3].dLo, Recorder::Value(3));
}

} // namespace
