// The facts of a file's samples (SampleFacts.h) read on a thread of their own, so that a file of any
// length is read without holding up the one who asked: for a file held open after its load (with
// what the filter does to it), and for a save that reads its file again beside the stream.
#pragma once

#include "wave/dsp/FilterTally.h"
#include "wave/format/Format.h"
#include "wave/format/SampleFacts.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tamzu {

class FactsPass {
public:
    FactsPass() = default;
    ~FactsPass();
    FactsPass(const FactsPass&) = delete;
    FactsPass& operator=(const FactsPass&) = delete;

    // Reads nBytes of samples of layout l from offset nAt of fd, which is the pass's from here on;
    // then calls ended, on the pass's thread, unless the pass was stopped. With bFilter, the pass
    // then goes on to run the whole file through the filter, as the converter would, for what it
    // finds (Clips), and calls ended once more when that is known. A pass that runs is stopped
    // first. Without a thread to be had, the pass runs here.
    void Start(int fd, std::int64_t nAt, std::uint64_t nBytes, const SampleLayout& l,
               const std::function<void()>& ended = {}, bool bFilter = false);
    // Stops a pass that runs and waits for its thread; nothing is known after.
    void Stop();
    // Waits up to nMs milliseconds for the facts; true once they are known or cannot be (or no pass
    // was started). The filter's part of a pass may still run.
    bool WaitFor(int nMs) const;
    // The facts of every byte, once the pass ended having read them all; false before, after a
    // stop, and when the file held fewer bytes or failed a read.
    bool Facts(SampleFacts& facts) const;
    // What the filter found in each channel, once the filter's part of the pass has run whole;
    // false before, after a stop, and when it could not.
    bool Clips(std::vector<ClipTally>& clips) const;

private:
    void Run(int fd, std::int64_t nAt, std::uint64_t nBytes, SampleLayout l,
             const std::function<void()>& ended, bool bFilter);
    void Filter(int fd, const std::function<void()>& ended);

    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cvEnded;
    bool m_bEnded = true; // under m_mutex, as the two below
    bool m_bRead = false;
    SampleFacts m_facts;
    bool m_bFiltered = false;
    std::vector<ClipTally> m_clips;
};

} // namespace tamzu
