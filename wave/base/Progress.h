// How long work reports on itself to the one who waits for it, and how it is stopped.
#pragma once

#include <functional>

namespace tamzu {

// Fraction of the work done, 0 to 1. Called on the caller's own thread between blocks, and only
// once the work has run for the options' delay (half a second), so short work never sees it; the
// last call says 1.
using ProgressFn = std::function<void(double fraction)>;

// Asked on the calling thread while the work runs, about every 50 ms; true stops it.
using CancelFn = std::function<bool()>;

} // namespace tamzu
