// The core's codes in the user's words: why a file was refused, could not be opened or cannot be
// written, and what a load has to say, all from the string table.
#pragma once

#include "wave/base/InputFile.h"
#include "wave/dsp/FilterTally.h"
#include "wave/state/WaveLoad.h"
#include "wave/state/WaveWrite.h"

#include <QString>
#include <cstdint>
#include <vector>

// The string table's text of a refusal, with the arguments that the core's English text names; 0
// for no refusal.
unsigned RefusalStringId(tamzu::Refusal why);
// A refusal's text for header, its arguments filled in.
QString RefusalReason(tamzu::Refusal why, const tamzu::WaveHeader& header);
// Why a file's format cannot be written; empty when it can.
QString UnwritableReason(const tamzu::WaveHeader& header);
// Why a load was refused: the reader's refusal, or for a file that could not be opened what it is
// (when it is no regular file) or the system's reason.
QString LoadReason(const tamzu::LoadResult& result);
// What a load that succeeded has to say of a file that is not what it seems: a data chunk shorter
// than stated, a format other than 8- or 16-bit PCM with one or two channels; and the metadata that
// its save carries. Empty for nothing.
QString LoadNotes(const tamzu::LoadResult& result);
// What a load has to say of NaN samples in the file, drawn at zero; empty for none.
QString NaNNote(std::uint64_t nNaNs);

// What the filter did to the sound of header's format, from each channel's tally: the samples
// clipped (for float, over full scale), the first one's time, the peaks; empty when none was.
QString ClipNotes(const std::vector<tamzu::ClipTally>& clips, const tamzu::WaveHeader& header);

// What a file that is not a regular file is ("FIFO", "デバイス"); empty for a regular file or none.
QString KindText(tamzu::FileKind kind);
// Why a save to a file of this kind is refused; empty for a regular file or none.
QString WriteKindReason(tamzu::FileKind kind);
