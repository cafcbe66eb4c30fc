// The converter's streaming conversion: the input is read, filtered and written a block at a time,
// each block with the 49 input frames before it, so memory stays bounded however long the file is.
// The bytes written are those of the library's WriteWaveFile after LoadWaveFile.
#pragma once

#include "wave/FilterEngine.h"
#include "wave/WaveIO.h"

#include <string>

namespace tamzu::cli {

struct StreamResult {
    // A refused or unreadable input (reported against the input), else the write's outcome
    // (reported against the output, but BadFormat against the input); Ok for both on success.
    LoadStatus load = LoadStatus::Ok;
    WriteStatus write = WriteStatus::Ok;
    // The input's header as read, for the reports: a data chunk shorter than stated, the format.
    WaveHeader header;
    bool ok() const { return load == LoadStatus::Ok && write == WriteStatus::Ok; }
};

// Converts sIn into sOut through a temporary file beside it. progress hears the fraction written,
// on the calling thread, once the work has taken options.dProgressDelay seconds.
StreamResult ConvertStream(const std::string& sIn, const std::string& sOut, const EngineOptions& options,
                           const ProgressFn& progress);

} // namespace tamzu::cli
