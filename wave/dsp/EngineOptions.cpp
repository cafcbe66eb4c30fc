/*
 * Settles the engine's options in a fixed order: the caller's value, then the environment, then
 * the machine. CheckEnvironment and ResolveOptions read the variables through the same parsers, so
 * what one reports is what the other passes over. Nothing is cached here, so a change to the
 * environment shows at the next call.
 */
#include "wave/dsp/EngineOptions.h"

#include "wave/base/Cpus.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace tamzu {

namespace {

// An environment variable's value, or null when it is unset or empty (as a shell's "VAR= cmd" leaves it).
const char* EnvValue(const char* pName) {
    const char* p = std::getenv(pName);
    return p != nullptr && *p != '\0' ? p : nullptr;
}

// A whole decimal count from 1 to kMaxThreads and nothing else, or 0.
int ParseThreads(const char* p) {
    if (p == nullptr) return 0;
    const char* pEnd = p + std::strlen(p);
    int n = 0;
    const auto [pStop, ec] = std::from_chars(p, pEnd, n);
    // The whole text must be digits: "8" gives 8, while "8x", " 8", "0" and "1025" give 0, as does
    // a number too large for an int.
    return ec == std::errc() && pStop == pEnd && n >= 1 && n <= kMaxThreads ? n : 0;
}

// Seconds, 0 or more, or -1.
double ParseDelay(const char* p) {
    if (p == nullptr) return -1.0;
    char* pEnd = nullptr;
    const double d = std::strtod(p, &pEnd);
    // The comparisons also turn away what strtod accepts but no delay can be: "nan" fails d >= 0,
    // and "inf" fails the upper bound. "0.5s" fails because the text does not end after the
    // number.
    return pEnd != p && *pEnd == '\0' && d >= 0.0 && d <= 1e9 ? d : -1.0;
}

} // namespace

int EnvironmentThreads() {
    return ParseThreads(EnvValue("TAMZU_THREADS"));
}

EnvironmentCheck CheckEnvironment() {
    using Problem = EnvironmentCheck::Problem;
    EnvironmentCheck c;
    if (const char* p = EnvValue("TAMZU_THREADS"); p != nullptr && ParseThreads(p) == 0) {
        c.threads = Problem::Unreadable;
        c.sThreads = p;
    }
    if (const char* p = EnvValue("TAMZU_SIMD"); p != nullptr) {
        Simd s = Simd::Auto;
        if (!ParseSimd(p, s))
            c.simd = Problem::Unreadable;
        else if (!SimdAvailable(s))
            c.simd = Problem::Unavailable;
        // The text is kept for either problem; "auto" is a known and available name, so it raises
        // none.
        if (c.simd != Problem::None) c.sSimd = p;
    }
    if (const char* p = EnvValue("TAMZU_PROGRESS_DELAY"); p != nullptr && ParseDelay(p) < 0.0) {
        c.delay = Problem::Unreadable;
        c.sDelay = p;
    }
    return c;
}

std::vector<std::string> EnvironmentWarnings(const EnvironmentCheck& c, int nDefaultThreads) {
    using Problem = EnvironmentCheck::Problem;
    std::vector<std::string> lines;
    if (c.threads != Problem::None)
        lines.push_back("TAMZU_THREADS=" + c.sThreads + " is not a thread count from 1 to " +
                        std::to_string(kMaxThreads) + "; using " + std::to_string(nDefaultThreads));
    // Names the set that Auto resolves to, which is also where ResolveOptions ends up after an
    // unreadable or unavailable value.
    if (c.simd != Problem::None)
        lines.push_back("TAMZU_SIMD=" + c.sSimd +
                        (c.simd == Problem::Unavailable ? " cannot run on this CPU"
                                                        : " is not one of auto, portable, sse2, avx2") +
                        "; using " + SimdName(ResolveSimd(Simd::Auto)));
    if (c.delay != Problem::None)
        lines.push_back("TAMZU_PROGRESS_DELAY=" + c.sDelay + " is not a number of seconds; using 0.5");
    return lines;
}

int DefaultThreads(ThreadUse use) {
    // UsableCpus is at least 1, so the result is too. With 16 CPUs the filter gets 16 threads and
    // the stream 6.
    const int n = std::min(UsableCpus(), kMaxThreads);
    return use == ThreadUse::Stream ? std::min(n, kMaxStreamWorkers) : n;
}

EngineOptions ResolveOptions(EngineOptions options) {
    if (options.nThreads <= 0) {
        // An unreadable value is not clamped but replaced: TAMZU_THREADS=2000 gives the default
        // count, whereas an option of 2000 is cut to 1024 below.
        const int n = EnvironmentThreads();
        options.nThreads = n > 0 ? n : DefaultThreads(ThreadUse::Filter);
    }
    options.nThreads = std::min(options.nThreads, kMaxThreads);
    if (options.simd == Simd::Auto) {
        Simd s = Simd::Auto;
        // ParseSimd takes the null of an unset variable and returns false, which leaves Auto in
        // place.
        if (ParseSimd(EnvValue("TAMZU_SIMD"), s)) options.simd = s;
    }
    // Runs whatever the source, so a set that the caller named but this CPU lacks falls back as
    // well.
    options.simd = ResolveSimd(options.simd);
    // An explicit 0 is a real choice, to report from the start, so only a negative delay looks
    // further.
    if (options.dProgressDelay < 0.0) {
        const double d = ParseDelay(EnvValue("TAMZU_PROGRESS_DELAY"));
        options.dProgressDelay = d >= 0.0 ? d : 0.5;
    }
    return options;
}

} // namespace tamzu
