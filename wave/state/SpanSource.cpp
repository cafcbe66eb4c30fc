/*
 * Serves runs of a wave's input, zero-inserted or filtered samples straight from an open file,
 * keeping none of them between calls. Open checks the header, prepares the caller's state and
 * takes ownership of the descriptor. Sample reads then go through ReadInput, which Reader wraps
 * for one channel. InterpolatedFrom and FilteredFrom work on any such reader: they map a span of
 * output samples, two to each input frame, to the input span it needs, read that once and compute
 * from it.
 */
#include "wave/state/SpanSource.h"

#include "wave/base/InputFile.h"
#include "wave/dsp/FilterEngine.h"
#include "wave/dsp/FilterGeometry.h"
#include "wave/format/SampleCodec.h"
#include "wave/state/WaveState.h"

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

// Floor division by 2, for indices that may lie before the signal.
std::ptrdiff_t HalfDown(std::ptrdiff_t j) {
    // Plain division rounds towards zero and would give -1 for j = -3; this gives -((1 + 3) / 2) =
    // -2.
    return j >= 0 ? j / 2 : -((1 - j) / 2);
}

// Reads up to n bytes at nAt; fewer only at the end of the file or on an error.
std::size_t ReadAt(int fd, unsigned char* p, std::size_t n, std::int64_t nAt) {
    int nErrno = 0;
    return ReadFullyAt(fd, p, n, nAt, nErrno);
}

} // namespace

SpanSource::~SpanSource() {
    Close();
}

SpanSource::SpanSource(SpanSource&& other) noexcept {
    *this = std::move(other);
}

SpanSource& SpanSource::operator=(SpanSource&& other) noexcept {
    if (this != &other) {
        Close();
        // The other source is left with -1, so its destructor does not close the descriptor that
        // now belongs here.
        m_fd = std::exchange(other.m_fd, -1);
        m_sPath = std::move(other.m_sPath);
        m_header = other.m_header;
        m_nDataAt = other.m_nDataAt;
        m_identity = other.m_identity;
    }
    return *this;
}

void SpanSource::Close() {
    // Setting the descriptor to -1 afterwards makes a second Close harmless.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

namespace {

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

LoadResult SpanSource::Open(const std::string& path, CWaveState& state) {
    LoadResult result;
    // The descriptor belongs to this local source until the end, so each early return closes it
    // and leaves both the caller's state and the file held so far as they were.
    SpanSource fresh;
    const FileHeader read = OpenWaveFile(path, &fresh.m_fd);
    result.status = read.status;
    result.header = read.header;
    result.sReason = read.sReason;
    result.openFailure = read.openFailure;
    result.identity = read.identity;
    if (!result.ok()) return result;
    const WaveHeader& h = result.header;
    if (!WindowShows(h)) {
        result.status = LoadStatus::Unconvertible;
        return result;
    }
    // The state counts frames in an int. The data size needs no such test here, since AdoptHeader
    // clamps it.
    if (h.nFrames > INT32_MAX) {
        result.status = LoadStatus::TooLongForView;
        return result;
    }
    fresh.m_nDataAt = read.nDataAt;
    fresh.m_identity = read.identity;
    fresh.m_sPath = path;
    fresh.m_header = h;
    DescriptorSource src(fresh.m_fd, read.nStartAt);
    // The metadata reader gets the data's offset relative to where the source starts, while
    // m_nDataAt keeps the offset within the file for ReadInput.
    result.metadata = ReadMetadata(src, h, read.nDataAt - read.nStartAt);

    // No refusal follows from here on, so the state may now be changed.
    AdoptHeader(h, state);
    state.m_pCarried = result.metadata.carried;
    ReleaseBuffers(state);
    state.m_bLoaded = 1;
    state.m_bComputed = 0;
    *this = std::move(fresh);
    return result;
}

bool SpanSource::ReadInput(std::ptrdiff_t iFirst, std::size_t n, double* out, int nChannel) const {
    // Zeros go in first, so whatever is not decoded below, outside the signal or past a short
    // read, is already right.
    std::fill(out, out + n, 0.0);
    const auto nFrames = static_cast<std::ptrdiff_t>(std::max<std::int64_t>(m_header.nFrames, 0));
    const std::ptrdiff_t iLo = std::max<std::ptrdiff_t>(iFirst, 0);
    const std::ptrdiff_t iHi = std::min<std::ptrdiff_t>(iFirst + static_cast<std::ptrdiff_t>(n), nFrames);
    // A span wholly outside the signal, a closed source or a channel the file lacks counts as a
    // complete read of zeros.
    if (iLo >= iHi || m_fd < 0 || nChannel < 0 || nChannel >= m_header.nChannels) return true;
    const SampleLayout l = LayoutOf(m_header);
    const auto nWant = static_cast<std::size_t>(iHi - iLo);
    std::vector<unsigned char> bytes(nWant * l.nFrameBytes);
    const std::size_t nGot =
        ReadAt(m_fd, bytes.data(), bytes.size(),
               m_nDataAt + static_cast<std::int64_t>(iLo) * static_cast<std::int64_t>(l.nFrameBytes));
    // A frame cut off by the end of the file is dropped, and its place stays zero.
    const std::size_t nWhole = nGot / l.nFrameBytes;
    // With iFirst = -3 the first frame in the file lands at out[3], after three zeros.
    double* pOut = out + (iLo - iFirst);
    if (l.bClassic) {
        // The load's own decoding of the classic formats, both channels, of which the panels show one.
        const bool bMono = m_header.nChannels == 1;
        // The stereo decoder writes both channels at once, so the one not asked for goes to this
        // scratch buffer.
        std::vector<double> other(bMono ? 0 : nWhole);
        // The count is in samples, not frames, hence twice nWhole for stereo. The start index is 0
        // because pOut already points at the run's first sample.
        DecodeSamples(bytes.data(), nWhole * (bMono ? 1 : 2), m_header.nBytesPerSample, bMono, 0,
                      nChannel == 0 ? pOut : other.data(), nChannel == 0 ? other.data() : pOut);
    } else {
        DecodeChannel(l, bytes.data(), nWhole, nChannel, pOut, ViewScale(l));
    }
    return nWhole == nWant;
}

SampleReader SpanSource::Reader(int nChannel) const {
    // The reader holds a pointer to this source, so the source must not be moved, closed or
    // destroyed while the reader is in use.
    return [this, nChannel](std::ptrdiff_t iFirst, std::size_t n, double* out) {
        return ReadInput(iFirst, n, out, nChannel);
    };
}

bool InterpolatedFrom(const SampleReader& read, std::ptrdiff_t jFirst, std::size_t n, double* out) {
    if (n == 0) return true;
    const std::ptrdiff_t iLo = HalfDown(jFirst);
    // For jFirst = 3 and n = 4 the span is samples 3 to 6, so iLo is 1, iHi is 4 and inputs 1 to 3
    // are read. The first even sample is 4, at k = 1 and m = 1, so out[1] takes input 2 and out[3]
    // takes input 3.
    const std::ptrdiff_t iHi = HalfDown(jFirst + static_cast<std::ptrdiff_t>(n) - 1) + 1;
    std::vector<double> in(static_cast<std::size_t>(iHi - iLo));
    const bool bWhole = read(iLo, in.size(), in.data());
    // Even sample j is input j / 2; the first even one is jFirst itself or the one after it.
    std::fill(out, out + n, 0.0);
    // Comparing the remainder with 0 also works for a negative odd jFirst, whose remainder is -1.
    const std::size_t kFirstEven = jFirst % 2 == 0 ? 0 : 1;
    for (std::size_t k = kFirstEven, m = static_cast<std::size_t>(
                                         HalfDown(jFirst + static_cast<std::ptrdiff_t>(kFirstEven)) - iLo);
         k < n; k += 2, ++m)
        out[k] = in[m];
    return bWhole;
}

bool FilteredFrom(const SampleReader& read, std::int64_t nFrames, const double* coef, double dLimit,
                  std::ptrdiff_t jFirst, std::size_t n, double* out) {
    std::fill(out, out + n, 0.0);
    const auto nHeld = static_cast<std::ptrdiff_t>(std::max<std::int64_t>(nFrames, 0));
    const std::ptrdiff_t jLo = std::max<std::ptrdiff_t>(jFirst, 0);
    // Each input frame yields two outputs, so the signal ends at 2 * nHeld and the rest of the
    // span keeps its zeros.
    const std::ptrdiff_t jHi = std::min<std::ptrdiff_t>(jFirst + static_cast<std::ptrdiff_t>(n), 2 * nHeld);
    if (jLo >= jHi) return true;
    // Output j draws on inputs j / 2 - 49 to j / 2: the span's outputs need the history before them.
    const std::ptrdiff_t iBase = std::max<std::ptrdiff_t>(0, jLo / 2 - kHistory);
    // One past the input of the last output: for outputs 200 to 299, jHi is 300 and iEnd is 299 /
    // 2 + 1 = 150, while iBase is 100 - kHistory.
    const std::ptrdiff_t iEnd = (jHi - 1) / 2 + 1;
    std::vector<double> in(static_cast<std::size_t>(iEnd - iBase));
    const bool bWhole = read(iBase, in.size(), in.data());
    // One thread asked for: the machine's CPUs are not counted for every block.
    const Simd simd = ResolveOptions(EngineOptions{1, Simd::Auto, 0.0}).simd;
    // jLo and jHi are positions in the whole signal, and iBase tells the filter which input in[0]
    // is. The output pointer skips the zeros that stand for samples before 0.
    FilterRangeWith(simd, coef, in.data(), iBase, dLimit, out + (jLo - jFirst), jLo, jHi);
    return bWhole;
}

bool SpanSource::Interpolated(std::ptrdiff_t jFirst, std::size_t n, double* out, int nChannel) const {
    return InterpolatedFrom(Reader(nChannel), jFirst, n, out);
}

bool SpanSource::Filtered(const double* coef, double dLimit, std::ptrdiff_t jFirst, std::size_t n,
                          double* out, int nChannel) const {
    return FilteredFrom(Reader(nChannel), m_header.nFrames, coef, dLimit, jFirst, n, out);
}

bool SpanSource::Changed() const {
    if (m_fd < 0) return false;
    struct stat st {};
    // The open descriptor shows writes and resizing, but it stays with the old file when the path
    // is removed or replaced, so the path is looked up as well. A failed lookup of either counts
    // as a change.
    if (::fstat(m_fd, &st) != 0 || !m_identity.Unchanged(FileIdentity::Of(st))) return true;
    return ::stat(m_sPath.c_str(), &st) != 0 || !m_identity.SameFile(FileIdentity::Of(st));
}

} // namespace tamzu
