#include "wave/state/FactsPass.h"

#include "wave/base/InputFile.h"
#include "wave/dsp/EngineOptions.h"
#include "wave/stream/Stream.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tamzu {

FactsPass::~FactsPass() {
    Stop();
}

void FactsPass::Start(int fd, std::int64_t nAt, std::uint64_t nBytes, const SampleLayout& l,
                      const std::function<void()>& ended, bool bFilter) {
    Stop();
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_bEnded = false;
        m_bRead = false;
        m_bFiltered = false;
        m_clips.clear();
    }
    m_bStop = false;
    try {
        m_thread = std::thread([this, fd, nAt, nBytes, l, ended, bFilter] {
            // A name of its own: the threads that carry the program's name are its computations'.
            pthread_setname_np(pthread_self(), "tamzu-facts");
            Run(fd, nAt, nBytes, l, ended, bFilter);
        });
    } catch (const std::system_error&) {
        Run(fd, nAt, nBytes, l, ended, false); // the filter's part would hold up the caller
    }
}

void FactsPass::Run(int fd, std::int64_t nAt, std::uint64_t nBytes, SampleLayout l,
                    const std::function<void()>& ended, bool bFilter) {
    SampleFactsReader reader(l);
    bool bRead = true;
    try {
        // A mebibyte of whole frames at a time: a stop waits for one read at most.
        const std::size_t nFrameBytes = std::max<std::size_t>(l.nFrameBytes, 1);
        std::vector<unsigned char> block(std::max<std::size_t>(1, (std::size_t{1} << 20) / nFrameBytes) *
                                         nFrameBytes);
        std::uint64_t nDone = 0;
        while (nDone < nBytes && !m_bStop) {
            const std::size_t nWant =
                static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), nBytes - nDone));
            int nErrno = 0;
            if (ReadFullyAt(fd, block.data(), nWant, nAt + static_cast<std::int64_t>(nDone), nErrno) !=
                nWant) {
                bRead = false;
                break;
            }
            reader.Add(block.data(), nWant);
            nDone += nWant;
        }
    } catch (const std::bad_alloc&) {
        bRead = false; // nothing is known, and nothing escapes the thread
    }
    const bool bStopped = m_bStop;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_bEnded = true;
        m_bRead = bRead && !bStopped;
        m_facts = reader.Facts();
    }
    m_cvEnded.notify_all();
    if (!bStopped && ended) ended();
    // After the facts, which a save waits for: the filter's part takes far longer.
    if (bFilter && bRead && !m_bStop)
        Filter(fd, ended);
    else
        ::close(fd);
}

void FactsPass::Filter(int fd, const std::function<void()>& ended) {
    // Behind the window, which computes what it shows meanwhile: one CPU left to it, and a lower
    // priority for this thread and the workers it starts, which inherit it.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
    EngineOptions options;
    options.nThreads = std::max(1, DefaultThreads(ThreadUse::Stream) - 1);
    StreamResult r;
    try {
        r = MeasureDescriptor(fd, options, [this] { return m_bStop.load(); });
    } catch (const std::exception&) {
        return; // nothing is known, and nothing escapes the thread
    }
    if (!r.ok() || r.bCancelled || m_bStop) return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_bFiltered = true;
        m_clips = std::move(r.channels);
    }
    if (ended) ended();
}

bool FactsPass::Clips(std::vector<ClipTally>& clips) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bFiltered) return false;
    clips = m_clips;
    return true;
}

void FactsPass::Stop() {
    m_bStop = true;
    if (m_thread.joinable()) m_thread.join();
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_bRead = false;
    m_bFiltered = false;
}

bool FactsPass::WaitFor(int nMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cvEnded.wait_for(lock, std::chrono::milliseconds(nMs), [this] { return m_bEnded; });
}

bool FactsPass::Facts(SampleFacts& facts) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bEnded || !m_bRead) return false;
    facts = m_facts;
    return true;
}

} // namespace tamzu
