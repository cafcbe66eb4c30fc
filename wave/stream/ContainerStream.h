// Conversions that meet a container other than wave: an input that libsndfile reads, or an output
// whose name asks for such a container. The input's frames are first copied as a wave into an
// unnamed temporary file, which the streaming conversion reads as any wave; an output in another
// container is computed into a second one and then written through libsndfile. Memory stays
// bounded; the temporary files take the disk the input and output take.
#pragma once

#include "wave/format/Container.h"
#include "wave/stream/StreamParts.h"

#include <optional>
#include <string>

namespace tamzu::stream {

// Converts the file in fdIn, which can be read at any offset, when it is not a RIFF/WAVE file and
// libsndfile knows its container, or when sOut's name asks for a container other than wave; no
// value, and nothing done, for every other conversion. fdIn stays the caller's.
std::optional<StreamResult> ConvertContainer(int fdIn, const std::string& sOut, bool bReplace,
                                             const EngineOptions& options, const ConversionRules& rules,
                                             Reporting& rep);
// The same for a measuring pass: no value when fdIn is not such a file.
std::optional<StreamResult> MeasureContainer(int fdIn, const EngineOptions& options,
                                             const ConversionRules& rules, Reporting& rep);
// Converts standard input that cannot be read at any offset when its first bytes, pHead, are not a
// wave's, refusing it when libsndfile cannot read it as a stream; no value for a wave.
std::optional<StreamResult> ConvertContainerStream(const unsigned char* pHead, std::size_t nHead,
                                                   const std::string& sOut, bool bReplace,
                                                   const EngineOptions& options, const ConversionRules& rules,
                                                   Reporting& rep);

// The wave reader's refusal of a file whose first bytes pHead are not a wave's, as UnknownType,
// when the reader found no header in it; a RIFX file, and a header whose format is refused, keep
// their own reasons, and any other status stays as it is.
LoadStatus NamedUnknownType(LoadStatus status, const unsigned char* pHead, std::size_t nHead);
// The reader's frames as a wave (the plain 44-byte header, then the samples) in an unnamed
// temporary file in $TMPDIR or /tmp, positioned at its start; -1, with the reason, when a read or a
// write fails (bReadFailed says which). A long file is decoded on up to nThreads threads.
int SpoolAsWave(SoundReader& reader, std::string& sReason, bool& bReadFailed, int nThreads = 1);

// The header of the wave that the file in fdIn, of another container, converts as (the frames as
// libsndfile counts them before reading: an estimate for MP3), and its container; no value for a
// wave or a file that libsndfile does not read.
std::optional<LoadStatus> ReadContainerHeader(int fdIn, WaveHeader& header, Container& container);

// For a load that the wave reader refused, from a file whose first bytes pHead are not a wave's:
// the reason as what the file looks like. Leaves r as it is otherwise.
void NameUnknownType(const unsigned char* pHead, std::size_t nHead, StreamResult& r);
// The first bytes that LooksLike and the dispatch look at.
constexpr std::size_t kHeadBytes = 64;

// Measures or converts the input in fdIn (owned from here on) that MeasureFile takes.
StreamResult MeasureFile(int fdIn, const EngineOptions& options, const ConversionRules& rules,
                         Reporting& rep);

} // namespace tamzu::stream
