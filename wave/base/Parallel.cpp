/*
 * Spreads items over threads through one shared counter: whoever is free takes the next index, so
 * a slow item holds up only its own thread. The calling thread works through the same counter and
 * is the only one to call progress. If no helper can be started, it does all the items itself.
 */
#include "wave/base/Parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace tamzu {

std::vector<std::thread> StartThreads(std::size_t nThreads, const std::function<void()>& fn) {
    std::vector<std::thread> threads;
    threads.reserve(nThreads);
    for (std::size_t t = 0; t < nThreads; ++t) {
        try {
            threads.emplace_back(fn);
        } catch (...) {
            break; // fewer threads than asked for: the others take up the work
        }
    }
    return threads;
}

void RunItems(int nThreads, double dDelay, std::size_t nItems, std::size_t nTotalWork,
              const ProgressFn& progress, const ItemFn& work) {
    using Clock = std::chrono::steady_clock;
    std::atomic<std::size_t> nNext{0};
    std::atomic<std::size_t> nDone{0};
    const auto drain = [&] {
        for (std::size_t i; (i = nNext.fetch_add(1, std::memory_order_relaxed)) < nItems;)
            nDone.fetch_add(work(i), std::memory_order_relaxed);
    };
    const auto nWorkers = static_cast<std::size_t>(std::max(1, nThreads)) - 1;
    // The caller is one of the workers: 8 threads for 3 items start min(7, 2) = 2 helpers. The
    // test for 0 keeps nItems - 1 from wrapping round.
    std::vector<std::thread> threads = StartThreads(nItems == 0 ? 0 : std::min(nWorkers, nItems - 1), drain);
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    bool bReported = false;
    for (std::size_t i; (i = nNext.fetch_add(1, std::memory_order_relaxed)) < nItems;) {
        nDone.fetch_add(work(i), std::memory_order_relaxed);
        if (!progress) continue;
        const Clock::time_point now = Clock::now();
        // The first report waits for dDelay, later ones for 50 ms since the last.
        if (now - start >= std::chrono::duration<double>(dDelay) &&
            (!bReported || now - last >= std::chrono::milliseconds(50))) {
            last = now;
            bReported = true;
            progress(static_cast<double>(nDone.load(std::memory_order_relaxed)) /
                     static_cast<double>(nTotalWork));
        }
    }
    // The helpers use this call's locals by reference, so it must not return before they end;
    // joining also makes their writes visible here, which the relaxed counters do not.
    for (std::thread& t : threads)
        t.join();
    // The workers may have taken every item before this thread got one: work that lasted past the
    // delay still says that it ended.
    if (progress && !bReported && Clock::now() - start >= std::chrono::duration<double>(dDelay))
        bReported = true;
    if (bReported) progress(1.0);
}

} // namespace tamzu
