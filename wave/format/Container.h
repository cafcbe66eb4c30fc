// Sound files in containers other than RIFF/WAVE (FLAC, AIFF and AIFC, W64, CAF, and decoded only,
// MP3, Ogg Vorbis and Opus), read and written through libsndfile. The reader presents a file's
// frames as the sample bytes of an equivalent wave, integers exactly as the file holds them in the
// scale of their width, floats as their values, lossy codes as libsndfile's float decoding; the
// writer takes such bytes and writes them in a container, in the closest format it holds. What a
// file that neither reader knows looks like is told by its first bytes.
#pragma once

#include "wave/base/AtomicFile.h"
#include "wave/base/ByteIO.h"
#include "wave/format/Chunks.h"
#include "wave/format/Format.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sf_private_tag; // libsndfile's handle, kept out of every includer

namespace tamzu {

enum class Container { Wave, Flac, Aiff, W64, Caf, Mp3, Ogg, Other };

// Whether the first bytes are a RIFF or RF64 tag with "WAVE" at byte 8: the wave reader's file.
bool IsWaveTagged(const unsigned char* p, std::size_t n);
// Whether the first bytes are the mark of a container that libsndfile reads (FLAC, AIFF, Ogg,
// MP3, W64, CAF).
bool HasSoundMagic(const unsigned char* p, std::size_t n);
// What a file that no reader takes looks like by its first bytes.
enum class Looks {
    Unknown,
    Empty,
    Text,
    Mp4,
    Mp3,
    Ogg,
    Flac,
    Aiff,
    Caf,
    Riff,
    BigEndianRiff,
    Matroska,
    Pdf,
    Image,
    Zip,
    Program
};
Looks LooksOf(const unsigned char* p, std::size_t n);
// The same in words: "an MP4 file", "a text file", "an unknown file type"...
const char* LooksText(Looks looks);
std::string LooksLike(const unsigned char* p, std::size_t n);

// The reason for refusing a file that looks like sLooksLike, with the way on.
std::string UnknownTypeText(const std::string& sLooksLike);

// The container that an output's name asks for by its extension (case aside): Wave for "-" and
// ".wav", Other when the extension names none.
Container ContainerOfName(const std::string& path);
// Lossy containers are read, never written.
bool IsLossy(Container c);
// "FLAC", "AIFF", "W64", "CAF", "MP3", "Ogg", "wave".
const char* ContainerName(Container c);
// The same with its article: "a FLAC", "an AIFF".
std::string ContainerWithArticle(Container c);
// The extension of files in c, without the dot: "flac", "aiff", "w64", "caf", "mp3", "ogg", "wav".
const char* ContainerExtension(Container c);

// A text tag (libsndfile's string kinds) and a marker, positions in frames.
struct SoundTag {
    int nKind = 0;
    std::string sText;
};
struct SoundMarker {
    std::int32_t nId = 0;
    std::uint32_t nPosition = 0;
    std::string sName;
};
// As libsndfile gives it: nEnd is one past the loop's last frame.
struct SoundLoop {
    int nMode = 0;
    std::uint32_t nStart = 0;
    std::uint32_t nEnd = 0;
    std::uint32_t nCount = 0;
};
struct SoundMetadata {
    std::vector<SoundTag> tags;
    std::vector<SoundMarker> markers;
    std::vector<SoundLoop> loops;
    bool bInstrument = false;
    std::vector<unsigned char> instrument; // libsndfile's whole record, for its other fields
    // The same with every position doubled: a loop ends one past the last sample of the doubled loop.
    SoundMetadata Doubled() const;
};

// The wave chunks that hold what m holds, its positions as they stand: the tags as LIST/INFO, the
// markers as cue points with their names in LIST/adtl, the loops as smpl; for a wave written from
// another container, whose conversion then carries them by the wave's rules.
std::vector<Chunk> WaveChunksOf(const SoundMetadata& m);

// A file that libsndfile opens, read through pread at offsets of its own (the descriptor's
// position is never moved) or, for a stream, as it arrives.
class SoundReader {
public:
    SoundReader() = default;
    ~SoundReader();
    SoundReader(const SoundReader&) = delete;
    SoundReader& operator=(const SoundReader&) = delete;

    // Opens the file at fd when libsndfile knows its container; false otherwise (fd stays open,
    // the caller's). bStream: fd is a pipe read from where it stands, pHead its first nHead
    // bytes, already read.
    bool Open(int fd, bool bStream = false, const unsigned char* pHead = nullptr, std::size_t nHead = 0);
    // The same from src, from where it stands; on false src is back there.
    bool Open(ByteSource& src);
    Container Kind() const { return m_kind; }
    bool Lossy() const { return m_bLossy; }
    // libsndfile's format code (container and encoding).
    int Format() const { return m_nFormat; }
    int Channels() const { return m_nChannels; }
    int SampleRate() const { return m_nRate; }
    // The equivalent wave's format tag (1 PCM, 3 float) and bits per sample.
    int WaveTag() const { return m_nTag; }
    int WaveBits() const { return m_nBits; }
    std::size_t FrameBytes() const;
    // Frames the file says it holds; -1 when it cannot say until it is read.
    std::int64_t Frames() const { return m_nFrames; }
    // Reads up to n frames as wave sample bytes into p (n x FrameBytes()); fewer only at the end.
    std::size_t ReadFrames(unsigned char* p, std::size_t n);
    // Puts the read position at frame nAt.
    bool SeekFrame(std::int64_t nAt);
    // Whether readers of their own may read parts of the file side by side, at no more cost than
    // reading it through: a named file of known length, its samples uncompressed.
    bool ReadsInParts() const;
    // A read of the stream failed (the system's reason in Errno, when it gave one).
    bool Failed() const { return m_nErrno != 0; }
    int Errno() const { return m_nErrno; }
    SoundMetadata Metadata() const;

    // For libsndfile's callbacks.
    std::int64_t m_nPos = 0;
    std::int64_t m_nLength = -1;
    std::unique_ptr<unsigned char[]> m_cache; // a file's bytes read ahead, m_nCached of them from m_nCacheAt
    std::size_t m_nCached = 0;
    std::int64_t m_nCacheAt = 0;
    ByteSource* m_pSrc = nullptr;
    std::int64_t m_nSrcStart = 0;
    int m_fd = -1;
    bool m_bStream = false;
    std::vector<unsigned char> m_head; // a stream's first bytes, kept
    std::int64_t m_nArrived = 0;       // a stream's bytes read so far
    int m_nErrno = 0;

private:
    bool OpenVirtual();

    sf_private_tag* m_pFile = nullptr;
    Container m_kind = Container::Other;
    bool m_bLossy = false;
    int m_nFormat = 0;
    int m_nChannels = 0;
    int m_nRate = 0;
    int m_nTag = 1;
    int m_nBits = 16;
    std::int64_t m_nFrames = -1;
    std::vector<std::int32_t> m_ints;
};

// Writes wave sample bytes of one layout into a container, through an AtomicFile's writes at
// offsets (the file must allow them).
class SoundWriter {
public:
    SoundWriter() = default;
    ~SoundWriter();
    SoundWriter(const SoundWriter&) = delete;
    SoundWriter& operator=(const SoundWriter&) = delete;

    // The libsndfile format in which target holds samples of the wave tag and bits given best: the
    // input's own encoding (nSourceFormat, 0 for none) when target takes it, else the closest.
    static int FormatFor(Container target, int nSourceFormat, int nTag, int nBits);
    // Whether libsndfile writes a recording's markers in nFormat's container: in AIFF alone. It
    // writes loops in none of them; a wave output, which the wave writer writes, holds both.
    static bool HoldsMarkers(int nFormat);
    // Whether a file in nFormat can hold nFrames frames: an AIFF's sizes stop at 4 GiB.
    static bool Holds(int nFormat, int nChannels, std::uint64_t nFrames);
    // Begins the file in format nFormat; false, with libsndfile's reason in sError, when it cannot.
    bool Open(AtomicFile& file, int nFormat, int nChannels, int nRate, int nTag, int nBits,
              const SoundMetadata& metadata, std::string& sError);
    // Writes n frames of wave sample bytes; false on a failure.
    bool WriteFrames(const unsigned char* p, std::size_t n);
    // Ends the file (its sizes and sums written); false, with the reason, on a failure.
    bool Close(std::string& sError);

    // The samples of a long file can be encoded in parts side by side when each frame takes the
    // same bytes wherever it stands: uncompressed integers in AIFF, W64 and CAF. Then the whole
    // file's writer writes the header (BeginParts) and, once the parts are written, the sizes
    // and what follows the samples (CloseParts); each part's writer (OpenPart) encodes its frames
    // as the whole file's writer would, from byte nAt on, its own header and trailer set aside.
    static bool EncodesInParts(int nFormat);
    // Bytes a frame takes in the file, for such a format.
    static std::size_t EncodedFrameBytes(int nFormat, int nChannels);
    // After Open: the offset at which the samples begin, or -1 on a failure.
    std::int64_t BeginParts();
    bool CloseParts(std::int64_t nFrames, std::string& sError);
    bool OpenPart(AtomicFile& file, int nFormat, int nChannels, int nRate, int nTag, int nBits,
                  std::int64_t nAt, std::string& sError);
    // The part's frames written from here on land from byte nAt on.
    void MovePart(std::int64_t nAt);
    bool ClosePart(std::string& sError);

    // For libsndfile's callbacks. Positions are libsndfile's; bytes reach the file m_nShift on.
    enum class Role {
        Whole,  // every byte written
        Header, // the bytes in the samples' place are set aside: the parts write them
        Part    // only the bytes in the samples' place are written
    };
    AtomicFile* m_pOut = nullptr;
    std::int64_t m_nPos = 0;
    std::int64_t m_nLength = 0;       // of what libsndfile has written, set aside or not
    std::vector<unsigned char> m_buf; // bytes gathered for one write at m_nBufAt
    std::int64_t m_nBufAt = 0;
    std::size_t m_nGather = std::size_t{1} << 20; // bytes gathered at most
    Role m_role = Role::Whole;
    std::int64_t m_nSamplesAt = 0; // the samples' place, [m_nSamplesAt, m_nSamplesEnd)
    std::int64_t m_nSamplesEnd = 0;
    std::int64_t m_nShift = 0;
    bool m_bFiller = false; // the header's writer is counting the parts' samples
    bool m_bStray = false;  // a write crossed the samples' place, or landed there unasked
    void Flush();

private:
    bool OpenFile(AtomicFile& file, int nFormat, int nChannels, int nRate, int nTag, int nBits,
                  std::string& sError);

    sf_private_tag* m_pFile = nullptr;
    int m_nFormat = 0;
    int m_nChannels = 0;
    int m_nTag = 1;
    int m_nBits = 16;
    std::int64_t m_nFramesWritten = 0;
    std::vector<std::int32_t> m_ints;
};

} // namespace tamzu
