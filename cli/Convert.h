// One file's conversion as the converter runs it: the checks before any work, the guard's first
// read, the stream, and what is said about it on standard error.
#pragma once

#include "wave/base/Progress.h"
#include "wave/dsp/EngineOptions.h"
#include "wave/stream/Stream.h"

#include <string>

namespace cli {

// What the options ask of every conversion.
struct Settings {
    bool bForce = false;
    bool bQuiet = false;
    bool bGuard = false;  // lower the gain, after a first read, just enough that nothing clips
    double dGainDb = 0.0; // as asked; rules.dGain is its factor
    tamzu::ConversionRules rules;
};

// How one conversion ended, for the reports.
struct Outcome {
    enum class Status { Converted, Refused, Failed };
    std::string sIn, sOut; // as named; "-" for the standard streams
    Status status = Status::Failed;
    std::string sReason; // why it was refused or failed, as said on standard error
    tamzu::StreamResult r;
    bool ok() const { return status == Status::Converted; }
};

// A name in a message: one with a newline or an escape sequence must not break the line or steer
// the terminal.
std::string Shown(const std::string& sName);
// "tamzu-convert: FILE: text" on standard error: a refusal, a failure or a note on the file.
void PrintFileMessage(const std::string& sFile, const std::string& sText);

// What was read of a data chunk that is shorter than its stated size.
std::string ShortDataNote(const tamzu::WaveHeader& h);

// What a conversion does with a chunk, in a few words: "carried, positions doubled",
// "dropped: depends on the samples".
std::string ChunkFateText(const tamzu::ChunkNote& note);

// Holds the standard descriptors that the caller closed, once, at the start.
void HoldStandardDescriptors();
// Whether the caller closed standard input.
bool StandardInputClosed();

// The header of a file, or of standard input, as a conversion reads it; with pMetadata, its chunks
// too, and with pContainer, its container.
tamzu::LoadStatus ReadHeaderOf(const std::string& sIn, tamzu::WaveHeader& h, std::string& sReason,
                               tamzu::Metadata* pMetadata = nullptr, tamzu::Container* pContainer = nullptr);

// Converts sIn into sOut under settings, the engine running with engine's threads, saying on
// standard error what went wrong or what the sound went through; progress hears the fraction done.
Outcome ConvertOne(const std::string& sIn, const std::string& sOut, const Settings& settings,
                   const tamzu::EngineOptions& engine, const tamzu::ProgressFn& progress);

} // namespace cli
