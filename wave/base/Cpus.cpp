#include "wave/base/Cpus.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

namespace tamzu {

namespace {

// The file's first line, without its newline; empty when it cannot be read.
std::string FirstLine(const std::string& sPath) {
    std::ifstream in(sPath);
    std::string s;
    if (!in || !std::getline(in, s)) return {};
    return s;
}

// A whole decimal number, nothing before or after it but the line's end.
bool ParseInt(std::string_view s, std::int64_t& n) {
    const char* pEnd = s.data() + s.size();
    const auto [p, ec] = std::from_chars(s.data(), pEnd, n);
    return ec == std::errc() && p == pEnd && !s.empty();
}

// CPUs for quota over period, rounded up; 0 for no limit or numbers that make none.
int CpusFor(std::int64_t nQuota, std::int64_t nPeriod) {
    if (nQuota <= 0 || nPeriod <= 0) return 0;
    const std::int64_t n = (nQuota + nPeriod - 1) / nPeriod;
    return static_cast<int>(std::min<std::int64_t>(n, 1 << 20));
}

// The tighter of two limits, where 0 is none.
int Tighter(int a, int b) {
    return a == 0 || (b > 0 && b < a) ? b : a;
}

// v2: "max 100000" or "150000 100000".
int QuotaV2(const std::string& sDir) {
    const std::string s = FirstLine(sDir + "/cpu.max");
    const std::size_t nSpace = s.find(' ');
    if (nSpace == std::string::npos) return 0;
    std::int64_t nQuota = 0;
    std::int64_t nPeriod = 0;
    const std::string_view v(s);
    if (!ParseInt(v.substr(0, nSpace), nQuota) || !ParseInt(v.substr(nSpace + 1), nPeriod)) return 0;
    return CpusFor(nQuota, nPeriod);
}

// v1: the quota is -1 where none is set.
int QuotaV1(const std::string& sDir) {
    std::int64_t nQuota = 0;
    std::int64_t nPeriod = 0;
    if (!ParseInt(FirstLine(sDir + "/cpu.cfs_quota_us"), nQuota) ||
        !ParseInt(FirstLine(sDir + "/cpu.cfs_period_us"), nPeriod))
        return 0;
    return CpusFor(nQuota, nPeriod);
}

// The smallest limit over the group at sBase + sPath and each of its ancestors up to sBase.
template <class Read> int SmallestOnTheWayUp(const std::string& sBase, std::string sPath, Read read) {
    int nBest = 0;
    for (;;) {
        nBest = Tighter(nBest, read(sBase + sPath));
        if (sPath.empty() || sPath == "/") break;
        const std::size_t nSlash = sPath.rfind('/');
        sPath.resize(nSlash == std::string::npos ? 0 : nSlash);
    }
    return nBest;
}

bool HasController(std::string_view sList, std::string_view sName) {
    while (!sList.empty()) {
        const std::size_t nComma = sList.find(',');
        if (sList.substr(0, nComma) == sName) return true;
        if (nComma == std::string_view::npos) break;
        sList.remove_prefix(nComma + 1);
    }
    return false;
}

} // namespace

int CgroupCpuQuota(const std::string& sRoot, const std::string& sSelfCgroup) {
    int nBest = 0;
    std::istringstream lines(sSelfCgroup);
    // Each line is "hierarchy:controllers:path"; v2's has hierarchy 0 and no controllers.
    for (std::string sLine; std::getline(lines, sLine);) {
        const std::size_t nColon1 = sLine.find(':');
        const std::size_t nColon2 = nColon1 == std::string::npos ? nColon1 : sLine.find(':', nColon1 + 1);
        if (nColon2 == std::string::npos) continue;
        const std::string sControllers = sLine.substr(nColon1 + 1, nColon2 - nColon1 - 1);
        const std::string sPath = sLine.substr(nColon2 + 1);
        if (sPath.empty() || sPath[0] != '/') continue;
        if (sLine.compare(0, nColon1, "0") == 0 && sControllers.empty()) {
            nBest = Tighter(nBest, SmallestOnTheWayUp(sRoot, sPath, QuotaV2));
        } else if (HasController(sControllers, "cpu")) {
            nBest = Tighter(nBest, SmallestOnTheWayUp(sRoot + "/cpu", sPath, QuotaV1));
            if (sControllers != "cpu")
                nBest = Tighter(nBest, SmallestOnTheWayUp(std::string(sRoot).append("/").append(sControllers),
                                                          sPath, QuotaV1));
        }
    }
    return nBest;
}

int AffinityCpus() {
    // Masks grow until the kernel's fits: machines may have more CPUs than a cpu_set_t holds.
    for (int nCpus = 1024; nCpus <= (1 << 20); nCpus *= 2) {
        cpu_set_t* pSet = CPU_ALLOC(static_cast<unsigned>(nCpus));
        if (pSet == nullptr) return 0;
        const std::size_t nSize = CPU_ALLOC_SIZE(static_cast<unsigned>(nCpus));
        CPU_ZERO_S(nSize, pSet);
        const bool bGot = sched_getaffinity(0, nSize, pSet) == 0;
        const int n = bGot ? CPU_COUNT_S(nSize, pSet) : 0;
        CPU_FREE(pSet);
        if (bGot) return n;
        if (errno != EINVAL) return 0;
    }
    return 0;
}

int UsableCpus(const std::string& sRoot, const std::string& sSelfCgroup) {
    int n = Tighter(AffinityCpus(), CgroupCpuQuota(sRoot, sSelfCgroup));
    if (n == 0) n = static_cast<int>(std::min(std::thread::hardware_concurrency(), 1u << 20));
    return std::max(n, 1);
}

int UsableCpus() {
    static const int n = [] {
        std::ifstream in("/proc/self/cgroup");
        const std::string sSelf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return UsableCpus("/sys/fs/cgroup", sSelf);
    }();
    return n;
}

} // namespace tamzu
