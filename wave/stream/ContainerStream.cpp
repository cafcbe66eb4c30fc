#include "wave/stream/ContainerStream.h"

#include "wave/base/InputFile.h"
#include "wave/base/Parallel.h"
#include "wave/format/Container.h"
#include "wave/format/Metadata.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tamzu::stream {

namespace {

// Bytes moved at a time between libsndfile and the temporary files.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

struct Closer {
    int fd = -1;
    ~Closer() {
        if (fd >= 0) ::close(fd);
    }
};

int MakeTemporary(std::string& sReason) {
    const char* pDir = std::getenv("TMPDIR");
    const std::string sDir = pDir != nullptr && *pDir != '\0' ? pDir : "/tmp";
    int fd = ::open(sDir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string sName = sDir + "/tamzu-sound.XXXXXX";
        fd = mkostemp(sName.data(), O_CLOEXEC);
        if (fd >= 0) ::unlink(sName.c_str());
    }
    if (fd < 0) sReason = "cannot create a temporary file in " + sDir + ": " + std::strerror(errno);
    return fd;
}

bool WriteAllAt(int fd, const unsigned char* p, std::size_t n, std::int64_t nAt) {
    while (n > 0) {
        const ssize_t nDone = ::pwrite(fd, p, n, nAt);
        if (nDone < 0 && errno == EINTR) continue;
        if (nDone <= 0) return false;
        p += nDone;
        n -= static_cast<std::size_t>(nDone);
        nAt += nDone;
    }
    return true;
}

void PutLong(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

void PutTag(unsigned char* p, const char* pTag) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(pTag[i]);
}

void PutShort(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// The plain 44-byte header of a wave holding the reader's samples; a data size past 32 bits is the
// placeholder that gives way to the bytes that follow.
void WaveHeaderFor(const SoundReader& reader, std::uint64_t nDataSize, unsigned char* p) {
    const std::uint32_t nData = nDataSize > 0xFFFFFFF0u ? 0xFFFFFFFFu : static_cast<std::uint32_t>(nDataSize);
    const auto nFrameBytes = static_cast<std::uint32_t>(reader.FrameBytes());
    PutTag(p, "RIFF");
    PutLong(p + 4, nData == 0xFFFFFFFFu ? nData : 36 + nData);
    PutTag(p + 8, "WAVE");
    PutTag(p + 12, "fmt ");
    PutLong(p + 16, 16);
    PutShort(p + 20, static_cast<std::uint32_t>(reader.WaveTag()));
    PutShort(p + 22, static_cast<std::uint32_t>(reader.Channels()));
    PutLong(p + 24, static_cast<std::uint32_t>(reader.SampleRate()));
    PutLong(p + 28, static_cast<std::uint32_t>(reader.SampleRate()) * nFrameBytes);
    PutShort(p + 32, nFrameBytes);
    PutShort(p + 34, static_cast<std::uint32_t>(reader.WaveBits()));
    PutTag(p + 36, "data");
    PutLong(p + 40, nData);
}

// The header of the wave that reader's frames make, as the spool holds them.
WaveHeader HeaderOf(const SoundReader& reader) {
    WaveHeader h;
    const std::size_t nFrameBytes = reader.FrameBytes();
    h.nFormatTag = reader.WaveTag();
    h.nChannels = static_cast<short>(std::min(reader.Channels(), 0x7FFF));
    h.nSampleRate = reader.SampleRate();
    h.nBlockAlign = static_cast<short>(std::min<std::size_t>(nFrameBytes, 0x7FFF));
    h.nByteRate = static_cast<int>(static_cast<std::uint32_t>(reader.SampleRate()) * nFrameBytes);
    h.nBitsPerSample = static_cast<short>(reader.WaveBits());
    h.nBytesPerSample = static_cast<short>(reader.WaveBits() / 8);
    h.nFmtSize = 16;
    h.nFrames = std::max<std::int64_t>(reader.Frames(), 0);
    h.nDataSize = h.nFrames * static_cast<std::int64_t>(nFrameBytes);
    h.nStatedDataSize = static_cast<std::uint32_t>(std::min<std::int64_t>(h.nDataSize, 0xFFFFFFFF));
    h.nRiffSize = static_cast<int>(static_cast<std::uint32_t>(36 + h.nStatedDataSize));
    return h;
}

} // namespace

namespace {

// The reader's frames into the spool's samples, one after the other; the bytes written, or
// UINT64_MAX, with the reason, when a write fails.
std::uint64_t SpoolInOrder(SoundReader& reader, int fdSpool, std::string& sReason) {
    const std::size_t nFrameBytes = reader.FrameBytes();
    std::vector<unsigned char> buf(std::max<std::size_t>(1, kChunkBytes / nFrameBytes) * nFrameBytes);
    const std::size_t nFrames = buf.size() / nFrameBytes;
    std::uint64_t nData = 0;
    for (;;) {
        const std::size_t nGot = reader.ReadFrames(buf.data(), nFrames);
        if (nGot == 0) break;
        const std::size_t nBytes = nGot * nFrameBytes;
        if (!WriteAllAt(fdSpool, buf.data(), nBytes, static_cast<std::int64_t>(kHeaderBytes + nData))) {
            sReason = std::string("cannot copy into a temporary file: ") + std::strerror(errno);
            return UINT64_MAX;
        }
        nData += nBytes;
    }
    return nData;
}

// Frames that one worker decodes at least: fewer cost more in opening a reader than they save.
constexpr std::int64_t kMinFramesPerWorker = std::int64_t{1} << 18;
// Each part holds about 2 MiB (its reader's read-ahead and its block of samples): at most eight
// keep the converter within its 32 MiB beside the filter's workers.
constexpr std::int64_t kMostParts = 8;

// Copies frames [nFrom, nTo) of the file in fdIn into the spool's samples, through a reader of its
// own; false when the file gives fewer or cannot be read.
bool SpoolRange(int fdIn, std::int64_t nFrom, std::int64_t nTo, int fdSpool) {
    SoundReader part;
    if (!part.Open(fdIn) || !part.SeekFrame(nFrom)) return false;
    const std::size_t nFrameBytes = part.FrameBytes();
    std::vector<unsigned char> buf(std::max<std::size_t>(1, kChunkBytes / nFrameBytes) * nFrameBytes);
    for (std::int64_t nAt = nFrom; nAt < nTo;) {
        const auto nWant = static_cast<std::size_t>(
            std::min<std::int64_t>(nTo - nAt, static_cast<std::int64_t>(buf.size() / nFrameBytes)));
        const std::size_t nGot = part.ReadFrames(buf.data(), nWant);
        if (nGot == 0) return false;
        const auto nSpoolAt =
            static_cast<std::int64_t>(kHeaderBytes) + nAt * static_cast<std::int64_t>(nFrameBytes);
        if (!WriteAllAt(fdSpool, buf.data(), nGot * nFrameBytes, nSpoolAt)) return false;
        nAt += static_cast<std::int64_t>(nGot);
    }
    return !part.Failed();
}

// A file of known length whose seeks are exact is decoded in parts side by side: its decoder, not
// the filter, would take most of the time. False when it is not such a file or a part failed.
bool SpoolInParts(const SoundReader& reader, int nThreads, int fdSpool) {
    const std::int64_t nFrames = reader.Frames();
    if (reader.m_pSrc != nullptr || reader.m_bStream || reader.m_fd < 0 || reader.Lossy() || nThreads < 2 ||
        nFrames < 2 * kMinFramesPerWorker)
        return false;
    const auto nParts = static_cast<std::size_t>(
        std::min({std::int64_t{nThreads}, nFrames / kMinFramesPerWorker, kMostParts}));
    std::atomic<std::size_t> nNext{0};
    std::atomic<bool> bFailed{false};
    const auto work = [&] {
        for (std::size_t k = nNext++; k < nParts && !bFailed; k = nNext++) {
            const auto nParts64 = static_cast<std::int64_t>(nParts);
            const std::int64_t nFrom = nFrames * static_cast<std::int64_t>(k) / nParts64;
            const std::int64_t nTo = nFrames * static_cast<std::int64_t>(k + 1) / nParts64;
            if (!SpoolRange(reader.m_fd, nFrom, nTo, fdSpool)) bFailed = true;
        }
    };
    std::vector<std::thread> workers = StartThreads(nParts, work);
    if (workers.empty()) work();
    for (std::thread& t : workers)
        t.join();
    return !bFailed;
}

} // namespace

int SpoolAsWave(SoundReader& reader, std::string& sReason, bool& bReadFailed, int nThreads) {
    Closer spool{MakeTemporary(sReason)};
    if (spool.fd < 0) return -1;
    const std::size_t nFrameBytes = reader.FrameBytes();
    if (nFrameBytes == 0 || nFrameBytes > 0xFFFF) {
        sReason = std::to_string(reader.Channels()) + " channels cannot be converted";
        bReadFailed = true;
        return -1;
    }
    std::uint64_t nData = 0;
    if (SpoolInParts(reader, nThreads, spool.fd)) {
        nData = static_cast<std::uint64_t>(reader.Frames()) * nFrameBytes;
    } else {
        // Whatever the parts wrote is written over.
        nData = SpoolInOrder(reader, spool.fd, sReason);
        if (nData == UINT64_MAX) return -1;
    }
    if (reader.Failed()) {
        sReason = std::string("cannot read: ") + std::strerror(reader.Errno());
        bReadFailed = true;
        return -1;
    }
    unsigned char header[kHeaderBytes];
    WaveHeaderFor(reader, nData, header);
    if (!WriteAllAt(spool.fd, header, sizeof header, 0)) {
        sReason = std::string("cannot copy into a temporary file: ") + std::strerror(errno);
        return -1;
    }
    if (::lseek(spool.fd, 0, SEEK_SET) != 0) {
        sReason = std::string("cannot read a temporary file: ") + std::strerror(errno);
        return -1;
    }
    return std::exchange(spool.fd, -1);
}

namespace {

// The container that sOut is written in, for an input in container in (lossy or not); Other for
// a name that asks for a container that is never written.
Container TargetFor(const std::string& sOut, Container in, bool bLossyIn) {
    const Container named = ContainerOfName(sOut);
    if (IsLossy(named)) return Container::Other;
    if (named != Container::Other) return named;
    if (bLossyIn || in == Container::Other || IsLossy(in)) return Container::Wave;
    return in;
}

// Writes the wave samples of the computed output in fdMid (its header's nHeaderBytes first) into
// file in the container's format; false, with the reason in r, on a failure.
bool Transcode(int fdMid, const InputCounts& counts, int nFormat, const SoundMetadata& metadata,
               AtomicFile& file, StreamResult& r) {
    SoundWriter writer;
    const int nTag = counts.l.encoding == Encoding::Float ? 3 : 1;
    const int nBits = 8 * counts.l.nContainerBytes;
    if (!writer.Open(file, nFormat, counts.l.nChannels, static_cast<int>(counts.out.nSampleRate), nTag, nBits,
                     metadata, r.sReason)) {
        r.write = WriteStatus::BadFormat;
        return false;
    }
    const std::size_t nFrameBytes = counts.l.nFrameBytes;
    std::vector<unsigned char> buf(std::max<std::size_t>(1, kChunkBytes / nFrameBytes) * nFrameBytes);
    std::uint64_t nLeft = counts.out.nDataSize;
    auto nAt = static_cast<std::int64_t>(counts.out.nHeaderBytes);
    while (nLeft > 0) {
        const std::size_t nWant = static_cast<std::size_t>(std::min<std::uint64_t>(nLeft, buf.size()));
        int nErrno = 0;
        const std::size_t nGot = ReadFullyAt(fdMid, buf.data(), nWant, nAt, nErrno);
        if (nGot != nWant) {
            r.write = WriteStatus::WriteFailed;
            r.sReason =
                std::string("cannot read a temporary file: ") + std::strerror(nErrno != 0 ? nErrno : EIO);
            return false;
        }
        if (!writer.WriteFrames(buf.data(), nGot / nFrameBytes)) {
            r.write = WriteStatus::WriteFailed;
            r.sReason = file.Failed() ? "writing failed" : "the encoder failed";
            return false;
        }
        nLeft -= nGot;
        nAt += static_cast<std::int64_t>(nGot);
    }
    if (!writer.Close(r.sReason)) {
        r.write = WriteStatus::WriteFailed;
        return false;
    }
    return true;
}

std::string WrittenOnlyIntoAFile(Container target) {
    return ContainerWithArticle(target) + " file is written only into a regular file";
}

// What the input holds that libsndfile writes nowhere in target's format nFormat, said once; empty
// when nothing is left out.
std::string LeftOutNote(const SoundMetadata& metadata, int nFormat, Container target) {
    std::string sWhat;
    if (!metadata.markers.empty() && !SoundWriter::HoldsMarkers(nFormat)) sWhat = "markers";
    if (!metadata.loops.empty()) sWhat += sWhat.empty() ? "loops" : " and loops";
    if (sWhat.empty()) return {};
    return "its " + sWhat + " cannot be written in " + ContainerWithArticle(target) +
           " file and were left out; a .wav output holds them";
}

// The lossy input's note: said once, when its samples go to a float wave.
std::string LossyNote(const SoundReader& reader) {
    return ContainerWithArticle(reader.Kind()) +
           " input is written as 32-bit float wave: lossy containers are read, never written";
}

// Readers or writers of a file's parts, each taken by a worker while it works and given back after:
// as many as work at once.
template <class T> class PartPool {
public:
    // A free one; none when every one is taken.
    std::unique_ptr<T> TakeFree() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_free.empty()) return nullptr;
        std::unique_ptr<T> part = std::move(m_free.back());
        m_free.pop_back();
        return part;
    }
    void Give(std::unique_ptr<T> part) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_free.push_back(std::move(part));
    }
    // Every one, once the workers are done.
    std::vector<std::unique_ptr<T>> TakeAll() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_free, {});
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<T>> m_free; // under m_mutex
};

// The workers' units encoded straight into the container, each by a part's writer taken from a
// pool while it encodes: as many writers as units are encoded at once.
class PartEncoders : public UnitSink {
public:
    PartEncoders(const InputCounts& counts, int nFormat, std::int64_t nSamplesAt, AtomicFile& file)
        : m_counts(counts), m_nFormat(nFormat), m_nSamplesAt(nSamplesAt), m_file(file),
          m_nEncodedFrameBytes(SoundWriter::EncodedFrameBytes(nFormat, counts.l.nChannels)) {}

    void Put(const unsigned char* p, std::size_t nFrames, std::size_t nFirst) override {
        std::unique_ptr<SoundWriter> part = Take();
        if (part == nullptr) return;
        part->MovePart(m_nSamplesAt + static_cast<std::int64_t>(nFirst * m_nEncodedFrameBytes));
        if (!part->WriteFrames(p, nFrames)) Fail(m_file.Failed() ? "writing failed" : "the encoder failed");
        m_parts.Give(std::move(part));
    }
    bool Failed() const override { return m_bFailed; }

    // Ends every part's writer; false, with the first reason, when one failed.
    bool Close(std::string& sReason) {
        for (const std::unique_ptr<SoundWriter>& part : m_parts.TakeAll()) {
            std::string sPart;
            if (!part->ClosePart(sPart)) Fail(sPart);
        }
        if (m_bFailed) sReason = m_sReason;
        return !m_bFailed;
    }

private:
    std::unique_ptr<SoundWriter> Take() {
        if (std::unique_ptr<SoundWriter> part = m_parts.TakeFree()) return part;
        auto part = std::make_unique<SoundWriter>();
        std::string sReason;
        if (!part->OpenPart(m_file, m_nFormat, m_counts.l.nChannels,
                            static_cast<int>(m_counts.out.nSampleRate),
                            m_counts.l.encoding == Encoding::Float ? 3 : 1, 8 * m_counts.l.nContainerBytes,
                            m_nSamplesAt, sReason)) {
            Fail(sReason);
            return nullptr;
        }
        return part;
    }
    void Fail(const std::string& sReason) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bFailed) m_sReason = sReason.empty() ? "the encoder failed" : sReason;
        m_bFailed = true;
    }

    const InputCounts& m_counts;
    const int m_nFormat;
    const std::int64_t m_nSamplesAt;
    AtomicFile& m_file;
    const std::size_t m_nEncodedFrameBytes;
    PartPool<SoundWriter> m_parts;
    std::mutex m_mutex;
    std::string m_sReason; // under m_mutex
    std::atomic<bool> m_bFailed{false};
};

// The input's frames read for the workers by readers of their own, taken from a pool while they
// read: as many readers as units are read at once.
class PartReaders : public UnitSource {
public:
    PartReaders(int fd, std::size_t nFrameBytes) : m_fd(fd), m_nFrameBytes(nFrameBytes) {}

    bool Read(unsigned char* p, std::size_t n, std::int64_t nAt) override {
        const std::int64_t nFrom = nAt - static_cast<std::int64_t>(kHeaderBytes);
        const auto nFrameBytes = static_cast<std::int64_t>(m_nFrameBytes);
        if (nFrom < 0 || nFrom % nFrameBytes != 0 || n % m_nFrameBytes != 0) return false;
        std::unique_ptr<SoundReader> part = Take();
        const bool bRead = part != nullptr && part->SeekFrame(nFrom / nFrameBytes) &&
                           part->ReadFrames(p, n / m_nFrameBytes) == n / m_nFrameBytes && !part->Failed();
        if (part == nullptr) return false;
        m_parts.Give(std::move(part));
        return bRead;
    }

private:
    std::unique_ptr<SoundReader> Take() {
        if (std::unique_ptr<SoundReader> part = m_parts.TakeFree()) return part;
        auto part = std::make_unique<SoundReader>();
        return part->Open(m_fd) && part->FrameBytes() == m_nFrameBytes ? std::move(part) : nullptr;
    }

    const int m_fd;
    const std::size_t m_nFrameBytes;
    PartPool<SoundReader> m_parts;
};

// The wave that a conversion reads: a file (a spool, or the input itself), or the frames of an
// input that libsndfile reads in parts, as the wave that read describes.
struct WaveInput {
    int fd = -1;
    UnitSource* pSource = nullptr;
    FileHeader read;
};

// Computes the output of the wave in fdWave straight into file, in libsndfile's format nFormat
// (one that EncodesInParts), and puts file in place once check has had its last look at fdIn.
void EncodeIntoContainer(const InputCounts& counts, const WaveInput& in, int fdIn, int nFormat,
                         const SoundMetadata& metadata, const EngineOptions& options, const InputCheck& check,
                         AtomicFile& file, Reporting& rep, StreamResult& r) {
    SoundWriter writer;
    if (!writer.Open(file, nFormat, counts.l.nChannels, static_cast<int>(counts.out.nSampleRate),
                     counts.l.encoding == Encoding::Float ? 3 : 1, 8 * counts.l.nContainerBytes, metadata,
                     r.sReason)) {
        r.write = WriteStatus::BadFormat;
        return;
    }
    const std::int64_t nSamplesAt = writer.BeginParts();
    const auto nFrames = static_cast<std::int64_t>(counts.nOutFrames());
    if (nSamplesAt < 0) {
        r.write = WriteStatus::WriteFailed;
        r.sReason = "the encoder failed";
        return;
    }
    const std::uint64_t nSamplesEnd =
        static_cast<std::uint64_t>(nSamplesAt) +
        static_cast<std::uint64_t>(nFrames) * SoundWriter::EncodedFrameBytes(nFormat, counts.l.nChannels);
    // A full disk shows here, before any work.
    if (!file.Reserve(nSamplesEnd)) {
        r.write = WriteStatusOf(file.Commit());
        r.sReason = file.Error();
        return;
    }
    PartEncoders parts(counts, nFormat, nSamplesAt, file);
    const EngineOptions o = WorkerOptions(options);
    rep.dDelay = o.dProgressDelay;
    WorkRange range{0, counts.nUnits(), 0};
    range.pSink = &parts;
    range.pSource = in.pSource;
    WorkEnd end = RunWorkers(counts, in.fd, file, o, range, rep, r.channels);
    std::string sReason;
    const bool bEncoded = parts.Close(sReason);
    if (end == WorkEnd::Done && (!bEncoded || !writer.CloseParts(nFrames, sReason))) {
        r.write = WriteStatus::WriteFailed;
        r.sReason = sReason;
        return;
    }
    if (end == WorkEnd::Done && check.written && !check.written(fdIn)) end = WorkEnd::InputChanged;
    Finish(end, rep, file, r);
}

// Computes the output of the wave in fdWave into a temporary wave, then writes it into file in
// libsndfile's format nFormat and puts file in place, once check has had its last look at fdIn.
void ConvertIntoContainer(const InputCounts& counts, const WaveInput& in, int fdIn, int nFormat,
                          const SoundMetadata& metadata, const EngineOptions& options,
                          const InputCheck& check, AtomicFile& file, Reporting& rep, StreamResult& r) {
    if (SoundWriter::EncodesInParts(nFormat)) {
        EncodeIntoContainer(counts, in, fdIn, nFormat, metadata, options, check, file, rep, r);
        return;
    }
    Closer mid{MakeTemporary(r.sReason)};
    AtomicFile wave;
    if (mid.fd < 0 || wave.OpenDescriptor(mid.fd, "a temporary file") != FileStatus::Ok) {
        r.write = WriteStatus::CannotOpen;
        return;
    }
    ConvertCounted(counts, in.fd, wave, options, rep, r, in.pSource);
    if (!r.ok() || !Transcode(mid.fd, counts, nFormat, metadata, file, r)) return;
    if (check.written && !check.written(fdIn)) {
        r.write = WriteStatus::SourceChanged;
        return;
    }
    r.write = WriteStatusOf(file.Commit());
    r.sReason = file.Error();
}

// libsndfile's format in which target holds samples of header's format, the input's own format
// nSourceFormat (0 for a wave) where it can; 0, with the reason in r, when target cannot hold them
// or the output's length.
int WritableFormat(Container target, int nSourceFormat, const WaveHeader& header, StreamResult& r) {
    const SampleLayout l = LayoutOf(header);
    const int nFormat = SoundWriter::FormatFor(target, nSourceFormat, l.encoding == Encoding::Float ? 3 : 1,
                                               8 * l.nContainerBytes);
    if (nFormat == 0 || l.encoding == Encoding::MuLaw || l.encoding == Encoding::ALaw) {
        r.write = WriteStatus::CannotOpen;
        r.sReason = std::string("cannot write ") + FormatName(header) + " samples in " +
                    ContainerWithArticle(target) + " file";
        return 0;
    }
    if (!SoundWriter::Holds(nFormat, l.nChannels, 2 * static_cast<std::uint64_t>(header.nFrames))) {
        r.write = WriteStatus::TooLarge;
        r.sReason = ContainerWithArticle(target) +
                    " file holds at most 4 GiB: name a .w64, .caf or .wav output, which hold more";
        return 0;
    }
    return nFormat;
}

// Opens sOut for an output in target; false, with the reason in r, when it cannot be opened or, for
// a container other than wave, is not a regular file: said before opening, where a FIFO would wait
// for its reader first.
bool OpenTarget(const std::string& sOut, bool bReplace, Container target, AtomicFile& file, StreamResult& r) {
    if (target == Container::Wave) return OpenOutput(sOut, bReplace, file, r);
    struct stat stOut {};
    const bool bSpecial = ::stat(sOut.c_str(), &stOut) == 0 && !S_ISREG(stOut.st_mode);
    file.RefuseSpecialFiles();
    if (!bSpecial && !OpenOutput(sOut, bReplace, file, r)) return false;
    if (bSpecial || !file.CanWriteAt()) {
        r.write = WriteStatus::CannotOpen;
        r.sReason = WrittenOnlyIntoAFile(target);
        return false;
    }
    return true;
}

// Converts the wave in fdWave (a spool, or the input itself) into sOut in container target
// (the wave writer for Wave), with metadata, the input's tags, markers and loops at the input's
// positions; fdIn is the input, never written over.
StreamResult ConvertWave(const WaveInput& in, int fdIn, Container target, int nSourceFormat,
                         const SoundMetadata& metadata, const std::string& sOut, bool bReplace,
                         const EngineOptions& options, const ConversionRules& rules, Reporting& rep) {
    StreamResult r;
    InputCounts counts;
    counts.rules = rules;
    const FileHeader& read = in.read;
    counts.h = read.header;
    r.load = read.status;
    r.sReason = read.sReason;
    r.header = counts.h;
    if (r.load != LoadStatus::Ok) return r;
    CountFrom(counts, read.nDataAt);
    // A wave written from another container holds its tags, markers and loops as a wave's chunks,
    // which the wave's rules then carry.
    if (target == Container::Wave && !rules.bNoMetadata)
        r.metadata = CarryMetadata(WaveChunksOf(metadata), counts.h);
    r.write = MakeOutputHeader(counts.h, counts.out, r.metadata.carried);
    if (r.write != WriteStatus::Ok) return r;
    struct stat stIn {};
    const bool bKnowInput = fstat(fdIn, &stIn) == 0;
    if (rep.check.opened) {
        FileHeader seen = read;
        if (bKnowInput) seen.identity = FileIdentity::Of(stIn);
        // The check reads again the samples that the stream reads: the wave's.
        if (!rep.check.opened(in.fd, seen)) {
            r.write = WriteStatus::SourceChanged;
            return r;
        }
    }
    const int nFormat = target == Container::Wave ? 0 : WritableFormat(target, nSourceFormat, counts.h, r);
    if (target != Container::Wave && nFormat == 0) return r;
    AtomicFile file;
    if (bKnowInput) file.KeepApartFrom(stIn.st_dev, stIn.st_ino);
    if (!OpenTarget(sOut, bReplace, target, file, r)) return r;
    const InputCheck check = std::exchange(rep.check, {});
    if (target == Container::Wave) {
        // The check looks at the input, not at the wave made of it.
        if (check.written) rep.check.written = [&check, fdIn](int) { return check.written(fdIn); };
        ConvertCounted(counts, in.fd, file, options, rep, r, in.pSource);
        rep.check = check;
        return r;
    }
    ConvertIntoContainer(counts, in, fdIn, nFormat, rules.bNoMetadata ? SoundMetadata{} : metadata.Doubled(),
                         options, check, file, rep, r);
    rep.check = check;
    if (r.ok() && !rules.bNoMetadata) r.sNote = LeftOutNote(metadata, nFormat, target);
    return r;
}

// Converts the file that reader has open (fdIn its input) into sOut, or measures it.
StreamResult ConvertSound(SoundReader& reader, int fdIn, const std::string* pOut, bool bReplace,
                          const EngineOptions& options, const ConversionRules& rules, Reporting& rep) {
    StreamResult r;
    const Container target =
        pOut != nullptr ? TargetFor(*pOut, reader.Kind(), reader.Lossy()) : Container::Wave;
    if (target == Container::Other) {
        r.write = WriteStatus::CannotOpen;
        r.sReason =
            "lossy containers are read, never written: name a .wav, .flac, .aiff, .w64 or .caf output";
        return r;
    }
    // What cannot be written is said before the input is read.
    r.header = HeaderOf(reader);
    if (target != Container::Wave && reader.Frames() >= 0 &&
        WritableFormat(target, reader.Format(), r.header, r) == 0)
        return r;
    if (pOut != nullptr && reader.ReadsInParts() && !rep.check.opened) {
        // Its parts are read straight into the filter; the window's check of its input reads the
        // same bytes again, and so takes the spool.
        PartReaders parts(fdIn, reader.FrameBytes());
        WaveInput in{-1, &parts, {}};
        in.read.header = r.header;
        in.read.nDataAt = static_cast<std::int64_t>(kHeaderBytes);
        return ConvertWave(in, fdIn, target, reader.Format(), reader.Metadata(), *pOut, bReplace, options,
                           rules, rep);
    }
    bool bReadFailed = false;
    const int fdSpool = SpoolAsWave(reader, r.sReason, bReadFailed, WorkerOptions(options).nThreads);
    if (fdSpool < 0) {
        if (bReadFailed)
            r.load = LoadStatus::CannotOpen;
        else
            r.write = WriteStatus::CannotOpen;
        return r;
    }
    if (pOut == nullptr) return MeasureFile(fdSpool, options, rules, rep);
    const Closer spool{fdSpool};
    const FileHeader spooled = ReadFileHeader(fdSpool);
    r = ConvertWave({fdSpool, nullptr, spooled}, fdIn, target, reader.Format(), reader.Metadata(), *pOut,
                    bReplace, options, rules, rep);
    if (target == Container::Wave && reader.Lossy() && r.load == LoadStatus::Ok) r.sNote = LossyNote(reader);
    // A damaged or cut FLAC decodes to fewer frames than it states, as a wave's data chunk may hold
    // fewer than its size says: what there is is converted, and said.
    if (!reader.Lossy() && r.load == LoadStatus::Ok && reader.Frames() > spooled.header.nFrames)
        r.sNote += std::string(r.sNote.empty() ? "" : "; ") + "the file states " +
                   std::to_string(reader.Frames()) + " frames but only " +
                   std::to_string(spooled.header.nFrames) + " could be decoded; those were converted";
    return r;
}

bool HeadIsWave(int fd, unsigned char* pHead, std::size_t& nHead) {
    int nErrno = 0;
    nHead = ReadFullyAt(fd, pHead, nHead, 0, nErrno);
    return IsWaveTagged(pHead, nHead);
}

} // namespace

std::optional<StreamResult> ConvertContainer(int fdIn, const std::string& sOut, bool bReplace,
                                             const EngineOptions& options, const ConversionRules& rules,
                                             Reporting& rep) {
    unsigned char head[12];
    std::size_t nHead = sizeof head;
    const Container named = ContainerOfName(sOut);
    if (HeadIsWave(fdIn, head, nHead)) {
        if (named == Container::Wave || named == Container::Other) return std::nullopt;
        if (IsLossy(named)) {
            StreamResult r;
            r.write = WriteStatus::CannotOpen;
            r.sReason =
                "lossy containers are read, never written: name a .wav, .flac, .aiff, .w64 or .caf output";
            return r;
        }
        return ConvertWave({fdIn, nullptr, ReadFileHeader(fdIn)}, fdIn, named, 0, {}, sOut, bReplace, options,
                           rules, rep);
    }
    SoundReader reader;
    if (!reader.Open(fdIn)) return std::nullopt;
    return ConvertSound(reader, fdIn, &sOut, bReplace, options, rules, rep);
}

std::optional<StreamResult> MeasureContainer(int fdIn, const EngineOptions& options,
                                             const ConversionRules& rules, Reporting& rep) {
    unsigned char head[12];
    std::size_t nHead = sizeof head;
    if (HeadIsWave(fdIn, head, nHead)) return std::nullopt;
    SoundReader reader;
    if (!reader.Open(fdIn)) return std::nullopt;
    return ConvertSound(reader, fdIn, nullptr, false, options, rules, rep);
}

std::optional<StreamResult> ConvertContainerStream(const unsigned char* pHead, std::size_t nHead,
                                                   const std::string& sOut, bool bReplace,
                                                   const EngineOptions& options, const ConversionRules& rules,
                                                   Reporting& rep) {
    if (IsWaveTagged(pHead, nHead)) return std::nullopt;
    SoundReader reader;
    if (!reader.Open(STDIN_FILENO, true, pHead, nHead)) {
        // What libsndfile read of the stream is gone: no other reader can have it.
        StreamResult r;
        r.load = LoadStatus::CannotOpen;
        r.sReason = "it looks like " + LooksLike(pHead, nHead) +
                    ", which is read only from a named file, not from a pipe; name the file, or " + kWayOn;
        return r;
    }
    return ConvertSound(reader, STDIN_FILENO, &sOut, bReplace, options, rules, rep);
}

std::optional<LoadStatus> ReadContainerHeader(int fdIn, WaveHeader& header, Container& container) {
    unsigned char head[12];
    std::size_t nHead = sizeof head;
    if (HeadIsWave(fdIn, head, nHead)) return std::nullopt;
    SoundReader reader;
    if (!reader.Open(fdIn)) return std::nullopt;
    container = reader.Kind();
    header = HeaderOf(reader);
    return LoadStatus::Ok;
}

LoadStatus NamedUnknownType(LoadStatus status, const unsigned char* pHead, std::size_t nHead) {
    switch (status) {
    case LoadStatus::NoDataChunk:
    case LoadStatus::DataHeaderCut:
    case LoadStatus::BadChunkSize:
    case LoadStatus::BadLayout:
    case LoadStatus::SampleTooWide:
        break;
    default:
        return status;
    }
    if (IsWaveTagged(pHead, nHead) || LooksOf(pHead, nHead) == Looks::BigEndianRiff) return status;
    return LoadStatus::UnknownType;
}

void NameUnknownType(const unsigned char* pHead, std::size_t nHead, StreamResult& r) {
    if (NamedUnknownType(r.load, pHead, nHead) != LoadStatus::UnknownType) return;
    r.load = LoadStatus::UnknownType;
    r.sReason = UnknownTypeText(LooksLike(pHead, nHead));
}

} // namespace tamzu::stream
