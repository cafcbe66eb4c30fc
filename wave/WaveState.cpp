#include "wave/WaveState.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace tamzu {

SampleBuffer::~SampleBuffer() { std::free(m_p); }

SampleBuffer::SampleBuffer(SampleBuffer&& other) noexcept
    : m_p(std::exchange(other.m_p, nullptr)), m_n(std::exchange(other.m_n, 0))
{
}

SampleBuffer& SampleBuffer::operator=(SampleBuffer&& other) noexcept
{
    if (this != &other) {
        std::free(m_p);
        m_p = std::exchange(other.m_p, nullptr);
        m_n = std::exchange(other.m_n, 0);
    }
    return *this;
}

SampleBuffer SampleBuffer::Zeroed(std::size_t n)
{
    SampleBuffer b;
    // calloc for the zero fill: large blocks come straight from fresh, already zeroed pages.
    void* p = std::calloc(n == 0 ? 1 : n, sizeof(double));
    if (p != nullptr) {
        b.m_p = static_cast<double*>(p);
        b.m_n = n;
    }
    return b;
}

namespace {

// Releases the pair first, so that the old and the new pair never need memory at once.
bool AllocPair(SampleBuffer& left, SampleBuffer& right, int& bAlloc, std::size_t n)
{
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

std::size_t Frames(int nFrames) { return nFrames > 0 ? static_cast<std::size_t>(nFrames) : 0; }

} // namespace

bool CWaveState::AllocInput() { return AllocPair(m_pInL, m_pInR, m_bInAlloc, 2 * Frames(m_nFrames)); }

bool CWaveState::AllocInterp()
{
    return AllocPair(m_pIntpL, m_pIntpR, m_bIntpAlloc, 2 * Frames(m_nFrames) + kDerivedTail);
}

bool CWaveState::AllocOutput()
{
    return AllocPair(m_pOutL, m_pOutR, m_bOutAlloc, 2 * Frames(m_nFrames) + kDerivedTail);
}

} // namespace tamzu
