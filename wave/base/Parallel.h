// The parallel runner: a list of independent items spread over threads for one call, the caller's
// thread among them, with progress reported from the caller's thread.
#pragma once

#include "wave/base/Progress.h"

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace tamzu {

// Does item i and returns the work it did, in the units of RunItems' nTotalWork.
using ItemFn = std::function<std::size_t(std::size_t i)>;

// Runs work(item) for items 0 .. nItems-1 on up to nThreads threads, the caller's among them; items
// are claimed in ascending order, so each chunk of a buffer is first touched by the thread that
// fills it. Progress hears the work done over nTotalWork, between the caller's own items, once dDelay
// seconds have passed, and 1 at the end of work that lasted that long.
void RunItems(int nThreads, double dDelay, std::size_t nItems, std::size_t nTotalWork,
              const ProgressFn& progress, const ItemFn& work);

// Starts up to nThreads threads that each run fn, fewer when the system will not start more: work
// that the threads share out among themselves is then done by those that run. The caller joins them.
std::vector<std::thread> StartThreads(std::size_t nThreads, const std::function<void()>& fn);

} // namespace tamzu
