#include "wave/state/WaveLoad.h"

#include "wave/state/WaveState.h"

#include "wave/base/InputFile.h"
#include "wave/format/SampleCodec.h"
#include "wave/stream/ContainerStream.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace tamzu {

bool WindowShows(const WaveHeader& h) {
    // A rate that cannot be doubled is refused at the write, not at the load.
    const Refusal why = CheckFormat(h);
    return why == Refusal::None || why == Refusal::ZeroRate || why == Refusal::RateTooHigh;
}

std::uint64_t ComputedBytes(const WaveHeader& h) {
    // The rest of the buffers stays untouched: the system backs only what is written.
    const std::uint64_t nFrames = h.nFrames > 0 ? static_cast<std::uint64_t>(h.nFrames) : 0;
    const std::uint64_t nChannels = h.nChannels == 1 ? 1 : 2;
    const std::uint64_t nExtra = h.nChannels > 2 ? static_cast<std::uint64_t>(h.nChannels) - 2 : 0;
    return (nChannels * (5 * nFrames + 2 * static_cast<std::uint64_t>(kDerivedTail)) + nExtra * nFrames) *
           sizeof(double);
}

namespace {

// Decodes the samples of h from src into the fresh state's pair, channels 0 and 1 at the view's
// scale, and the channels past them into extra; for a format other than the classic ones, or with
// bAllFacts for every format, every byte read goes to facts. False when the file holds fewer than its
// header said.
bool ReadSamples(ByteSource& src, const WaveHeader& h, CWaveState& fresh, std::vector<SampleBuffer>& extra,
                 SampleFactsReader& facts, bool bAllFacts) {
    const SampleLayout l = LayoutOf(h);
    constexpr std::size_t kBlock = std::size_t{1} << 18;
    std::vector<unsigned char> block(std::max(kBlock, l.nFrameBytes));
    unsigned char* buf = block.data();
    if (l.bClassic) {
        const bool bMono = h.nChannels == 1;
        const int nWidth = h.nBytesPerSample;
        const std::size_t nSamples = static_cast<std::size_t>(h.nFrames) * (bMono ? 1 : 2);
        const std::size_t nPerBlock = kBlock / static_cast<std::size_t>(nWidth);
        std::size_t nDone = 0;
        while (nDone < nSamples) {
            const std::size_t nWant = std::min(nPerBlock, nSamples - nDone);
            const std::size_t nGot = src.Read(buf, nWant * static_cast<std::size_t>(nWidth));
            const std::size_t nWhole = nGot / static_cast<std::size_t>(nWidth);
            if (bAllFacts) facts.Add(buf, nWhole * static_cast<std::size_t>(nWidth));
            DecodeSamples(buf, nWhole, nWidth, bMono, nDone, fresh.m_pInL.get(), fresh.m_pInR.get());
            nDone += nWhole;
            if (nWhole < nWant) break;
        }
        return nDone == nSamples;
    }
    std::vector<double*> ppOut = {fresh.m_pInL.get(), fresh.m_pInR.get()};
    for (SampleBuffer& b : extra)
        ppOut.push_back(b.get());
    const int nOut = std::min(static_cast<int>(ppOut.size()), l.nChannels);
    const std::size_t nFrames = static_cast<std::size_t>(h.nFrames);
    const std::size_t nPerBlock = block.size() / l.nFrameBytes;
    std::size_t nDone = 0;
    while (nDone < nFrames) {
        const std::size_t nWant = std::min(nPerBlock, nFrames - nDone);
        const std::size_t nWhole = src.Read(buf, nWant * l.nFrameBytes) / l.nFrameBytes;
        facts.Add(buf, nWhole * l.nFrameBytes);
        for (int c = 0; c < nOut; ++c)
            DecodeChannel(l, buf, nWhole, c, ppOut[static_cast<std::size_t>(c)] + nDone, ViewScale(l));
        nDone += nWhole;
        if (nWhole < nWant) break;
    }
    return nDone == nFrames;
}

} // namespace

void AdoptHeader(const WaveHeader& h, CWaveState& state) {
    state.m_nRiffSize = h.nRiffSize;
    state.m_nChannels = h.nChannels;
    state.m_nSampleRate = h.nSampleRate;
    state.m_dSampleRate = static_cast<double>(h.nSampleRate);
    state.m_nByteRate = h.nByteRate;
    state.m_nBlockAlign = h.nBlockAlign;
    state.m_nBitsPerSample = h.nBitsPerSample;
    state.m_nVMax = DefaultVMax(LayoutOf(h));
    state.m_nStartPct = 0;
    // The 32-bit member holds what fits it; a caller that holds a larger file keeps its own size.
    state.m_nDataSize = static_cast<int>(std::min<std::int64_t>(h.nDataSize, INT32_MAX));
    state.m_nBytesPerSample = h.nBytesPerSample;
    state.m_nFrames = static_cast<int>(h.nFrames);
    state.m_nFormatTag = h.nFormatTag;
    state.m_nSubFormat = h.nSubFormat;
    state.m_nValidBits = h.nValidBits;
    state.m_nChannelMask = h.nChannelMask;
    state.m_bHasMask = h.bHasMask;
}

namespace {

LoadResult LoadRiff(ByteSource& src, CWaveState& state, const LoadCheck& fits,
                    std::vector<SampleBuffer>* pExtra, bool bAllFacts) {
    LoadResult result;
    WaveHeader& h = result.header;
    result.status = ReadHeader(src, h);
    if (!result.ok()) return result;
    const std::int64_t nDataAt = src.Tell();
    if (!WindowShows(h)) {
        result.status = LoadStatus::Unconvertible;
        return result;
    }
    if (h.nFrames > INT32_MAX || h.nDataSize > INT32_MAX) {
        result.status = LoadStatus::TooLongForView;
        return result;
    }

    // Parse into a fresh record so that a refusal leaves the caller's state as it was.
    CWaveState fresh;
    fresh.m_nFrames = static_cast<int>(h.nFrames);
    if ((fits && !fits(h)) || !fresh.AllocInput()) {
        result.status = LoadStatus::OutOfMemory;
        return result;
    }
    std::vector<SampleBuffer> extra;
    for (int c = 2; pExtra != nullptr && c < h.nChannels; ++c) {
        extra.push_back(SampleBuffer::Zeroed(fresh.FrameCount()));
        if (extra.back().size() != fresh.FrameCount()) {
            result.status = LoadStatus::OutOfMemory;
            return result;
        }
    }
    // The data size is what the file held when its header was read: fewer samples now means the
    // file shrank or failed under the reader.
    SampleFactsReader facts(LayoutOf(h));
    if (!ReadSamples(src, h, fresh, extra, facts, bAllFacts) || src.Failed()) {
        result.status = LoadStatus::ReadFailed;
        return result;
    }
    if (bAllFacts || !LayoutOf(h).bClassic) result.facts = facts.Facts();
    // The chunks around the samples, for the save to carry; a source that cannot tell where it
    // stands has none to give.
    if (nDataAt >= 0) result.metadata = ReadMetadata(src, h, nDataAt);

    AdoptHeader(h, state);
    state.m_pCarried = result.metadata.carried;
    state.m_pInL = std::move(fresh.m_pInL);
    state.m_pInR = std::move(fresh.m_pInR);
    state.m_bInAlloc = 1;
    state.m_bLoaded = 1;
    state.m_bComputed = 0;
    if (pExtra != nullptr) *pExtra = std::move(extra);
    return result;
}

// A file of another container, through the wave its frames are copied to.
LoadResult LoadSound(SoundReader& sound, CWaveState& state, const LoadCheck& fits,
                     std::vector<SampleBuffer>* pExtra) {
    LoadResult result;
    bool bReadFailed = false;
    const int fd = stream::SpoolAsWave(sound, result.sReason, bReadFailed, DefaultThreads(ThreadUse::Stream));
    std::FILE* pFile = fd >= 0 ? ReadStreamOf(fd, result.sReason) : nullptr;
    if (pFile == nullptr) {
        result.status = bReadFailed ? LoadStatus::ReadFailed : LoadStatus::OutOfMemory;
    } else {
        FileSource spool(pFile);
        result = LoadRiff(spool, state, fits, pExtra, true);
        std::fclose(pFile);
    }
    result.container = sound.Kind();
    result.bLossy = sound.Lossy();
    return result;
}

} // namespace

LoadResult LoadWave(ByteSource& src, CWaveState& state, const LoadCheck& fits,
                    std::vector<SampleBuffer>* pExtra) {
    const std::int64_t nStart = src.Tell();
    unsigned char head[stream::kHeadBytes];
    const std::size_t nHead = src.Read(head, sizeof head);
    src.Seek(nStart);
    const bool bWave = IsWaveTagged(head, nHead);
    if (!bWave) {
        SoundReader sound;
        if (sound.Open(src)) return LoadSound(sound, state, fits, pExtra);
    }
    // The facts of every format: a save into another container reads the file again.
    LoadResult result = LoadRiff(src, state, fits, pExtra, true);
    if (!bWave && stream::NamedUnknownType(result.status, head, nHead) == LoadStatus::UnknownType) {
        result.status = LoadStatus::UnknownType;
        result.looks = LooksOf(head, nHead);
        result.sReason = UnknownTypeText(LooksText(result.looks));
    }
    return result;
}

LoadResult LoadWaveFile(const std::string& path, CWaveState& state, const LoadCheck& fits,
                        std::vector<SampleBuffer>* pExtra) {
    LoadResult result;
    const int fd = OpenRegularFile(path, result.sReason, &result.openFailure);
    // What the file is before a byte of it is read: a change while it is read shows later.
    struct stat st {};
    const bool bStat = fd >= 0 && fstat(fd, &st) == 0;
    std::FILE* pFile = ReadStreamOf(fd, result.sReason);
    if (pFile == nullptr) {
        result.status = LoadStatus::CannotOpen;
        return result;
    }
    {
        FileSource src(pFile);
        result = LoadWave(src, state, fits, pExtra);
    }
    std::fclose(pFile);
    if (bStat) result.identity = FileIdentity::Of(st);
    return result;
}

} // namespace tamzu
