#include "cli/Stream.h"

#include "wave/Oversampler.h"
#include "wave/SampleCodec.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tamzu::cli {

namespace {

// Input frames per unit of work: a quarter of a megabyte of 16-bit stereo output, so each write is
// large, and a few dozen units per thread even for a minute of sound.
constexpr std::size_t kChunk = 32768;
// Frames filtered at a time within a unit: the doubles of a sub-block stay in the core's own cache.
constexpr std::size_t kSub = 4096;
// Output j needs inputs j / 2 - 49 .. j / 2.
constexpr std::size_t kHistory = 49;

struct Layout {
    WaveHeader h;
    bool bMono = true;
    bool b16 = false;
    std::size_t nSpf = 1;        // samples per frame as stored: 1, or 2 for any other channel count
    std::size_t nWidth = 1;      // bytes per input sample
    std::size_t nFrames = 0;     // frames stated
    std::size_t nAvail = 0;      // whole samples the file holds
    std::int64_t nDataAt = 0;    // file offset of the first sample
    double dLimit = 0.0;
};

// The shared state of one conversion's workers: units are claimed in order, computed side by side
// and written strictly in order, one writer at a time.
class Pipeline {
public:
    Pipeline(const Layout& lay, int fd, AtomicFile& file, const EngineOptions& o)
        : m_lay(lay), m_fd(fd), m_file(file), m_simd(o.simd),
          m_nUnits((lay.nFrames + kChunk - 1) / kChunk)
    {
    }

    void Work()
    {
        const Layout& l = m_lay;
        std::vector<unsigned char> raw((kChunk + kHistory) * l.nSpf * l.nWidth);
        std::vector<double> inL(kSub + kHistory), inR(kSub + kHistory);
        std::vector<double> outL(2 * kSub), outR(2 * kSub);
        std::vector<unsigned char> bytes(EncodedSize(2 * kChunk, l.bMono, l.b16));
        for (std::size_t k; (k = m_nNext.fetch_add(1)) < m_nUnits;) {
            std::size_t nBytes = 0;
            const bool bRead = !m_bFailed.load() && Compute(k, raw, inL, inR, outL, outR, bytes, nBytes);
            std::unique_lock<std::mutex> lock(m_mutex);
            m_turn.wait(lock, [&] { return m_nWritten == k; });
            if (!bRead) m_bFailed = true;
            if (!m_bFailed) m_file.Write(bytes.data(), nBytes);
            ++m_nWritten;
            m_turn.notify_all();
        }
    }

    // Waits for the workers, reporting progress between waits.
    void Watch(const ProgressFn& progress, double dDelay)
    {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        bool bReported = false;
        std::unique_lock<std::mutex> lock(m_mutex);
        while (m_nWritten < m_nUnits) {
            m_turn.wait_for(lock, std::chrono::milliseconds(100));
            if (progress && Clock::now() - start >= std::chrono::duration<double>(dDelay)) {
                const double f = static_cast<double>(m_nWritten) / static_cast<double>(m_nUnits);
                lock.unlock();
                progress(f);
                bReported = true;
                lock.lock();
            }
        }
        lock.unlock();
        if (bReported) progress(1.0);
    }

    std::size_t Units() const { return m_nUnits; }
    bool ReadFailed() const { return m_bFailed.load(); }

private:
    // Unit k: input frames [i0, i1), output frames [2 i0, 2 i1), encoded into bytes.
    bool Compute(std::size_t k, std::vector<unsigned char>& raw, std::vector<double>& inL, std::vector<double>& inR,
                 std::vector<double>& outL, std::vector<double>& outR, std::vector<unsigned char>& bytes,
                 std::size_t& nBytes)
    {
        const Layout& l = m_lay;
        const std::size_t i0 = k * kChunk;
        const std::size_t i1 = std::min(l.nFrames, i0 + kChunk);
        const std::size_t h0 = i0 < kHistory ? 0 : i0 - kHistory;
        // The samples of frames [h0, i1) that the file holds; the rest read as zeros.
        const std::size_t s0 = std::min(h0 * l.nSpf, l.nAvail);
        const std::size_t s1 = std::min(i1 * l.nSpf, l.nAvail);
        if (!ReadAt(raw.data(), (s1 - s0) * l.nWidth, l.nDataAt + static_cast<std::int64_t>(s0 * l.nWidth)))
            return false;
        nBytes = 0;
        for (std::size_t a = i0; a < i1; a += kSub) {
            const std::size_t b = std::min(i1, a + kSub);
            const std::size_t ha = a < kHistory ? 0 : a - kHistory;
            // Decode frames [ha, b) into in*[0 ..), from the samples that the file holds.
            const std::size_t sa = std::min(ha * l.nSpf, l.nAvail);
            const std::size_t sb = std::min(b * l.nSpf, l.nAvail);
            const std::size_t nIn = b - ha;
            std::fill_n(inL.begin(), nIn, 0.0);
            std::fill_n(inR.begin(), nIn, 0.0);
            if (sb > sa)
                DecodeSamples(raw.data() + (sa - s0) * l.nWidth, sb - sa, static_cast<int>(l.nWidth), l.bMono,
                              sa - ha * l.nSpf, inL.data(), inR.data());
            const auto iBase = static_cast<std::ptrdiff_t>(ha);
            const auto jBegin = static_cast<std::ptrdiff_t>(2 * a);
            const auto jEnd = static_cast<std::ptrdiff_t>(2 * b);
            FilterRangeWith(m_simd, kCoefficients, inL.data(), iBase, l.dLimit, outL.data(), jBegin, jEnd);
            if (!l.bMono) // a mono file's channel 1 is silent; the writer never reads it
                FilterRangeWith(m_simd, kCoefficients, inR.data(), iBase, l.dLimit, outR.data(), jBegin, jEnd);
            nBytes += EncodeFrames(outL.data(), outR.data(), 0, 2 * (b - a), l.bMono, l.b16, bytes.data() + nBytes);
        }
        return true;
    }

    bool ReadAt(unsigned char* p, std::size_t n, std::int64_t nAt) const
    {
        while (n > 0) {
            const ssize_t nGot = ::pread(m_fd, p, n, static_cast<off_t>(nAt));
            if (nGot < 0 && errno == EINTR) continue;
            if (nGot <= 0) return false; // the file shrank or failed under us
            p += nGot;
            n -= static_cast<std::size_t>(nGot);
            nAt += nGot;
        }
        return true;
    }

    const Layout& m_lay;
    const int m_fd;
    AtomicFile& m_file;
    const Simd m_simd;
    const std::size_t m_nUnits;
    std::atomic<std::size_t> m_nNext{0};
    std::atomic<bool> m_bFailed{false};
    std::mutex m_mutex;
    std::condition_variable m_turn;
    std::size_t m_nWritten = 0; // units written, under m_mutex
};

// Opens and checks the input as LoadWaveFile does, and finds its samples.
LoadStatus OpenInput(const std::string& sIn, std::FILE*& pFile, Layout& l)
{
    pFile = std::fopen(sIn.c_str(), "rb");
    if (pFile == nullptr) return LoadStatus::CannotOpen;
    struct stat st {};
    // Only a regular file is sure to end, and only its size says how many samples it holds.
    if (fstat(fileno(pFile), &st) != 0 || !S_ISREG(st.st_mode)) return LoadStatus::CannotOpen;
    FileSource src(pFile);
    const LoadStatus status = ReadHeader(src, l.h);
    if (status != LoadStatus::Ok) return status;
    const off_t nAt = ftello(pFile);
    if (nAt < 0) return LoadStatus::ReadFailed;
    l.bMono = l.h.nChannels == 1;
    l.b16 = l.h.nBytesPerSample == 2;
    l.nSpf = l.bMono ? 1 : 2;
    l.nWidth = static_cast<std::size_t>(l.h.nBytesPerSample);
    l.nFrames = static_cast<std::size_t>(l.h.nFrames);
    l.nDataAt = nAt;
    const std::int64_t nHeld = std::max<std::int64_t>(0, static_cast<std::int64_t>(st.st_size) - nAt);
    l.nAvail = std::min(l.nFrames * l.nSpf, static_cast<std::size_t>(nHeld) / l.nWidth);
    l.dLimit = ClipLimit(l.h.nBitsPerSample);
    return LoadStatus::Ok;
}

} // namespace

StreamResult ConvertStream(const std::string& sIn, const std::string& sOut, const EngineOptions& options,
                           const ProgressFn& progress)
{
    StreamResult r;
    std::FILE* pFile = nullptr;
    Layout lay;
    r.load = OpenInput(sIn, pFile, lay);
    struct Closer {
        std::FILE*& p;
        ~Closer()
        {
            if (p != nullptr) std::fclose(p);
        }
    } closer{pFile};
    if (r.load != LoadStatus::Ok) return r;
    r.nMissingFrames = static_cast<std::int64_t>(lay.nFrames) - static_cast<std::int64_t>(lay.nAvail / lay.nSpf);

    OutputHeader out;
    if (!MakeOutputHeader(lay.h, out)) {
        r.write = WriteStatus::TooLarge;
        return r;
    }
    AtomicFile file;
    r.write = file.Open(sOut);
    if (r.write != WriteStatus::Ok) return r;
    WriteHeader(lay.h, out, file);

    const EngineOptions o = ResolveOptions(options);
    Pipeline pipe(lay, fileno(pFile), file, o);
    const std::size_t nThreads = std::min(static_cast<std::size_t>(std::max(1, o.nThreads)), pipe.Units());
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < nThreads; ++t) {
        try {
            workers.emplace_back([&pipe] { pipe.Work(); });
        } catch (...) {
            break; // fewer threads than asked for: the others take up the work
        }
    }
    if (workers.empty()) pipe.Work();
    pipe.Watch(progress, o.dProgressDelay);
    for (std::thread& t : workers) t.join();
    if (pipe.ReadFailed()) {
        r.load = LoadStatus::ReadFailed;
        return r; // the temporary goes with the file object
    }
    r.write = file.Commit();
    return r;
}

} // namespace tamzu::cli
