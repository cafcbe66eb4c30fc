// How much memory the window's buffers may take before a file is held open instead of loaded whole.
#pragma once

#include <cstdint>

namespace tamzu {

// The bytes that the window's buffers may take before a file is held open instead: TAMZU_VIEW_MEMORY
// (bytes, or with a K, M or G suffix for binary units) when it reads as a count, else 1 GiB, or an
// eighth of the physical memory on a machine with less than 8 GiB.
std::uint64_t ViewMemoryBudget();
// The budget without the environment, for a machine of nPhysical bytes (0: not known).
std::uint64_t DefaultViewMemoryBudget(std::uint64_t nPhysical);
// "4096", "64K", "512M", "2G"; false for anything else.
bool ParseByteCount(const char* pText, std::uint64_t& nBytes);
// The machine's physical memory in bytes; 0 when the system does not say.
std::uint64_t PhysicalMemory();

} // namespace tamzu
