// Writing the wave state's output signal to a file, computing it first when it is stale.
#pragma once

#include "wave/format/RiffWriter.h"

#include <string>

namespace tamzu {

struct CWaveState;

// The format fields of a loaded state, as its load read them (the frame count included).
WaveHeader HeaderOf(const CWaveState& state);

// Sets the four output-header members of state from out, as far as the design's 32-bit members
// hold its sizes.
void SetOutputSizes(const OutputHeader& out, CWaveState& state);

// Writes the output signal of state to path, computing it first if m_bComputed is 0; a format that
// the header cannot describe is refused before anything is computed or opened. Sets the four
// output-header members. The bytes go to a temporary file beside path, which replaces path only
// when every byte is written and the file is closed; on failure path is as it was. Without bReplace
// an existing path, or one that appears during the write, is kept and the write fails. With
// bRegularOnly a path that is not a regular file (a FIFO, a device) is refused, never opened. When the
// file cannot be made or written, pReason (if given) receives the step that failed and the system's
// reason.
WriteStatus WriteWaveFile(const std::string& path, CWaveState& state, bool bReplace = true,
                          bool bRegularOnly = false, std::string* pReason = nullptr);

} // namespace tamzu
