/*
 * Doubles the sample rate of audio channels, either through an FIR filter or by copying each input
 * to every second output. FilterChannels and InterpolateChannels settle the options once, drop
 * channels that are all zeros, cut the rest into chunks and hand these to RunItems. Each chunk
 * writes its own stretch of output and only reads the input, so the chunks share nothing that
 * needs a lock. FilterRangeWith, EncodeFramesWith and DecodeSamplesWith follow one pattern: a
 * vector body does what it can and reports how much, and scalar code finishes from there. The
 * environment is consulted only for options the caller left open.
 */
#include "wave/FilterEngine.h"

#include "wave/Cpus.h"
#include "wave/FilterGeometry.h"
#include "wave/FilterKernels.h"
#include "wave/SampleCodec.h"
#include "wave/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace tamzu {

namespace {

// The scalar path, also used for the first 98 outputs (whose sums start before the signal) and
// for what a vector body leaves over. Output j = 2m + p only meets slots 2t + p against input m - t.
void FilterScalar(const double* gainCoef, const double* in, std::ptrdiff_t iBase, double dLimit, double* out,
                  std::ptrdiff_t jBegin, std::ptrdiff_t jEnd) {
    for (std::ptrdiff_t j = jBegin; j < jEnd; ++j) {
        const std::ptrdiff_t m = j / 2;
        const int p = static_cast<int>(j % 2);
        // The m + 1 bound keeps m - t from going below input 0. For j = 5, m is 2 and p is 1, so
        // at most three terms are summed: slots 1, 3 and 5 against inputs 2, 1 and 0.
        const auto nTerms =
            static_cast<int>(std::min<std::ptrdiff_t>(p == 0 ? kEvenTerms : kOddTerms, m + 1));
        double s = 0.0;
        for (int t = 0; t < nTerms; ++t) {
            // in[0] holds the signal's input iBase, so the caller must supply inputs from the
            // oldest one that the sum for jBegin reaches.
            const double prod = gainCoef[2 * t + p] * in[m - t - iBase];
            s = s + prod;
        }
        if (s > dLimit) s = dLimit;
        if (s < -dLimit) s = -dLimit;
        out[j - jBegin] = s;
    }
}

bool CpuHasAvx2() {
#if defined(TAMZU_HAVE_AVX2) && (defined(__x86_64__) || defined(__i386__))
    // Both conditions must hold: the AVX2 bodies were built in, and the CPU running them has the
    // instructions.
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

} // namespace

namespace detail {

#if !defined(TAMZU_HAVE_AVX2)
std::ptrdiff_t FilterBodyAvx2(const double*, const double*, double, double*, std::ptrdiff_t) {
    return 0;
}
std::size_t EncodeBody16Avx2(const double*, const double*, std::size_t, unsigned char*) {
    return 0;
}
std::size_t EncodeBody8Avx2(const double*, const double*, std::size_t, unsigned char*) {
    return 0;
}
std::size_t DecodeBody16Avx2(const unsigned char*, std::size_t, double*, double*) {
    return 0;
}
#endif

} // namespace detail

bool SimdAvailable(Simd simd) {
#if defined(__SSE2__)
    constexpr bool kSse2Built = true;
#else
    constexpr bool kSse2Built = false;
#endif
    switch (simd) {
    case Simd::Auto:
    case Simd::Portable:
        return true;
    case Simd::Sse2:
        return kSse2Built;
    case Simd::Avx2: {
        // The CPU is asked once; initialising a function-local static is thread-safe, so worker
        // threads may call this freely.
        static const bool bAvx2 = CpuHasAvx2();
        return bAvx2;
    }
    }
    return false;
}

// Never returns Auto. A request that can run is kept even when a faster set exists; one that
// cannot run is treated as Auto and gets the best available, tried from fastest to slowest.
Simd ResolveSimd(Simd simd) {
    if (simd != Simd::Auto && SimdAvailable(simd)) return simd;
    for (const Simd s : {Simd::Avx2, Simd::Sse2})
        if (SimdAvailable(s)) return s;
    return Simd::Portable;
}

// These spellings are also what ParseSimd accepts, so changing one changes which TAMZU_SIMD values
// are understood.
const char* SimdName(Simd simd) {
    switch (simd) {
    case Simd::Auto:
        return "auto";
    case Simd::Portable:
        return "portable";
    case Simd::Sse2:
        return "sse2";
    case Simd::Avx2:
        return "avx2";
    }
    return "auto";
}

// The match is exact, including case, and simd is left untouched when nothing matches.
bool ParseSimd(const char* pName, Simd& simd) {
    if (pName == nullptr) return false;
    for (const Simd s : {Simd::Auto, Simd::Portable, Simd::Sse2, Simd::Avx2}) {
        if (std::strcmp(pName, SimdName(s)) == 0) {
            simd = s;
            return true;
        }
    }
    return false;
}

namespace {

// An environment variable's value, or null when it is unset or empty (as a shell's "VAR= cmd" leaves it).
const char* EnvValue(const char* pName) {
    const char* p = std::getenv(pName);
    return p != nullptr && *p != '\0' ? p : nullptr;
}

// A whole decimal count from 1 to kMaxThreads and nothing else, or 0.
int ParseThreads(const char* p) {
    // Null is accepted so that EnvValue's result can be passed straight in. "+8", "8 " and a
    // number too large for an int all give 0.
    if (p == nullptr) return 0;
    const char* pEnd = p + std::strlen(p);
    int n = 0;
    const auto [pStop, ec] = std::from_chars(p, pEnd, n);
    return ec == std::errc() && pStop == pEnd && n >= 1 && n <= kMaxThreads ? n : 0;
}

// Seconds, 0 or more, or -1.
double ParseDelay(const char* p) {
    if (p == nullptr) return -1.0;
    char* pEnd = nullptr;
    const double d = std::strtod(p, &pEnd);
    // pEnd == p means no number was found, and a remaining character means trailing text. NaN
    // fails the comparison with 0, and infinity the upper bound.
    return pEnd != p && *pEnd == '\0' && d >= 0.0 && d <= 1e9 ? d : -1.0;
}

} // namespace

int EnvironmentThreads() {
    return ParseThreads(EnvValue("TAMZU_THREADS"));
}

// Only records what is wrong, along with the offending text; unset and empty variables count as no
// problem. It uses the same parsers as ResolveOptions, so the two agree on what is readable.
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
        if (c.simd != Problem::None) c.sSimd = p;
    }
    if (const char* p = EnvValue("TAMZU_PROGRESS_DELAY"); p != nullptr && ParseDelay(p) < 0.0) {
        c.delay = Problem::Unreadable;
        c.sDelay = p;
    }
    return c;
}

// The values named as used instead must match ResolveOptions: the 0.5 here repeats its fallback
// delay, and nDefaultThreads has to come from the caller, since the default depends on the
// ThreadUse.
std::vector<std::string> EnvironmentWarnings(const EnvironmentCheck& c, int nDefaultThreads) {
    using Problem = EnvironmentCheck::Problem;
    std::vector<std::string> lines;
    if (c.threads != Problem::None)
        lines.push_back("TAMZU_THREADS=" + c.sThreads + " is not a thread count from 1 to " +
                        std::to_string(kMaxThreads) + "; using " + std::to_string(nDefaultThreads));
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
    const int n = std::min(UsableCpus(), kMaxThreads);
    return use == ThreadUse::Stream ? std::min(n, kMaxStreamWorkers) : n;
}

// The caller's explicit setting comes first, then the environment, then the default. Afterwards
// nThreads is at most kMaxThreads, simd is a set that can run here and the delay is not negative,
// so resolving again changes nothing.
EngineOptions ResolveOptions(EngineOptions options) {
    if (options.nThreads <= 0) {
        const int n = EnvironmentThreads();
        options.nThreads = n > 0 ? n : DefaultThreads(ThreadUse::Filter);
    }
    options.nThreads = std::min(options.nThreads, kMaxThreads);
    if (options.simd == Simd::Auto) {
        Simd s = Simd::Auto;
        if (ParseSimd(EnvValue("TAMZU_SIMD"), s)) options.simd = s;
    }
    // Needed even after a successful parse, because TAMZU_SIMD may name a set this CPU lacks.
    options.simd = ResolveSimd(options.simd);
    if (options.dProgressDelay < 0.0) {
        const double d = ParseDelay(EnvValue("TAMZU_PROGRESS_DELAY"));
        options.dProgressDelay = d >= 0.0 ? d : 0.5;
    }
    return options;
}

void FilterRangeWith(Simd simd, const double* coef, const double* in, std::ptrdiff_t iBase, double dLimit,
                     double* out, std::ptrdiff_t jBegin, std::ptrdiff_t jEnd) {
    // Two outputs per input means only every second slot meets a sample, which halves the level;
    // doubling the coefficients restores it.
    double gainCoef[kTaps];
    for (int k = 0; k < kTaps; ++k)
        gainCoef[k] = 2.0 * coef[k];
    simd = ResolveSimd(simd);
    // The vector bodies start at an even output whose sum lies wholly inside the signal.
    std::ptrdiff_t jv = std::max<std::ptrdiff_t>(jBegin, kFirstVectorOutput);
    // An odd start moves up by one, and the scalar call below covers the output skipped.
    jv += jv % 2;
    if (simd == Simd::Portable || jv >= jEnd) {
        FilterScalar(gainCoef, in, iBase, dLimit, out, jBegin, jEnd);
        return;
    }
    FilterScalar(gainCoef, in, iBase, dLimit, out, jBegin, jv);
    const std::ptrdiff_t mBegin = jv / 2;
    // Counts inputs, each giving an even and an odd output. For jBegin = 1001 and jEnd = 2001, jv
    // is 1002, mBegin 501 and nM 499, which leaves output 2000 to the scalar tail.
    const std::ptrdiff_t nM = jEnd / 2 - mBegin;
    const double* x = in + (mBegin - iBase);
    double* o = out + (jv - jBegin);
    std::ptrdiff_t nDone = 0;
    if (simd == Simd::Avx2) nDone = detail::FilterBodyAvx2(gainCoef, x, dLimit, o, nM);
    // Takes over where the AVX2 body stopped, or does the whole run when that one was not used.
    // The output pointer moves two places for each input done.
    nDone += detail::FilterBodySse2(gainCoef, x + nDone, dLimit, o + 2 * nDone, nM - nDone);
    const std::ptrdiff_t jRest = jv + 2 * nDone;
    FilterScalar(gainCoef, in, iBase, dLimit, out + (jRest - jBegin), jRest, jEnd);
}

// Writes frames nFrom up to nTo from the start of dst and returns the bytes written. The nTo >
// nFrom test keeps the unsigned difference from wrapping, and only AVX2 has vector bodies here;
// other sets go to EncodeFrames entirely.
std::size_t EncodeFramesWith(Simd simd, const double* pLeft, const double* pRight, std::size_t nFrom,
                             std::size_t nTo, bool bMono, bool b16, unsigned char* dst) {
    std::size_t nDone = 0;
    if (nTo > nFrom && ResolveSimd(simd) == Simd::Avx2)
        nDone = (b16 ? detail::EncodeBody16Avx2 : detail::EncodeBody8Avx2)(
            pLeft + nFrom, bMono ? nullptr : pRight + nFrom, nTo - nFrom, dst);
    const std::size_t nBytes = EncodedSize(nDone, bMono, b16);
    return nBytes + EncodeFrames(pLeft, pRight, nFrom + nDone, nTo, bMono, b16, dst + nBytes);
}

void DecodeSamplesWith(Simd simd, const unsigned char* p, std::size_t nSamples, int nWidth, bool bMono,
                       std::size_t nFirst, double* pLeft, double* pRight) {
    // The vector path takes whole frames from a frame's start; the codec does any odd sample.
    if (nWidth == 2 && (bMono || nFirst % 2 == 0) && ResolveSimd(simd) == Simd::Avx2) {
        const std::size_t nSpf = bMono ? 1 : 2;
        const std::size_t nFrame0 = nFirst / nSpf;
        const std::size_t nDone =
            detail::DecodeBody16Avx2(p, nSamples / nSpf, pLeft + nFrame0, bMono ? nullptr : pRight + nFrame0);
        // All three move together so that DecodeSamples resumes at the right place. With stereo,
        // nFirst = 6 and nSamples = 21, ten whole frames are offered; if eight are done, p moves
        // 32 bytes, 5 samples remain and nFirst becomes 22.
        p += 2 * nSpf * nDone;
        nSamples -= nSpf * nDone;
        nFirst += nSpf * nDone;
    }
    DecodeSamples(p, nSamples, nWidth, bMono, nFirst, pLeft, pRight);
}

// Negative zero counts as zero and NaN does not; an empty range is all zero.
bool AllZero(const double* p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // No early exit inside the block, so that the compares can run as vectors.
        bool bNonZero = false;
        for (std::size_t k = 0; k < 8; ++k)
            bNonZero |= p[i + k] != 0.0;
        if (bNonZero) return false;
    }
    for (; i < n; ++i)
        if (p[i] != 0.0) return false;
    return true;
}

namespace {

// Outputs per unit of work: 512 KiB of doubles, small enough to balance the threads, large enough
// that claiming a unit costs nothing.
constexpr std::size_t kChunk = std::size_t{1} << 16;
// Below this many outputs in all, starting threads costs more than it saves.
constexpr std::size_t kThreadMin = std::size_t{1} << 17;

// The channels worth computing: those whose input holds anything but zeros.
std::vector<int> LiveChannels(const double* const* ppIn, int nChannels, std::size_t nFrames) {
    // Channels left out are never written by the functions below, so their output buffers keep
    // what the caller put there.
    std::vector<int> live;
    for (int c = 0; c < nChannels; ++c)
        if (!AllZero(ppIn[c], nFrames)) live.push_back(c);
    return live;
}

int ThreadsFor(const EngineOptions& o, std::size_t nWork) {
    return nWork < kThreadMin ? 1 : o.nThreads;
}

} // namespace

// Items number the chunks of all live channels in one sequence. With 100000 frames and two live
// channels, nOut is 200000 and nPerChannel 4; item 5 is chunk 1 of the second live channel,
// outputs 65536 to 131071, and item 7 is the last 3392 outputs.
void FilterChannels(const EngineOptions& options, const double* coef, const double* const* ppIn,
                    double* const* ppOut, int nChannels, std::size_t nFrames, double dLimit,
                    const ProgressFn& progress) {
    const EngineOptions o = ResolveOptions(options);
    const std::vector<int> live = LiveChannels(ppIn, nChannels, nFrames);
    const std::size_t nOut = 2 * nFrames;
    const std::size_t nPerChannel = (nOut + kChunk - 1) / kChunk;
    const std::size_t nItems = nPerChannel * live.size();
    if (nItems == 0) return;
    RunItems(ThreadsFor(o, nOut * live.size()), o.dProgressDelay, nItems, nOut * live.size(), progress,
             [&](std::size_t i) {
                 const int c = live[i / nPerChannel];
                 const std::size_t jBegin = (i % nPerChannel) * kChunk;
                 const std::size_t jEnd = std::min(nOut, jBegin + kChunk);
                 // The whole channel is passed with iBase 0, so a chunk's sums reach back into
                 // inputs before its start and the chunks join without a seam.
                 FilterRangeWith(o.simd, coef, ppIn[c], 0, dLimit, ppOut[c] + jBegin,
                                 static_cast<std::ptrdiff_t>(jBegin), static_cast<std::ptrdiff_t>(jEnd));
                 return jEnd - jBegin;
             });
}

// Fills only the even outputs; the odd ones stay as they were. Work is counted in input frames,
// and dividing it by 8 for ThreadsFor means more than one thread is used only from 1048576 frames
// over all live channels.
void InterpolateChannels(const EngineOptions& options, const double* const* ppIn, double* const* ppOut,
                         int nChannels, std::size_t nFrames, const ProgressFn& progress) {
    const EngineOptions o = ResolveOptions(options);
    const std::vector<int> live = LiveChannels(ppIn, nChannels, nFrames);
    constexpr std::size_t kFrames = kChunk / 2;
    const std::size_t nPerChannel = (nFrames + kFrames - 1) / kFrames;
    const std::size_t nItems = nPerChannel * live.size();
    if (nItems == 0) return;
    // Copying is cheap next to filtering: threads only pay for themselves on much longer signals.
    RunItems(ThreadsFor(o, nFrames * live.size() / 8), o.dProgressDelay, nItems, nFrames * live.size(),
             progress, [&](std::size_t i) {
                 const int c = live[i / nPerChannel];
                 const std::size_t iBegin = (i % nPerChannel) * kFrames;
                 const std::size_t iEnd = std::min(nFrames, iBegin + kFrames);
                 const double* pIn = ppIn[c];
                 double* pOut = ppOut[c];
                 for (std::size_t k = iBegin; k < iEnd; ++k)
                     pOut[2 * k] = pIn[k];
                 return iEnd - iBegin;
             });
}

} // namespace tamzu
