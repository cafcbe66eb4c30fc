#include "cli/Tree.h"

#include "cli/Levels.h"
#include "wave/base/Cpus.h"
#include "wave/base/ExitStatus.h"
#include "wave/base/Parallel.h"
#include "wave/format/Container.h"
#include "wave/format/Format.h"
#include "wave/stream/ContainerStream.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

// A file of the tree to convert, and where to.
struct Job {
    std::string sIn, sOut;
    std::uint64_t nBytes = 0;
};

// What the walk found: the waves to convert, and what it set aside and why.
struct Walk {
    std::vector<Job> jobs;
    std::vector<std::pair<std::string, std::string>> skipped; // not a wave: name, why
    std::vector<Outcome> refused;                             // before any conversion
};

// Whether the file at path starts as a wave file does: "RIFF" or "RF64", then "WAVE" at byte 8; or
// else is one that libsndfile reads (pContainer then says which). The system's reason when it
// cannot be read.
bool TakenByAReader(const std::string& path, std::string& sReason, tamzu::Container* pContainer) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        sReason = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    unsigned char b[12] = {};
    ssize_t n = 0;
    while ((n = ::pread(fd, b, sizeof b, 0)) < 0 && errno == EINTR) {
    }
    const int nErrno = errno;
    if (n < 0) {
        ::close(fd);
        sReason = std::string("cannot read: ") + std::strerror(nErrno);
        return false;
    }
    *pContainer = tamzu::Container::Wave;
    tamzu::WaveHeader h;
    const bool bTaken = tamzu::IsWaveTagged(b, static_cast<std::size_t>(n)) ||
                        tamzu::stream::ReadContainerHeader(fd, h, *pContainer).has_value();
    ::close(fd);
    return bTaken;
}

// A lossy file's output is a wave, named so.
std::string OutputName(const std::string& sRel, tamzu::Container container) {
    if (!tamzu::IsLossy(container)) return sRel;
    const std::size_t nDot = sRel.rfind('.');
    const bool bExt = nDot != std::string::npos && sRel.find('/', nDot) == std::string::npos;
    return (bExt ? sRel.substr(0, nDot) : sRel) + ".wav";
}

Outcome RefusedBeforeWork(const std::string& sIn, const std::string& sOut, const std::string& sReason) {
    PrintFileMessage(sIn, sReason);
    Outcome o;
    o.sIn = sIn;
    o.sOut = sOut;
    o.status = Outcome::Status::Refused;
    o.sReason = sReason;
    return o;
}

std::string Joined(const std::string& sDir, const std::string& sName) {
    return sDir.empty() ? sName : sDir.back() == '/' ? sDir + sName : sDir + "/" + sName;
}

class Walker {
public:
    Walker(const std::string& sOutDir, const struct stat& outDir) : m_sOutDir(sOutDir), m_outDir(outDir) {}

    // The tree at sRoot (a folder, or a file that maps to its own name).
    void Root(const std::string& sRoot) {
        struct stat st {};
        if (::stat(sRoot.c_str(), &st) != 0) {
            m_walk.refused.push_back(
                RefusedBeforeWork(sRoot, "", std::string("cannot open: ") + std::strerror(errno)));
            return;
        }
        if (!S_ISDIR(st.st_mode)) {
            std::string s = sRoot;
            while (s.size() > 1 && s.back() == '/')
                s.pop_back();
            const std::size_t nSlash = s.find_last_of('/');
            File(sRoot, nSlash == std::string::npos ? s : s.substr(nSlash + 1), st);
            return;
        }
        if (IsOutDir(st)) {
            m_walk.refused.push_back(RefusedBeforeWork(sRoot, "", "is the output directory"));
            return;
        }
        Folder(sRoot, "");
    }

    Walk Take() { return std::move(m_walk); }

private:
    bool IsOutDir(const struct stat& st) const {
        return st.st_dev == m_outDir.st_dev && st.st_ino == m_outDir.st_ino;
    }

    // The folder sPath, whose files go under sRel of the output; its names sorted, so that every run
    // meets them in the same order.
    void Folder(const std::string& sPath, const std::string& sRel) {
        DIR* pDir = ::opendir(sPath.c_str());
        if (pDir == nullptr) {
            m_walk.refused.push_back(RefusedBeforeWork(
                sPath, "", std::string("cannot open the directory: ") + std::strerror(errno)));
            return;
        }
        std::vector<std::string> names;
        while (const dirent* e = ::readdir(pDir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(pDir);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            Entry(Joined(sPath, name), Joined(sRel, name));
    }

    void Entry(const std::string& sPath, const std::string& sRel) {
        struct stat st {};
        if (::lstat(sPath.c_str(), &st) != 0) {
            m_walk.refused.push_back(
                RefusedBeforeWork(sPath, "", std::string("cannot open: ") + std::strerror(errno)));
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            // An output folder inside an input one holds what this run writes.
            if (!IsOutDir(st)) Folder(sPath, sRel);
            return;
        }
        if (S_ISLNK(st.st_mode)) {
            // A link to a file is followed; one to a folder is not walked, so that no loop is.
            struct stat target {};
            if (::stat(sPath.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
                m_walk.skipped.emplace_back(sPath, "a link to a directory, not followed");
                return;
            }
            if (::stat(sPath.c_str(), &target) != 0) {
                m_walk.skipped.emplace_back(sPath, "a dangling symbolic link");
                return;
            }
            st = target;
        }
        File(sPath, sRel, st);
    }

    void File(const std::string& sPath, const std::string& sRel, const struct stat& st) {
        if (!S_ISREG(st.st_mode)) {
            m_walk.skipped.emplace_back(sPath, "not a regular file");
            return;
        }
        std::string sReason;
        tamzu::Container container = tamzu::Container::Wave;
        if (!TakenByAReader(sPath, sReason, &container)) {
            if (sReason.empty())
                m_walk.skipped.emplace_back(sPath, "not a sound file that either reader takes");
            else
                m_walk.refused.push_back(RefusedBeforeWork(sPath, "", sReason));
            return;
        }
        const std::string sOut = Joined(m_sOutDir, OutputName(sRel, container));
        const auto [it, bNew] = m_outputs.emplace(sOut, sPath);
        if (!bNew) {
            m_walk.refused.push_back(RefusedBeforeWork(sPath, sOut,
                                                       "maps to the same output as " + Shown(it->second) +
                                                           ", which is converted instead"));
            return;
        }
        m_walk.jobs.push_back({sPath, sOut, static_cast<std::uint64_t>(st.st_size)});
    }

    std::string m_sOutDir;
    struct stat m_outDir;
    std::map<std::string, std::string> m_outputs; // output, input
    Walk m_walk;
};

// Makes the folders that lead to sPath's last name; false, with the reason, when one cannot be made.
bool MakeParents(const std::string& sPath, std::string& sReason) {
    for (std::size_t at = sPath.find('/', 1); at != std::string::npos; at = sPath.find('/', at + 1)) {
        const std::string sDir = sPath.substr(0, at);
        if (::mkdir(sDir.c_str(), 0777) != 0 && errno != EEXIST) {
            sReason = "cannot make the directory " + Shown(sDir) + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// Output bytes that a thread of the engine is worth: below this a file is done faster on one.
constexpr std::uint64_t kBytesPerThread = std::uint64_t{8} << 20;

// The engine's threads for each file, and the files at once: as many files as the CPUs when
// they are small, fewer with threads of their own when they are large enough to share out.
void ShareCpus(const std::vector<Job>& jobs, int nAsked, int& nJobs, int& nThreads) {
    const int nCpus = tamzu::UsableCpus();
    std::uint64_t nTotal = 0;
    for (const Job& j : jobs)
        nTotal += j.nBytes;
    const std::uint64_t nMean = jobs.empty() ? 0 : nTotal / jobs.size();
    // The output is twice the input.
    const auto nSuits = static_cast<int>(std::min<std::uint64_t>(
        tamzu::kMaxStreamWorkers, std::max<std::uint64_t>(1, 2 * nMean / kBytesPerThread)));
    nJobs = nAsked > 0 ? nAsked : std::max(1, nCpus / nSuits);
    nJobs = std::max(1, std::min(nJobs, static_cast<int>(std::max<std::size_t>(1, jobs.size()))));
    nThreads = std::max(1, std::min(nSuits, nCpus / nJobs));
}

// The run's one progress line, on a terminal: files and bytes done of the total.
class RunProgress {
public:
    RunProgress(bool bShow, std::size_t nFiles, std::uint64_t nBytes)
        : m_bShow(bShow), m_nFiles(nFiles), m_nBytes(nBytes) {}
    void Draw(std::size_t nFilesDone, std::uint64_t nBytesDone) {
        if (!m_bShow) return;
        std::fprintf(stderr, "\rtamzu-convert: %zu of %zu files, %.1f of %.1f MB\033[K", nFilesDone, m_nFiles,
                     static_cast<double>(nBytesDone) / 1e6, static_cast<double>(m_nBytes) / 1e6);
        std::fflush(stderr);
        m_bDrawn = true;
    }
    void Wipe() {
        if (m_bDrawn) std::fprintf(stderr, "\r\033[K");
        m_bDrawn = false;
    }

private:
    bool m_bShow;
    std::size_t m_nFiles;
    std::uint64_t m_nBytes;
    bool m_bDrawn = false;
};

// Converts the jobs, nJobs at a time, each with nThreads of the engine; their outcomes in order.
std::vector<Outcome> RunJobs(const std::vector<Job>& jobs, const TreeRun& run, int nJobs, int nThreads) {
    std::vector<Outcome> outcomes(jobs.size());
    std::uint64_t nTotal = 0;
    for (const Job& j : jobs)
        nTotal += j.nBytes;
    std::mutex mutex;
    std::condition_variable cvDone;
    std::size_t nFilesDone = 0;
    std::uint64_t nBytesDone = 0;
    std::atomic<std::size_t> nNext{0};
    tamzu::EngineOptions engine;
    engine.nThreads = nThreads;
    const auto work = [&] {
        for (std::size_t i; (i = nNext.fetch_add(1)) < jobs.size();) {
            std::string sReason;
            Outcome o;
            if (MakeParents(jobs[i].sOut, sReason)) {
                o = ConvertOne(jobs[i].sIn, jobs[i].sOut, run.settings, engine, {});
            } else {
                o = RefusedBeforeWork(jobs[i].sIn, jobs[i].sOut, sReason);
                o.status = Outcome::Status::Failed;
            }
            if (run.pReport != nullptr && run.pReport->IsOpen())
                run.pReport->Add(ReportLine(o, run.settings));
            const std::lock_guard<std::mutex> lock(mutex);
            outcomes[i] = std::move(o);
            ++nFilesDone;
            nBytesDone += jobs[i].nBytes;
            cvDone.notify_one();
        }
    };
    std::vector<std::thread> threads = tamzu::StartThreads(static_cast<std::size_t>(nJobs), work);
    if (threads.empty()) work(); // no thread could be had: convert here
    RunProgress line(!run.settings.bQuiet && isatty(fileno(stderr)) == 1, jobs.size(), nTotal);
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (nFilesDone < jobs.size()) {
            line.Draw(nFilesDone, nBytesDone);
            cvDone.wait_for(lock, std::chrono::milliseconds(100));
        }
    }
    for (std::thread& t : threads)
        t.join();
    line.Wipe();
    return outcomes;
}

// A float output is never clipped: what passes its full scale is written as it is.
bool Clipped(const Outcome& o) {
    return o.ok() && tamzu::LayoutOf(o.r.header).encoding != tamzu::Encoding::Float &&
           std::any_of(o.r.channels.begin(), o.r.channels.end(),
                       [](const tamzu::ClipTally& t) { return t.nBeyond > 0; });
}

// The summary on pText: the counts, then each file that was refused or failed and why.
void Summarize(const Walk& walk, const std::vector<Outcome>& outcomes, FILE* pText) {
    std::size_t nConverted = 0, nClipped = 0;
    std::vector<const Outcome*> failed;
    for (const Outcome& o : walk.refused)
        failed.push_back(&o);
    for (const Outcome& o : outcomes) {
        nConverted += o.ok() ? 1u : 0u;
        nClipped += Clipped(o) ? 1u : 0u;
        if (!o.ok()) failed.push_back(&o);
    }
    std::fprintf(pText, "%zu converted, %zu skipped, %zu refused or failed, %zu clipped\n", nConverted,
                 walk.skipped.size(), failed.size(), nClipped);
    for (const Outcome* p : failed)
        std::fprintf(pText, "  %s: %s\n", Shown(p->sIn).c_str(), p->sReason.c_str());
}

} // namespace

int ConvertTrees(const std::vector<std::string>& inputs, const std::string& sOutDir, const TreeRun& run) {
    std::string sReason;
    struct stat outDir {};
    if ((!MakeParents(Joined(sOutDir, "x"), sReason)) || ::stat(sOutDir.c_str(), &outDir) != 0 ||
        !S_ISDIR(outDir.st_mode)) {
        PrintFileMessage(sOutDir, sReason.empty() ? "is not a directory" : sReason);
        return tamzu::kExitRefused;
    }
    Walker walker(sOutDir, outDir);
    for (const std::string& sRoot : inputs)
        walker.Root(sRoot);
    const Walk walk = walker.Take();
    if (run.pReport != nullptr && run.pReport->IsOpen()) {
        for (const auto& [sPath, sWhy] : walk.skipped)
            run.pReport->Add(SkippedLine(sPath, sWhy));
        for (const Outcome& o : walk.refused)
            run.pReport->Add(ReportLine(o, run.settings));
    }
    int nJobs = 1, nThreads = 1;
    ShareCpus(walk.jobs, run.nJobs, nJobs, nThreads);
    const std::vector<Outcome> outcomes = RunJobs(walk.jobs, run, nJobs, nThreads);
    if (!run.settings.bQuiet) Summarize(walk, outcomes, run.pText);
    const bool bFailed = !walk.refused.empty() || std::any_of(outcomes.begin(), outcomes.end(),
                                                              [](const Outcome& o) { return !o.ok(); });
    return bFailed ? tamzu::kExitRefused : tamzu::kExitOk;
}

} // namespace cli
