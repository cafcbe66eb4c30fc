// The fast filter engine behind Filter, Interpolate and the streaming converter.
//
// Every path gives the same bits as the plain ascending sum: outputs are computed side by side in
// vector lanes, but each output still adds its own products in ascending slot order, each product
// rounded before it is added; multiply and add are never fused.
//
// Choices, for tests and measurements (the defaults are right for normal use):
//   TAMZU_THREADS=N   threads for long signals, 1 to 1024; unset means one per CPU this process may
//                     use (its affinity mask and its cgroup's CPU quota).
//   TAMZU_SIMD=NAME   portable, sse2 or avx2; unset or auto means the widest this CPU has.
//                     A set the CPU lacks falls back to the widest it has.
//   TAMZU_PROGRESS_DELAY=S  seconds of work before progress is first reported; unset means 0.5.
// A value that cannot be read counts as unset; CheckEnvironment says which, for the caller to
// report. An EngineOptions value with a non-zero thread count, a set other than Auto or a delay of
// 0 or more overrides the environment.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tamzu {

enum class Simd { Auto, Portable, Sse2, Avx2 };

struct EngineOptions {
    int nThreads = 0;             // 0: TAMZU_THREADS, else one per usable CPU
    Simd simd = Simd::Auto;       // Auto: TAMZU_SIMD, else the widest available
    double dProgressDelay = -1.0; // seconds of work before progress is first reported; below 0:
                                  // TAMZU_PROGRESS_DELAY, else half a second
};

// Fraction of the work done, 0 to 1. Called on the caller's own thread between blocks, and only
// once the work has run for the options' delay (half a second), so short work never sees it; the
// last call says 1.
using ProgressFn = std::function<void(double fraction)>;

// Whether this build and this CPU can run the set (Auto and Portable always can).
bool SimdAvailable(Simd simd);
// The set that will run: Auto and unavailable sets resolve to the widest available one.
Simd ResolveSimd(Simd simd);
// "portable", "sse2", "avx2" ("auto" for Auto); ParseSimd is its inverse, false on an unknown name.
const char* SimdName(Simd simd);
bool ParseSimd(const char* pName, Simd& simd);
// The options with Auto and 0 replaced by the environment's choice or the machine's best.
EngineOptions ResolveOptions(EngineOptions options);

// The most threads that TAMZU_THREADS or an option may ask for.
constexpr int kMaxThreads = 1024;

// TAMZU_THREADS when it holds a count from 1 to kMaxThreads, else 0.
int EnvironmentThreads();

// The streaming converter's workers when no count is asked for: past a handful, the file system's
// lock on the output sets the pace.
inline constexpr int kMaxStreamWorkers = 6;
// What the threads run: the filter over whole buffers, or the streaming converter.
enum class ThreadUse { Filter, Stream };
// The one rule for the thread count that nobody asked for (no option, no TAMZU_THREADS): one per
// CPU this process may use, at most kMaxThreads, and at most kMaxStreamWorkers for the stream.
int DefaultThreads(ThreadUse use);

// What is wrong with the environment's choices, if anything: each value is kept, as found, for
// the message. A problem means the default is used in its place.
struct EnvironmentCheck {
    enum class Problem { None, Unreadable, Unavailable };
    Problem threads = Problem::None; // not a whole number from 1 to kMaxThreads
    Problem simd = Problem::None;    // no set of that name, or one this build or CPU cannot run
    Problem delay = Problem::None;   // not a number of seconds, 0 or more
    std::string sThreads, sSimd, sDelay;
    bool ok() const { return threads == Problem::None && simd == Problem::None && delay == Problem::None; }
};
EnvironmentCheck CheckEnvironment();
// One English line for each problem of the check, saying the default used instead; nDefaultThreads
// is the count the caller falls back to.
std::vector<std::string> EnvironmentWarnings(const EnvironmentCheck& check, int nDefaultThreads);

// On one thread with the given set: outputs j in [jBegin, jEnd) of one channel's filtered, clipped
// signal, stored at out[j - jBegin], computed from the input samples (the zero-inserted signal is
// never built). in[i - iBase] holds input sample i; output j draws on inputs j / 2 - 49 to j / 2,
// and inputs below index 0 count as 0. So a block needs the 49 inputs before it: a streaming caller
// keeps them and passes iBase, others pass the whole channel with iBase = 0. coef is the 100-slot
// table, whose slot 99 must be 0.0 (it is never read).
void FilterRangeWith(Simd simd, const double* coef, const double* in, std::ptrdiff_t iBase, double dLimit,
                     double* out, std::ptrdiff_t jBegin, std::ptrdiff_t jEnd);

// Filters nChannels whole channels of nFrames inputs into 2 * nFrames outputs each, spread over the
// options' threads. A channel whose input is all zeros is skipped: its output must already hold
// zeros, which is what filtering it would give.
void FilterChannels(const EngineOptions& options, const double* coef, const double* const* ppIn,
                    double* const* ppOut, int nChannels, std::size_t nFrames, double dLimit,
                    const ProgressFn& progress = {});

// Zero insertion: out[2i] = in[i] for i < nFrames, threaded like FilterChannels; the odd slots are
// not written (a fresh buffer already holds zeros there), nor is a channel whose input is all zeros.
void InterpolateChannels(const EngineOptions& options, const double* const* ppIn, double* const* ppOut,
                         int nChannels, std::size_t nFrames, const ProgressFn& progress = {});

// EncodeFrames (SampleCodec.h), the same bytes, with the given set where it has a faster way.
std::size_t EncodeFramesWith(Simd simd, const double* pLeft, const double* pRight, std::size_t nFrom,
                             std::size_t nTo, bool bMono, bool b16, unsigned char* dst);

// DecodeSamples (SampleCodec.h), the same values, with the given set where it has a faster way.
void DecodeSamplesWith(Simd simd, const unsigned char* p, std::size_t nSamples, int nWidth, bool bMono,
                       std::size_t nFirst, double* pLeft, double* pRight);

// True when every one of the n values is zero.
bool AllZero(const double* p, std::size_t n);

} // namespace tamzu
