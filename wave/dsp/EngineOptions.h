// The filter engine's options: the thread count, the instruction set and the progress delay, each
// from the caller, the environment or the machine.
//
//   TAMZU_THREADS=N   threads for long signals, 1 to 1024; unset means one per CPU this process may
//                     use (its affinity mask and its cgroup's CPU quota).
//   TAMZU_SIMD=NAME   portable, sse2 or avx2; unset or auto means the widest this CPU has.
//                     A set the CPU lacks falls back to the widest it has.
//   TAMZU_PROGRESS_DELAY=S  seconds of work before progress is first reported; unset means 0.5.
// A value that cannot be read counts as unset; CheckEnvironment says which, for the caller to
// report. An EngineOptions value with a non-zero thread count, a set other than Auto or a delay of
// 0 or more overrides the environment.
#pragma once

#include "wave/base/Simd.h"

#include <string>
#include <vector>

namespace tamzu {

struct EngineOptions {
    int nThreads = 0;             // 0: TAMZU_THREADS, else one per usable CPU
    Simd simd = Simd::Auto;       // Auto: TAMZU_SIMD, else the widest available
    double dProgressDelay = -1.0; // seconds of work before progress is first reported; below 0:
                                  // TAMZU_PROGRESS_DELAY, else half a second
};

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

} // namespace tamzu
