// Debug traces: printf-style lines on stderr in debug builds; compiled to nothing with NDEBUG.
#pragma once

namespace fw {

#ifdef NDEBUG
inline void Trace(const char*, ...) {}
#else
[[gnu::format(printf, 1, 2)]] void Trace(const char* pszFormat, ...);
#endif

} // namespace fw
