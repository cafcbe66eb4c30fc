/*
 * Turns the text of an environment variable into a byte count, and falls back on a figure worked
 * out from the machine's physical memory when that text does not parse.
 */
#include "wave/state/MemoryBudget.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace tamzu {

namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

} // namespace

std::uint64_t PhysicalMemory() {
    const long nPages = sysconf(_SC_PHYS_PAGES);
    const long nPageSize = sysconf(_SC_PAGESIZE);
    if (nPages <= 0 || nPageSize <= 0) return 0;
    return static_cast<std::uint64_t>(nPages) * static_cast<std::uint64_t>(nPageSize);
}

// An unknown size, given as 0, gets the full 1 GiB. A machine with 4 GiB gets 512 MiB.
std::uint64_t DefaultViewMemoryBudget(std::uint64_t nPhysical) {
    return nPhysical != 0 && nPhysical < 8 * kGiB ? nPhysical / 8 : kGiB;
}

bool ParseByteCount(const char* pText, std::uint64_t& nBytes) {
    // strtoull would skip leading blanks and accept a sign, so the first character must be a
    // digit.
    if (pText == nullptr || *pText < '0' || *pText > '9') return false;
    errno = 0;
    char* pEnd = nullptr;
    const unsigned long long n = std::strtoull(pText, &pEnd, 10);
    if (errno != 0) return false;
    unsigned nShift = 0;
    if (*pEnd == 'K' || *pEnd == 'k') nShift = 10;
    if (*pEnd == 'M' || *pEnd == 'm') nShift = 20;
    if (*pEnd == 'G' || *pEnd == 'g') nShift = 30;
    if (nShift != 0) ++pEnd;
    // The limit is shifted down instead of n up, so the test itself cannot overflow. "64K" passes
    // and gives 64 << 10 = 65536, while "64KB" fails on the B.
    if (*pEnd != '\0' || n > (UINT64_MAX >> nShift)) return false;
    nBytes = static_cast<std::uint64_t>(n) << nShift;
    return true;
}

std::uint64_t ViewMemoryBudget() {
    std::uint64_t n = 0;
    if (ParseByteCount(std::getenv("TAMZU_VIEW_MEMORY"), n)) return n;
    return DefaultViewMemoryBudget(PhysicalMemory());
}

} // namespace tamzu
