// The overview of a whole signal: the smallest and largest sample of each of a few thousand columns
// across it, computed on a thread of its own so that the window never waits for it. A sparse
// sampling comes first, one short read at each column's middle, so that a file of any length shows
// at once; then each column in turn is read whole and made exact.
#pragma once

#include "wave/state/Columns.h"
#include "wave/state/SpanSource.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tamzu {

// The columns of an overview: the most it holds, whatever the signal's length.
inline constexpr std::size_t kOverviewColumns = 2048;
// Frames each column's sampling reads.
inline constexpr std::size_t kOverviewSampleRun = 64;

// What an overview holds so far.
struct OverviewColumns {
    // Column c covers frames [c * nFrames / n, (c + 1) * nFrames / n) of the n columns, at least one each.
    std::vector<SampleRange> columns;
    std::int64_t nFrames = 0;
    bool bSampled = false;  // every column holds at least its sampling
    std::size_t nExact = 0; // columns [0, nExact) hold the range of every one of their frames
    unsigned nRevision = 0; // grows with every change
};

class OverviewJob {
public:
    OverviewJob() = default;
    ~OverviewJob();
    OverviewJob(const OverviewJob&) = delete;
    OverviewJob& operator=(const OverviewJob&) = delete;

    // Stops what runs, then computes the overview of the nFrames frames that read gives on a thread
    // of its own; read must stay valid, and what it reads unchanged, until Stop or the next Start.
    // nKey names what is computed, for the caller to tell whether it has it (Key).
    void Start(SampleReader read, std::int64_t nFrames, std::uint64_t nKey);
    // Ends the computation, if one runs, and waits for its thread; what was computed stays.
    void Stop();
    // Stops, and forgets what was started: the next caller starts afresh.
    void Forget();
    std::uint64_t Key() const { return m_nKey; }
    bool Started() const { return m_bStarted; }
    // What has been computed so far.
    OverviewColumns Snapshot() const;
    // The revision alone, cheaply, to tell whether a snapshot would show more.
    unsigned Revision() const { return m_nRevision.load(std::memory_order_acquire); }
    // Whether every column is exact (or the computation stopped).
    bool Done() const { return m_bDone.load(std::memory_order_acquire); }

private:
    void Run(const SampleReader& read);
    void Publish(std::size_t c, const SampleRange& range, bool bExact);

    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bDone{true};
    std::atomic<unsigned> m_nRevision{0};
    mutable std::mutex m_mutex; // guards m_shown
    OverviewColumns m_shown;
    std::uint64_t m_nKey = 0;
    bool m_bStarted = false;
};

// The first frame of column c of n over nFrames frames.
std::int64_t OverviewColumnStart(std::size_t c, std::size_t n, std::int64_t nFrames);

} // namespace tamzu
