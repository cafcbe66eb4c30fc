// The exit statuses of both programs: kExitOk for success, kExitUsage for a usage error (as Qt's
// parser gives for an unknown option), kExitRefused for a refused input or a failed write.
#pragma once

namespace tamzu {

inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitRefused = 2;

} // namespace tamzu
