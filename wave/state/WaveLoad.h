// Reading a wave file into the wave state, whole: its header by the RIFF reader, its samples into
// the input pair. A refused load leaves the state as it was.
#pragma once

#include "wave/format/RiffReader.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tamzu {

struct CWaveState;
class SampleBuffer;

// Whether the window shows a file of this header's format: what the converter converts, and a
// rate that cannot be doubled, which only the write refuses.
bool WindowShows(const WaveHeader& header);

// Bytes that the load and the computation of this header's signals write: per channel that carries
// sound, N input samples and 2N each of the zero-inserted and output signals, with their tails; and
// N input samples for each channel past the second.
std::uint64_t ComputedBytes(const WaveHeader& header);

// Decides, from the header read, whether a load may go on to allocate and read the samples.
using LoadCheck = std::function<bool(const WaveHeader&)>;

// Reads a wave file from src into state. On success the format fields, the range settings, the
// frame count and the input pair are replaced, m_bLoaded is 1 and m_bComputed 0; on refusal state
// is untouched. The derived pairs are left as they are (m_bComputed 0 marks them stale). fits, when
// given, may refuse the load (as OutOfMemory) before any buffer is taken. pExtra, when given, takes
// the input of the channels past the second, one buffer each (none for one or two channels), on
// success only.
LoadResult LoadWave(ByteSource& src, CWaveState& state, const LoadCheck& fits = {},
                    std::vector<SampleBuffer>* pExtra = nullptr);
// Sets the format fields, the frame count and the range settings of state from h, as a load does;
// the buffers and flags are left to the caller. A data size past 2^31 - 1 is held as 2^31 - 1.
void AdoptHeader(const WaveHeader& h, CWaveState& state);

// The same from the file at path.
LoadResult LoadWaveFile(const std::string& path, CWaveState& state, const LoadCheck& fits = {},
                        std::vector<SampleBuffer>* pExtra = nullptr);

} // namespace tamzu
