/*
 * Turns a loaded state into a file on disk. WriteWaveFile takes a copy of the format fields,
 * derives the output header from it, and refuses what cannot be written before it computes or
 * opens anything. Then header, samples and trailer go in that order through one AtomicFile, whose
 * Commit decides the result.
 */
#include "wave/state/WaveWrite.h"

#include "wave/base/AtomicFile.h"
#include "wave/format/RiffWriter.h"
#include "wave/state/WaveState.h"

namespace tamzu {

WaveHeader HeaderOf(const CWaveState& s) {
    WaveHeader h;
    h.nRiffSize = s.m_nRiffSize;
    h.nFormatTag = s.m_nFormatTag;
    h.nSubFormat = s.m_nSubFormat;
    h.nValidBits = s.m_nValidBits;
    h.nChannelMask = s.m_nChannelMask;
    h.bHasMask = s.m_bHasMask;
    h.nChannels = s.m_nChannels;
    h.nSampleRate = s.m_nSampleRate;
    h.nByteRate = s.m_nByteRate;
    h.nBlockAlign = s.m_nBlockAlign;
    h.nBitsPerSample = s.m_nBitsPerSample;
    h.nDataSize = s.m_nDataSize;
    h.nBytesPerSample = s.m_nBytesPerSample;
    h.nFrames = s.m_nFrames;
    return h;
}

// The sizes pass through 32 unsigned bits into an int, so one above 2147483647 is stored negative
// with the same bits: 3000000000 becomes -1294967296.
void SetOutputSizes(const OutputHeader& out, CWaveState& state) {
    state.m_nOutRiffSize = static_cast<int>(static_cast<std::uint32_t>(out.nRiffSize));
    state.m_nOutSampleRate = static_cast<int>(out.nSampleRate);
    state.m_nOutByteRate = static_cast<int>(out.nByteRate);
    state.m_nOutDataSize = static_cast<int>(static_cast<std::uint32_t>(out.nDataSize));
}

WriteStatus WriteWaveFile(const std::string& path, CWaveState& state, bool bReplace, bool bRegularOnly,
                          std::string* pReason) {
    if (state.m_bLoaded != 1) return WriteStatus::NotLoaded;
    const WaveHeader in = HeaderOf(state);
    OutputHeader out;
    const WriteStatus made = MakeOutputHeader(in, out, state.m_pCarried);
    if (made != WriteStatus::Ok) return made;
    // The state holds two channels: more are written by streaming from the file (Stream.h).
    if (in.nChannels > 2) return WriteStatus::BadFormat;
    // The window's 32-bit members hold what fits them.
    if (out.bRf64) return WriteStatus::TooLarge;
    // A write right after a load, before any drawing, must not encode stale or missing buffers.
    if (!state.Compute()) return WriteStatus::OutOfMemory;

    AtomicFile file;
    if (bRegularOnly) file.RefuseSpecialFiles();
    // Touches pReason only on failure, and the returns above this point leave it alone.
    const auto failed = [&](WriteStatus status) {
        if (pReason != nullptr && status != WriteStatus::Ok) *pReason = file.Error();
        return status;
    };
    const WriteStatus opened = WriteStatusOf(file.Open(path, bReplace));
    if (opened != WriteStatus::Ok) return failed(opened);
    // Set only once the file is open, so a refused path leaves the four members as they were; a
    // later failure does not restore them.
    SetOutputSizes(out, state);
    if (!file.Reserve(out.nHeaderBytes + out.nDataSize + out.nAfterBytes))
        return failed(WriteStatusOf(file.Commit()));
    WriteHeader(in, out, file);
    // Interpolation doubles the frames, and the zero tail is left out: 22050 frames write 44100 of
    // the 45100 slots per channel.
    EncodeSamples(state.m_pOutL.get(), state.m_pOutR.get(), 0, 2 * static_cast<std::size_t>(in.nFrames), in,
                  file);
    WriteTrailer(out, file);
    return failed(WriteStatusOf(file.Commit()));
}

} // namespace tamzu
