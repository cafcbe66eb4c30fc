#include "wave/base/Digest.h"

#include <cstring>

namespace tamzu {

namespace {

__extension__ using Wide = unsigned __int128;

// Odd constants of evenly mixed bits (the fraction of pi's hexadecimal digits, continued).
constexpr std::uint64_t kKeys[] = {0x452821E638D01377, 0xBE5466CF34E90C6C, 0xC0AC29B7C97C50DD,
                                   0x3F84D5B5B5470917, 0x9216D5D98979FB1B, 0xD1310BA698DFB5AC};

// The full product of a and b folded to 64 bits: each bit of either reaches most bits of the result.
std::uint64_t Mix(std::uint64_t a, std::uint64_t b) {
    const Wide r = static_cast<Wide>(a) * b;
    return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
}

// Eight bytes as a word in the machine's order: a digest is only ever compared within the process.
std::uint64_t Word(const unsigned char* p) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

void Digest::AddStripes(std::uint64_t* pLanes, const unsigned char* p, std::size_t nStripes) {
    std::uint64_t a = pLanes[0], b = pLanes[1], c = pLanes[2], d = pLanes[3];
    for (std::size_t i = 0; i < nStripes; ++i, p += kStripe) {
        a = Mix(Word(p) ^ kKeys[0], Word(p + 8) ^ a);
        b = Mix(Word(p + 16) ^ kKeys[1], Word(p + 24) ^ b);
        c = Mix(Word(p + 32) ^ kKeys[2], Word(p + 40) ^ c);
        d = Mix(Word(p + 48) ^ kKeys[3], Word(p + 56) ^ d);
    }
    pLanes[0] = a, pLanes[1] = b, pLanes[2] = c, pLanes[3] = d;
}

void Digest::Add(const void* pBytes, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(pBytes);
    m_nTotal += n;
    if (m_nPending > 0) {
        const std::size_t nTake = n < kStripe - m_nPending ? n : kStripe - m_nPending;
        std::memcpy(m_pending + m_nPending, p, nTake);
        m_nPending += nTake;
        p += nTake;
        n -= nTake;
        if (m_nPending < kStripe) return;
        AddStripes(m_lanes, m_pending, 1);
        m_nPending = 0;
    }
    AddStripes(m_lanes, p, n / kStripe);
    m_nPending = n % kStripe;
    if (m_nPending > 0) std::memcpy(m_pending, p + (n - m_nPending), m_nPending);
}

std::uint64_t Digest::Value() const {
    std::uint64_t lanes[kLanes] = {m_lanes[0], m_lanes[1], m_lanes[2], m_lanes[3]};
    if (m_nPending > 0) {
        // The last stripe padded with zeros: the length, mixed in below, tells the padding apart.
        unsigned char last[kStripe] = {};
        std::memcpy(last, m_pending, m_nPending);
        AddStripes(lanes, last, 1);
    }
    const std::uint64_t h =
        Mix(lanes[0] ^ kKeys[4], lanes[1] ^ kKeys[5]) ^ Mix(lanes[2] ^ kKeys[0], lanes[3] ^ kKeys[1]);
    return Mix(h ^ kKeys[2], m_nTotal ^ kKeys[3]);
}

} // namespace tamzu
