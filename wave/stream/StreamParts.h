// The streaming conversion's shared parts: how an input is cut into units of work, the workers
// that compute them into the output, and the two ways of reading an input (a file read at any
// offset, or standard input as it arrives) that feed them. Only the stream's own sources use it.
#pragma once

#include "wave/base/AtomicFile.h"
#include "wave/base/Progress.h"
#include "wave/dsp/FilterEngine.h"
#include "wave/dsp/FilterGeometry.h"
#include "wave/stream/Stream.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tamzu::stream {

// Output frames per unit of work: a quarter of a megabyte of 16-bit stereo output, so each write is
// large, and a few dozen units per thread even for a minute of sound. Wider frames take fewer, so
// that a unit's bytes stay about the same, down to a floor that keeps the input frames that each
// unit decodes again (the filter's history) from taking most of its time; the widest frames take
// fewer still, so that a unit's output stays within kMaxUnitBytes.
constexpr std::size_t kUnit = 65536;
constexpr std::size_t kUnitBytes = kUnit * 4;
constexpr std::size_t kMinUnit = 64;
constexpr std::size_t kMaxUnitBytes = std::size_t{2} << 20;
// What the stream's buffers may hold at once, the workers' and the piped input's together: with the
// process's own few MiB, the converter stays under 32 MiB at any frame width and thread count. At
// the widest frames a worker's input alone is a few MiB (the filter's history is 51 frames), so
// fewer workers run than were asked for.
constexpr std::size_t kBufferBytes = std::size_t{20} << 20;
// Piped input read ahead at a time, while the workers compute from the bytes before it; and at most
// what is held at once, that batch and the one being computed from the filter's history on. The
// workers' buffers take the rest of kBufferBytes: while a pipe is read, fewer workers keep up.
constexpr std::size_t kReadAheadBytes = std::size_t{8} << 20;
constexpr std::size_t kWindowBytes = kBufferBytes / 4 * 3;
// Output frames filtered at a time within a unit: the doubles of a sub-block stay in the core's
// own cache.
constexpr std::size_t kSub = 8192;
constexpr auto kHistoryFrames = static_cast<std::size_t>(kHistory);

// The first input frame that output frame j draws on.
constexpr std::size_t FirstInputOf(std::size_t j) {
    return j / 2 < kHistoryFrames ? 0 : j / 2 - kHistoryFrames;
}

// The input's header and the counts derived from it: where its samples are, how many, and how the
// output is cut into units of work.
// Units are cut at whole pages of the file, not of the signal: the first one is shorter by the
// header, so every later one starts on a page boundary. A write that starts inside a page costs the
// kernel three times what an aligned one does. The classic header's 44 bytes are a whole number of
// output frames in every classic format (1, 2 or 4 bytes a frame); other headers come as close as
// whole frames allow.
struct InputCounts {
    WaveHeader h;
    SampleLayout l;
    OutputHeader out;
    bool bMono = true;
    bool b16 = false;
    std::size_t nSamplesPerFrame = 1; // classic: samples per frame as stored, 1 or 2
    std::size_t nWidth = 1;           // classic: bytes per input sample
    std::size_t nFrames = 0;          // frames stated
    std::size_t nAvail = 0;           // classic: samples to read; else frames: what the file holds
    std::size_t nUnit = kUnit;        // output frames per unit
    std::size_t nSub = kSub;          // output frames per sub-block
    std::int64_t nDataAt = 0;         // file offset of the first sample
    double dLimit = 0.0;
    ConversionRules rules; // set before CountFrom, which derives the two below from it
    FilterStage stage;
    std::size_t nShift = 0; // the filter's output that output frame 0 is

    std::size_t nOutFrames() const { return 2 * nFrames; }
    // Output frames that the header's bytes take.
    std::size_t nHeaderFrames() const { return std::min(out.nHeaderBytes / l.nFrameBytes, nUnit - 1); }
    std::size_t nUnits() const {
        return nFrames == 0 ? 0 : (nOutFrames() + nHeaderFrames() + nUnit - 1) / nUnit;
    }
    // Unit k holds output frames [UnitBegin(k), UnitBegin(k + 1)).
    std::size_t UnitBegin(std::size_t k) const {
        return std::min(nOutFrames(), k == 0 ? 0 : k * nUnit - nHeaderFrames());
    }
    // The filter's outputs [FilterBegin(k), FilterBegin(k + 1)) make unit k's frames.
    std::size_t FilterBegin(std::size_t k) const { return UnitBegin(k) + nShift; }
    // Bytes of the input that a unit's frames draw on, and of its output.
    std::size_t RawBytes() const { return (nUnit / 2 + kHistoryFrames + 1) * l.nFrameBytes; }
    std::size_t UnitBytes() const { return nUnit * l.nFrameBytes; }
    // Bytes of input that a unit adds to what the units before it draw on.
    std::size_t UnitInputBytes() const { return nUnit / 2 * l.nFrameBytes; }
    // The buffers of one worker: its input, unless the input's bytes are held in memory already;
    // two channels' doubles of a sub-block; its output, one unit written in place or two slots
    // of the in-order writer's queue; and its tally of each channel.
    std::size_t WorkerBytes(bool bInMemory, bool bWriteAt) const {
        const std::size_t nDoubles = 2 * (nSub / 2 + kHistoryFrames + 1 + nSub);
        return (bInMemory ? 0 : RawBytes()) + nDoubles * sizeof(double) + (bWriteAt ? 1 : 2) * UnitBytes() +
               static_cast<std::size_t>(l.nChannels) * sizeof(ClipTally);
    }
    // The first input frame that unit k draws on.
    std::size_t FirstInput(std::size_t k) const { return FirstInputOf(FilterBegin(k)); }
};

using Clock = std::chrono::steady_clock;

// Takes the units' wave bytes in place of the file, from the workers side by side: a unit's nFrames
// frames, the first of them output frame nFirst.
class UnitSink {
public:
    virtual ~UnitSink() = default;
    virtual void Put(const unsigned char* p, std::size_t nFrames, std::size_t nFirst) = 0;
    virtual bool Failed() const = 0;
};

// Gives the input's bytes in place of the file, to the workers side by side: the n bytes at offset
// nAt of the wave that the input converts as; false when they cannot be had.
class UnitSource {
public:
    virtual ~UnitSource() = default;
    virtual bool Read(unsigned char* p, std::size_t n, std::int64_t nAt) = 0;
};

// What one run of the workers is asked to do: which units, where their bytes go, and where their
// input is when it is not read from the file.
struct WorkRange {
    std::size_t nFirst = 0; // units [nFirst, nEnd)
    std::size_t nEnd = 0;
    std::uint64_t nOutAt = 0; // the output's first sample, when units are written in place
    // The input's bytes from file offset nInMemoryAt on, when they are held in memory.
    const unsigned char* pInMemory = nullptr;
    std::int64_t nInMemoryAt = 0;
    std::size_t nInMemory = 0;
    // What the workers' buffers may take together: as few as one worker run when that is too little.
    std::size_t nBudget = kBufferBytes;
    // Every unit computed and tallied, nothing written.
    bool bMeasureOnly = false;
    // Where the units go, when not into the file as they are, and where their input comes from,
    // when not from the file.
    UnitSink* pSink = nullptr;
    UnitSource* pSource = nullptr;
};

// How the waiting thread reports on the work: progress by the clock from the conversion's start,
// and the caller's cancel and check of the input.
struct Reporting {
    ProgressFn progress;
    CancelFn cancelled;
    InputCheck check;
    Clock::time_point start = Clock::now();
    double dDelay = 0.0;
    bool bReported = false;
};

enum class WorkEnd { Done, ReadFailed, OutOfMemory, Cancelled, InputChanged };

// The counts that the header read gives, its first sample at nDataAt.
void CountFrom(InputCounts& counts, std::int64_t nDataAt);
// Opens the target; false, with the write's status and reason in r, when that fails.
bool OpenOutput(const std::string& sOut, bool bReplace, AtomicFile& file, StreamResult& r);
// The options the workers run with: a thread count that was asked for is kept; else the stream's
// own default.
EngineOptions WorkerOptions(const EngineOptions& options);
// Computes the units of range into the file on the workers, reporting meanwhile; fd is the input,
// unless range holds its bytes. What the filter finds is added to tallies, one for each channel.
WorkEnd RunWorkers(const InputCounts& counts, int fd, AtomicFile& file, const EngineOptions& o,
                   const WorkRange& range, Reporting& rep, std::vector<ClipTally>& tallies);
// The work's end in r, and the file put in place when it is done.
void Finish(WorkEnd end, const Reporting& rep, AtomicFile& file, StreamResult& r);
// Writes the carried chunks that follow the samples of out, its first sample at nOutAt, once every
// sample is written.
void WriteCarriedAfter(const OutputHeader& out, std::uint64_t nOutAt, AtomicFile& file);
// Writes the header of counts.out into the open file and converts the input in fdIn (its samples
// at counts.nDataAt) after it, the file put in place when every byte is written.
void ConvertCounted(const InputCounts& counts, int fdIn, AtomicFile& file, const EngineOptions& options,
                    Reporting& rep, StreamResult& r, UnitSource* pSource = nullptr);
// Converts the input in fdIn (owned from here on), which can be read at any offset, into sOut.
StreamResult ConvertFile(int fdIn, const std::string& sOut, bool bReplace, const EngineOptions& options,
                         const ConversionRules& rules, Reporting& rep);
// Converts standard input that cannot be read at any offset into sOut.
StreamResult ConvertStandardInput(const std::string& sOut, bool bReplace, const EngineOptions& options,
                                  const ConversionRules& rules, Reporting& rep);

} // namespace tamzu::stream
