/*
 * Turns a wave header into what a converter needs to know: its encoding, its sample layout, its
 * amplitude scales, and whether it can be converted or why not. The tag, or an extensible header's
 * sub-format, gives the encoding; LayoutOf builds on that, and the scale functions work from the
 * layout. CheckFormat and RefusalArguments both derive the layout from the same header, so a
 * refusal's numbers match the test that failed. The functions keep no state beyond a constant
 * table of refusal texts.
 */
#include "wave/format/Format.h"

#include <cstdint>
#include <iterator>
#include <limits>

namespace tamzu {

namespace {

// Expects a tag already resolved from an extensible header. The ADPCM variants share one value
// because CheckFormat refuses them alike.
Encoding EncodingOfTag(int nTag) {
    switch (nTag) {
    case kTagPcm:
        return Encoding::Pcm;
    case kTagFloat:
        return Encoding::Float;
    case kTagALaw:
        return Encoding::ALaw;
    case kTagMuLaw:
        return Encoding::MuLaw;
    case kTagGsm:
        return Encoding::Gsm;
    case 0x0050: // MPEG-1 layers 1 and 2
    case 0x0055: // MPEG-1 layer 3
        return Encoding::Mpeg;
    case 0x0002: // Microsoft
    case 0x0010: // OKI
    case 0x0011: // IMA (DVI)
    case 0x0012: // MediaSpace
    case 0x0013: // Sierra
    case 0x0014: // G.723
    case 0x0020: // Yamaha
    case 0x0040: // G.721
    case 0x0045: // G.726, as some writers tag it
    case 0x0064: // G.726
    case 0x0065: // G.722
    case 0x0200: // Creative
        return Encoding::Adpcm;
    default:
        return Encoding::Other;
    }
}

// %1 and %2 stand for what RefusalArguments supplies. The None row must stay first: RefusalRowOf
// falls back on it, so a code without a row would read as convertible.
const RefusalRow kRefusals[] = {
    // clang-format off
    {Refusal::None,           "the format can be converted"},
    {Refusal::CannotOpen,     "cannot open the file"},
    {Refusal::ReadFailed,     "the file could not be read"},
    {Refusal::NoDataChunk,    "no data chunk before the end of the file"},
    {Refusal::DataHeaderCut,  "the file ends inside the data chunk's header"},
    {Refusal::BadChunkSize,   "a chunk size points backwards"},
    {Refusal::BadLayout,      "the channel count or sample width is zero"},
    {Refusal::SampleTooWide,  "samples wider than 64 bits are not supported"},
    {Refusal::BigEndian,      "big-endian RIFX files are not read"},
    {Refusal::OutOfMemory,    "not enough memory for this many samples"},
    {Refusal::TooLongForView, "the window holds at most 2147483647 frames and 2 GiB of data"},
    {Refusal::Encoding,       "%1 data cannot be converted"},
    {Refusal::IntegerWidth,   "%1-bit integer samples cannot be converted (8 to 32 bits)"},
    {Refusal::FloatWidth,     "%1-bit float samples cannot be converted (32 or 64 bits)"},
    {Refusal::G711Width,      "%2-bit %1 samples cannot be converted (8 bits)"},
    {Refusal::ValidBits,      "%1 valid bits do not fit a %2-bit container"},
    {Refusal::Channels,       "%1 channels of %2 bytes cannot be converted (at most 32767 channels and 65535 bytes a frame)"},
    {Refusal::ZeroRate,       "a sample rate of 0 Hz cannot be doubled"},
    {Refusal::RateTooHigh,    "the doubled rate does not fit the header"},
    {Refusal::UnknownType,    "not a sound file that can be read: it looks like %1"},
    // clang-format on
};

// Replaces the first occurrence only, and a mark must be two characters long, as the 2 is fixed.
// Text without the mark comes back unchanged.
std::string Replaced(std::string s, const char* pMark, const std::string& sBy) {
    const std::size_t n = s.find(pMark);
    if (n != std::string::npos) s.replace(n, 2, sBy);
    return s;
}

} // namespace

// A negative sub-format means that none is known; the extensible tag itself then comes back, and
// messages show that number.
int EffectiveTag(const WaveHeader& h) {
    return h.nFormatTag == kTagExtensible && h.nSubFormat >= 0 ? h.nSubFormat : h.nFormatTag;
}

Encoding EncodingOf(const WaveHeader& h) {
    if (h.nFormatTag != kTagExtensible) return EncodingOfTag(h.nFormatTag);
    // Without the sub-format the samples could be anything: not PCM.
    return h.nSubFormat < 0 ? Encoding::Other : EncodingOfTag(h.nSubFormat);
}

const char* EncodingName(Encoding encoding) {
    switch (encoding) {
    case Encoding::Adpcm:
        return "ADPCM";
    case Encoding::MuLaw:
        return "mu-law";
    case Encoding::ALaw:
        return "A-law";
    case Encoding::Float:
        return "IEEE float";
    case Encoding::Gsm:
        return "GSM";
    case Encoding::Mpeg:
        return "MPEG";
    case Encoding::Pcm:
    case Encoding::Other:
        break;
    }
    // Empty for PCM and for encodings without a name; callers test the first character and put the
    // tag number instead.
    return "";
}

std::string FormatName(const WaveHeader& h) {
    const Encoding encoding = EncodingOf(h);
    const std::string sBits = std::to_string(h.nBitsPerSample) + "-bit ";
    switch (encoding) {
    case Encoding::Pcm:
        return sBits + "PCM";
    case Encoding::Float:
        return sBits + "float";
    case Encoding::MuLaw:
    case Encoding::ALaw:
        return sBits + EncodingName(encoding);
    default: {
        const char* pName = EncodingName(encoding);
        return *pName != '\0' ? pName : "format tag " + std::to_string(EffectiveTag(h));
    }
    }
}

// Works on unchecked headers, since refusal texts need a layout too: zero or negative channels or
// bits give zero sizes.
SampleLayout LayoutOf(const WaveHeader& h) {
    SampleLayout l;
    l.encoding = EncodingOf(h);
    l.nChannels = h.nChannels;
    // Rounds up to whole bytes: 12 bits take (12 + 7) / 8 = 2 bytes, 20 bits take 3.
    l.nContainerBytes = h.nBitsPerSample > 0 ? (h.nBitsPerSample + 7) / 8 : 0;
    const int nContainerBits = 8 * l.nContainerBytes;
    l.nFrameBytes = h.nChannels > 0
                        ? static_cast<std::size_t>(h.nChannels) * static_cast<std::size_t>(l.nContainerBytes)
                        : 0;
    l.nValidBits = nContainerBits;
    if (l.encoding == Encoding::Pcm) {
        // An extensible chunk's 0 means the bits field; a plain chunk has only the bits field.
        l.nValidBits = h.nValidBits > 0 ? h.nValidBits : h.nBitsPerSample;
        // CheckFormat skips its valid-bits test for these plain layouts.
        l.bClassic =
            (h.nBitsPerSample == 8 || h.nBitsPerSample == 16) && (h.nChannels == 1 || h.nChannels == 2);
    }
    switch (l.encoding) {
    case Encoding::Float:
        l.dClip = std::numeric_limits<double>::infinity(); // a float file keeps its headroom
        break;
    case Encoding::MuLaw:
    case Encoding::ALaw:
        l.dClip = 32767.0; // the 16-bit linear values that G.711 encodes
        break;
    default:
        // Taken from the container, not the valid bits: 20 valid bits in 3 bytes clip at 8388607,
        // the 24-bit limit.
        l.dClip = ClipLimit(nContainerBits);
        break;
    }
    return l;
}

// Gives 2^(n-1) - 1, the largest signed value of n bits: 16 bits double 1.0 fifteen times to
// 32768, less 1 is 32767. With one bit or fewer the loop does not run and the result is 0.
double ClipLimit(int nBitsPerSample) {
    double d = 1.0;
    for (int i = 1; i < nBitsPerSample; ++i)
        d = d * 2.0;
    return d - 1.0;
}

// For integers this is one above the clip limit, the magnitude of the most negative value: 128 for
// 8 bits, 32768 for 16.
double FullScale(const SampleLayout& l) {
    switch (l.encoding) {
    case Encoding::Float:
        return 1.0;
    case Encoding::MuLaw:
    case Encoding::ALaw:
        return 32768.0;
    default:
        return ClipLimit(8 * l.nContainerBytes) + 1.0;
    }
}

// Takes a float's full scale of 1.0 to 32768, that of 16-bit samples.
double ViewScale(const SampleLayout& l) {
    return l.encoding == Encoding::Float ? 32768.0 : 1.0;
}

int DefaultVMax(const SampleLayout& l) {
    if (l.encoding != Encoding::Pcm || l.nContainerBytes == 2) return 10000;
    // Must come before the shift, whose count would be negative for containers under 2 bytes.
    if (l.nContainerBytes <= 1) return 100;
    // Keeps the 16-bit proportion: 3 bytes give 10000 << 8 = 2560000. The result fits an int up to
    // 4 bytes, the widest PCM that CheckFormat accepts.
    return 10000 << (8 * l.nContainerBytes - 16);
}

const RefusalRow& RefusalRowOf(Refusal code) {
    for (const RefusalRow& row : kRefusals)
        if (row.code == code) return row;
    return kRefusals[0];
}

const RefusalRow* RefusalTable(std::size_t& nRows) {
    nRows = std::size(kRefusals);
    return kRefusals;
}

// The refusals to which RefusalText appends kWayOn.
bool IsFormatRefusal(Refusal code) {
    switch (code) {
    case Refusal::Encoding:
    case Refusal::IntegerWidth:
    case Refusal::FloatWidth:
    case Refusal::G711Width:
    case Refusal::ValidBits:
        return true;
    default:
        return false;
    }
}

// Both strings are cleared first, so a code whose text has no marks leaves them empty.
void RefusalArguments(Refusal code, const WaveHeader& h, std::string& sArg1, std::string& sArg2) {
    sArg1.clear();
    sArg2.clear();
    const SampleLayout l = LayoutOf(h);
    switch (code) {
    case Refusal::Encoding: {
        const char* pName = EncodingName(l.encoding);
        sArg1 = *pName != '\0' ? std::string(pName) : "format tag " + std::to_string(EffectiveTag(h));
        break;
    }
    case Refusal::IntegerWidth:
    case Refusal::FloatWidth:
        sArg1 = std::to_string(h.nBitsPerSample);
        break;
    case Refusal::G711Width:
        sArg1 = EncodingName(l.encoding);
        sArg2 = std::to_string(h.nBitsPerSample);
        break;
    case Refusal::ValidBits:
        sArg1 = std::to_string(l.nValidBits);
        sArg2 = std::to_string(8 * l.nContainerBytes);
        break;
    case Refusal::Channels:
        // As the field holds it: 32768 channels and more do not fit the reader's member.
        sArg1 = std::to_string(static_cast<std::uint16_t>(h.nChannels));
        sArg2 = std::to_string(l.nContainerBytes);
        break;
    case Refusal::UnknownType:
        sArg1 = "an unknown file type"; // what it looks like is the load's to say, not the header's
        break;
    default:
        break;
    }
}

std::string RefusalText(Refusal code, const WaveHeader& h) {
    std::string sArg1, sArg2;
    RefusalArguments(code, h, sArg1, sArg2);
    // Marks are found by name, not position, so G711Width can put %2 first: "16-bit mu-law samples
    // cannot be converted (8 bits)". The second pass also searches the text put in for %1, so that
    // argument must not contain "%2".
    std::string s = Replaced(Replaced(RefusalRowOf(code).pText, "%1", sArg1), "%2", sArg2);
    if (IsFormatRefusal(code)) s += std::string("; ") + kWayOn;
    return s;
}

// The first failing test decides the code: encoding and width, then channels, then rate.
Refusal CheckFormat(const WaveHeader& h) {
    const SampleLayout l = LayoutOf(h);
    const int nBits = h.nBitsPerSample;
    switch (l.encoding) {
    case Encoding::Pcm:
        if (nBits < 8 || nBits > 32) return Refusal::IntegerWidth;
        // 24 valid bits in a 2-byte container are refused here, as 24 > 16.
        if (!l.bClassic && l.nValidBits > 8 * l.nContainerBytes) return Refusal::ValidBits;
        break;
    case Encoding::Float:
        if (nBits != 32 && nBits != 64) return Refusal::FloatWidth;
        break;
    case Encoding::MuLaw:
    case Encoding::ALaw:
        if (nBits != 8) return Refusal::G711Width;
        break;
    default:
        return Refusal::Encoding;
    }
    // The block align field holds the frame's bytes.
    if (h.nChannels < 1 || l.nFrameBytes > 65535) return Refusal::Channels;
    if (h.nSampleRate == 0) return Refusal::ZeroRate;
    const std::uint64_t nFrameBytes = l.nFrameBytes;
    // The doubled rate times the frame's bytes must fit 32 bits: with 65535-byte frames, 32768 Hz
    // passes (4294901760) and 32769 Hz does not. The sign is tested first because a negative rate
    // would wrap in the unsigned cast.
    if (h.nSampleRate < 0 || 2 * static_cast<std::uint64_t>(h.nSampleRate) * nFrameBytes > UINT32_MAX)
        return Refusal::RateTooHigh;
    return Refusal::None;
}

} // namespace tamzu
