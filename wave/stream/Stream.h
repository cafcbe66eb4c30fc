// The streaming conversion that the converter and the window's save share: the input is read,
// filtered and written a block at a time, each block with the input frames before it that the
// filter draws on, so memory stays bounded however long the file is. For the formats that the
// window's state holds whole, the bytes written are those of WriteWaveFile after LoadWaveFile.
#pragma once

#include "wave/base/Progress.h"
#include "wave/dsp/EngineOptions.h"
#include "wave/dsp/FilterTally.h"
#include "wave/format/RiffReader.h"
#include "wave/format/RiffWriter.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tamzu {

// What a conversion does beyond the design's bytes, each off unless asked for.
struct ConversionRules {
    double dGain = 1.0;  // multiplies the filter's output before the clip and the encoding
    bool bAlign = false; // output frame k is the filter's k + 49 (its delay), the tail past the input's end
                         // filling the last 49
    bool bRound = false; // integers and G.711 rounded to their nearest step (halves away from zero)
                         // in place of the truncation toward zero; floats as ever
    bool bNoMetadata = false; // the bare header: no chunk of the input carried (see Metadata.h)
};

struct StreamResult {
    // A refused or unreadable input (reported against the input), else the write's outcome
    // (reported against the output, but BadFormat against the input); Ok for both on success. The
    // write has no status when it never began: the load refused the input.
    LoadStatus load = LoadStatus::Ok;
    std::optional<WriteStatus> write;
    // The input's header as read, for the reports: a data chunk shorter than stated, the format.
    WaveHeader header;
    // The input's chunks and what the conversion did with each (none listed with bNoMetadata).
    Metadata metadata;
    // The step that failed and the system's reason, when there is more to say than the status.
    std::string sReason;
    // The caller's cancel stopped the work (write is WriteFailed, and no file is left).
    bool bCancelled = false;
    // What the filter found in each channel of the input, once the conversion has run: the first
    // counted output as an output frame. The gain that the stage used.
    std::vector<ClipTally> channels;
    double dGain = 1.0;
    // What was done otherwise than asked, once (a lossy input written as a float wave); else empty.
    std::string sNote;
    bool ok() const { return load == LoadStatus::Ok && write == WriteStatus::Ok; }
};

// Looks at the input of a conversion from a file, for a caller that must know it read what it
// expected; standard input read as it arrives is not looked at. A false from either refuses the
// input: the write's status is then SourceChanged, and no output is left.
struct InputCheck {
    // Once the input is open at fd and its header read, before the output is made.
    std::function<bool(int fd, const FileHeader& read)> opened;
    // Once every byte is written, before the output is put in place.
    std::function<bool(int fd)> written;
};

// The input named sIn as a descriptor that can be read at any offset: a regular file, or for "-"
// standard input when it is a regular file read from its start (a stream is read by its header
// first: ReadStandardInputHeader, ConvertStream). -1 on refusal, with the reason in sReason.
int OpenInputFile(const std::string& sIn, std::string& sReason);

// Converts sIn into sOut through a temporary file beside it; an existing sOut is replaced only with
// bReplace, and never when it is the input file itself. "-" as sIn reads standard input: into a
// file as it arrives, the header written last; into anything else (standard output, a device) from
// a spool of what follows its header, in an unnamed temporary file in $TMPDIR or /tmp, once the
// header has been read. "-" as sOut writes standard output. progress hears the
// fraction written, on the calling thread, once the work has taken options.dProgressDelay seconds;
// cancelled, when it says so, stops the work and leaves no output; check looks at the input.
StreamResult ConvertStream(const std::string& sIn, const std::string& sOut, const EngineOptions& options,
                           const ProgressFn& progress, bool bReplace = true, const CancelFn& cancelled = {},
                           const ConversionRules& rules = {}, const InputCheck& check = {});

// Reads sIn as ConvertStream would and computes every output, writing nothing, for what the filter
// finds under rules (in channels). sIn must be a file that can be read again: a stream is refused
// (CannotOpen, with the reason).
StreamResult MeasureStream(const std::string& sIn, const EngineOptions& options,
                           const ConversionRules& rules);

// The same for the input open at fd (owned from here on), read at offsets of its own, with the
// default rules (no option given); cancelled, when it says so, stops the work (bCancelled).
StreamResult MeasureDescriptor(int fd, const EngineOptions& options, const CancelFn& cancelled = {});

// The largest gain, at most dAsked, under which no sum whose size was dPeak at gain 1 passes dLimit:
// what leaves the loudest output at the clip level, unclipped.
double GuardGain(double dPeak, double dLimit, double dAsked);

} // namespace tamzu
