// One home for what a wave file's format means to every path: the fields a load reads, the format
// tags and the extensible sub-format rule, the sample layout derived from them and its clip level,
// and the one table of refusals (code and English text) that the core, the converter and the
// window share; the window's own texts are its string table's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tamzu {

// ---- format tags ----

// The registered numbers of the RIFF format.
inline constexpr int kTagPcm = 0x0001;
inline constexpr int kTagFloat = 0x0003;
inline constexpr int kTagALaw = 0x0006;
inline constexpr int kTagMuLaw = 0x0007;
inline constexpr int kTagGsm = 0x0031;
inline constexpr int kTagExtensible = 0xFFFE;

// What the format tag, or for the extensible tag its sub-format code, says the samples are.
enum class Encoding { Pcm, Adpcm, MuLaw, ALaw, Float, Gsm, Mpeg, Other };

// The format fields that a load reads, without the samples: for reports and for streaming.
struct WaveHeader {
    int nRiffSize = 0;
    int nFormatTag = 1;  // 0 to 65535
    int nSubFormat = -1; // the extensible fmt chunk's sub-format code, -1 when the chunk has none
    short nChannels = 0;
    int nSampleRate = 0;
    int nByteRate = 0;
    short nBlockAlign = 0;
    short nBitsPerSample = 0;
    int nFmtSize = 0;
    int nValidBits = -1;            // the extensible fmt chunk's valid bits, -1 when it has none
    std::uint32_t nChannelMask = 0; // the extensible fmt chunk's channel mask
    bool bHasMask = false;          // the fmt chunk is extensible and holds a channel mask
    std::int64_t nDataSize = 0;     // the bytes taken as the data chunk
    short nBytesPerSample = 0;      // the container: ceil(bits / 8)
    std::int64_t nFrames = 0;
    std::uint32_t nStatedDataSize = 0; // the data size field as written in the file
    std::int64_t nDs64DataSize = -1;   // an RF64 file's data size from its ds64 chunk
    bool bRf64 = false;                // the file is tagged "RF64"
    bool bDataShort = false; // the stated size exceeded what follows, or was a placeholder, and gave way
    bool bFmtFound = false;  // the fields come from a "fmt " chunk found past byte 12
    bool bPadded = false;    // the chunks were found only by skipping pad bytes
};

// The tag that names the samples: the sub-format code of an extensible chunk, else the format tag.
int EffectiveTag(const WaveHeader& header);
Encoding EncodingOf(const WaveHeader& header);
// "ADPCM", "mu-law", "A-law", "IEEE float", "GSM", "MPEG"; empty for PCM and for other tags.
const char* EncodingName(Encoding encoding);

// The format in a few words: "24-bit PCM", "32-bit float", "8-bit mu-law", "ADPCM".
std::string FormatName(const WaveHeader& header);

// ---- the sample layout ----

// How the samples lie and what the writer makes of them; derived once from the header.
struct SampleLayout {
    Encoding encoding = Encoding::Pcm;
    int nChannels = 0;
    int nContainerBytes = 0; // ceil(bits / 8)
    int nValidBits = 0;      // integer PCM: the bits that carry the value; else the container's
    std::size_t nFrameBytes = 0;
    // 8- or 16-bit integer PCM with one or two channels: today's plain 44-byte output, whatever
    // the valid bits or the channel mask.
    bool bClassic = false;
    double dClip = 0.0; // the filter's clip level; infinity for float
};

SampleLayout LayoutOf(const WaveHeader& header);

// The clip level of an integer container: 1.0 doubled (bits - 1) times, less 1.0 (127, 32767,
// 8388607, 2147483647).
double ClipLimit(int nBitsPerSample);

// What 0 dBFS is in the samples' own values: 2^(container bits - 1) for integers, 32768 for G.711,
// 1.0 for float.
double FullScale(const SampleLayout& layout);

// The window's buffers hold floats multiplied by this (32768, exactly), so that a float signal
// draws as the same signal at 16 bits does; every other format at its own scale (1).
double ViewScale(const SampleLayout& layout);
// The window's full scale after a load: 100 for 8 bits, 10000 for 16 bits, float and G.711, and
// 10000 x 2^(container bits - 16) for wider integer containers.
int DefaultVMax(const SampleLayout& layout);

// ---- refusals ----

// Every reason a file is refused for conversion, at its load or before its write.
enum class Refusal {
    None,
    CannotOpen,     // the file could not be opened
    ReadFailed,     // a read error, or the file ended before the data it held
    NoDataChunk,    // the stream ended before a "data" chunk
    DataHeaderCut,  // the stream ended within the data chunk's size field
    BadChunkSize,   // a chunk size that would move the read position backwards
    BadLayout,      // no channels, or samples of no bits
    SampleTooWide,  // more than 64 bits per sample
    BigEndian,      // a RIFX file
    OutOfMemory,    // the buffers for this frame count cannot be had
    TooLongForView, // more frames or data than the window's 32-bit members hold
    Encoding,       // ADPCM, GSM, MPEG and other tags (%1: the encoding's name)
    IntegerWidth,   // integers of fewer than 8 or more than 32 bits (%1: bits)
    FloatWidth,     // floats other than 32 and 64 bits (%1: bits)
    G711Width,      // mu-law or A-law other than 8 bits (%1: the encoding, %2: bits)
    ValidBits,      // valid bits above the container's (%1: valid bits, %2: container bits)
    Channels,       // a channel count or frame size that the header cannot hold (%1: channels)
    ZeroRate,       // a sample rate of 0
    RateTooHigh,    // a doubled byte rate past 2^32 - 1
    UnknownType,    // neither a wave nor a container that libsndfile reads
};

struct RefusalRow {
    Refusal code;
    const char* pText; // English, with %1 and %2 for the arguments
};

// The row of a code; every code has one.
const RefusalRow& RefusalRowOf(Refusal code);
// The table itself, for the checks on it.
const RefusalRow* RefusalTable(std::size_t& nRows);
// The two arguments of a refusal of header, as text ("" where the reason has none).
void RefusalArguments(Refusal code, const WaveHeader& header, std::string& sArg1, std::string& sArg2);
// The English reason with its arguments filled in, and for a format refusal how to go on.
std::string RefusalText(Refusal code, const WaveHeader& header);
// Whether the refusal names the file's format (its text then says how to go on).
bool IsFormatRefusal(Refusal code);

// Why the converter cannot convert header's format; None when it can.
Refusal CheckFormat(const WaveHeader& header);

// How to go on with a format that is refused: decode it first.
inline constexpr const char* kWayOn =
    "decode it first, for example: ffmpeg -i IN -c:a pcm_s24le -f wav - | tamzu-convert - OUT.wav";

} // namespace tamzu
