/*
 * Formats a trace through vfprintf; under NDEBUG the header's empty inline Trace replaces this
 * definition.
 */
#include "framework/Trace.h"

#include <cstdarg>
#include <cstdio>

namespace fw {

#ifndef NDEBUG
void Trace(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    std::vfprintf(stderr, pszFormat, args);
    va_end(args);
    std::fflush(stderr);
}
#endif

} // namespace fw
