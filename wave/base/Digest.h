// A fast 64-bit digest of bytes fed in order, the same however they are cut into pieces: so that a
// later reader of a file can tell whether it still holds the bytes an earlier one read. Not a
// cryptographic hash: it tells a file that changed, not one made to collide.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tamzu {

class Digest {
public:
    // The next n bytes at p.
    void Add(const void* p, std::size_t n);
    // The digest of every byte added so far; more may be added after.
    std::uint64_t Value() const;

private:
    // Four lanes of sixteen bytes, each its own chain, which the processor runs side by side.
    static constexpr std::size_t kLanes = 4;
    static constexpr std::size_t kStripe = 16 * kLanes;
    static void AddStripes(std::uint64_t* pLanes, const unsigned char* p, std::size_t nStripes);

    std::uint64_t m_lanes[kLanes] = {0x243F6A8885A308D3, 0x13198A2E03707344, 0xA4093822299F31D0,
                                     0x082EFA98EC4E6C89};
    unsigned char m_pending[kStripe] = {}; // the start of a stripe that is not yet whole
    std::size_t m_nPending = 0;
    std::uint64_t m_nTotal = 0;
};

} // namespace tamzu
