#include "wave/base/InputFile.h"
#include "wave/format/Container.h"
#include "wave/stream/ContainerStream.h"
#include "wave/stream/StandardInput.h"
#include "wave/stream/StreamParts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tamzu::stream {

namespace {

// The header's bytes, to be written at the file's start once they are known.
class HeaderBytes final : public ByteSink {
public:
    void Write(const void* p, std::size_t n) override {
        const auto* pBytes = static_cast<const unsigned char*>(p);
        m_bytes.insert(m_bytes.end(), pBytes, pBytes + n);
    }
    bool Failed() const override { return false; }
    const unsigned char* data() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }

private:
    std::vector<unsigned char> m_bytes;
};

// Standard input as it arrives, after its header: the data chunk's bytes held from HeldAt (counted
// from the first sample) on, read until the data chunk's stated size or the stream's end, in one
// buffer of a fixed size. Reads go into a pending part after the bytes held, which Take adds to
// them, so that one thread may read ahead while others compute from what is held; the buffer is
// never moved while they do.
class ArrivingData {
public:
    // nRoom: the bytes that will be held and pending at once, at most.
    ArrivingData(const RewindableInput& head, const WaveHeader& h, std::int64_t nDataAt, std::size_t nRoom)
        : m_nTake(DataBytesToRead(h)) {
        const auto nFrom = static_cast<std::uint64_t>(nDataAt);
        const auto nCopy = static_cast<std::size_t>(std::min<std::uint64_t>(head.KeptFrom(nFrom), m_nTake));
        Grow(std::max<std::size_t>(static_cast<std::size_t>(std::min<std::uint64_t>(nRoom, m_nTake)), nCopy));
        if (nCopy != 0) std::memcpy(m_bytes.get(), head.Kept().data() + nFrom, nCopy);
        m_nHeld = nCopy;
        m_bEnd = head.AtEnd() || nCopy == m_nTake;
    }
    // Room in the buffer for the bytes up to nUpTo; only while no other thread reads or writes it.
    void MakeRoom(std::uint64_t nUpTo) {
        nUpTo = std::min(nUpTo, m_nTake);
        if (nUpTo > m_nHeldAt + m_nSize) Grow(static_cast<std::size_t>(nUpTo - m_nHeldAt));
    }
    // Reads into the pending part until nUpTo bytes have arrived, the data chunk is whole or the
    // stream ends; the system's reason for a failed read, else 0.
    int ReadTo(std::uint64_t nUpTo) {
        nUpTo = std::min(nUpTo, m_nTake);
        MakeRoom(nUpTo); // the reading ahead has made it already
        while (!m_bEnd && Arrived() < nUpTo) {
            const auto nWant = static_cast<std::size_t>(nUpTo - Arrived());
            int nErrno = 0;
            const std::size_t nGot =
                ReadFully(STDIN_FILENO, m_bytes.get() + m_nHeld + m_nPending, nWant, nErrno);
            m_nPending += nGot;
            if (nErrno != 0) return nErrno;
            if (nGot < nWant || Arrived() == m_nTake) m_bEnd = true;
        }
        return 0;
    }
    // Adds the pending part to the bytes held.
    void Take() {
        m_nHeld += m_nPending;
        m_nPending = 0;
    }
    // Lets go of the bytes before nFrom.
    void DropBefore(std::uint64_t nFrom) {
        if (nFrom <= m_nHeldAt) return;
        const auto nDrop = static_cast<std::size_t>(std::min<std::uint64_t>(nFrom - m_nHeldAt, m_nHeld));
        std::memmove(m_bytes.get(), m_bytes.get() + nDrop, m_nHeld + m_nPending - nDrop);
        m_nHeld -= nDrop;
        m_nHeldAt += nDrop;
    }
    std::uint64_t Arrived() const { return m_nHeldAt + m_nHeld + m_nPending; }
    bool AtEnd() const { return m_bEnd; }
    std::uint64_t HeldAt() const { return m_nHeldAt; }
    const unsigned char* Held() const { return m_bytes.get(); }
    std::size_t HeldBytes() const { return m_nHeld; }
    std::size_t Size() const { return m_nSize; }

private:
    // Left uninitialised: the pages are touched only as bytes arrive.
    void Grow(std::size_t nSize) {
        std::unique_ptr<unsigned char[]> bytes(new unsigned char[nSize]);
        if (m_nHeld + m_nPending != 0) std::memcpy(bytes.get(), m_bytes.get(), m_nHeld + m_nPending);
        m_bytes = std::move(bytes);
        m_nSize = nSize;
    }

    const std::uint64_t m_nTake;
    std::unique_ptr<unsigned char[]> m_bytes;
    std::size_t m_nSize = 0;
    std::size_t m_nHeld = 0;
    std::size_t m_nPending = 0;
    std::uint64_t m_nHeldAt = 0;
    bool m_bEnd = false;
};

// The header's bytes for h with nFrames frames and the chunks carried before the data: the place of
// the first sample.
std::size_t HeaderBytesFor(WaveHeader h, std::size_t nFrames,
                           const std::shared_ptr<const CarriedChunks>& carried) {
    h.nFrames = static_cast<std::int64_t>(nFrames);
    OutputHeader out;
    return MakeOutputHeader(h, out, carried) == WriteStatus::Ok ? out.nHeaderBytes : 0;
}

// The bytes of input that units [0, k) draw on, at most.
std::uint64_t InputsOfUnits(const InputCounts& counts, std::size_t k) {
    return (k * counts.nUnit + counts.nShift + 1) / 2 * counts.l.nFrameBytes;
}

// The frames that have arrived, in counts, and the end of the units that they complete: every unit
// once the stream has ended, when the header takes the stream's length.
std::size_t TakeArrived(const ArrivingData& data, InputCounts& counts) {
    if (data.AtEnd()) TakeStreamLength(counts.h, static_cast<std::int64_t>(data.Arrived()));
    const std::size_t nFrames = data.AtEnd()
                                    ? static_cast<std::size_t>(counts.h.nFrames)
                                    : static_cast<std::size_t>(data.Arrived() / counts.l.nFrameBytes);
    counts.nFrames = nFrames;
    counts.nAvail = counts.l.bClassic ? nFrames * counts.nSamplesPerFrame : nFrames;
    // Unit k is complete once the filter's last output for it, FilterBegin(k + 1) - 1, has its inputs.
    const std::size_t nReach = 2 * nFrames + counts.nHeaderFrames();
    return data.AtEnd()             ? counts.nUnits()
           : nReach < counts.nShift ? 0
                                    : (nReach - counts.nShift) / counts.nUnit;
}

// Reads ahead on a thread of its own while the workers compute from the bytes held.
class ReadAhead {
public:
    ReadAhead(ArrivingData& data, std::uint64_t nUpTo) : m_data(data) {
        if (data.AtEnd()) return;
        try {
            data.MakeRoom(nUpTo);
        } catch (const std::bad_alloc&) {
            m_nErrno = ENOMEM;
            return;
        }
        try {
            m_thread = std::thread([this, nUpTo] {
                try {
                    m_nErrno = m_data.ReadTo(nUpTo);
                } catch (const std::bad_alloc&) {
                    m_nErrno = ENOMEM; // nothing escapes a thread
                }
            });
        } catch (...) {
            // No thread to be had: the next batch's read waits for its bytes instead.
        }
    }
    ~ReadAhead() { Finish(); }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    // The system's reason for a failed read, else 0.
    int Finish() {
        if (m_thread.joinable()) m_thread.join();
        return m_nErrno;
    }

private:
    ArrivingData& m_data;
    std::thread m_thread;
    int m_nErrno = 0;
};

// Units [k, kEnd) from the bytes held, reported as a part of the nStated frames that the header
// states (none when it does not say).
WorkEnd RunBatch(const InputCounts& counts, const ArrivingData& data, AtomicFile& file,
                 const EngineOptions& o, WorkRange range, std::size_t nStated, Reporting& rep,
                 std::vector<ClipTally>& tallies) {
    range.pInMemory = data.Held();
    range.nInMemory = data.HeldBytes();
    range.nInMemoryAt = counts.nDataAt + static_cast<std::int64_t>(data.HeldAt());
    range.nBudget = kBufferBytes - std::min(kBufferBytes, data.Size());
    const ProgressFn whole = rep.progress;
    const double dUnits =
        static_cast<double>(2 * nStated + counts.nHeaderFrames()) / static_cast<double>(counts.nUnit);
    if (nStated == 0)
        rep.progress = {};
    else
        rep.progress = [&whole, range, dUnits](double f) {
            const double dDone =
                static_cast<double>(range.nFirst) + f * static_cast<double>(range.nEnd - range.nFirst);
            whole(std::min(1.0, dDone / dUnits));
        };
    const WorkEnd end = RunWorkers(counts, -1, file, o, range, rep, tallies);
    rep.progress = whole;
    return end;
}

// Once every sample of a piped input is written from nOutAt on (nArrived bytes of its data), the
// chunks that follow the data are read, and the header and the carried chunks written around the
// samples; r.write says whether the header could be made.
void WriteArrivedHeader(const RewindableInput& head, InputCounts& counts, std::uint64_t nArrived,
                        std::uint64_t nOutAt, AtomicFile& file, StreamResult& r, const PipedChunks& before) {
    // Chunks may follow the data only once its stated size has arrived whole.
    if (before.bOn)
        r.metadata = PipedMetadata(
            before, counts.h, counts.nDataAt,
            counts.h.bDataShort ? std::vector<unsigned char>()
                                : TrailingBytes(head, static_cast<std::uint64_t>(counts.nDataAt) + nArrived));
    r.write = MakeOutputHeader(counts.h, counts.out, r.metadata.carried);
    if (r.write != WriteStatus::Ok) return;
    // The chunks after the data may have made the file RF64 after all.
    if (counts.out.nHeaderBytes != nOutAt) {
        file.MoveAt(nOutAt, counts.out.nHeaderBytes, counts.out.nDataSize);
        nOutAt = counts.out.nHeaderBytes;
    }
    HeaderBytes bytes;
    WriteHeader(counts.h, counts.out, bytes);
    file.WriteAt(bytes.data(), bytes.size(), 0);
    WriteCarriedAfter(counts.out, nOutAt, file);
}

// Converts standard input as it arrives into file, which can be written at any offset: units are
// computed a batch at a time, once every input frame they draw on has arrived, while the next
// batch's bytes are read, and the header goes in last, once the frame count is known. The units,
// and the place of the first sample, are those of counts.out, the header for the stated size; when
// the frames that arrive need another header (a placeholder's stream past 4 GiB, a stream cut
// short), the samples written move, once.
WorkEnd ConvertArriving(const RewindableInput& head, InputCounts& counts, AtomicFile& file,
                        const EngineOptions& o, Reporting& rep, StreamResult& r, const PipedChunks& before) {
    const std::size_t nStated = DataSizeIsPlaceholder(counts.h) ? 0 : counts.nFrames;
    // A few units a worker at a time, as far as the bytes read ahead and held allow. A batch is
    // read ahead while the one before it is computed, from the filter's history on.
    const std::size_t nUnitBytes = std::max<std::size_t>(1, counts.UnitInputBytes());
    const std::size_t nHistoryBytes = (kHistoryFrames + 2 + (counts.nShift + 1) / 2) * counts.l.nFrameBytes;
    const auto room = [&](std::size_t n) { return (2 * n + 2) * nUnitBytes + nHistoryBytes; };
    std::size_t nBatch = std::min(4 * static_cast<std::size_t>(std::max(2, o.nThreads)),
                                  std::max<std::size_t>(1, kReadAheadBytes / nUnitBytes));
    while (nBatch > 1 && room(nBatch) > kWindowBytes)
        --nBatch;
    const std::size_t nRoom = room(nBatch);
    ArrivingData data(head, counts.h, counts.nDataAt, nRoom);
    std::uint64_t nOutAt = counts.out.nHeaderBytes;
    std::uint64_t nWant = InputsOfUnits(counts, nBatch);
    int nErrno = 0;
    for (std::size_t k = 0;;) {
        // What a read ahead has not brought (all of it when no thread could be had for one).
        if ((nErrno = data.ReadTo(nWant)) != 0) break;
        data.Take();
        const bool bLast = data.AtEnd();
        const std::size_t kEnd = TakeArrived(data, counts);
        // At least this many frames are on their way, so a header that must grow (past 4 GiB) grows
        // now; at the end it takes the size that the frame count gives.
        const std::size_t nHeader = HeaderBytesFor(counts.h, counts.nFrames, counts.out.carried);
        if (nHeader != 0 && (nHeader > nOutAt || (bLast && nHeader != nOutAt))) {
            file.MoveAt(nOutAt, nHeader, counts.UnitBegin(k) * counts.l.nFrameBytes);
            nOutAt = nHeader;
        }
        nWant = InputsOfUnits(counts, kEnd + nBatch);
        ReadAhead ahead(data, nWant);
        if (kEnd > k) {
            const WorkEnd end = RunBatch(counts, data, file, o, {k, kEnd, nOutAt}, nStated, rep, r.channels);
            if (end != WorkEnd::Done) return end;
            k = kEnd;
        }
        if ((nErrno = ahead.Finish()) != 0 || bLast || file.Failed()) break;
        data.DropBefore(counts.FirstInput(k) * counts.l.nFrameBytes);
    }
    if (nErrno == ENOMEM) return WorkEnd::OutOfMemory; // the bytes could not be held
    if (nErrno != 0) {
        r.sReason = std::string("cannot read: ") + std::strerror(nErrno);
        return WorkEnd::ReadFailed;
    }
    r.header = counts.h;
    WriteArrivedHeader(head, counts, data.Arrived(), nOutAt, file, r, before);
    return WorkEnd::Done;
}

} // namespace

// The data of standard input and what follows it, spooled after its header was read in head, then
// converted into file (a pipe, a device), which needs the header first.
void ConvertSpooled(const RewindableInput& head, InputCounts& counts, AtomicFile& file,
                    const EngineOptions& options, Reporting& rep, StreamResult& r,
                    const PipedChunks& before) {
    const auto nDataAt = static_cast<std::uint64_t>(counts.nDataAt);
    const int fd =
        SpoolStandardInput(head.Kept().data() + std::min<std::uint64_t>(nDataAt, head.Kept().size()),
                           head.KeptFrom(nDataAt), r.sReason);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) ::close(fd);
        r.load = LoadStatus::CannotOpen;
        return;
    }
    // The spool holds what a file of the same bytes holds after its header.
    TakeStreamLength(counts.h, static_cast<std::int64_t>(st.st_size));
    CountFrom(counts, 0);
    r.header = counts.h;
    if (before.bOn) {
        // As much of what follows the data as a pipe into a file holds, so that both carry the same.
        const auto nFollow = static_cast<std::uint64_t>(st.st_size - counts.h.nDataSize);
        std::vector<unsigned char> after(std::min<std::uint64_t>(nFollow, kMaxTrailingBytes));
        int nErrno = 0;
        after.resize(ReadFullyAt(fd, after.data(), after.size(), counts.h.nDataSize, nErrno));
        r.metadata = PipedMetadata(before, counts.h, static_cast<std::int64_t>(nDataAt), after);
    }
    r.write = MakeOutputHeader(counts.h, counts.out, r.metadata.carried);
    if (r.write == WriteStatus::Ok) ConvertCounted(counts, fd, file, options, rep, r);
    ::close(fd);
}

// Standard input that cannot be read at any offset: its header first, whatever the output, so that a
// stream that is not a wave is refused before anything is spooled or made. Into a file that can be
// written at any offset it is converted as it arrives; into anything else (a pipe, a device) its
// data is spooled first.
StreamResult ConvertStandardInput(const std::string& sOut, bool bReplace, const EngineOptions& options,
                                  const ConversionRules& rules, Reporting& rep) {
    StreamResult r;
    RewindableInput head(STDIN_FILENO);
    unsigned char first[kHeadBytes];
    const std::size_t nFirst = head.Read(first, sizeof first);
    head.Seek(0);
    // A stream in another container goes to libsndfile with the bytes read so far; only one that
    // says so by its first bytes, since what libsndfile reads of a stream cannot be read again.
    if (!head.Failed() && HasSoundMagic(first, nFirst))
        if (std::optional<StreamResult> sound = ConvertContainerStream(head.Kept().data(), head.Kept().size(),
                                                                       sOut, bReplace, options, rules, rep))
            return std::move(*sound);
    InputCounts counts;
    counts.rules = rules;
    r.load = ReadRewindableHeader(head, counts.h, r.sReason);
    r.header = counts.h;
    NameUnknownType(first, nFirst, r);
    if (r.load != LoadStatus::Ok) return r;
    CountFrom(counts, head.Tell());
    const PipedChunks before = rules.bNoMetadata ? PipedChunks() : ChunksBeforeData(head, counts.nDataAt);
    const std::shared_ptr<const CarriedChunks> carried = CarryMetadata(before.chunks, counts.h).carried;
    // The format checked, and the units cut, as for the stated size (none for a placeholder, or one
    // too large for any header): the count comes last.
    WaveHeader stated = counts.h;
    if (DataSizeIsPlaceholder(stated)) stated.nFrames = 0;
    r.write = MakeOutputHeader(stated, counts.out, carried);
    if (r.write == WriteStatus::TooLarge) {
        stated.nFrames = 0;
        r.write = MakeOutputHeader(stated, counts.out, carried);
    }
    if (r.write != WriteStatus::Ok) return r;
    AtomicFile file;
    struct stat stIn {};
    if (fstat(STDIN_FILENO, &stIn) == 0) file.KeepApartFrom(stIn.st_dev, stIn.st_ino);
    if (!OpenOutput(sOut, bReplace, file, r)) return r;
    if (!file.CanWriteAt()) {
        ConvertSpooled(head, counts, file, options, rep, r, before);
        return r;
    }
    const EngineOptions o = WorkerOptions(options);
    rep.dDelay = o.dProgressDelay;
    const WorkEnd end = ConvertArriving(head, counts, file, o, rep, r, before);
    if (r.write != WriteStatus::Ok) return r;
    if (end == WorkEnd::ReadFailed && !r.sReason.empty()) {
        r.load = LoadStatus::CannotOpen; // a read of the stream failed, as a spool's read would say
        return r;
    }
    // The chunks that may follow the data (a LIST, a cue) are read too, so that the writer of a
    // whole file ends as it would into a reader that reads it all; an endless stream is let go.
    if (end == WorkEnd::Done) DrainStandardInput(RewindableInput::kLimit);
    Finish(end, rep, file, r);
    return r;
}

} // namespace tamzu::stream
