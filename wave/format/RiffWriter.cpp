#include "wave/format/RiffWriter.h"

#include "wave/format/SampleCodec.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tamzu {

const char* WriteStatusText(WriteStatus status) {
    switch (status) {
    case WriteStatus::Ok:
        return "written";
    case WriteStatus::NotLoaded:
        return "no wave is loaded";
    case WriteStatus::OutOfMemory:
        return "not enough memory to compute the output";
    case WriteStatus::BadFormat:
        return "the format cannot be written";
    case WriteStatus::TooLarge:
        return "the output's sizes do not fit the format's fields";
    case WriteStatus::CannotOpen:
        return "cannot create the file";
    case WriteStatus::WriteFailed:
        return "writing failed; the file was left as it was";
    case WriteStatus::SourceChanged:
        return "the file loaded no longer holds the samples it held";
    }
    return "unknown error";
}

WriteStatus WriteStatusOf(FileStatus status) {
    switch (status) {
    case FileStatus::Ok:
        return WriteStatus::Ok;
    case FileStatus::CannotOpen:
        return WriteStatus::CannotOpen;
    case FileStatus::WriteFailed:
        return WriteStatus::WriteFailed;
    }
    return WriteStatus::WriteFailed;
}

namespace {

// The extensible sub-format GUID after its two-byte code: the same for every code.
constexpr unsigned char kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// Chunk header (8) and body of the chunks a header may carry.
constexpr std::size_t kRiffHeaderBytes = 12; // "RIFF", its size, "WAVE"
constexpr std::size_t kDs64Bytes = 8 + 28;   // RIFF size, data size, frame count, table length 0
constexpr std::size_t kFactBytes = 8 + 4;
constexpr std::size_t kDataHeaderBytes = 8;
// A 32-bit size field that says "see ds64".
constexpr std::uint32_t kSizeInDs64 = 0xFFFFFFFF;

void WriteLong64(std::uint64_t nValue, ByteSink& sink) {
    WriteLong(static_cast<int>(static_cast<std::uint32_t>(nValue)), sink);
    WriteLong(static_cast<int>(static_cast<std::uint32_t>(nValue >> 32)), sink);
}

void WriteSize(std::uint64_t nValue, bool bRf64, ByteSink& sink) {
    WriteLong(static_cast<int>(bRf64 ? kSizeInDs64 : static_cast<std::uint32_t>(nValue)), sink);
}

} // namespace

WriteStatus MakeOutputHeader(const WaveHeader& in, OutputHeader& out,
                             std::shared_ptr<const CarriedChunks> carried) {
    if (CheckFormat(in) != Refusal::None) return WriteStatus::BadFormat;
    out = OutputHeader();
    const std::size_t nBefore = carried ? carried->before.size() : 0;
    out.nAfterBytes = carried ? carried->after.size() : 0;
    out.carried = std::move(carried);
    const SampleLayout l = LayoutOf(in);
    out.layout = l;
    const auto nContainerBits = static_cast<std::uint16_t>(8 * l.nContainerBytes);
    out.nBitsField = l.bClassic ? static_cast<std::uint16_t>(in.nBitsPerSample) : nContainerBits;
    if (l.bClassic) {
        out.nFormatTag = kTagPcm;
        out.nFmtSize = 16;
    } else if (l.encoding != Encoding::Pcm && l.nChannels <= 2) {
        out.nFormatTag = static_cast<std::uint16_t>(EffectiveTag(in));
        out.nFmtSize = 18;
    } else {
        out.nFormatTag = kTagExtensible;
        out.nFmtSize = 40;
        out.nSubFormat = static_cast<std::uint16_t>(EffectiveTag(in));
        out.nValidBits =
            l.encoding == Encoding::Pcm ? static_cast<std::uint16_t>(l.nValidBits) : nContainerBits;
        out.nChannelMask = in.bHasMask ? in.nChannelMask : 0;
        // Readers want a layout for an extensible chunk: the standard one where there is only one.
        if (out.nChannelMask == 0 && l.nChannels <= 2) out.nChannelMask = l.nChannels == 1 ? 0x4 : 0x3;
    }
    out.bFact = !l.bClassic;
    // A frame count of up to 2^63 doubled, times a frame of up to 65535 bytes, fits 64 bits only
    // so far: past that no file could hold it anyway.
    out.nFrames = 2 * static_cast<std::uint64_t>(in.nFrames);
    if (out.nFrames > UINT64_MAX / 65536) return WriteStatus::TooLarge;
    out.nDataSize = out.nFrames * l.nFrameBytes;
    const std::size_t nHeader32 =
        kRiffHeaderBytes + 8 + out.nFmtSize + (out.bFact ? kFactBytes : 0) + nBefore + kDataHeaderBytes;
    // RF64 once the file would pass what a 32-bit size could measure, as readers check the length.
    out.bRf64 = nHeader32 + out.nDataSize + out.nAfterBytes > UINT32_MAX;
    out.nHeaderBytes = nHeader32 + (out.bRf64 ? kDs64Bytes : 0);
    out.nRiffSize = out.nHeaderBytes - 8 + out.nDataSize + out.nAfterBytes;
    out.nBlockAlign = static_cast<std::uint16_t>(l.nFrameBytes);
    // CheckFormat has made sure that both fit.
    out.nSampleRate = 2u * static_cast<std::uint32_t>(in.nSampleRate);
    out.nByteRate = out.nSampleRate * out.nBlockAlign;
    return WriteStatus::Ok;
}

void WriteHeader(const WaveHeader& in, const OutputHeader& out, ByteSink& sink) {
    sink.Write(out.bRf64 ? "RF64" : "RIFF", 4);
    WriteSize(out.nRiffSize, out.bRf64, sink);
    sink.Write("WAVE", 4);
    if (out.bRf64) {
        sink.Write("ds64", 4);
        WriteLong(28, sink);
        WriteLong64(out.nRiffSize, sink);
        WriteLong64(out.nDataSize, sink);
        WriteLong64(out.nFrames, sink);
        WriteLong(0, sink); // no table of other chunks' sizes
    }
    sink.Write("fmt ", 4);
    WriteLong(static_cast<int>(out.nFmtSize), sink);
    WriteShort(out.nFormatTag, sink);
    WriteShort(in.nChannels, sink);
    WriteLong(static_cast<int>(out.nSampleRate), sink);
    WriteLong(static_cast<int>(out.nByteRate), sink);
    WriteShort(out.nBlockAlign, sink);
    WriteShort(out.nBitsField, sink);
    if (out.nFmtSize >= 18) WriteShort(static_cast<int>(out.nFmtSize) - 18, sink); // cbSize: 0 or 22
    if (out.nFmtSize == 40) {
        WriteShort(out.nValidBits, sink);
        WriteLong(static_cast<int>(out.nChannelMask), sink);
        WriteShort(out.nSubFormat, sink);
        sink.Write(kGuidTail, sizeof kGuidTail);
    }
    if (out.bFact) {
        sink.Write("fact", 4);
        WriteLong(4, sink);
        WriteSize(out.nFrames, out.bRf64, sink);
    }
    if (out.carried && !out.carried->before.empty())
        sink.Write(out.carried->before.data(), out.carried->before.size());
    sink.Write("data", 4);
    WriteSize(out.nDataSize, out.bRf64, sink);
}

void WriteTrailer(const OutputHeader& out, ByteSink& sink) {
    // The data's size is even (two output frames per input frame): no pad byte comes between.
    if (out.nAfterBytes != 0) sink.Write(out.carried->after.data(), out.carried->after.size());
}

void EncodeSamples(const double* pLeft, const double* pRight, std::size_t nFrom, std::size_t nTo,
                   const WaveHeader& in, ByteSink& sink) {
    const SampleLayout l = LayoutOf(in);
    constexpr std::size_t kFrames = std::size_t{1} << 15;
    std::vector<unsigned char> buf(kFrames * std::max<std::size_t>(4, l.nFrameBytes));
    const double* const ppIn[2] = {pLeft, pRight};
    for (std::size_t i = nFrom; i < nTo; i += kFrames) {
        const std::size_t nEnd = nTo - i < kFrames ? nTo : i + kFrames;
        if (l.bClassic) {
            sink.Write(buf.data(), EncodeFrames(pLeft, pRight, i, nEnd, in.nChannels == 1,
                                                in.nBytesPerSample == 2, buf.data()));
            continue;
        }
        for (int c = 0; c < std::min(2, l.nChannels); ++c)
            EncodeChannel(l, ppIn[c] + i, nEnd - i, c, 1.0 / ViewScale(l), buf.data());
        sink.Write(buf.data(), (nEnd - i) * l.nFrameBytes);
    }
}

} // namespace tamzu
