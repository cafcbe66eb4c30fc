/*
 * Gives stretches of a wave file's first channel as doubles, read on demand from a descriptor kept
 * open, so that the state holds the header but no samples. Open must succeed first: it checks the
 * header, notes where the samples start and which file it was, and empties the state's buffers.
 * ReadInput then decodes frames by position, and Interpolated and Filtered build their double-rate
 * spans on it; indices outside the signal give zeros. Changed compares the file with what Open
 * recorded. The free functions at the top work out a memory budget.
 */
#include "wave/SpanSource.h"

#include "wave/FilterEngine.h"
#include "wave/InputFile.h"
#include "wave/SampleCodec.h"
#include "wave/WaveState.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tamzu {

namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// Floor division by 2, for indices that may lie before the signal.
std::ptrdiff_t HalfDown(std::ptrdiff_t j) {
    // Plain division rounds toward zero and would put -1 on frame 0; here -1 and -2 give -1, and
    // -3 gives -2.
    return j >= 0 ? j / 2 : -((1 - j) / 2);
}

struct FileIdentity {
    std::uint64_t nDev = 0, nIno = 0;
    std::int64_t nSize = 0, nMtimeSec = 0, nMtimeNsec = 0;
    bool bLinked = false;
};

FileIdentity IdentityOf(const struct stat& st) {
    // The link count drops to 0 when the file's last name is removed, though an open descriptor
    // still reads it.
    return {static_cast<std::uint64_t>(st.st_dev),         static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_size),         static_cast<std::int64_t>(st.st_mtim.tv_sec),
            static_cast<std::int64_t>(st.st_mtim.tv_nsec), st.st_nlink > 0};
}

// Reads up to n bytes at nAt; fewer only at the end of the file or on an error.
std::size_t ReadAt(int fd, unsigned char* p, std::size_t n, std::int64_t nAt) {
    int nErrno = 0;
    return ReadFullyAt(fd, p, n, nAt, nErrno);
}

} // namespace

std::uint64_t PhysicalMemory() {
    const long nPages = sysconf(_SC_PHYS_PAGES);
    const long nPageSize = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a value it cannot tell; 0 then means "unknown" to
    // DefaultViewMemoryBudget.
    if (nPages <= 0 || nPageSize <= 0) return 0;
    return static_cast<std::uint64_t>(nPages) * static_cast<std::uint64_t>(nPageSize);
}

std::uint64_t DefaultViewMemoryBudget(std::uint64_t nPhysical) {
    // An eighth of memory below 8 GiB, so 4 GiB gives 512 MiB; from 8 GiB on, or when the size is
    // unknown, 1 GiB.
    return nPhysical != 0 && nPhysical < 8 * kGiB ? nPhysical / 8 : kGiB;
}

bool ParseByteCount(const char* pText, std::uint64_t& nBytes) {
    // strtoull would take leading blanks and a sign, and turn "-1" into a huge count, so the text
    // must start with a digit.
    if (pText == nullptr || *pText < '0' || *pText > '9') return false;
    errno = 0;
    char* pEnd = nullptr;
    const unsigned long long n = std::strtoull(pText, &pEnd, 10);
    if (errno != 0) return false;
    unsigned nShift = 0;
    if (*pEnd == 'K' || *pEnd == 'k') nShift = 10;
    if (*pEnd == 'M' || *pEnd == 'm') nShift = 20;
    if (*pEnd == 'G' || *pEnd == 'g') nShift = 30;
    if (nShift != 0) ++pEnd;
    // Nothing may follow the suffix: "64M" gives 67108864, "64MB" is refused. The shift must not
    // lose high bits either, and nBytes is left as it was on a refusal.
    if (*pEnd != '\0' || n > (UINT64_MAX >> nShift)) return false;
    nBytes = static_cast<std::uint64_t>(n) << nShift;
    return true;
}

std::uint64_t ViewMemoryBudget() {
    std::uint64_t n = 0;
    // An unset or malformed variable falls back to the default, while "0" is taken as a budget of
    // 0.
    if (ParseByteCount(std::getenv("TAMZU_VIEW_MEMORY"), n)) return n;
    return DefaultViewMemoryBudget(PhysicalMemory());
}

SpanSource::~SpanSource() {
    Close();
}

SpanSource::SpanSource(SpanSource&& other) noexcept {
    *this = std::move(other);
}

SpanSource& SpanSource::operator=(SpanSource&& other) noexcept {
    if (this != &other) {
        Close();
        // The source is left with -1, so its destructor does not close the descriptor that now
        // belongs here.
        m_fd = std::exchange(other.m_fd, -1);
        m_sPath = std::move(other.m_sPath);
        m_header = other.m_header;
        m_nDataAt = other.m_nDataAt;
        m_nDev = other.m_nDev;
        m_nIno = other.m_nIno;
        m_nSize = other.m_nSize;
        m_nMtimeSec = other.m_nMtimeSec;
        m_nMtimeNsec = other.m_nMtimeNsec;
    }
    return *this;
}

void SpanSource::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

namespace {

// The header of the file open at fd, read through a stream of its own, and where the samples start.
LoadStatus ReadHeaderAt(int fd, WaveHeader& h, std::int64_t& nDataAt, std::string& sReason) {
    // The stream gets a duplicate descriptor, because fclose closes the one it holds and fd must
    // stay open for the later reads.
    std::FILE* pFile = ReadStreamOf(::fcntl(fd, F_DUPFD_CLOEXEC, 0), sReason);
    if (pFile == nullptr) return LoadStatus::CannotOpen;
    LoadStatus status = LoadStatus::ReadFailed;
    {
        FileSource src(pFile);
        status = ReadHeader(src, h);
        // ReadHeader stops right after the data chunk's size field, so on success this is the
        // position of the first sample.
        nDataAt = src.Tell();
        if (status == LoadStatus::Ok && (nDataAt < 0 || src.Failed())) status = LoadStatus::ReadFailed;
    }
    std::fclose(pFile);
    return status;
}

void ReleaseBuffers(CWaveState& state) {
    state.m_pInL = SampleBuffer();
    state.m_pInR = SampleBuffer();
    state.m_pIntpL = SampleBuffer();
    state.m_pIntpR = SampleBuffer();
    state.m_pOutL = SampleBuffer();
    state.m_pOutR = SampleBuffer();
    state.m_bInAlloc = 0;
    state.m_bIntpAlloc = 0;
    state.m_bOutAlloc = 0;
}

} // namespace

// Everything is gathered in fresh and moved in at the end, so a refusal leaves both this source
// and the caller's state as they were, and fresh's destructor closes the new descriptor.
LoadResult SpanSource::Open(const std::string& path, CWaveState& state) {
    LoadResult result;
    SpanSource fresh;
    fresh.m_fd = OpenRegularFile(path, result.sReason, &result.openFailure);
    if (fresh.m_fd < 0) {
        result.status = LoadStatus::CannotOpen;
        return result;
    }
    WaveHeader& h = result.header;
    result.status = ReadHeaderAt(fresh.m_fd, h, fresh.m_nDataAt, result.sReason);
    if (!result.ok()) return result;
    // As the load: what cannot be converted is refused, a rate that cannot be doubled at the write.
    const Refusal why = CheckFormat(h);
    if (why != Refusal::None && why != Refusal::ZeroRate && why != Refusal::RateTooHigh) {
        result.status = LoadStatus::Unconvertible;
        return result;
    }
    // AdoptHeader stores the frame count in an int. Unlike LoadWave, a data size past INT32_MAX is
    // no reason to refuse here.
    if (h.nFrames > INT32_MAX) {
        result.status = LoadStatus::TooLongForView;
        return result;
    }
    struct stat st {};
    if (::fstat(fresh.m_fd, &st) != 0) {
        result.status = LoadStatus::ReadFailed;
        return result;
    }
    const FileIdentity id = IdentityOf(st);
    fresh.m_nDev = id.nDev;
    fresh.m_nIno = id.nIno;
    fresh.m_nSize = id.nSize;
    fresh.m_nMtimeSec = id.nMtimeSec;
    fresh.m_nMtimeNsec = id.nMtimeNsec;
    fresh.m_sPath = path;
    fresh.m_header = h;

    AdoptHeader(h, state);
    ReleaseBuffers(state);
    state.m_bLoaded = 1;
    state.m_bComputed = 0;
    *this = std::move(fresh);
    return result;
}

// False means that the file gave fewer bytes than the header promised; the frames not read stay 0
// from the fill.
bool SpanSource::ReadInput(std::ptrdiff_t iFirst, std::size_t n, double* out) const {
    std::fill(out, out + n, 0.0);
    const auto nFrames = static_cast<std::ptrdiff_t>(std::max<std::int64_t>(m_header.nFrames, 0));
    const std::ptrdiff_t iLo = std::max<std::ptrdiff_t>(iFirst, 0);
    // Clips the span to the signal: iFirst -3 with n 8 in a long file reads frames 0 to 4 and
    // writes them from out[3] on.
    const std::ptrdiff_t iHi = std::min<std::ptrdiff_t>(iFirst + static_cast<std::ptrdiff_t>(n), nFrames);
    if (iLo >= iHi || m_fd < 0) return true;
    const SampleLayout l = LayoutOf(m_header);
    const auto nWant = static_cast<std::size_t>(iHi - iLo);
    std::vector<unsigned char> bytes(nWant * l.nFrameBytes);
    const std::size_t nGot =
        ReadAt(m_fd, bytes.data(), bytes.size(),
               m_nDataAt + static_cast<std::int64_t>(iLo) * static_cast<std::int64_t>(l.nFrameBytes));
    const std::size_t nWhole = nGot / l.nFrameBytes;
    double* pOut = out + (iLo - iFirst);
    if (l.bClassic) {
        // The load's own decoding of the classic formats, both channels, of which the panels show one.
        const bool bMono = m_header.nChannels == 1;
        // DecodeSamples writes the second channel of interleaved data too, so it needs room even
        // though the result is dropped.
        std::vector<double> right(nWhole);
        DecodeSamples(bytes.data(), nWhole * (bMono ? 1 : 2), m_header.nBytesPerSample, bMono, 0, pOut,
                      right.data());
    } else {
        DecodeChannel(l, bytes.data(), nWhole, 0, pOut, ViewScale(l));
    }
    return nWhole == nWant;
}

// Puts a zero after each input frame: even j takes frame j / 2, odd j is 0. For jFirst -3 and n 6,
// j runs from -3 to 2 and frames -2 to 1 are read.
bool SpanSource::Interpolated(std::ptrdiff_t jFirst, std::size_t n, double* out) const {
    if (n == 0) return true;
    const std::ptrdiff_t iLo = HalfDown(jFirst);
    const std::ptrdiff_t iHi = HalfDown(jFirst + static_cast<std::ptrdiff_t>(n) - 1) + 1;
    std::vector<double> in(static_cast<std::size_t>(iHi - iLo));
    const bool bWhole = ReadInput(iLo, in.size(), in.data());
    for (std::size_t k = 0; k < n; ++k) {
        const std::ptrdiff_t j = jFirst + static_cast<std::ptrdiff_t>(k);
        // An odd negative j has remainder -1, so the test is against 0, not 1.
        out[k] = j % 2 == 0 ? in[static_cast<std::size_t>(HalfDown(j) - iLo)] : 0.0;
    }
    return bWhole;
}

bool SpanSource::Filtered(const double* coef, double dLimit, std::ptrdiff_t jFirst, std::size_t n,
                          double* out) const {
    std::fill(out, out + n, 0.0);
    const auto nFrames = static_cast<std::ptrdiff_t>(std::max<std::int64_t>(m_header.nFrames, 0));
    const std::ptrdiff_t jLo = std::max<std::ptrdiff_t>(jFirst, 0);
    const std::ptrdiff_t jHi = std::min<std::ptrdiff_t>(jFirst + static_cast<std::ptrdiff_t>(n), 2 * nFrames);
    if (jLo >= jHi) return true;
    // Output j draws on inputs j / 2 - 49 to j / 2: the span's outputs need the history before them.
    const std::ptrdiff_t iBase = std::max<std::ptrdiff_t>(0, jLo / 2 - kHistory);
    // One past the last input needed: outputs 200 to 209 end at input 104, so iEnd is 105.
    const std::ptrdiff_t iEnd = (jHi - 1) / 2 + 1;
    std::vector<double> in(static_cast<std::size_t>(iEnd - iBase));
    const bool bWhole = ReadInput(iBase, in.size(), in.data());
    // in starts at input iBase, not at 0, so the filter is told that offset; out is moved on so
    // that output jLo lands in its own place in the span.
    FilterRangeWith(ResolveOptions({}).simd, coef, in.data(), iBase, dLimit, out + (jLo - jFirst), jLo, jHi);
    return bWhole;
}

bool SpanSource::Changed() const {
    if (m_fd < 0) return false;
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) return true;
    const FileIdentity open = IdentityOf(st);
    // These catch a file rewritten in place or deleted since Open, seen through the descriptor
    // itself.
    if (!open.bLinked || open.nSize != m_nSize || open.nMtimeSec != m_nMtimeSec ||
        open.nMtimeNsec != m_nMtimeNsec)
        return true;
    // A new file renamed onto the path leaves the open one untouched, perhaps still linked under
    // another name, so the path is looked up again and must lead to the same device and inode.
    if (::stat(m_sPath.c_str(), &st) != 0) return true;
    const FileIdentity named = IdentityOf(st);
    return named.nDev != m_nDev || named.nIno != m_nIno;
}

} // namespace tamzu
