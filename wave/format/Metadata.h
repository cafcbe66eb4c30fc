// The metadata that a conversion carries from its input to its output, each chunk by its rule, its
// positions moved to the doubled rate on the file's own timeline (the filter's delay is the
// sound's, not the markers'):
//   LIST (every list type but adtl)  copied as it is
//   bext   TimeReference doubled; a line added to the coding history
//   iXML   the sample rates set to the new rate, the timestamp and time reference doubled, written
//          into the document's own bytes
//   cue    every point's position and sample offset doubled
//   LIST/adtl  labl and note copied, ltxt's sample length doubled
//   smpl   the sample period for the new rate, each loop's start doubled and its end 2 x end + 1
//   inst   copied
// Everything else is dropped: what depends on the samples (PEAK, levl), what describes only the
// input (fact, ds64, JUNK, PAD) and what is unknown. A chunk that its rule cannot read is dropped
// too, and said; it never stops the conversion.
#pragma once

#include "wave/base/ByteIO.h"
#include "wave/format/Chunks.h"
#include "wave/format/Format.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tamzu {

enum class ChunkFate {
    Header,     // fmt and data: what the writer makes anew
    Copied,     // carried as it is
    Rescaled,   // carried, its positions or rates moved to the new rate
    Dropped,    // not carried, by its rule
    Unreadable, // not carried: its rule cannot read it
};

// One chunk of the input and what a conversion does with it.
struct ChunkNote {
    std::string sName;    // its tag, a LIST's with its list type: "LIST/INFO", "cue "
    std::int64_t nAt = 0; // the file offset of its header
    std::uint64_t nSize = 0;
    bool bAfterData = false;
    ChunkFate fate = ChunkFate::Dropped;
    std::string sWhat; // what is done with it, or why it is not carried, in a few words
    int nItems = -1;   // cue points, labels or loops, where it holds a list of them
};

// The carried chunks as they are written, headers and pad bytes included, before and after the data.
struct CarriedChunks {
    std::vector<unsigned char> before;
    std::vector<unsigned char> after;
    bool empty() const { return before.empty() && after.empty(); }
};

struct Metadata {
    std::vector<ChunkNote> notes;                 // every chunk of the input, in its order
    std::shared_ptr<const CarriedChunks> carried; // null when nothing is carried
    bool bWalked = true;                          // false: the chunks before the data could not be walked
};

// "copied", "rescaled", "dropped", "unreadable".
const char* ChunkFateName(ChunkFate fate);

// What a conversion of the input in carries of the chunks of its file.
Metadata CarryMetadata(const std::vector<Chunk>& chunks, const WaveHeader& in);

// The metadata of the file in src whose first sample is at nDataAt (its header as read in h).
Metadata ReadMetadata(ByteSource& src, const WaveHeader& h, std::int64_t nDataAt);

// The carried chunks in a few words, "bext, INFO, cue ×3, labels ×3, smpl"; empty when none is.
std::string MetadataSummary(const Metadata& m);
// The chunks that would be carried but cannot be read, "cue, smpl"; empty when there are none.
std::string UnreadableSummary(const Metadata& m);

} // namespace tamzu
