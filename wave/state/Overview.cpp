#include "wave/state/Overview.h"

#include <algorithm>
#include <cmath>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace tamzu {

namespace {

// Frames a column's exact pass reads at a time: a few hundred kilobytes of doubles.
constexpr std::size_t kExactBlock = std::size_t{1} << 16;
// The thread's nice value: the lowest priority.
constexpr int kBackgroundNice = 19;

} // namespace

std::int64_t OverviewColumnStart(std::size_t c, std::size_t n, std::int64_t nFrames) {
    // c * nFrames / n without the product, which could pass 64 bits for any frame count.
    const auto nCols = static_cast<std::int64_t>(n);
    const auto nC = static_cast<std::int64_t>(c);
    return nC * (nFrames / nCols) + nC * (nFrames % nCols) / nCols;
}

OverviewJob::~OverviewJob() {
    Stop();
}

void OverviewJob::Stop() {
    m_bStop = true;
    if (m_thread.joinable()) m_thread.join();
    m_bDone = true;
}

void OverviewJob::Forget() {
    Stop();
    m_bStarted = false;
}

void OverviewJob::Start(SampleReader read, std::int64_t nFrames, std::uint64_t nKey) {
    Stop();
    const auto nColumns = static_cast<std::size_t>(
        std::clamp<std::int64_t>(nFrames, 0, static_cast<std::int64_t>(kOverviewColumns)));
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_shown = OverviewColumns{};
        m_shown.columns.assign(nColumns, SampleRange{});
        m_shown.nFrames = nFrames;
        m_shown.nRevision = m_nRevision.fetch_add(1) + 1;
    }
    m_nKey = nKey;
    m_bStarted = true;
    m_bStop = false;
    m_bDone = false;
    try {
        m_thread = std::thread([this, r = std::move(read)] { Run(r); });
    } catch (...) {
        m_bDone = true; // no thread to be had: the overview stays empty
    }
}

OverviewColumns OverviewJob::Snapshot() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_shown;
}

void OverviewJob::Publish(std::size_t c, const SampleRange& range, bool bExact) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_shown.columns[c] = range;
    if (bExact) m_shown.nExact = c + 1;
    m_shown.nRevision = m_nRevision.fetch_add(1, std::memory_order_acq_rel) + 1;
}

void OverviewJob::Run(const SampleReader& read) {
    // Below the window's own work: the drawing that input asks for goes first. Linux gives each
    // thread its own nice value; where it cannot be had the work just runs at the window's.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kBackgroundNice);
    // On a thread of its own nothing may escape: memory that cannot be had ends the work early.
    try {
        std::size_t nColumns = 0;
        std::int64_t nFrames = 0;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            nColumns = m_shown.columns.size();
            nFrames = m_shown.nFrames;
        }
        std::vector<double> samples(kExactBlock);
        // The sampling: one short run at the middle of every column.
        for (std::size_t c = 0; c < nColumns && !m_bStop; ++c) {
            const std::int64_t nFrom = OverviewColumnStart(c, nColumns, nFrames);
            const std::int64_t nTo = OverviewColumnStart(c + 1, nColumns, nFrames);
            const auto nRun =
                static_cast<std::size_t>(std::min<std::int64_t>(nTo - nFrom, kOverviewSampleRun));
            const std::int64_t nAt = nFrom + (nTo - nFrom - static_cast<std::int64_t>(nRun)) / 2;
            (void)read(static_cast<std::ptrdiff_t>(nAt), nRun, samples.data());
            Publish(c, RangeOf(samples.data(), nRun), false);
        }
        if (!m_bStop) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_shown.bSampled = true;
            m_shown.nRevision = m_nRevision.fetch_add(1, std::memory_order_acq_rel) + 1;
        }
        // The exact pass, a column at a time.
        for (std::size_t c = 0; c < nColumns && !m_bStop; ++c) {
            const std::int64_t nFrom = OverviewColumnStart(c, nColumns, nFrames);
            const std::int64_t nTo = OverviewColumnStart(c + 1, nColumns, nFrames);
            SampleRange range;
            for (std::int64_t nAt = nFrom; nAt < nTo && !m_bStop;) {
                const auto n = static_cast<std::size_t>(std::min<std::int64_t>(nTo - nAt, kExactBlock));
                (void)read(static_cast<std::ptrdiff_t>(nAt), n, samples.data());
                const SampleRange block = RangeOf(samples.data(), n);
                range = nAt == nFrom ? block : Widened(range, block);
                nAt += static_cast<std::int64_t>(n);
            }
            if (!m_bStop) Publish(c, range, true);
        }
    } catch (...) {
    }
    m_bDone.store(true, std::memory_order_release);
}

} // namespace tamzu
