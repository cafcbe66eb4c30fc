// One fuzz input through the load and the whole conversion, both ways the programs convert: the
// window's (load from memory by the same parser as files, compute, encode) and the converter's
// streaming one (from a file holding the same bytes). Both must refuse the same inputs, and give
// the same bytes for the rest. Shared by the fuzzer and by the ordinary test that replays the
// corpus and past findings.
#pragma once

#include "support/Files.h"
#include "support/VectorSink.h"
#include "wave/state/WaveLoad.h"
#include "wave/state/WaveState.h"
#include "wave/state/WaveWrite.h"
#include "wave/stream/ContainerStream.h"
#include "wave/stream/Stream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

namespace tamzu::fuzz {

using test::VectorSink;

// Frame counts above this are loaded only as far as the header: the buffers would be gigabytes.
inline constexpr int kMaxFuzzFrames = 1 << 16;

// A directory of the process's own for the streaming conversion's files, removed with what it
// holds when the process ends. Without it the run cannot go on: it aborts, loudly.
inline const std::string& ScratchDir() {
    static const test::TempDir s_dir("tamzu-fuzz");
    if (s_dir.path().empty()) __builtin_trap();
    return s_dir.path();
}

// Aborts: a finding for the fuzzer, a crash for the replay test.
inline void Check(bool bOk) {
    if (!bOk) __builtin_trap();
}

// What the window makes of the bytes: its load, and its write's bytes where its state holds the
// file whole.
struct WindowWay {
    LoadResult loaded;
    WriteStatus made = WriteStatus::NotLoaded;
    bool bWritable = false;
    std::vector<unsigned char> bytes;
};

// The header tells the truth about the file: its sizes are the file's, and the samples are no more
// than twice the data that the input holds.
inline void CheckHeader(const std::vector<unsigned char>& b, const OutputHeader& out, const WaveHeader& h,
                        std::size_t n) {
    const auto Long = [&b](std::size_t i) {
        return std::uint32_t{b[i]} | std::uint32_t{b[i + 1]} << 8 | std::uint32_t{b[i + 2]} << 16 |
               std::uint32_t{b[i + 3]} << 24;
    };
    Check(b.size() == out.nHeaderBytes + out.nDataSize + out.nAfterBytes);
    Check(Long(4) == b.size() - 8 && Long(out.nHeaderBytes - 4) == out.nDataSize);
    Check(out.nDataSize <= 2 * static_cast<std::uint64_t>(h.nDataSize));
    Check(static_cast<std::uint64_t>(h.nDataSize) <= n);
}

inline WindowWay RunWindowWay(const std::uint8_t* p, std::size_t n) {
    WindowWay w;
    CWaveState state;
    MemorySource src(p, n);
    w.loaded = LoadWave(src, state);
    if (!w.loaded.ok()) return w;
    Check(state.Compute());
    const WaveHeader h = HeaderOf(state);
    OutputHeader out;
    w.made = MakeOutputHeader(h, out, state.m_pCarried);
    // The window's signal holds two channels, and 64-bit floats times 32768 may leave the double
    // range: its save of those streams from the file instead.
    w.bWritable = w.made == WriteStatus::Ok && h.nChannels <= 2 && !out.bRf64 &&
                  !(out.layout.encoding == Encoding::Float && out.layout.nContainerBytes == 8);
    if (!w.bWritable) return w;
    VectorSink sink;
    WriteHeader(h, out, sink);
    EncodeSamples(state.m_pOutL.get(), state.m_pOutR.get(), 0, 2 * static_cast<std::size_t>(h.nFrames), h,
                  sink);
    WriteTrailer(out, sink);
    CheckHeader(sink.bytes, out, h, n);
    w.bytes = std::move(sink.bytes);
    return w;
}

// Another container's file, which libsndfile parses, through the converter into its own container
// or, by the parity of its last byte, into a wave: the output is there exactly when the conversion
// says it succeeded, and reads back at twice the rate with the input's channels.
inline void FuzzContainer(const std::uint8_t* p, std::size_t n, Container kind, int nRate, int nChannels) {
    const std::string in = ScratchDir() + "/in." + ContainerExtension(kind);
    test::PutFile(in, std::span<const std::uint8_t>(p, n));
    // A container that is not written (lossy, or one of libsndfile's others) goes to FLAC or wave.
    std::string ext = IsLossy(kind) ? "flac" : ContainerExtension(kind);
    if (n > 0 && (p[n - 1] & 1) != 0) ext = "wav";
    const bool bWave = ext == "wav";
    const std::string out = ScratchDir() + "/out." + ext;
    std::remove(out.c_str());
    EngineOptions options;
    options.nThreads = 2;
    const StreamResult r = ConvertStream(in, out, options, {});
    std::remove(in.c_str());
    const int fd = ::open(out.c_str(), O_RDONLY | O_CLOEXEC);
    Check(r.ok() == (fd >= 0));
    if (fd < 0) return;
    if (bWave) {
        const FileHeader read = ReadFileHeader(fd);
        Check(read.ok() && read.header.nSampleRate == std::int64_t{2} * nRate &&
              read.header.nChannels == nChannels);
    } else {
        SoundReader back;
        Check(back.Open(fd));
        Check(back.SampleRate() == std::int64_t{2} * nRate && back.Channels() == nChannels);
    }
    ::close(fd);
}

inline void FuzzOne(const std::uint8_t* p, std::size_t n) {
    LoadStatus headed = LoadStatus::Ok;
    if (!IsWaveTagged(p, n)) {
        // Another container's file is libsndfile's to parse, not the RIFF reader's.
        MemorySource src(p, n);
        SoundReader sound;
        if (sound.Open(src)) {
            const Container kind = sound.Kind();
            const int nRate = sound.SampleRate(), nChannels = sound.Channels();
            FuzzContainer(p, n, kind, nRate, nChannels);
            return;
        }
    }
    {
        MemorySource src(p, n);
        WaveHeader h;
        headed = ReadHeader(src, h);
        if (headed == LoadStatus::Ok && h.nFrames > kMaxFuzzFrames) return;
        // A refused file without a wave's tags is refused as what it looks like.
        headed = stream::NamedUnknownType(headed, p, std::min<std::size_t>(n, stream::kHeadBytes));
    }
    const WindowWay window = RunWindowWay(p, n);

    // The converter's way, on a file of the same bytes.
    const std::string in = ScratchDir() + "/in.wav";
    const std::string out = ScratchDir() + "/out.wav";
    test::PutFile(in, std::span<const std::uint8_t>(p, n));
    std::remove(out.c_str());
    EngineOptions options;
    options.nThreads = 2; // two workers: blocks finish out of order
    const StreamResult r = ConvertStream(in, out, options, {});
    // A file refused at its header (no fmt chunk to be found, samples that cannot be counted) is
    // refused by both at the load, with the same status. One whose header reads but whose format
    // the window does not show, the converter reads too, and refuses as a format at the write.
    if (headed != LoadStatus::Ok) Check(window.loaded.status == headed && r.load == headed);
    const bool bUnshown = headed == LoadStatus::Ok && window.loaded.status == LoadStatus::Unconvertible;
    Check(r.load == (bUnshown ? LoadStatus::Ok : window.loaded.status));
    if (bUnshown) Check(r.write == WriteStatus::BadFormat);
    if (!window.loaded.ok()) {
        Check(access(out.c_str(), F_OK) != 0); // a refused input leaves no output
        return;
    }
    Check(r.header.bDataShort == window.loaded.header.bDataShort &&
          r.header.nFrames == window.loaded.header.nFrames);
    Check(r.write == window.made);
    if (!window.bWritable) return;
    Check(test::Slurp(out) == std::string(window.bytes.begin(), window.bytes.end()));
}

} // namespace tamzu::fuzz
