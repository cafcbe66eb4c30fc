#include "wave/state/WaveState.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace tamzu {

namespace {

// Buffers of a huge page or more are mapped straight from the system: its pages come zeroed, so
// nothing is written twice, and a mapping aligned to huge pages lets the kernel back it with them
// (a tenth of the page faults on the first drawing of a long file, and fewer TLB misses after).
constexpr std::size_t kHugePage = std::size_t{2} << 20;

bool IsMapped(std::size_t n) {
    return n >= kHugePage / sizeof(double);
}
std::size_t MappedBytes(std::size_t n) {
    return (n * sizeof(double) + kHugePage - 1) / kHugePage * kHugePage;
}

double* MapZeroed(std::size_t n) {
    if (n > SIZE_MAX / sizeof(double) - kHugePage) return nullptr;
    const std::size_t nBytes = MappedBytes(n);
    // One huge page more than needed, so that an aligned start can be cut out of it.
    const std::size_t nSpan = nBytes + kHugePage;
    void* pSpan = mmap(nullptr, nSpan, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pSpan == MAP_FAILED) return nullptr;
    // The aligned start is found by pointer arithmetic, so that the pointer keeps its provenance.
    const std::size_t nMisaligned = reinterpret_cast<std::uintptr_t>(pSpan) % kHugePage;
    const std::size_t nHead = nMisaligned == 0 ? 0 : kHugePage - nMisaligned;
    char* p = static_cast<char*>(pSpan) + nHead;
    if (nHead != 0) munmap(pSpan, nHead);
    if (nSpan - nHead - nBytes != 0) munmap(p + nBytes, nSpan - nHead - nBytes);
#ifdef MADV_HUGEPAGE
    madvise(p, nBytes, MADV_HUGEPAGE); // advice only: without huge pages the buffer works the same
#endif
    return static_cast<double*>(static_cast<void*>(p));
}

void Release(double* p, std::size_t n) {
    if (p == nullptr) return;
    if (IsMapped(n))
        munmap(p, MappedBytes(n));
    else
        std::free(p);
}

} // namespace

SampleBuffer::~SampleBuffer() {
    Release(m_p, m_n);
}

SampleBuffer::SampleBuffer(SampleBuffer&& other) noexcept
    : m_p(std::exchange(other.m_p, nullptr)), m_n(std::exchange(other.m_n, 0)) {}

SampleBuffer& SampleBuffer::operator=(SampleBuffer&& other) noexcept {
    if (this != &other) {
        Release(m_p, m_n);
        m_p = std::exchange(other.m_p, nullptr);
        m_n = std::exchange(other.m_n, 0);
    }
    return *this;
}

SampleBuffer SampleBuffer::Zeroed(std::size_t n) {
    SampleBuffer b;
    // calloc for the zero fill of small buffers: it knows when its memory is already zero.
    void* p = IsMapped(n) ? MapZeroed(n) : std::calloc(n == 0 ? 1 : n, sizeof(double));
    if (p != nullptr) {
        b.m_p = static_cast<double*>(p);
        b.m_n = n;
    }
    return b;
}

namespace {

// Releases the pair first, so that the old and the new pair never need memory at once.
bool AllocPair(SampleBuffer& left, SampleBuffer& right, int& bAlloc, std::size_t n) {
    left = SampleBuffer();
    right = SampleBuffer();
    bAlloc = 0;
    left = SampleBuffer::Zeroed(n);
    right = SampleBuffer::Zeroed(n);
    if (!left || !right) {
        left = SampleBuffer();
        right = SampleBuffer();
        return false;
    }
    bAlloc = 1;
    return true;
}

} // namespace

bool CWaveState::AllocInput() {
    return AllocPair(m_pInL, m_pInR, m_bInAlloc, 2 * FrameCount());
}

bool CWaveState::AllocInterp() {
    return AllocPair(m_pIntpL, m_pIntpR, m_bIntpAlloc, 2 * FrameCount() + kDerivedTail);
}

bool CWaveState::AllocOutput() {
    return AllocPair(m_pOutL, m_pOutR, m_bOutAlloc, 2 * FrameCount() + kDerivedTail);
}

} // namespace tamzu
