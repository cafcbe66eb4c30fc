#include "wave/stream/StreamParts.h"

#include "wave/base/AtomicFile.h"
#include "wave/base/Cpus.h"
#include "wave/base/InputFile.h"
#include "wave/base/Parallel.h"
#include "wave/dsp/Coefficients.h"
#include "wave/dsp/FilterEngine.h"
#include "wave/format/SampleCodec.h"
#include "wave/stream/ContainerStream.h"
#include "wave/stream/StandardInput.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tamzu::stream {

namespace {

// The shared state of one conversion. Workers claim units in order and compute them side by side
// into a ring of output buffers. Whoever finishes the unit that is next in line writes it, and any
// ready units after it: the bytes just made are still in that core's cache, where copying them
// into the file costs a fraction of a copy from another core's. A slow worker (or one descheduled
// by a busy machine) holds up only the writing, never the other workers, who go on filling the
// free buffers ahead of it.
class Pipeline {
public:
    Pipeline(const InputCounts& counts, int fd, AtomicFile& file, const EngineOptions& o,
             std::size_t nWorkers, const WorkRange& range, std::vector<ClipTally>& tallies)
        : m_counts(counts), m_fd(fd), m_file(file), m_simd(o.simd), m_range(range), m_nUnits(range.nEnd),
          m_bWriteAt(file.CanWriteAt() || range.bMeasureOnly || range.pSink != nullptr),
          m_slots(m_bWriteAt ? 0 : std::max<std::size_t>(2, 2 * nWorkers)), m_nNext(range.nFirst),
          m_nWritten(range.nFirst), m_tallies(tallies) {
        for (Slot& slot : m_slots)
            slot.bytes.resize(counts.UnitBytes());
    }

    void Work() {
        Scratch scratch(m_counts, m_range.pInMemory != nullptr, m_bWriteAt);
        for (std::size_t k; (k = m_nNext.fetch_add(1)) < m_nUnits;)
            if (!Produce(k, scratch)) break;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (std::size_t c = 0; c < m_tallies.size(); ++c)
            AddTally(m_tallies[c], scratch.tallies[c]);
    }

    // Waits, on the calling thread, until every unit is written, a read failed or cancelled says
    // so, reporting the fraction of the range written meanwhile; false when a read failed.
    bool Wait(Reporting& rep) {
        std::unique_lock<std::mutex> lock(m_mutex);
        const double dUnits = static_cast<double>(m_nUnits - m_range.nFirst);
        while (m_nWritten < m_nUnits && !m_bStop) {
            m_cvWritten.wait_for(lock, std::chrono::milliseconds(50));
            if (rep.progress && Clock::now() - rep.start >= std::chrono::duration<double>(rep.dDelay)) {
                const double dDone = static_cast<double>(m_nWritten - m_range.nFirst) / dUnits;
                lock.unlock();
                rep.progress(dDone);
                rep.bReported = true;
                lock.lock();
            }
            if (rep.cancelled && !m_bStop) {
                lock.unlock();
                const bool bCancel = rep.cancelled();
                lock.lock();
                if (bCancel) m_bCancelled = m_bStop = true;
            }
        }
        m_bStop = true;
        for (Slot& slot : m_slots)
            slot.cvFree.notify_all();
        return !m_bReadFailed;
    }
    bool Cancelled() const { return m_bCancelled; }

    // Stops the work from any thread, as a failed read would, when a worker cannot go on.
    void Stop() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
        m_cvWritten.notify_one();
    }

private:
    struct Scratch {
        // Classic formats and other stereo ones filter both channels of a sub-block side by side;
        // others one at a time. Input held in memory is read where it is, and units for the
        // in-order writer are computed into its slots.
        Scratch(const InputCounts& counts, bool bInMemory, bool bWriteAt)
            : raw(bInMemory ? 0 : counts.RawBytes()), inL(counts.nSub / 2 + kHistoryFrames + 1),
              inR(BothAtOnce(counts) ? inL.size() : 0), outL(counts.nSub),
              outR(BothAtOnce(counts) ? counts.nSub : 0), bytes(bWriteAt ? counts.UnitBytes() : 0),
              tallies(static_cast<std::size_t>(counts.l.nChannels)) {}
        static bool BothAtOnce(const InputCounts& counts) {
            return counts.l.bClassic || counts.l.nChannels == 2;
        }
        std::vector<unsigned char> raw; // the unit's input, when it is read from the file
        std::vector<double> inL, inR, outL, outR;
        std::vector<unsigned char> bytes; // the unit's output, when units are written in place
        std::vector<ClipTally> tallies;   // what this worker's units found, for each channel
    };

    // Computes unit k into its slot once the slot is free, then writes it if it is next in line;
    // false when told to stop.
    bool Produce(std::size_t k, Scratch& w) {
        if (m_bWriteAt) return ProduceInPlace(k, w);
        Slot& slot = m_slots[k % m_slots.size()];
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Free once the unit that used it before is written.
            slot.cvFree.wait(lock, [&] { return m_bStop || m_nWritten + m_slots.size() > k; });
            if (m_bStop) return false;
        }
        std::size_t nBytes = 0;
        const bool bRead = Compute(k, w, slot.bytes, nBytes);
        std::unique_lock<std::mutex> lock(m_mutex);
        slot.nBytes = nBytes;
        slot.bRead = bRead;
        slot.nReady = k + 1;
        if (m_bWriting || m_nWritten != k) return true; // the writer in turn will take it
        m_bWriting = true;
        for (;;) {
            Slot& next = m_slots[m_nWritten % m_slots.size()];
            if (m_nWritten == m_nUnits || next.nReady != m_nWritten + 1 || m_bStop) break;
            if (!next.bRead) {
                m_bReadFailed = true;
                m_bStop = true;
                break;
            }
            lock.unlock();
            m_file.Write(next.bytes.data(), next.nBytes);
            const bool bFailed = m_file.Failed();
            lock.lock();
            ++m_nWritten;
            if (bFailed) m_bStop = true; // the write is lost already; stop computing the rest
            next.cvFree.notify_one();
        }
        m_bWriting = false;
        NotifyIfDone();
        if (m_bStop)
            for (Slot& s : m_slots)
                s.cvFree.notify_all();
        return !m_bStop;
    }

    // Computes unit k and writes it at its own place in the file, side by side with the other
    // workers: each copies into the file from its own cache, with no order to wait for.
    bool ProduceInPlace(std::size_t k, Scratch& w) {
        std::size_t nBytes = 0;
        const bool bRead = Compute(k, w, w.bytes, nBytes);
        UnitSink* pSink = m_range.pSink;
        if (bRead && pSink != nullptr)
            pSink->Put(w.bytes.data(), nBytes / m_counts.l.nFrameBytes, m_counts.UnitBegin(k));
        else if (bRead && !m_range.bMeasureOnly)
            m_file.WriteAt(w.bytes.data(), nBytes,
                           m_range.nOutAt + m_counts.UnitBegin(k) * m_counts.l.nFrameBytes);
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_nWritten;
        if (!bRead) m_bReadFailed = true;
        if (!bRead || m_file.Failed() || (pSink != nullptr && pSink->Failed())) m_bStop = true;
        NotifyIfDone();
        return !m_bStop;
    }

    // Wakes the waiting thread only when there is nothing left to wait for: it reports progress by
    // the clock, and waking it for every unit would take a CPU from the workers on a small machine.
    void NotifyIfDone() {
        if (m_nWritten == m_nUnits || m_bStop) m_cvWritten.notify_one();
    }

    // Unit k: the filter's outputs [j0, j1), from input frames [j0 / 2 - kHistory, (j1 + 1) / 2),
    // encoded into bytes.
    bool Compute(std::size_t k, Scratch& w, std::vector<unsigned char>& bytes, std::size_t& nBytes) {
        const InputCounts& counts = m_counts;
        if (!counts.l.bClassic) return ComputeWide(k, w, bytes, nBytes);
        std::vector<unsigned char>& raw = w.raw;
        std::vector<double>& inL = w.inL;
        std::vector<double>& inR = w.inR;
        std::vector<double>& outL = w.outL;
        std::vector<double>& outR = w.outR;
        const std::size_t j0 = counts.FilterBegin(k);
        const std::size_t j1 = counts.FilterBegin(k + 1);
        const std::size_t nFirstInput = FirstInputOf(j0);
        const std::size_t nInputEnd = (j1 + 1) / 2;
        // The samples of frames [nFirstInput, nInputEnd) that the file holds; the rest read as zeros.
        const std::size_t nFirstSample = std::min(nFirstInput * counts.nSamplesPerFrame, counts.nAvail);
        const std::size_t nSampleEnd = std::min(nInputEnd * counts.nSamplesPerFrame, counts.nAvail);
        const unsigned char* pRaw = nullptr;
        if (!Fetch(raw, (nSampleEnd - nFirstSample) * counts.nWidth,
                   counts.nDataAt + static_cast<std::int64_t>(nFirstSample * counts.nWidth), pRaw))
            return false;
        nBytes = 0;
        for (std::size_t jSub = j0; jSub < j1; jSub += kSub) {
            const std::size_t jSubEnd = std::min(j1, jSub + kSub);
            const std::size_t nSubFirstInput = FirstInputOf(jSub);
            const std::size_t nSubInputEnd = (jSubEnd + 1) / 2;
            // Decode frames [nSubFirstInput, nSubInputEnd) into in*[0 ..), from the samples that the
            // file holds; samples it lacks count as zeros.
            const std::size_t nSubFirstSample =
                std::min(nSubFirstInput * counts.nSamplesPerFrame, counts.nAvail);
            const std::size_t nSubSampleEnd = std::min(nSubInputEnd * counts.nSamplesPerFrame, counts.nAvail);
            const std::size_t nIn = nSubInputEnd - nSubFirstInput;
            if (nSubSampleEnd - nSubFirstSample < nIn * counts.nSamplesPerFrame) {
                std::fill_n(inL.begin(), nIn, 0.0);
                std::fill_n(inR.begin(), nIn, 0.0);
            }
            if (nSubSampleEnd > nSubFirstSample)
                DecodeSamplesWith(m_simd, pRaw + (nSubFirstSample - nFirstSample) * counts.nWidth,
                                  nSubSampleEnd - nSubFirstSample, static_cast<int>(counts.nWidth),
                                  counts.bMono, nSubFirstSample - nSubFirstInput * counts.nSamplesPerFrame,
                                  inL.data(), inR.data());
            const auto iBase = static_cast<std::ptrdiff_t>(nSubFirstInput);
            const auto jBegin = static_cast<std::ptrdiff_t>(jSub);
            const auto jEnd = static_cast<std::ptrdiff_t>(jSubEnd);
            FilterRangeWith(m_simd, kCoefficients, inL.data(), iBase, counts.stage, outL.data(), jBegin, jEnd,
                            w.tallies[0]);
            if (!counts.bMono) // a mono file's channel 1 is silent; the writer never reads it
                FilterRangeWith(m_simd, kCoefficients, inR.data(), iBase, counts.stage, outR.data(), jBegin,
                                jEnd, w.tallies[1]);
            if (counts.rules.bRound) {
                RoundToSteps(counts.l, outL.data(), jSubEnd - jSub);
                if (!counts.bMono) RoundToSteps(counts.l, outR.data(), jSubEnd - jSub);
            }
            nBytes += EncodeFramesWith(m_simd, outL.data(), outR.data(), 0, jSubEnd - jSub, counts.bMono,
                                       counts.b16, bytes.data() + nBytes);
        }
        return true;
    }

    // Unit k of a format other than the classic ones: one or two channels decoded, filtered and
    // encoded a sub-block at a time, all channels of a frame in one pass; more channels one by one.
    bool ComputeWide(std::size_t k, Scratch& w, std::vector<unsigned char>& bytes, std::size_t& nBytes) {
        const InputCounts& counts = m_counts;
        const std::size_t nFrameBytes = counts.l.nFrameBytes;
        const std::size_t j0 = counts.FilterBegin(k);
        const std::size_t j1 = counts.FilterBegin(k + 1);
        std::vector<unsigned char>& raw = w.raw;
        const std::size_t nFirst = FirstInputOf(j0);
        // The frames of [nFirst, (j1 + 1) / 2) that the file holds; the rest read as zeros.
        const std::size_t nHeld0 = std::min(nFirst, counts.nAvail);
        const std::size_t nHeld1 = std::min((j1 + 1) / 2, counts.nAvail);
        const unsigned char* pRaw = nullptr;
        if (!Fetch(raw, (nHeld1 - nHeld0) * nFrameBytes,
                   counts.nDataAt + static_cast<std::int64_t>(nHeld0 * nFrameBytes), pRaw))
            return false;
        nBytes = 0;
        for (std::size_t jFrom = j0; jFrom < j1; jFrom += counts.nSub) {
            const std::size_t jTo = std::min(j1, jFrom + counts.nSub);
            const std::size_t iFrom = FirstInputOf(jFrom);
            const std::size_t nHeldFrom = std::min(iFrom, counts.nAvail);
            const unsigned char* p = pRaw + (nHeldFrom - nHeld0) * nFrameBytes;
            unsigned char* dst = bytes.data() + nBytes;
            if (counts.l.nChannels <= 2)
                WideSubBlock(p, jFrom, jTo, w.inL.data(), w.inR.data(), w.outL.data(), w.outR.data(), dst,
                             w.tallies.data());
            else
                WideSubBlockByChannel(p, jFrom, jTo, w.inL.data(), w.outL.data(), dst, w.tallies.data());
            nBytes += (jTo - jFrom) * nFrameBytes;
        }
        return true;
    }

    // Outputs [jFrom, jTo) of one or two channels into dst, from the held frames at p onwards.
    void WideSubBlock(const unsigned char* p, std::size_t jFrom, std::size_t jTo, double* inL, double* inR,
                      double* outL, double* outR, unsigned char* dst, ClipTally* pTallies) const {
        const InputCounts& counts = m_counts;
        const std::size_t iFrom = FirstInputOf(jFrom);
        const std::size_t iTo = (jTo + 1) / 2;
        const std::size_t nHeldFrom = std::min(iFrom, counts.nAvail);
        const std::size_t nHeldTo = std::min(iTo, counts.nAvail);
        const bool bStereo = counts.l.nChannels == 2;
        if (nHeldTo - nHeldFrom < iTo - iFrom) {
            std::fill_n(inL, iTo - iFrom, 0.0);
            if (bStereo) std::fill_n(inR, iTo - iFrom, 0.0);
        }
        DecodeChannelsWith(m_simd, counts.l, p, nHeldTo - nHeldFrom, inL + (nHeldFrom - iFrom),
                           bStereo ? inR + (nHeldFrom - iFrom) : nullptr);
        const auto iBase = static_cast<std::ptrdiff_t>(iFrom);
        const auto jBegin = static_cast<std::ptrdiff_t>(jFrom);
        const auto jEnd = static_cast<std::ptrdiff_t>(jTo);
        FilterRangeWith(m_simd, kCoefficients, inL, iBase, counts.stage, outL, jBegin, jEnd, pTallies[0]);
        if (bStereo)
            FilterRangeWith(m_simd, kCoefficients, inR, iBase, counts.stage, outR, jBegin, jEnd, pTallies[1]);
        if (counts.rules.bRound) {
            RoundToSteps(counts.l, outL, jTo - jFrom);
            if (bStereo) RoundToSteps(counts.l, outR, jTo - jFrom);
        }
        EncodeChannelsWith(m_simd, counts.l, outL, outR, jTo - jFrom, dst);
    }

    // The same for any number of channels, each alone through the filter.
    void WideSubBlockByChannel(const unsigned char* p, std::size_t jFrom, std::size_t jTo, double* in,
                               double* out, unsigned char* dst, ClipTally* pTallies) const {
        const InputCounts& counts = m_counts;
        const std::size_t iFrom = FirstInputOf(jFrom);
        const std::size_t iTo = (jTo + 1) / 2;
        const std::size_t nHeldFrom = std::min(iFrom, counts.nAvail);
        const std::size_t nHeldTo = std::min(iTo, counts.nAvail);
        for (int c = 0; c < counts.l.nChannels; ++c) {
            if (nHeldTo - nHeldFrom < iTo - iFrom) std::fill_n(in, iTo - iFrom, 0.0);
            DecodeChannel(counts.l, p, nHeldTo - nHeldFrom, c, in + (nHeldFrom - iFrom), 1.0);
            FilterRangeWith(m_simd, kCoefficients, in, static_cast<std::ptrdiff_t>(iFrom), counts.stage, out,
                            static_cast<std::ptrdiff_t>(jFrom), static_cast<std::ptrdiff_t>(jTo),
                            pTallies[static_cast<std::size_t>(c)]);
            if (counts.rules.bRound) RoundToSteps(counts.l, out, jTo - jFrom);
            EncodeChannel(counts.l, out, jTo - jFrom, c, 1.0, dst);
        }
    }

    // The n input bytes from file offset nAt on, in p: where they are held in memory, else read
    // into raw.
    bool Fetch(std::vector<unsigned char>& raw, std::size_t n, std::int64_t nAt,
               const unsigned char*& p) const {
        if (m_range.pInMemory != nullptr) {
            // Every unit of the range draws on bytes that have arrived: anything else is a fault.
            const std::int64_t nFrom = nAt - m_range.nInMemoryAt;
            if (nFrom < 0 || static_cast<std::uint64_t>(nFrom) + n > m_range.nInMemory) return false;
            p = m_range.pInMemory + nFrom;
            return true;
        }
        p = raw.data();
        if (m_range.pSource != nullptr) return m_range.pSource->Read(raw.data(), n, nAt);
        int nErrno = 0;
        return ReadFullyAt(m_fd, raw.data(), n, nAt, nErrno) == n; // else the file shrank or failed under us
    }

    struct Slot {
        std::vector<unsigned char> bytes;
        std::size_t nBytes = 0;
        bool bRead = true;
        std::size_t nReady = 0; // 1 + the unit whose bytes it holds, under m_mutex
        std::condition_variable cvFree;
    };

    const InputCounts& m_counts;
    const int m_fd;
    AtomicFile& m_file;
    const Simd m_simd;
    const WorkRange m_range;
    const std::size_t m_nUnits; // the end of the range
    const bool m_bWriteAt;      // units go straight to their place in the file
    std::vector<Slot> m_slots;
    std::atomic<std::size_t> m_nNext;
    std::mutex m_mutex;
    std::condition_variable m_cvWritten;
    std::size_t m_nWritten;            // 1 + the last unit written, under m_mutex
    bool m_bWriting = false;           // a thread is writing, under m_mutex
    bool m_bStop = false;              // under m_mutex
    bool m_bReadFailed = false;        // under m_mutex
    bool m_bCancelled = false;         // set by the waiting thread alone
    std::vector<ClipTally>& m_tallies; // under m_mutex
};

// Checks the input in fd as LoadWaveFile does, and finds its samples.
FileHeader OpenInput(int fd, InputCounts& counts) {
    FileHeader read = ReadFileHeader(fd);
    counts.h = read.header;
    if (read.ok()) CountFrom(counts, read.nDataAt);
    return read;
}

// Sets aside the output's room and writes its header; false, with the reason in r, when that fails.
bool BeginOutput(const InputCounts& counts, AtomicFile& file, StreamResult& r) {
    // A full disk shows here, before any work.
    if (!file.Reserve(counts.out.nHeaderBytes + counts.out.nDataSize + counts.out.nAfterBytes)) {
        r.write = WriteStatusOf(file.Commit());
        r.sReason = file.Error();
        return false;
    }
    WriteHeader(counts.h, counts.out, file);
    return true;
}

struct DescriptorCloser {
    int fd;
    ~DescriptorCloser() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

// The counts that the header read gives, its first sample at nDataAt.
void CountFrom(InputCounts& counts, std::int64_t nDataAt) {
    counts.l = LayoutOf(counts.h);
    counts.bMono = counts.h.nChannels == 1;
    counts.b16 = counts.h.nBytesPerSample == 2;
    counts.nSamplesPerFrame = counts.bMono ? 1 : 2;
    counts.nWidth = static_cast<std::size_t>(counts.h.nBytesPerSample);
    counts.nFrames = static_cast<std::size_t>(counts.h.nFrames);
    counts.nDataAt = nDataAt;
    // The reader has cut the data chunk to what the file holds; a file that shrinks after this
    // fails its reads.
    counts.nAvail = counts.l.bClassic ? counts.nFrames * counts.nSamplesPerFrame : counts.nFrames;
    counts.dLimit = counts.l.dClip;
    counts.stage = StageFor(counts.dLimit, counts.rules.dGain);
    counts.nShift = counts.rules.bAlign ? static_cast<std::size_t>(kDelay) : 0;
    if (!counts.l.bClassic && counts.l.nFrameBytes > 0) {
        // About the classic unit's bytes, in an even number of frames: at least kMinUnit of them,
        // unless they would pass kMaxUnitBytes.
        const std::size_t nFrameBytes = counts.l.nFrameBytes;
        const std::size_t nUnit = std::max(kMinUnit, std::min(kUnit, kUnitBytes / nFrameBytes));
        counts.nUnit = std::max<std::size_t>(2, std::min(nUnit, kMaxUnitBytes / nFrameBytes)) / 2 * 2;
        counts.nSub = std::min(kSub, counts.nUnit);
    }
}

// Opens the target; false, with the write's status and reason in r, when that fails.
bool OpenOutput(const std::string& sOut, bool bReplace, AtomicFile& file, StreamResult& r) {
    r.write =
        WriteStatusOf(sOut == "-" ? file.OpenDescriptor(STDOUT_FILENO, sOut) : file.Open(sOut, bReplace));
    if (r.write == WriteStatus::Ok) return true;
    r.sReason = file.Error();
    return false;
}

// The options the workers run with: a thread count that was asked for is kept; else the stream's
// own default.
EngineOptions WorkerOptions(const EngineOptions& options) {
    EngineOptions asked = options;
    if (asked.nThreads <= 0 && EnvironmentThreads() == 0) asked.nThreads = DefaultThreads(ThreadUse::Stream);
    return ResolveOptions(asked);
}

// Computes the units of range into the file on the workers, reporting meanwhile.
WorkEnd RunWorkers(const InputCounts& counts, int fd, AtomicFile& file, const EngineOptions& o,
                   const WorkRange& range, Reporting& rep, std::vector<ClipTally>& tallies) {
    const std::size_t nUnits = range.nEnd - range.nFirst;
    // As many workers as were asked for, and have units to do, while their buffers fit the budget.
    const std::size_t nWorkerBytes = counts.WorkerBytes(range.pInMemory != nullptr, file.CanWriteAt());
    const std::size_t nWanted = std::min({static_cast<std::size_t>(std::max(1, o.nThreads)), nUnits,
                                          std::max<std::size_t>(1, range.nBudget / nWorkerBytes)});
    tallies.resize(static_cast<std::size_t>(counts.l.nChannels));
    Pipeline pipe(counts, fd, file, o, nWanted, range, tallies);
    // Out of memory in a worker stops the conversion like a failed write; nothing escapes a thread.
    std::atomic<bool> bNoMemory{false};
    auto work = [&pipe, &bNoMemory] {
        try {
            pipe.Work();
        } catch (const std::bad_alloc&) {
            bNoMemory = true;
            pipe.Stop();
        }
    };
    std::vector<std::thread> workers = StartThreads(nWanted, work);
    if (workers.empty()) work(); // no worker could be had: compute here
    const bool bRead = pipe.Wait(rep);
    for (std::thread& t : workers)
        t.join();
    if (bNoMemory) return WorkEnd::OutOfMemory;
    if (pipe.Cancelled()) return WorkEnd::Cancelled;
    return bRead ? WorkEnd::Done : WorkEnd::ReadFailed;
}

// The work's end in r, and the file put in place when it is done.
void Finish(WorkEnd end, const Reporting& rep, AtomicFile& file, StreamResult& r) {
    if (rep.bReported && end != WorkEnd::Cancelled && end != WorkEnd::InputChanged) rep.progress(1.0);
    switch (end) {
    case WorkEnd::OutOfMemory:
        r.write = WriteStatus::OutOfMemory;
        return; // the temporary goes with the file object
    case WorkEnd::Cancelled:
        r.write = WriteStatus::WriteFailed;
        r.bCancelled = true;
        r.sReason = "cancelled";
        return;
    case WorkEnd::ReadFailed:
        r.load = LoadStatus::ReadFailed;
        return;
    case WorkEnd::InputChanged:
        r.write = WriteStatus::SourceChanged;
        return;
    case WorkEnd::Done:
        break;
    }
    r.write = WriteStatusOf(file.Commit());
    r.sReason = file.Error();
}

void ConvertCounted(const InputCounts& counts, int fdIn, AtomicFile& file, const EngineOptions& options,
                    Reporting& rep, StreamResult& r, UnitSource* pSource) {
    if (!BeginOutput(counts, file, r)) return;
    const EngineOptions o = WorkerOptions(options);
    rep.dDelay = o.dProgressDelay;
    WorkRange range{0, counts.nUnits(), counts.out.nHeaderBytes};
    range.pSource = pSource;
    WorkEnd end = RunWorkers(counts, fdIn, file, o, range, rep, r.channels);
    if (end == WorkEnd::Done) WriteCarriedAfter(counts.out, counts.out.nHeaderBytes, file);
    if (end == WorkEnd::Done && rep.check.written && !rep.check.written(fdIn)) end = WorkEnd::InputChanged;
    Finish(end, rep, file, r);
}

void WriteCarriedAfter(const OutputHeader& out, std::uint64_t nOutAt, AtomicFile& file) {
    if (out.nAfterBytes == 0) return;
    if (file.CanWriteAt())
        file.WriteAt(out.carried->after.data(), out.nAfterBytes, nOutAt + out.nDataSize);
    else
        WriteTrailer(out, file); // in order: every sample is written by now
}

// Converts the input in fdIn, which can be read at any offset, into sOut.
StreamResult ConvertFile(int fdIn, const std::string& sOut, bool bReplace, const EngineOptions& options,
                         const ConversionRules& rules, Reporting& rep) {
    StreamResult r;
    const DescriptorCloser closer{fdIn};
    InputCounts counts;
    counts.rules = rules;
    const FileHeader read = OpenInput(fdIn, counts);
    const FileIdentity& input = read.identity;
    r.load = read.status;
    r.sReason = read.sReason;
    r.header = counts.h;
    if (r.load != LoadStatus::Ok) return r;
    if (rep.check.opened && !rep.check.opened(fdIn, read)) {
        r.write = WriteStatus::SourceChanged;
        return r;
    }
    if (!rules.bNoMetadata) {
        DescriptorSource src(fdIn, read.nStartAt);
        r.metadata = ReadMetadata(src, counts.h, read.nDataAt - read.nStartAt);
    }
    // A format that the header cannot describe, or sizes that it cannot hold, before any file is made.
    r.write = MakeOutputHeader(counts.h, counts.out, r.metadata.carried);
    if (r.write != WriteStatus::Ok) return r;
    // The open input against the target as opening it will find it: whatever names lead there (a
    // link, /proc/self/fd/N, /dev/stdout), the input is never written over.
    AtomicFile file;
    file.KeepApartFrom(static_cast<dev_t>(input.nDev), static_cast<ino_t>(input.nIno));
    if (OpenOutput(sOut, bReplace, file, r)) ConvertCounted(counts, fdIn, file, options, rep, r);
    return r;
}

// Computes every unit of the input in fdIn (owned from here on) for its tallies, writing nothing.
StreamResult MeasureFile(int fdIn, const EngineOptions& options, const ConversionRules& rules,
                         Reporting& rep) {
    StreamResult r;
    const DescriptorCloser closer{fdIn};
    InputCounts counts;
    counts.rules = rules;
    const FileHeader read = OpenInput(fdIn, counts);
    r.load = read.status;
    r.sReason = read.sReason;
    r.header = counts.h;
    if (r.load != LoadStatus::Ok) return r;
    r.write = MakeOutputHeader(counts.h, counts.out);
    if (r.write != WriteStatus::Ok) return r;
    const EngineOptions o = WorkerOptions(options);
    rep.dDelay = o.dProgressDelay;
    AtomicFile none; // never opened: nothing is written
    WorkRange range{0, counts.nUnits(), 0};
    range.bMeasureOnly = true;
    const WorkEnd end = RunWorkers(counts, fdIn, none, o, range, rep, r.channels);
    if (end == WorkEnd::ReadFailed) r.load = LoadStatus::ReadFailed;
    if (end == WorkEnd::OutOfMemory) r.write = WriteStatus::OutOfMemory;
    if (end == WorkEnd::Cancelled) r.bCancelled = true;
    return r;
}

} // namespace tamzu::stream

namespace tamzu {

int OpenInputFile(const std::string& sIn, std::string& sReason) {
    if (sIn != "-") return OpenRegularFile(sIn, sReason);
    if (StandardInputIsAFile()) {
        const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) sReason = std::string("cannot open: ") + std::strerror(errno);
        return fd;
    }
    sReason = "standard input is not a file that can be read at any offset";
    return -1;
}

namespace {

// The tallies' first outputs counted as output frames, and the gain, once the work is done.
StreamResult Tallied(StreamResult r, const ConversionRules& rules) {
    const std::int64_t nShift = rules.bAlign ? kDelay : 0;
    for (ClipTally& t : r.channels)
        if (t.nFirstBeyond >= 0) t.nFirstBeyond -= nShift;
    r.dGain = rules.dGain;
    return r;
}

// The input named sIn opened and given to whichever reader takes it: another container's to
// byContainer, a wave's to byFile (each owns the descriptor); a file that neither takes is refused
// by what it looks like.
template <typename ByContainer, typename ByFile>
StreamResult FromNamedInput(const std::string& sIn, const ConversionRules& rules, ByContainer byContainer,
                            ByFile byFile) {
    StreamResult refused;
    const int fd = OpenInputFile(sIn, refused.sReason);
    if (fd < 0) {
        refused.load = LoadStatus::CannotOpen;
        return refused;
    }
    unsigned char head[stream::kHeadBytes];
    int nErrno = 0;
    const std::size_t nHead = ReadFullyAt(fd, head, sizeof head, 0, nErrno);
    if (std::optional<StreamResult> r = byContainer(fd)) {
        ::close(fd);
        return Tallied(std::move(*r), rules);
    }
    StreamResult r = byFile(fd);
    stream::NameUnknownType(head, nHead, r);
    return Tallied(std::move(r), rules);
}

} // namespace

StreamResult ConvertStream(const std::string& sIn, const std::string& sOut, const EngineOptions& options,
                           const ProgressFn& progress, bool bReplace, const CancelFn& cancelled,
                           const ConversionRules& rules, const InputCheck& check) {
    stream::Reporting rep;
    rep.progress = progress;
    rep.cancelled = cancelled;
    if (sIn == "-" && !StandardInputIsAFile())
        return Tallied(stream::ConvertStandardInput(sOut, bReplace, options, rules, rep), rules);
    rep.check = check;
    return FromNamedInput(
        sIn, rules, [&](int fd) { return stream::ConvertContainer(fd, sOut, bReplace, options, rules, rep); },
        [&](int fd) { return stream::ConvertFile(fd, sOut, bReplace, options, rules, rep); });
}

StreamResult MeasureStream(const std::string& sIn, const EngineOptions& options,
                           const ConversionRules& rules) {
    stream::Reporting rep;
    return FromNamedInput(
        sIn, rules, [&](int fd) { return stream::MeasureContainer(fd, options, rules, rep); },
        [&](int fd) { return stream::MeasureFile(fd, options, rules, rep); });
}

StreamResult MeasureDescriptor(int fd, const EngineOptions& options, const CancelFn& cancelled) {
    stream::Reporting rep;
    rep.cancelled = cancelled;
    return Tallied(stream::MeasureFile(fd, options, {}, rep), {});
}

double GuardGain(double dPeak, double dLimit, double dAsked) {
    if (!(dPeak * dAsked > dLimit)) return dAsked;
    // A product rounds the same way for every size up to the peak's, so the loudest sum decides.
    double dGain = dLimit / dPeak;
    while (dPeak * dGain > dLimit)
        dGain = std::nextafter(dGain, 0.0);
    for (double dUp = std::nextafter(dGain, dAsked); dUp <= dAsked && dPeak * dUp <= dLimit;
         dUp = std::nextafter(dUp, dAsked))
        dGain = dUp;
    return dGain;
}

} // namespace tamzu
