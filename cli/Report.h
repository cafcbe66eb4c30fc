// The report that machines read: one JSON object a file, one line each (JSON Lines), its keys
// listed in tamzu-convert(1).
#pragma once

#include "cli/Convert.h"
#include "wave/base/AtomicFile.h"

#include <mutex>
#include <string>

namespace cli {

// The report's line for one file (without the newline).
std::string ReportLine(const Outcome& outcome, const Settings& settings);
// The line for a file that a tree holds but that is no wave.
std::string SkippedLine(const std::string& sIn, const std::string& sReason);

// Where the lines go: a file that appears only once the run is done, as every output does, or
// standard output, a line at a time. Lines may come from any thread.
class ReportSink {
public:
    // "-" is standard output; a file is kept, unless bReplace, when it exists. False, with the
    // reason, when the file cannot be made.
    bool Open(const std::string& sPath, bool bReplace, std::string& sReason);
    bool IsOpen() const { return m_bOpen; }
    void Add(const std::string& sLine);
    // Puts the file in place; false, with the reason, when a write failed.
    bool Close(std::string& sReason);

private:
    std::mutex m_mutex;
    tamzu::AtomicFile m_file;
    bool m_bOpen = false;
    bool m_bStdout = false;
};

} // namespace cli
