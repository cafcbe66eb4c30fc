/*
 * Tells what kind of sound or other file a head of bytes or a name stands for, and reads and
 * writes the containers that libsndfile handles as if they were wave samples. Opening a
 * SoundReader or SoundWriter hands libsndfile a set of callbacks with the object itself as their
 * user data, so the object must stay at one address while it is open. The callbacks keep a
 * position of their own and turn small reads and writes into large ones, over a file, a stream, a
 * ByteSource or an AtomicFile. Metadata goes from the reader either into a new container or, by
 * WaveChunksOf, into wave chunks. A file written in parts needs an order of calls: Open and
 * BeginParts on the header's writer, then OpenPart, WriteFrames and ClosePart on the parts'
 * writers, then CloseParts with the total of frames.
 */
#include "wave/format/Container.h"

#include "wave/base/InputFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sndfile.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <utility>

namespace tamzu {

// Bytes 4 to 7, the size field, are not looked at, so a head with any size there still passes;
// fewer than twelve bytes never do.
bool IsWaveTagged(const unsigned char* p, std::size_t n) {
    return n >= 12 && (std::memcmp(p, "RIFF", 4) == 0 || std::memcmp(p, "RF64", 4) == 0) &&
           std::memcmp(p + 8, "WAVE", 4) == 0;
}

namespace {

// The length test comes first, so a head too short for the tag is a plain no. The tag's length is
// found by strlen, so a tag must not hold a zero byte.
bool Starts(const unsigned char* p, std::size_t n, std::size_t nAt, const char* pTag) {
    const std::size_t nTag = std::strlen(pTag);
    return n >= nAt + nTag && std::memcmp(p + nAt, pTag, nTag) == 0;
}

// Printable ASCII and whitespace, or the bytes of UTF-8 sequences: what an editor would show.
bool LooksLikeText(const unsigned char* p, std::size_t n) {
    if (n == 0) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        // Bytes from 0x80 up pass without a check that they form valid UTF-8, so the answer is a
        // guess from the absence of control bytes.
        if (c >= 0x80 || c == '\n' || c == '\r' || c == '\t' || c == '\f') continue;
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

} // namespace

// The sync word is eleven set bits: 0xFF and the top three of the next byte. FF FB passes, while a
// JPEG's FF D8 does not, as D8 & E0 is C0. The lower-case "riff" is told apart from RIFF, which is
// left to IsWaveTagged.
bool HasSoundMagic(const unsigned char* p, std::size_t n) {
    for (const char* pTag : {"fLaC", "FORM", "OggS", "ID3", "caff", "riff"})
        if (Starts(p, n, 0, pTag)) return true;
    // An MPEG audio frame's sync word.
    return n >= 2 && p[0] == 0xFF && (p[1] & 0xE0) == 0xE0;
}

// The tests run from the surest to the loosest. Tags come first, because a PDF's or a GIF's head
// can be all printable and would pass for text; the two-byte MPEG sync comes next, because its
// bytes would pass for text too; text is the last guess before Unknown.
Looks LooksOf(const unsigned char* p, std::size_t n) {
    struct Magic {
        std::size_t nAt;
        const char* pTag;
        Looks looks;
    };
    // The first match wins. The last tag is split into two literals because a hex escape takes in
    // all the hex digits that follow it, and the E of ELF is one.
    static const Magic kMagic[] = {
        {4, "ftyp", Looks::Mp4},
        {0, "ID3", Looks::Mp3},
        {0, "OggS", Looks::Ogg},
        {0, "fLaC", Looks::Flac},
        {0, "FORM", Looks::Aiff},
        {0, "caff", Looks::Caf},
        {0, "RIFX", Looks::BigEndianRiff},
        {0, "RIFF", Looks::Riff},
        {0, "RF64", Looks::Riff},
        {0, "\x1A\x45\xDF\xA3", Looks::Matroska},
        {0, "%PDF", Looks::Pdf},
        {0, "\x89PNG", Looks::Image},
        {0, "\xFF\xD8\xFF", Looks::Image},
        {0, "GIF8", Looks::Image},
        {0, "PK\x03\x04", Looks::Zip},
        {0,
         "\x7F"
         "ELF",
         Looks::Program},
    };
    for (const Magic& m : kMagic)
        if (Starts(p, n, m.nAt, m.pTag)) return m.looks;
    if (n >= 2 && p[0] == 0xFF && (p[1] & 0xE0) == 0xE0) return Looks::Mp3;
    // Must come before the text test, which says no to an empty head and would leave it Unknown.
    if (n == 0) return Looks::Empty;
    if (LooksLikeText(p, n)) return Looks::Text;
    return Looks::Unknown;
}

// Every text carries its own article, so that it can be put straight after "it looks like" in
// UnknownTypeText.
const char* LooksText(Looks looks) {
    switch (looks) {
    case Looks::Empty:
        return "an empty file";
    case Looks::Text:
        return "a text file";
    case Looks::Mp4:
        return "an MP4 file";
    case Looks::Mp3:
        return "an MP3 file";
    case Looks::Ogg:
        return "an Ogg file";
    case Looks::Flac:
        return "a FLAC file";
    case Looks::Aiff:
        return "an AIFF file";
    case Looks::Caf:
        return "a CAF file";
    case Looks::Riff:
        return "a RIFF file";
    case Looks::BigEndianRiff:
        return "a big-endian RIFF file";
    case Looks::Matroska:
        return "a Matroska or WebM file";
    case Looks::Pdf:
        return "a PDF file";
    case Looks::Image:
        return "an image";
    case Looks::Zip:
        return "a ZIP file";
    case Looks::Program:
        return "a program";
    case Looks::Unknown:
        break;
    }
    return "an unknown file type";
}

std::string LooksLike(const unsigned char* p, std::size_t n) {
    return LooksText(LooksOf(p, n));
}

std::string UnknownTypeText(const std::string& sLooksLike) {
    return "not a sound file that can be read: it looks like " + sLooksLike + "; " + kWayOn;
}

// Only the name counts, not the content. "-" is a wave, a name with no extension is Other, and
// case is ignored.
Container ContainerOfName(const std::string& path) {
    if (path == "-") return Container::Wave;
    const std::size_t nDot = path.rfind('.');
    // A slash after the last dot means that the dot belongs to a directory: in "a.b/song" the
    // extension would otherwise be "b/song".
    if (nDot == std::string::npos || path.find('/', nDot) != std::string::npos) return Container::Other;
    std::string ext = path.substr(nDot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Row {
        const char* pExt;
        Container c;
    };
    static const Row kRows[] = {
        {"wav", Container::Wave}, {"flac", Container::Flac}, {"aiff", Container::Aiff},
        {"aif", Container::Aiff}, {"aifc", Container::Aiff}, {"w64", Container::W64},
        {"caf", Container::Caf},  {"mp3", Container::Mp3},   {"ogg", Container::Ogg},
        {"oga", Container::Ogg},  {"opus", Container::Ogg},
    };
    for (const Row& r : kRows)
        if (ext == r.pExt) return r.c;
    return Container::Other;
}

// Goes by the container alone, so an Ogg counts as lossy whatever it holds; the reader's m_bLossy
// goes by the encoding instead.
bool IsLossy(Container c) {
    return c == Container::Mp3 || c == Container::Ogg;
}

const char* ContainerName(Container c) {
    switch (c) {
    case Container::Wave:
        return "wave";
    case Container::Flac:
        return "FLAC";
    case Container::Aiff:
        return "AIFF";
    case Container::W64:
        return "W64";
    case Container::Caf:
        return "CAF";
    case Container::Mp3:
        return "MP3";
    case Container::Ogg:
        return "Ogg";
    case Container::Other:
        break;
    }
    return "sound";
}

std::string ContainerWithArticle(Container c) {
    // As the names are said: "an AIFF", "an MP3", "an Ogg", but "a FLAC", "a W64", "a CAF".
    const bool bAn = c == Container::Aiff || c == Container::Mp3 || c == Container::Ogg;
    return std::string(bAn ? "an " : "a ") + ContainerName(c);
}

// Gives the extension without its dot. Other shares the wave's, so the result is never empty.
const char* ContainerExtension(Container c) {
    switch (c) {
    case Container::Flac:
        return "flac";
    case Container::Aiff:
        return "aiff";
    case Container::W64:
        return "w64";
    case Container::Caf:
        return "caf";
    case Container::Mp3:
        return "mp3";
    case Container::Ogg:
        return "ogg";
    case Container::Wave:
    case Container::Other:
        break;
    }
    return "wav";
}

// Returns a copy fit for output at twice the rate and leaves this object as it was. The greatest
// position kept is 2147483647, which becomes 4294967294; the next, 2147483648, would wrap to 0.
SoundMetadata SoundMetadata::Doubled() const {
    SoundMetadata d = *this;
    // A position past 32 bits once doubled has no place in the output: its marker or loop is left
    // out rather than wrapped to another place.
    constexpr std::uint32_t kHalf = UINT32_MAX / 2;
    // The erasing must come before the doubling, since a position that has wrapped can no longer
    // be told from a good one.
    std::erase_if(d.markers, [](const SoundMarker& m) { return m.nPosition > kHalf; });
    std::erase_if(d.loops, [](const SoundLoop& l) { return l.nStart > kHalf || l.nEnd > kHalf; });
    for (SoundMarker& m : d.markers)
        m.nPosition *= 2;
    // A loop that ends one past its last sample e ends one past the doubled loop's last sample,
    // 2e + 1.
    for (SoundLoop& l : d.loops) {
        // Start 10 and end 20 become 20 and 40: the last sample was 19 and is now 39, which is 2 *
        // 19 + 1.
        l.nStart *= 2;
        l.nEnd *= 2;
    }
    return d;
}

namespace {

// Appends n low byte first whatever the machine's own order: 0x01020304 is added as 04 03 02 01.
void Put32At(std::vector<unsigned char>& b, std::uint32_t n) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(n >> (8 * i)));
}

// The size field counts the body without its pad byte, as RIFF asks, yet the pad must follow an
// odd body or the next sub-chunk would start one byte off. A body of 5 bytes writes size 5 and
// adds 14 bytes in all.
void PutSub(std::vector<unsigned char>& b, const char* pTag, const std::vector<unsigned char>& body) {
    b.insert(b.end(), pTag, pTag + 4);
    Put32At(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2 == 1) b.push_back(0);
}

// The closing zero is part of the body, and so is counted in the size that PutSub writes.
std::vector<unsigned char> Text(const std::string& s) {
    std::vector<unsigned char> b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

// Builds a chunk in memory without its header or pad byte. A list's form goes at the front of the
// body and is counted in nSize: an INFO list of 14 bytes has a size of 18. pForm is null for a
// chunk that is no list, and must otherwise hold four characters.
Chunk ChunkOf(const char* pTag, const char* pForm, std::vector<unsigned char> body) {
    Chunk c;
    c.sTag = pTag;
    if (pForm != nullptr) {
        c.sForm = pForm;
        body.insert(body.begin(), pForm, pForm + 4);
    }
    c.nSize = body.size();
    c.body = std::move(body);
    return c;
}

// The INFO field of each of libsndfile's string kinds that a wave's list holds.
const char* InfoId(int nKind) {
    switch (nKind) {
    case SF_STR_TITLE:
        return "INAM";
    case SF_STR_COPYRIGHT:
        return "ICOP";
    case SF_STR_SOFTWARE:
        return "ISFT";
    case SF_STR_ARTIST:
        return "IART";
    case SF_STR_COMMENT:
        return "ICMT";
    case SF_STR_DATE:
        return "ICRD";
    case SF_STR_ALBUM:
        return "IPRD";
    case SF_STR_TRACKNUMBER:
        return "ITRK";
    case SF_STR_GENRE:
        return "IGNR";
    default:
        return nullptr;
    }
}

// smpl's loop types: forward 0, alternating 1, backward 2.
std::uint32_t SmplLoopType(int nMode) {
    return nMode == SF_LOOP_ALTERNATING ? 1 : nMode == SF_LOOP_BACKWARD ? 2 : 0;
}

} // namespace

// The chunks come in a fixed order: INFO, cue, the labels, smpl. One with nothing to hold is left
// out, so empty metadata gives an empty vector. Positions are written as they stand; any doubling
// is done elsewhere.
std::vector<Chunk> WaveChunksOf(const SoundMetadata& m) {
    std::vector<Chunk> chunks;
    std::vector<unsigned char> info;
    for (const SoundTag& t : m.tags)
        if (const char* pId = InfoId(t.nKind); pId != nullptr && !t.sText.empty())
            PutSub(info, pId, Text(t.sText));
    if (!info.empty()) chunks.push_back(ChunkOf("LIST", "INFO", std::move(info)));
    if (!m.markers.empty()) {
        std::vector<unsigned char> cue, labels;
        // The count leads the chunk and 24 bytes follow for each marker, so two markers make a
        // body of 4 + 48 = 52 bytes.
        Put32At(cue, static_cast<std::uint32_t>(m.markers.size()));
        for (const SoundMarker& k : m.markers) {
            const auto nId = static_cast<std::uint32_t>(k.nId);
            // A cue point's six fields are its id, its play position, the tag of the chunk it
            // points into, two offsets that are zero for plain samples in one data chunk, and the
            // sample offset.
            Put32At(cue, nId);
            Put32At(cue, k.nPosition);
            cue.insert(cue.end(), {'d', 'a', 't', 'a'});
            Put32At(cue, 0);
            Put32At(cue, 0);
            Put32At(cue, k.nPosition);
            if (!k.sName.empty()) {
                std::vector<unsigned char> label;
                // The label finds its marker by this id, so it must be the very value written in
                // the cue point. Markers with no name get no label.
                Put32At(label, nId);
                const std::vector<unsigned char> name = Text(k.sName);
                label.insert(label.end(), name.begin(), name.end());
                PutSub(labels, "labl", label);
            }
        }
        chunks.push_back(ChunkOf("cue ", nullptr, std::move(cue)));
        if (!labels.empty()) chunks.push_back(ChunkOf("LIST", "adtl", std::move(labels)));
    }
    if (!m.loops.empty()) {
        std::vector<unsigned char> smpl;
        // Manufacturer, product, period (set by the carry), unity note, pitch fraction, SMPTE format
        // and offset; then the loops, no sampler data.
        int nUnity = 60;
        // The instrument is carried as the raw bytes of libsndfile's struct. The size test keeps
        // the copy within both, and anything else leaves the unity note at 60, MIDI's middle C.
        if (SF_INSTRUMENT inst{}; m.bInstrument && m.instrument.size() == sizeof inst) {
            std::memcpy(&inst, m.instrument.data(), sizeof inst);
            // The note is a char, so it is made unsigned first; a negative one would otherwise be
            // stretched into a huge 32-bit number.
            nUnity = static_cast<unsigned char>(inst.basenote);
        }
        for (const std::uint32_t n : {0u, 0u, 0u, static_cast<std::uint32_t>(nUnity), 0u, 0u, 0u})
            Put32At(smpl, n);
        Put32At(smpl, static_cast<std::uint32_t>(m.loops.size()));
        Put32At(smpl, 0);
        // The nine numbers before this make 36 bytes and each loop adds six more, 24 bytes, so one
        // loop makes a body of 60. The loop's index serves as its id.
        for (std::size_t i = 0; i < m.loops.size(); ++i) {
            const SoundLoop& l = m.loops[i];
            // smpl's end is the loop's last sample, which the carry then doubles as 2e + 1.
            const std::uint32_t nLast = l.nEnd > l.nStart ? l.nEnd - 1 : l.nStart;
            for (const std::uint32_t n :
                 {static_cast<std::uint32_t>(i), SmplLoopType(l.nMode), l.nStart, nLast, 0u, l.nCount})
                Put32At(smpl, n);
        }
        chunks.push_back(ChunkOf("smpl", nullptr, std::move(smpl)));
    }
    return chunks;
}

namespace {

// The encoding and endian bits are masked off first. Wave formats fall to Other here, and
// OpenVirtual then refuses them.
Container KindOfFormat(int nFormat) {
    switch (nFormat & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_FLAC:
        return Container::Flac;
    case SF_FORMAT_AIFF:
        return Container::Aiff;
    case SF_FORMAT_W64:
        return Container::W64;
    case SF_FORMAT_CAF:
        return Container::Caf;
    case SF_FORMAT_MPEG:
        return Container::Mp3;
    case SF_FORMAT_OGG:
        return Container::Ogg;
    default:
        return Container::Other;
    }
}

// 0 means a container that SoundWriter does not write, and FormatFor passes that 0 on to its
// caller. Wave, MP3 and Ogg are among them.
int MajorOf(Container c) {
    switch (c) {
    case Container::Flac:
        return SF_FORMAT_FLAC;
    case Container::Aiff:
        return SF_FORMAT_AIFF;
    case Container::W64:
        return SF_FORMAT_W64;
    case Container::Caf:
        return SF_FORMAT_CAF;
    default:
        return 0;
    }
}

// Bytes of a stream kept from its start, so that libsndfile's look at the header may seek back.
constexpr std::size_t kStreamKeep = std::size_t{1} << 20;

// libsndfile counts from the start of the sound, the source from its own: with the sound at 512,
// position 44 is sought at 556. m_nPos moves only once the source has moved, so the two stay in
// step.
sf_count_t SourceSeek(SoundReader& r, sf_count_t nAt) {
    if (!r.m_pSrc->Seek(r.m_nSrcStart + nAt)) return -1;
    r.m_nPos = nAt;
    return nAt;
}

// A length of -1 stands for one that is not known, as with a stream.
sf_count_t ReaderLength(void* pUser) {
    return static_cast<SoundReader*>(pUser)->m_nLength;
}

sf_count_t ReaderTell(void* pUser) {
    return static_cast<SoundReader*>(pUser)->m_nPos;
}

// For a file or a stream only the position is noted, and the next read acts on it; a ByteSource
// has to be moved at once. A seek from the end fails when the length is unknown. A position past
// the end is accepted.
sf_count_t ReaderSeek(sf_count_t nOffset, int nWhence, void* pUser) {
    auto* r = static_cast<SoundReader*>(pUser);
    sf_count_t nAt = nOffset;
    if (nWhence == SEEK_CUR) nAt += r->m_nPos;
    if (nWhence == SEEK_END) {
        if (r->m_nLength < 0) return -1;
        nAt += r->m_nLength;
    }
    if (nAt < 0) return -1;
    if (r->m_pSrc != nullptr) return SourceSeek(*r, nAt);
    r->m_nPos = nAt;
    return nAt;
}

// A stream's bytes at the read position: from those kept, or read from it (skipping forward to
// the position first); a seek back past what is kept cannot be served.
sf_count_t ReadStream(SoundReader& r, unsigned char* p, std::size_t n) {
    // m_nArrived counts the bytes taken from the stream so far, m_head holds the first of them,
    // and m_nPos is where libsndfile wants to read. The three steps below serve what has arrived,
    // skip what lies between, and read on from the stream.
    std::size_t nDone = 0;
    while (nDone < n && r.m_nPos < r.m_nArrived) {
        // The position has gone by in the stream and was not kept. The read ends short with ESPIPE
        // noted, as a pipe cannot be sought.
        if (r.m_nPos >= static_cast<std::int64_t>(r.m_head.size())) {
            r.m_nErrno = ESPIPE;
            return static_cast<sf_count_t>(nDone);
        }
        const std::size_t nFrom = static_cast<std::size_t>(r.m_nPos);
        const std::size_t nTake = std::min(n - nDone, r.m_head.size() - nFrom);
        std::memcpy(p + nDone, r.m_head.data() + nFrom, nTake);
        nDone += nTake;
        r.m_nPos += static_cast<std::int64_t>(nTake);
    }
    int nErrno = 0;
    unsigned char skip[4096];
    // A seek forward is made good by reading and dropping bytes. If the stream ends first, m_nPos
    // stays ahead of m_nArrived and the step below is passed over.
    while (nDone < n && r.m_nPos > r.m_nArrived && nErrno == 0) {
        const auto nSkip =
            static_cast<std::size_t>(std::min<std::int64_t>(r.m_nPos - r.m_nArrived, sizeof skip));
        const std::size_t nGot = ReadFully(r.m_fd, skip, nSkip, nErrno);
        if (nGot == 0) break;
        r.m_nArrived += static_cast<std::int64_t>(nGot);
    }
    if (nDone < n && r.m_nPos == r.m_nArrived && nErrno == 0) {
        const std::size_t nGot = ReadFully(r.m_fd, p + nDone, n - nDone, nErrno);
        // m_head must be an unbroken run from byte 0, as it is indexed by position. Once bytes
        // have been skipped or the limit reached, its size falls behind m_nArrived and nothing
        // more is added. With 1048000 bytes kept, a read of 4096 adds the 576 that still fit.
        if (r.m_head.size() == static_cast<std::size_t>(r.m_nArrived) && r.m_head.size() < kStreamKeep)
            r.m_head.insert(r.m_head.end(), p + nDone,
                            p + nDone + std::min(nGot, kStreamKeep - r.m_head.size()));
        r.m_nArrived += static_cast<std::int64_t>(nGot);
        r.m_nPos += static_cast<std::int64_t>(nGot);
        nDone += nGot;
    }
    // Set only on failure, so that a later good read does not wipe out an earlier error.
    if (nErrno != 0) r.m_nErrno = nErrno;
    return static_cast<sf_count_t>(nDone);
}

// libsndfile reads a few kilobytes at a time: a larger read ahead saves most of the system calls.
constexpr std::size_t kCacheBytes = std::size_t{1} << 20;

// The cache is one window of the file, m_nCached bytes from m_nCacheAt. A pass of the loop either
// copies from the window or moves it to the read position, and the next pass then copies.
sf_count_t ReadCached(SoundReader& r, unsigned char* p, std::size_t n) {
    std::size_t nDone = 0;
    while (nDone < n) {
        const std::int64_t nCacheEnd = r.m_nCacheAt + static_cast<std::int64_t>(r.m_nCached);
        if (r.m_nPos >= r.m_nCacheAt && r.m_nPos < nCacheEnd) {
            const auto nFrom = static_cast<std::size_t>(r.m_nPos - r.m_nCacheAt);
            const std::size_t nTake = std::min(n - nDone, r.m_nCached - nFrom);
            std::memcpy(p + nDone, r.m_cache.get() + nFrom, nTake);
            nDone += nTake;
            r.m_nPos += static_cast<std::int64_t>(nTake);
            continue;
        }
        // Any cached bytes at the position have been copied by now. A read of 1048676 bytes with
        // 100 of them in the window copies those 100 and reads the other 1048576 straight into the
        // caller's memory. The window stays valid, as it was not touched.
        if (n - nDone >= kCacheBytes) { // large reads go straight through
            int nErrno = 0;
            const std::size_t nGot = ReadFullyAt(r.m_fd, p + nDone, n - nDone, r.m_nPos, nErrno);
            if (nErrno != 0) r.m_nErrno = nErrno;
            r.m_nPos += static_cast<std::int64_t>(nGot);
            return static_cast<sf_count_t>(nDone + nGot);
        }
        // Not cleared first: a short file's reader would clear a megabyte it never reads.
        if (r.m_cache == nullptr) r.m_cache = std::make_unique_for_overwrite<unsigned char[]>(kCacheBytes);
        int nErrno = 0;
        const std::size_t nGot = ReadFullyAt(r.m_fd, r.m_cache.get(), kCacheBytes, r.m_nPos, nErrno);
        if (nErrno != 0) r.m_nErrno = nErrno;
        r.m_nCached = nGot;
        r.m_nCacheAt = r.m_nPos;
        // At the end of the file or on a failure the window is empty and matches no position, so
        // without this the loop would never end.
        if (nGot == 0) break;
    }
    return static_cast<sf_count_t>(nDone);
}

// Picks the way to the bytes: the ByteSource if there is one, else the cached file or the stream.
// The count is tested before the cast, which would make a negative one huge. A short count is how
// libsndfile learns of the end; the reason for a failure is kept in m_nErrno.
sf_count_t ReaderRead(void* p, sf_count_t n, void* pUser) {
    auto* r = static_cast<SoundReader*>(pUser);
    if (n <= 0) return 0;
    auto* pDst = static_cast<unsigned char*>(p);
    const auto nWant = static_cast<std::size_t>(n);
    if (r->m_pSrc != nullptr) {
        const std::size_t nGot = r->m_pSrc->Read(pDst, nWant);
        if (r->m_pSrc->Failed()) r->m_nErrno = EIO;
        r->m_nPos += static_cast<std::int64_t>(nGot);
        return static_cast<sf_count_t>(nGot);
    }
    if (!r->m_bStream) return ReadCached(*r, pDst, nWant);
    return ReadStream(*r, pDst, nWant);
}

// Fills the write slot of a reader's callbacks, where there is nothing to write to.
sf_count_t NoWrite(const void*, sf_count_t, void*) {
    return 0;
}

// The bytes still gathered must be counted, or a seek to the end would land too early: with
// m_nLength 4096 and 100 bytes gathered from 4096 on, the length is 4196. Bytes set aside count
// through m_nLength.
sf_count_t WriterLength(void* pUser) {
    const auto* w = static_cast<SoundWriter*>(pUser);
    return std::max(w->m_nLength, w->m_nBufAt + static_cast<std::int64_t>(w->m_buf.size()));
}

sf_count_t WriterTell(void* pUser) {
    return static_cast<SoundWriter*>(pUser)->m_nPos;
}

// Only the position moves. Gathered bytes stay where they are until a write that does not follow
// on from them makes WriterWrite flush them.
sf_count_t WriterSeek(sf_count_t nOffset, int nWhence, void* pUser) {
    auto* w = static_cast<SoundWriter*>(pUser);
    sf_count_t nAt = nOffset;
    if (nWhence == SEEK_CUR) nAt += w->m_nPos;
    if (nWhence == SEEK_END) nAt += WriterLength(pUser);
    if (nAt < 0) return -1;
    w->m_nPos = nAt;
    return nAt;
}

// Whether a write of [nFrom, nTo) is set aside rather than written, by the writer's role.
bool SetAside(SoundWriter& w, std::int64_t nFrom, std::int64_t nTo) {
    // The samples' place is [m_nSamplesAt, m_nSamplesEnd). The header's writer writes only outside
    // it and a part's writer only inside, so that together they fill the file once.
    if (w.m_role == SoundWriter::Role::Whole) return false;
    const bool bTouches = nFrom < w.m_nSamplesEnd && nTo > w.m_nSamplesAt;
    const bool bWithin = nFrom >= w.m_nSamplesAt && nTo <= w.m_nSamplesEnd;
    // A write that crosses an edge of the samples' place can be neither written nor set aside as a
    // whole. With samples from 54 to 1054, a write of 50 to 60 is such a one; it is noted here and
    // makes Close fail.
    if (bTouches != bWithin) w.m_bStray = true;
    if (w.m_role == SoundWriter::Role::Part) return !bWithin;
    // Only the count of the parts' samples may fall in their place: a header that grew into it
    // would be lost.
    if (bTouches && !w.m_bFiller) w.m_bStray = true;
    return bTouches;
}

sf_count_t WriterWrite(const void* p, sf_count_t n, void* pUser) {
    auto* w = static_cast<SoundWriter*>(pUser);
    if (n <= 0) return 0;
    if (SetAside(*w, w->m_nPos, w->m_nPos + n)) {
        // The write is reported as done and the position and length move on as if it were, or
        // libsndfile would stop with an error and lose its count of the file.
        w->m_nPos += n;
        w->m_nLength = std::max(w->m_nLength, w->m_nPos);
        return n;
    }
    // libsndfile writes a few kilobytes at a time: they are gathered into large writes.
    const auto nBytes = static_cast<std::size_t>(n);
    // The buffer holds one unbroken run of bytes, so a write elsewhere, as when libsndfile goes
    // back to its header, flushes it first. A single write larger than m_nGather still goes in
    // whole.
    if (w->m_nPos != w->m_nBufAt + static_cast<std::int64_t>(w->m_buf.size()) ||
        w->m_buf.size() + nBytes > w->m_nGather) {
        w->Flush();
        w->m_nBufAt = w->m_nPos;
    }
    w->m_buf.reserve(w->m_nGather); // no more: each part's writer holds one such buffer
    const auto* pBytes = static_cast<const unsigned char*>(p);
    w->m_buf.insert(w->m_buf.end(), pBytes, pBytes + nBytes);
    w->m_nPos += n;
    // Returning 0 makes a failed output known to libsndfile, which then reports a short write. A
    // failure may show only here, some calls after the bytes were handed over.
    return w->m_pOut->Failed() ? 0 : n;
}

sf_count_t NoRead(void*, sf_count_t, void*) {
    return 0;
}

// The wave that holds a libsndfile encoding without loss: its format tag and bits.
void WaveOf(int nFormat, int& nTag, int& nBits, bool& bLossy) {
    // Tag 1 is a wave's integer PCM and 3 its IEEE float. A source is lossy here only if its codec
    // is one of the perceptual ones below.
    nTag = 1;
    bLossy = false;
    switch (nFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_DPCM_8:
        nBits = 8;
        return;
    case SF_FORMAT_PCM_24:
    // 20-bit ALAC goes into 24 bits, the next whole number of bytes that holds it.
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
    case SF_FORMAT_DWVW_24:
        nBits = 24;
        return;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ALAC_32:
        nBits = 32;
        return;
    case SF_FORMAT_FLOAT:
        nTag = 3;
        nBits = 32;
        return;
    case SF_FORMAT_DOUBLE:
        nTag = 3;
        nBits = 64;
        return;
    // These decode to values that are not bound to any integer width, so they are kept as 32-bit
    // floats.
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
        nTag = 3;
        nBits = 32;
        bLossy = true;
        return;
    default: // 16-bit PCM, and the codes that decode to 16 bits (G.711, ADPCM)
        nBits = 16;
        return;
    }
}

bool IsFloat(int nTag) {
    return nTag == 3;
}

// Integers of nBits in wave bytes from libsndfile's left-justified 32-bit values, and back.
// One width at a time, so that the loop holds no choice and the compiler can unroll it.
template <int kBytes> void IntsToWaveOf(const std::int32_t* pIn, std::size_t n, unsigned char* p) {
    for (std::size_t i = 0; i < n; ++i, p += kBytes) {
        const auto v = static_cast<std::uint32_t>(pIn[i]);
        if constexpr (kBytes == 1) {
            // Silence, 0, becomes 0x80, and the least value, 0x80000000, becomes 0.
            p[0] = static_cast<unsigned char>((v >> 24) ^ 0x80); // wave's 8 bits are unsigned
        } else {
            // The top kBytes of the value are written low byte first; bits below them are dropped.
            // For 24 bits the shifts are 8, 16 and 24, so 0x12345600 gives 56 34 12.
            for (int b = 0; b < kBytes; ++b)
                p[b] = static_cast<unsigned char>(v >> (32 - 8 * kBytes + 8 * b));
        }
    }
}

// The bits below the width are left zero, so IntsToWaveOf gives the same bytes back. The value is
// built unsigned, as the top byte is shifted into the sign bit.
template <int kBytes> void WaveToIntsOf(const unsigned char* p, std::size_t n, std::int32_t* pOut) {
    for (std::size_t i = 0; i < n; ++i, p += kBytes) {
        std::uint32_t v = 0;
        if constexpr (kBytes == 1) {
            v = static_cast<std::uint32_t>(p[0] ^ 0x80) << 24;
        } else {
            for (int b = 0; b < kBytes; ++b)
                v |= static_cast<std::uint32_t>(p[b]) << (32 - 8 * kBytes + 8 * b);
        }
        pOut[i] = static_cast<std::int32_t>(v);
    }
}

// Calls f with the byte width of nBits as a constant, so that each width gets a loop of its own.
template <class F> void ByWidth(int nBits, F f) {
    // Widths other than 8, 16 and 24 are taken as 32 bits, so the caller's buffers must be sized
    // for four bytes a sample then.
    switch (nBits) {
    case 8:
        return f(std::integral_constant<int, 1>{});
    case 16:
        return f(std::integral_constant<int, 2>{});
    case 24:
        return f(std::integral_constant<int, 3>{});
    default:
        return f(std::integral_constant<int, 4>{});
    }
}

// n counts samples over all channels, not frames, and p must have room for n times the byte width.
void IntsToWave(const std::int32_t* pIn, std::size_t n, int nBits, unsigned char* p) {
    ByWidth(nBits, [&](auto width) { IntsToWaveOf<width()>(pIn, n, p); });
}

void WaveToInts(const unsigned char* p, std::size_t n, int nBits, std::int32_t* pOut) {
    ByWidth(nBits, [&](auto width) { WaveToIntsOf<width()>(p, n, pOut); });
}

} // namespace

SoundReader::~SoundReader() {
    if (m_pFile != nullptr) sf_close(m_pFile);
}

// For a stream, pHead holds the bytes already taken from fd: they are served again from m_head,
// and m_nArrived starts after them. For a file they are not used, as it is read by position from
// 0. The descriptor must stay open while the reader is in use.
bool SoundReader::Open(int fd, bool bStream, const unsigned char* pHead, std::size_t nHead) {
    m_fd = fd;
    m_bStream = bStream;
    m_nPos = 0;
    if (bStream) {
        m_head.assign(pHead, pHead + nHead);
        m_nArrived = static_cast<std::int64_t>(nHead);
        m_nLength = -1;
    } else {
        struct stat st {};
        m_nLength = fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
    }
    return OpenVirtual();
}

// The source is kept by pointer and must outlive the reader. The sound starts wherever the source
// stands now.
bool SoundReader::Open(ByteSource& src) {
    m_pSrc = &src;
    m_nSrcStart = src.Tell();
    m_nPos = 0;
    const std::int64_t nLeft = src.Remaining();
    m_nLength = nLeft < 0 ? -1 : nLeft;
    if (m_nSrcStart >= 0 && OpenVirtual()) return true;
    // Puts a refused source back where it was, so that another reader can try it. m_pSrc is
    // cleared so that a later Open on a descriptor does not read from the source.
    if (m_nSrcStart >= 0) src.Seek(m_nSrcStart);
    m_pSrc = nullptr;
    return false;
}

bool SoundReader::OpenVirtual() {
    SF_VIRTUAL_IO io{ReaderLength, ReaderSeek, ReaderRead, NoWrite, ReaderTell};
    SF_INFO info{};
    m_pFile = sf_open_virtual(&io, SFM_READ, &info, this);
    if (m_pFile == nullptr) return false;
    m_nFormat = info.format;
    m_kind = KindOfFormat(info.format);
    // RIFF files are the wave reader's, whatever libsndfile makes of them.
    const int nMajor = info.format & SF_FORMAT_TYPEMASK;
    if (nMajor == SF_FORMAT_WAV || nMajor == SF_FORMAT_RF64 || nMajor == SF_FORMAT_WAVEX ||
        info.channels < 1) {
        // The pointer is cleared as the handle is closed, or the destructor would close it a
        // second time.
        sf_close(std::exchange(m_pFile, nullptr));
        return false;
    }
    m_nChannels = info.channels;
    m_nRate = info.samplerate;
    // libsndfile gives SF_COUNT_MAX where it cannot know the count; that and a negative one become
    // -1, the reader's own sign for unknown.
    m_nFrames = info.frames == SF_COUNT_MAX || info.frames < 0 ? -1 : info.frames;
    WaveOf(info.format, m_nTag, m_nBits, m_bLossy);
    return true;
}

// Needs a plain file whose count of frames is known, and an encoding with a fixed number of bytes
// for each sample. Compressed encodings and FLAC are refused.
bool SoundReader::ReadsInParts() const {
    if (m_pFile == nullptr || m_fd < 0 || m_bStream || m_pSrc != nullptr || m_nFrames < 0) return false;
    switch (m_nFormat & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_AIFF:
    case SF_FORMAT_W64:
    case SF_FORMAT_CAF:
        break;
    default:
        return false;
    }
    switch (m_nFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        return true;
    default:
        return false;
    }
}

// The size of a frame as ReadFrames gives it, not as the container stores it: two channels of 24
// bits make 6 bytes.
std::size_t SoundReader::FrameBytes() const {
    return static_cast<std::size_t>(m_nChannels) * static_cast<std::size_t>(m_nBits / 8);
}

// p must have room for n frames of FrameBytes() and, for float samples, be aligned for float or
// double, as libsndfile writes them there directly. Integers go through m_ints, which only ever
// grows. 0 is returned at the end and on an error alike.
std::size_t SoundReader::ReadFrames(unsigned char* p, std::size_t n) {
    if (m_pFile == nullptr || n == 0) return 0;
    const auto nFrames = static_cast<sf_count_t>(n);
    sf_count_t nGot = 0;
    if (IsFloat(m_nTag) && m_nBits == 64) {
        nGot = sf_readf_double(m_pFile, reinterpret_cast<double*>(p), nFrames);
    } else if (IsFloat(m_nTag)) {
        nGot = sf_readf_float(m_pFile, reinterpret_cast<float*>(p), nFrames);
    } else {
        const std::size_t nSamples = n * static_cast<std::size_t>(m_nChannels);
        if (m_ints.size() < nSamples) m_ints.resize(nSamples);
        nGot = sf_readf_int(m_pFile, m_ints.data(), nFrames);
        if (nGot > 0)
            IntsToWave(m_ints.data(), static_cast<std::size_t>(nGot) * static_cast<std::size_t>(m_nChannels),
                       m_nBits, p);
    }
    return nGot > 0 ? static_cast<std::size_t>(nGot) : 0;
}

bool SoundReader::SeekFrame(std::int64_t nAt) {
    return m_pFile != nullptr && sf_seek(m_pFile, nAt, SEEK_SET) == nAt;
}

// Tags with empty text are left out, and a reader that is not open gives empty metadata.
SoundMetadata SoundReader::Metadata() const {
    SoundMetadata md;
    if (m_pFile == nullptr) return md;
    for (int k = SF_STR_FIRST; k <= SF_STR_LAST; ++k)
        if (const char* pText = sf_get_string(m_pFile, k); pText != nullptr && *pText != '\0')
            md.tags.push_back({k, pText});
    std::uint32_t nCues = 0;
    if (sf_command(m_pFile, SFC_GET_CUE_COUNT, &nCues, sizeof nCues) == SF_TRUE && nCues > 0) {
        SF_CUES cues{};
        if (sf_command(m_pFile, SFC_GET_CUE, &cues, sizeof cues) == SF_TRUE)
            for (std::uint32_t i = 0; i < std::min<std::uint32_t>(cues.cue_count, 100); ++i) {
                const SF_CUE_POINT& c = cues.cue_points[i];
                // The position is taken from sample_offset, the field that Open sets along with
                // position. The name is measured with a limit, as one that fills its array need
                // have no closing zero.
                md.markers.push_back(
                    {c.indx, c.sample_offset, std::string(c.name, strnlen(c.name, sizeof c.name))});
            }
    }
    SF_INSTRUMENT inst{};
    if (sf_command(m_pFile, SFC_GET_INSTRUMENT, &inst, sizeof inst) == SF_TRUE) {
        md.bInstrument = true;
        // The struct holds at most 16 loops; the clamp keeps the index inside it for a count that
        // is negative or too large.
        for (int i = 0; i < std::clamp(inst.loop_count, 0, 16); ++i)
            md.loops.push_back(
                {inst.loops[i].mode, inst.loops[i].start, inst.loops[i].end, inst.loops[i].count});
        const auto* pBytes = reinterpret_cast<const unsigned char*>(&inst);
        // The whole struct is kept as bytes, and WaveChunksOf copies it back when the size
        // matches.
        md.instrument.assign(pBytes, pBytes + sizeof inst);
    }
    return md;
}

namespace {

// An AIFF file's sizes are 32 bits, counted from byte 8.
constexpr std::uint64_t kAiffMostBytes = std::uint64_t{0xFFFFFFFF} + 8;
// The smallest AIFF header before the samples: FORM, COMM and SSND's own fields.
constexpr std::uint64_t kAiffLeastHeader = 54;

} // namespace

SoundWriter::~SoundWriter() {
    if (m_pFile != nullptr) sf_close(m_pFile);
}

// Returns a major format and encoding that libsndfile accepts together, or 0 if there is none. A
// source format of 0 means that there is no encoding to keep.
int SoundWriter::FormatFor(Container target, int nSourceFormat, int nTag, int nBits) {
    const int nMajor = MajorOf(target);
    if (nMajor == 0) return 0;
    const int nSub = nSourceFormat & SF_FORMAT_SUBMASK;
    int nWaveTag = 0, nWaveBits = 0;
    bool bLossy = false;
    if (nSub != 0) WaveOf(nSourceFormat, nWaveTag, nWaveBits, bLossy);
    // The check looks at channels and rate as well as the format, so harmless values are filled
    // in: a yes here does not cover the file's real ones.
    SF_INFO probe{};
    probe.channels = 1;
    probe.samplerate = 44100;
    // The input's own encoding when it is lossless and the samples are the ones it decodes to.
    if (nSub != 0 && !bLossy && nWaveTag == nTag && nWaveBits == nBits) {
        // A G.711 source whose samples are still 16-bit integers thus stays in its own code if the
        // target takes it.
        probe.format = nMajor | nSub;
        if (sf_format_check(&probe) == SF_TRUE) return probe.format;
    }
    int nClosest[4] = {};
    if (IsFloat(nTag))
        nClosest[0] = nBits == 64 ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT;
    else
        nClosest[0] = nBits == 8    ? SF_FORMAT_PCM_S8
                      : nBits == 16 ? SF_FORMAT_PCM_16
                      : nBits == 24 ? SF_FORMAT_PCM_24
                                    : SF_FORMAT_PCM_32;
    nClosest[1] = nBits == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_FLOAT;
    nClosest[2] = SF_FORMAT_PCM_24;
    nClosest[3] = SF_FORMAT_PCM_16;
    // The first that the container accepts wins. For 32-bit integers into FLAC the list is 32-bit,
    // float, 24-bit, 16-bit; FLAC takes neither of the first two, so 24-bit is chosen.
    for (const int n : nClosest) {
        probe.format = nMajor | n;
        if (sf_format_check(&probe) == SF_TRUE) return probe.format;
    }
    return 0;
}

namespace {

// The text as well-formed UTF-8: a byte that neither begins nor continues a sequence of one code
// point, or begins one too long, a surrogate or past U+10FFFF, becomes U+FFFD.
std::string AsUtf8(const std::string& s) {
    // The least code point that needs a sequence of n bytes, by n. A smaller one was written too
    // long: C0 80 gives 0, below 0x80, and is refused.
    static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte tells the length: 110 at its top means 2 bytes, 1110 means 3 and 11110
        // means 4. A continuation byte or any other lead gives 0, which is never well formed.
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool bOk = n > 0 && i + n <= s.size();
        // Leaves the lead byte's own bits: the mask is 0x1F for 2 bytes, 0x0F for 3 and 0x07 for
        // 4. For ASCII the value is not used.
        std::uint32_t nPoint = c & (0x7Fu >> n);
        for (std::size_t k = 1; bOk && k < n; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            bOk = (b & 0xC0) == 0x80;
            nPoint = nPoint << 6 | (b & 0x3Fu);
        }
        if (bOk && n > 1)
            bOk = nPoint >= kLeast[n] && nPoint <= 0x10FFFF && (nPoint < 0xD800 || nPoint > 0xDFFF);
        if (bOk) {
            out.append(s, i, n);
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            // Only one byte is passed over, so that a good character right after a broken lead is
            // not lost. A text that ends in E2 82 gets two replacement characters.
            ++i;
        }
    }
    return out;
}

} // namespace

bool SoundWriter::OpenFile(AtomicFile& file, int nFormat, int nChannels, int nRate, int nTag, int nBits,
                           std::string& sError) {
    m_pOut = &file;
    m_nFormat = nFormat;
    m_nChannels = nChannels;
    m_nTag = nTag;
    m_nBits = nBits;
    // The fields above must be set by now, since libsndfile may call back with this object before
    // sf_open_virtual returns, and WriterWrite uses m_pOut.
    SF_VIRTUAL_IO io{WriterLength, WriterSeek, NoRead, WriterWrite, WriterTell};
    SF_INFO info{};
    info.format = nFormat;
    info.channels = nChannels;
    info.samplerate = nRate;
    m_pFile = sf_open_virtual(&io, SFM_WRITE, &info, this);
    if (m_pFile == nullptr) {
        sError = std::string("cannot write this format: ") + sf_strerror(nullptr);
        return false;
    }
    // Floats written into integers are clipped, not wrapped around.
    sf_command(m_pFile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return true;
}

bool SoundWriter::Open(AtomicFile& file, int nFormat, int nChannels, int nRate, int nTag, int nBits,
                       const SoundMetadata& metadata, std::string& sError) {
    if (!OpenFile(file, nFormat, nChannels, nRate, nTag, nBits, sError)) return false;
    // A FLAC's tags are UTF-8: libsndfile goes on with a tag that libFLAC has refused, reading
    // memory that holds none.
    const bool bUtf8 = (nFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
    // Tags and markers are set before any frame is written, because a FLAC's header goes out with
    // its first frame.
    for (const SoundTag& t : metadata.tags)
        sf_set_string(m_pFile, t.nKind, bUtf8 ? AsUtf8(t.sText).c_str() : t.sText.c_str());
    if (!metadata.markers.empty() && HoldsMarkers(nFormat)) {
        SF_CUES cues{};
        for (const SoundMarker& m : metadata.markers) {
            // The struct has room for 100 markers; later ones are dropped.
            if (cues.cue_count == 100) break;
            SF_CUE_POINT& c = cues.cue_points[cues.cue_count++];
            c.indx = m.nId;
            c.position = m.nPosition;
            c.sample_offset = m.nPosition;
            c.fcc_chunk = 0x61746164; // "data", as little-endian bytes
            // One byte less than the array is copied, and cues starts as zeros, so a name that is
            // too long is cut and still ends in a zero.
            std::strncpy(c.name, m.sName.c_str(), sizeof c.name - 1);
        }
        sf_command(m_pFile, SFC_SET_CUE, &cues, sizeof cues);
    }
    // No instrument is set: libsndfile writes none into these containers, and an AIFF's markers
    // would go with it.
    return true;
}

// p holds frames in wave form, aligned for float or double when they are floats. True does not yet
// mean that the bytes are in the file, as they may still be gathered; only Close settles that.
bool SoundWriter::WriteFrames(const unsigned char* p, std::size_t n) {
    if (m_pFile == nullptr) return false;
    if (n == 0) return true;
    const auto nFrames = static_cast<sf_count_t>(n);
    sf_count_t nDone = 0;
    if (IsFloat(m_nTag) && m_nBits == 64) {
        nDone = sf_writef_double(m_pFile, reinterpret_cast<const double*>(p), nFrames);
    } else if (IsFloat(m_nTag)) {
        nDone = sf_writef_float(m_pFile, reinterpret_cast<const float*>(p), nFrames);
    } else {
        const std::size_t nSamples = n * static_cast<std::size_t>(m_nChannels);
        if (m_ints.size() < nSamples) m_ints.resize(nSamples);
        WaveToInts(p, nSamples, m_nBits, m_ints.data());
        nDone = sf_writef_int(m_pFile, m_ints.data(), nFrames);
    }
    // Counted even on a short write: Close asks whether there were any frames, and ClosePart works
    // out the end of the samples from the count.
    if (nDone > 0) m_nFramesWritten += nDone;
    return nDone == nFrames && !m_pOut->Failed();
}

void SoundWriter::Flush() {
    if (m_buf.empty()) return;
    // m_nShift turns the writer's own position into the place in the output. It is set only by
    // OpenPart and MovePart; m_nLength stays in the writer's own positions.
    m_pOut->WriteAt(m_buf.data(), m_buf.size(), static_cast<std::uint64_t>(m_nBufAt + m_nShift));
    m_nLength = std::max(m_nLength, m_nBufAt + static_cast<std::int64_t>(m_buf.size()));
    m_buf.clear();
}

// Ends the file and tells whether all of it went well. If several things failed, the last text set
// below is the one given; a failure of the output alone returns false without setting one.
bool SoundWriter::Close(std::string& sError) {
    if (m_pFile == nullptr) return false;
    // libFLAC writes its header with the first frame: a file of none would be left empty.
    if (m_nFramesWritten == 0 && (m_nFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
        sf_command(m_pFile, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    // Read before the handle is closed, as it cannot be asked afterwards.
    const int nErr = sf_error(m_pFile);
    if (nErr != SF_ERR_NO_ERROR) sError = sf_error_number(nErr);
    sf_close(std::exchange(m_pFile, nullptr)); // its last writes are the header's
    // Must follow sf_close, whose header writes go into the buffer, and come before the tests of
    // m_nLength, which does not count gathered bytes until they are flushed.
    Flush();
    // libsndfile writes an AIFF past its sizes' reach with sizes wrapped around.
    const bool bTooLarge = m_role != Role::Part && (m_nFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF &&
                           static_cast<std::uint64_t>(m_nLength) > kAiffMostBytes;
    if (nErr != SF_ERR_NO_ERROR) return false;
    // libFLAC refuses some rates only when it begins, which a file of no frames asks of it last.
    const bool bNothing = m_role != Role::Part && m_nLength == 0;
    if (m_bStray) sError = "the container's header did not keep to its place";
    if (bTooLarge) sError = "an AIFF file holds at most 4 GiB";
    if (bNothing) sError = "the encoder failed";
    return !m_bStray && !bTooLarge && !bNothing && !m_pOut->Failed();
}

bool SoundWriter::EncodesInParts(int nFormat) {
    switch (nFormat & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_AIFF:
    case SF_FORMAT_W64:
    case SF_FORMAT_CAF:
        break;
    default:
        return false;
    }
    // Floats are left out: their files' peak chunks are found from the samples the writer sees.
    switch (nFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
        return true;
    default:
        return false;
    }
}

// The default width of 4 serves 32-bit integers and floats. Two channels of 24 bits make 6 bytes;
// a negative channel count makes 0.
std::size_t SoundWriter::EncodedFrameBytes(int nFormat, int nChannels) {
    std::size_t nWidth = 4;
    switch (nFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        nWidth = 1;
        break;
    case SF_FORMAT_PCM_16:
        nWidth = 2;
        break;
    case SF_FORMAT_PCM_24:
        nWidth = 3;
        break;
    case SF_FORMAT_DOUBLE:
        nWidth = 8;
        break;
    default:
        break;
    }
    return nWidth * static_cast<std::size_t>(std::max(nChannels, 0));
}

bool SoundWriter::HoldsMarkers(int nFormat) {
    return (nFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF;
}

// Tells before writing whether the frames can fit, by the smallest header there can be, so Close
// still tests the real length. For 16-bit stereo the most is 4294967249 / 4 = 1073741812 frames.
// Dividing the limit rather than multiplying the frames cannot overflow.
bool SoundWriter::Holds(int nFormat, int nChannels, std::uint64_t nFrames) {
    if ((nFormat & SF_FORMAT_TYPEMASK) != SF_FORMAT_AIFF) return true;
    const std::uint64_t nFrameBytes = EncodedFrameBytes(nFormat, nChannels);
    return nFrameBytes == 0 || nFrames <= (kAiffMostBytes - kAiffLeastHeader) / nFrameBytes;
}

// Call it after Open and before any frames. Returns the byte at which the first sample belongs,
// from which the caller places the parts, or -1 if this format cannot be written so.
std::int64_t SoundWriter::BeginParts() {
    if (m_pFile == nullptr || !EncodesInParts(m_nFormat)) return -1;
    sf_command(m_pFile, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    if (sf_error(m_pFile) != SF_ERR_NO_ERROR) return -1;
    // Changed only after the header has been written, so that those bytes went through as an
    // ordinary write. From here on the samples' place is closed to this writer; its end stays open
    // until CloseParts knows the count.
    m_role = Role::Header;
    m_nSamplesAt = WriterLength(this);
    m_nSamplesEnd = INT64_MAX;
    return m_nSamplesAt;
}

// nFrames is the total over all the parts. The header's writer must have had no frames of its own
// through WriteFrames.
bool SoundWriter::CloseParts(std::int64_t nFrames, std::string& sError) {
    if (m_pFile == nullptr || m_role != Role::Header) return false;
    const std::size_t nFrameBytes = EncodedFrameBytes(m_nFormat, m_nChannels);
    m_nSamplesEnd = m_nSamplesAt + nFrames * static_cast<std::int64_t>(nFrameBytes);
    // The header's writer learns the count as libsndfile counts raw bytes written; they are set
    // aside, the parts having written the samples in their place.
    const auto nSamplesBytes = static_cast<std::size_t>(
        std::min<std::int64_t>(m_nSamplesEnd - m_nSamplesAt, static_cast<std::int64_t>(kCacheBytes)));
    // The filler is a whole number of frames, since sf_write_raw takes no broken ones: with 6-byte
    // frames it is at most 174762 of them, 1048572 bytes. At least one is made, so that the size
    // is never 0.
    const std::vector<unsigned char> filler(std::max<std::size_t>(1, nSamplesBytes / nFrameBytes) *
                                            nFrameBytes);
    // While this is set, SetAside lets writes fall in the samples' place without calling them
    // stray.
    m_bFiller = true;
    for (std::int64_t nLeft = m_nSamplesEnd - m_nSamplesAt; nLeft > 0;) {
        const auto nBytes =
            static_cast<sf_count_t>(std::min<std::int64_t>(nLeft, static_cast<std::int64_t>(filler.size())));
        if (sf_write_raw(m_pFile, filler.data(), nBytes) != nBytes) break;
        nLeft -= nBytes;
    }
    m_bFiller = false;
    return Close(sError);
}

// nAt is the byte in the shared file where this part's first sample goes. The part gets a
// libsndfile handle of its own, whose header is never written out.
bool SoundWriter::OpenPart(AtomicFile& file, int nFormat, int nChannels, int nRate, int nTag, int nBits,
                           std::int64_t nAt, std::string& sError) {
    if (!EncodesInParts(nFormat)) return false;
    // The role and the bounds must be set before OpenFile, as a header written while the handle
    // opens would otherwise land at the start of the shared file.
    m_role = Role::Part;
    m_nGather = kCacheBytes / 4;
    m_nSamplesAt = m_nSamplesEnd = INT64_MAX; // its header is set aside
    if (!OpenFile(file, nFormat, nChannels, nRate, nTag, nBits, sError)) return false;
    sf_command(m_pFile, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    // The header was set aside but still counted in the length, so this is where the part's
    // samples begin in its own positions.
    m_nSamplesAt = WriterLength(this);
    // With a header of 54 bytes and nAt 40054 the shift is 40000, so the writer's byte 54 lands at
    // 40054.
    m_nShift = nAt - m_nSamplesAt;
    return sf_error(m_pFile) == SF_ERR_NO_ERROR;
}

// Lets one writer go on with another stretch of the file. Its own positions run on unbroken and
// only the shift changes: at position 1054, moving to 9054 makes it 8000. The flush must come
// first, or bytes gathered for the old place would be written at the new one.
void SoundWriter::MovePart(std::int64_t nAt) {
    // libsndfile hands over every frame's bytes as it encodes them: none are left behind to move.
    Flush();
    m_nBufAt = m_nPos;
    m_nShift = nAt - m_nPos;
}

bool SoundWriter::ClosePart(std::string& sError) {
    if (m_pFile == nullptr || m_role != Role::Part) return false;
    // What the part's own file writes after its samples is set aside.
    m_nSamplesEnd = m_nSamplesAt +
                    m_nFramesWritten * static_cast<std::int64_t>(EncodedFrameBytes(m_nFormat, m_nChannels));
    return Close(sError);
}

} // namespace tamzu
