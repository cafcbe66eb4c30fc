#include "wave/state/WaveSource.h"

#include "wave/base/InputFile.h"
#include "wave/state/MemoryBudget.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

namespace tamzu {

namespace {

// Whether two readings of a file's header describe the same samples.
bool SameSamples(const WaveHeader& a, const WaveHeader& b) {
    return a.nFormatTag == b.nFormatTag && a.nSubFormat == b.nSubFormat && a.nChannels == b.nChannels &&
           a.nSampleRate == b.nSampleRate && a.nBitsPerSample == b.nBitsPerSample &&
           a.nValidBits == b.nValidBits && a.nChannelMask == b.nChannelMask && a.bHasMask == b.bHasMask &&
           a.nDataSize == b.nDataSize && a.nFrames == b.nFrames;
}

SampleSpan Whole(const SampleBuffer& samples) {
    return SampleSpan{samples.get(), 0, samples.size()};
}

// The bytes of a header's whole frames, which the facts are of.
std::uint64_t DataBytes(const WaveHeader& h) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(h.nFrames, 0)) * LayoutOf(h).nFrameBytes;
}

} // namespace

bool FitsInMemory(const WaveHeader& header) {
    // The system grants far larger requests than it can back, and the first drawing would then die
    // touching them: what the computed state writes must fit in the machine.
    const std::uint64_t nMemory = PhysicalMemory();
    return nMemory == 0 || ComputedBytes(header) <= nMemory;
}

LoadResult WaveSource::Load(const std::string& path, CWaveState& state) {
    const std::uint64_t nBudget = ViewMemoryBudget();
    LoadResult result = LoadWaveFile(path, state, [nBudget](const WaveHeader& h) {
        return ComputedBytes(h) <= nBudget && FitsInMemory(h);
    });
    const bool bTooLarge = result.status == LoadStatus::TooLongForView && result.header.nFrames <= INT32_MAX;
    if (result.status == LoadStatus::OutOfMemory || bTooLarge)
        result = m_spans.Open(path, state);
    else if (result.ok())
        m_spans.Close();
    if (result.ok()) {
        m_sPath = path;
        m_header = result.header;
        m_identity = result.identity;
        m_facts = result.facts;
        m_bCoefSet = 0;
        m_pass.Stop();
        m_bPassStarted = false;
    }
    return result;
}

void WaveSource::ReadFacts() {
    if (!m_spans.IsOpen() || m_bPassStarted) return;
    m_bPassStarted = true;
    // A descriptor of the pass's own, so that the spans' may close while it reads.
    const int fd = fcntl(m_spans.Descriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return; // nothing is known: a save refuses
    m_pass.Start(fd, m_spans.DataAt(), DataBytes(m_header), LayoutOf(m_header), m_factsListener);
}

bool WaveSource::Facts(SampleFacts& facts) const {
    if (m_spans.IsOpen()) return m_pass.Facts(facts);
    facts = m_facts;
    // A classic format's samples are in the state whole, and never read again.
    return !m_sPath.empty() && !LayoutOf(m_header).bClassic;
}

bool WaveSource::WaitForFacts(SampleFacts& facts, const std::function<bool()>& keepWaiting) {
    ReadFacts();
    if (m_spans.IsOpen())
        while (!m_pass.WaitFor(50))
            if (keepWaiting && !keepWaiting()) return false;
    return Facts(facts);
}

bool WaveSource::SignalsPending(const CWaveState& state) const {
    return state.m_bComputed == 0 && !m_spans.IsOpen();
}

bool WaveSource::ComputeSignals(CWaveState& state, const ProgressFn& progress) const {
    return !SignalsPending(state) || state.Compute(progress);
}

ShownSignals WaveSource::Shown(CWaveState& state, std::ptrdiff_t nFrom, std::size_t nInput,
                               std::ptrdiff_t nDoubledFrom, std::size_t nDoubled) {
    ShownSignals shown;
    if (!m_spans.IsOpen()) {
        // Each step on its own: the filter reads the input, not the zero-inserted signal.
        if (SignalsPending(state)) {
            state.SetCoefficients();
            (void)state.Interpolate();
            (void)state.Filter();
        }
        shown.input = Whole(state.m_pInL);
        shown.interpolated = Whole(state.m_pIntpL);
        shown.output = Whole(state.m_pOutL);
        return shown;
    }
    if (m_bCoefSet == 0) state.SetCoefficients();
    m_bCoefSet = 1;
    m_input.assign(nInput, 0.0);
    m_interp.assign(nDoubled, 0.0);
    m_output.assign(nDoubled, 0.0);
    bool bWhole = m_spans.ReadInput(nFrom, nInput, m_input.data());
    bWhole = m_spans.Interpolated(nDoubledFrom, nDoubled, m_interp.data()) && bWhole;
    const double dClip = LayoutOf(m_spans.Header()).dClip;
    bWhole = m_spans.Filtered(state.m_dCoef, dClip, nDoubledFrom, nDoubled, m_output.data()) && bWhole;
    shown.input = SampleSpan{m_input.data(), nFrom, nInput};
    shown.interpolated = SampleSpan{m_interp.data(), nDoubledFrom, nDoubled};
    shown.output = SampleSpan{m_output.data(), nDoubledFrom, nDoubled};
    shown.bWhole = bWhole && !m_spans.Changed();
    return shown;
}

InputCheck SourceCheck::Hooks(std::function<bool()> keepWaiting) {
    m_keepWaiting = std::move(keepWaiting);
    InputCheck check;
    check.opened = [this](int fd, const FileHeader& read) { return Opened(fd, read); };
    check.written = [this](int fd) { return Written(fd); };
    return check;
}

bool SourceCheck::NameChanged() const {
    struct stat st {};
    return ::stat(m_source.LoadedPath().c_str(), &st) != 0 ||
           !m_source.LoadedIdentity().Unchanged(FileIdentity::Of(st));
}

bool SourceCheck::Opened(int fd, const FileHeader& read) {
    if (!m_source.LoadedIdentity().Unchanged(read.identity) ||
        !SameSamples(read.header, m_source.LoadedHeader()))
        return false;
    m_header = read.header;
    const int fdPass = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (fdPass < 0) return false;
    m_pass.Start(fdPass, read.nDataAt, DataBytes(read.header), LayoutOf(read.header));
    return true;
}

bool SourceCheck::Written(int fd) {
    SampleFacts loaded, now;
    if (!m_source.WaitForFacts(loaded, m_keepWaiting)) return false;
    while (!m_pass.WaitFor(50))
        if (m_keepWaiting && !m_keepWaiting()) return false;
    if (!m_pass.Facts(now) || now.nDigest != loaded.nDigest) return false;
    // The last look, after every read: a file written to meanwhile has a new modification time.
    struct stat st {};
    return fstat(fd, &st) == 0 && m_source.LoadedIdentity().Unchanged(FileIdentity::Of(st)) && !NameChanged();
}

} // namespace tamzu
