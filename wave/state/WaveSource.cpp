#include "wave/state/WaveSource.h"

#include "wave/base/InputFile.h"
#include "wave/state/MemoryBudget.h"
#include "wave/stream/ContainerStream.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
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

HeldSpool::~HeldSpool() {
    Reset();
}

void HeldSpool::Reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
}

bool FitsInMemory(const WaveHeader& header) {
    // The system grants far larger requests than it can back, and the first drawing would then die
    // touching them: what the computed state writes must fit in the machine.
    const std::uint64_t nMemory = PhysicalMemory();
    return nMemory == 0 || ComputedBytes(header) <= nMemory;
}

bool WaveSource::Changed() const {
    if (m_heldSpool.Descriptor() < 0) return m_spans.Changed();
    // The spool is unnamed and never written again: it is the file loaded that may change.
    struct stat st {};
    return ::stat(m_sPath.c_str(), &st) != 0 || !m_identity.Unchanged(FileIdentity::Of(st));
}

LoadResult WaveSource::OpenSoundHeld(const std::string& path, CWaveState& state) {
    LoadResult result;
    const int fd = OpenRegularFile(path, result.sReason, &result.openFailure);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) ::close(fd);
        result.status = LoadStatus::CannotOpen;
        return result;
    }
    SoundReader sound;
    bool bReadFailed = false;
    const int fdSpool = sound.Open(fd) ? stream::SpoolAsWave(sound, result.sReason, bReadFailed,
                                                             DefaultThreads(ThreadUse::Stream))
                                       : -1;
    if (fdSpool < 0) {
        ::close(fd);
        result.status = bReadFailed ? LoadStatus::ReadFailed : LoadStatus::OutOfMemory;
        return result;
    }
    // The spans hold the wave open by a descriptor of their own, and look at it by its name, which
    // lasts while the spool's descriptor does.
    result = m_spans.Open("/proc/self/fd/" + std::to_string(fdSpool), state);
    ::close(fd);
    if (result.ok())
        m_heldSpool.Reset(fdSpool);
    else
        ::close(fdSpool);
    // The save checks the file loaded, not the wave made of it.
    result.identity = FileIdentity::Of(st);
    result.container = sound.Kind();
    result.bLossy = sound.Lossy();
    return result;
}

LoadResult WaveSource::Load(const std::string& path, CWaveState& state) {
    // The overview reads the buffers and the file that the load replaces.
    m_overview.Forget();
    const std::uint64_t nBudget = ViewMemoryBudget();
    std::vector<SampleBuffer> extra;
    LoadResult result = LoadWaveFile(
        path, state,
        [nBudget](const WaveHeader& h) { return ComputedBytes(h) <= nBudget && FitsInMemory(h); }, &extra);
    const bool bTooLarge = result.status == LoadStatus::TooLongForView && result.header.nFrames <= INT32_MAX;
    bool bHeldSound = false; // a spool of this load's is held open
    if (result.status == LoadStatus::OutOfMemory || bTooLarge) {
        bHeldSound = result.container != Container::Wave;
        result = bHeldSound ? OpenSoundHeld(path, state) : m_spans.Open(path, state);
        if (result.ok()) m_extra.clear();
    } else if (result.ok()) {
        m_spans.Close();
        m_extra = std::move(extra);
    }
    if (result.ok()) {
        if (!bHeldSound) m_heldSpool.Reset(); // the former file's spool goes
        m_sPath = path;
        m_header = result.header;
        m_identity = result.identity;
        m_container = result.container;
        m_bLossy = result.bLossy;
        m_facts = result.facts;
        m_bCoefSet = 0;
        m_pass.Stop();
        m_bPassStarted = false;
        ++m_nLoads;
        m_clips.clear();
    }
    return result;
}

void WaveSource::ReadFacts() {
    if (!m_spans.IsOpen() || m_bPassStarted) return;
    m_bPassStarted = true;
    // A descriptor of the pass's own, so that the spans' may close while it reads.
    const int fd = fcntl(m_spans.Descriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return; // nothing is known: a save refuses
    m_pass.Start(fd, m_spans.DataAt(), DataBytes(m_header), LayoutOf(m_header), m_factsListener, true);
}

std::vector<ClipTally> WaveSource::ClipFacts() const {
    std::vector<ClipTally> clips;
    if (m_spans.IsOpen()) {
        m_pass.Clips(clips);
        return clips;
    }
    return m_clips;
}

bool WaveSource::Facts(SampleFacts& facts) const {
    if (m_spans.IsOpen()) return m_pass.Facts(facts);
    facts = m_facts;
    // Known of every whole load: a save into another container reads even a classic format again.
    return !m_sPath.empty();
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

bool WaveSource::ComputeSignals(CWaveState& state, const ProgressFn& progress) {
    if (!SignalsPending(state)) return true;
    ClipTally clips[2];
    if (!state.Compute(progress, clips)) return false;
    m_clips.assign(std::begin(clips), std::end(clips));
    return true;
}

ShownSignals WaveSource::Shown(CWaveState& state, std::ptrdiff_t nFrom, std::size_t nInput,
                               std::ptrdiff_t nDoubledFrom, std::size_t nDoubled) {
    return Shown(state, 0, PanelRequest{nFrom, nInput, 1}, PanelRequest{nDoubledFrom, nDoubled, 1});
}

namespace {

// A buffer read as a signal: zeros outside it, as its zero-filled tail would hold.
SampleReader BufferReader(const SampleBuffer& b) {
    return [&b](std::ptrdiff_t nFirst, std::size_t n, double* out) {
        std::fill(out, out + n, 0.0);
        const auto nSize = static_cast<std::ptrdiff_t>(b.size());
        const std::ptrdiff_t nLo = std::clamp<std::ptrdiff_t>(nFirst, 0, nSize);
        const std::ptrdiff_t nHi =
            std::clamp<std::ptrdiff_t>(nFirst + static_cast<std::ptrdiff_t>(n), 0, nSize);
        if (nLo < nHi) std::copy(b.get() + nLo, b.get() + nHi, out + (nLo - nFirst));
        return true;
    };
}

// One signal of a panel: its columns' ranges when the request puts several samples in a column;
// else the whole buffer when there is one, or the requested samples read into held.
bool ShowSignal(const SampleReader& read, const SampleBuffer* pWhole, const PanelRequest& request,
                std::vector<double>& held, SampleSpan& span, std::vector<SampleRange>& columns) {
    if (request.nPerColumn > 1) return ColumnRanges(read, request, columns);
    if (pWhole != nullptr) {
        span = Whole(*pWhole);
        return true;
    }
    held.assign(request.nCount, 0.0);
    span = SampleSpan{held.data(), request.nFrom, request.nCount};
    return read(request.nFrom, request.nCount, held.data());
}

} // namespace

void WaveSource::ComputeStepsPending(CWaveState& state) {
    if (!SignalsPending(state)) return;
    // Each step on its own: the filter reads the input, not the zero-inserted signal.
    state.SetCoefficients();
    ClipTally clips[2];
    (void)state.Interpolate();
    if (state.Filter({}, clips)) m_clips.assign(std::begin(clips), std::end(clips));
}

ShownSignals WaveSource::Shown(CWaveState& state, int nChannel, const PanelRequest& input,
                               const PanelRequest& doubled) {
    ShownSignals shown;
    SampleReader readInput, readInterp, readOutput;
    const SampleBuffer *pInput = nullptr, *pInterp = nullptr, *pOutput = nullptr;
    if (!m_spans.IsOpen()) {
        ComputeStepsPending(state);
        if (nChannel < 2 || static_cast<std::size_t>(nChannel - 2) >= m_extra.size()) {
            const bool bRight = nChannel == 1;
            pInput = bRight ? &state.m_pInR : &state.m_pInL;
            pInterp = bRight ? &state.m_pIntpR : &state.m_pIntpL;
            pOutput = bRight ? &state.m_pOutR : &state.m_pOutL;
            readInput = BufferReader(*pInput);
            readInterp = BufferReader(*pInterp);
            readOutput = BufferReader(*pOutput);
        } else {
            // The channels past the second hold their input alone; the panels compute what they show.
            pInput = &m_extra[static_cast<std::size_t>(nChannel - 2)];
            readInput = BufferReader(*pInput);
        }
    } else {
        readInput = m_spans.Reader(nChannel);
    }
    if (!readInterp) {
        if (m_bCoefSet == 0) state.SetCoefficients();
        m_bCoefSet = 1;
        if (input.nPerColumn > 1 && doubled.nPerColumn > 1) {
            // Millions of samples a drawing: the input is read and decoded once for all three panels.
            SignalColumnSet columns;
            const bool bWhole = SignalColumns(readInput, m_header.nFrames, state.m_dCoef,
                                              LayoutOf(m_header).dClip, input, doubled, columns);
            shown.inputColumns = std::move(columns.input);
            shown.interpolatedColumns = std::move(columns.interpolated);
            shown.outputColumns = std::move(columns.output);
            shown.bWhole = bWhole && !Changed();
            return shown;
        }
        readInterp = [&readInput](std::ptrdiff_t nFirst, std::size_t n, double* out) {
            return InterpolatedFrom(readInput, nFirst, n, out);
        };
        const double dClip = LayoutOf(m_header).dClip;
        const std::int64_t nFrames = m_header.nFrames;
        readOutput = [&readInput, &state, dClip, nFrames](std::ptrdiff_t nFirst, std::size_t n, double* out) {
            return FilteredFrom(readInput, nFrames, state.m_dCoef, dClip, nFirst, n, out);
        };
    }
    bool bWhole = ShowSignal(readInput, pInput, input, m_input, shown.input, shown.inputColumns);
    bWhole =
        ShowSignal(readInterp, pInterp, doubled, m_interp, shown.interpolated, shown.interpolatedColumns) &&
        bWhole;
    bWhole = ShowSignal(readOutput, pOutput, doubled, m_output, shown.output, shown.outputColumns) && bWhole;
    shown.bWhole = bWhole && !Changed();
    return shown;
}

StageReaders WaveSource::Readers(CWaveState& state, int nChannel) {
    StageReaders readers;
    if (!m_spans.IsOpen()) {
        ComputeStepsPending(state);
        if (nChannel < 2) {
            const bool bRight = nChannel == 1;
            readers.input = BufferReader(bRight ? state.m_pInR : state.m_pInL);
            readers.interpolated = BufferReader(bRight ? state.m_pIntpR : state.m_pIntpL);
            readers.output = BufferReader(bRight ? state.m_pOutR : state.m_pOutL);
            return readers;
        }
        if (static_cast<std::size_t>(nChannel - 2) >= m_extra.size()) return readers;
        readers.input = BufferReader(m_extra[static_cast<std::size_t>(nChannel - 2)]);
    } else {
        readers.input = m_spans.Reader(nChannel);
    }
    if (m_bCoefSet == 0) state.SetCoefficients();
    m_bCoefSet = 1;
    readers.interpolated = [read = readers.input](std::ptrdiff_t nFirst, std::size_t n, double* out) {
        return InterpolatedFrom(read, nFirst, n, out);
    };
    const double dClip = LayoutOf(m_header).dClip;
    const std::int64_t nFrames = m_header.nFrames;
    const double* pCoef = state.m_dCoef;
    readers.output = [read = readers.input, pCoef, dClip, nFrames](std::ptrdiff_t nFirst, std::size_t n,
                                                                   double* out) {
        return FilteredFrom(read, nFrames, pCoef, dClip, nFirst, n, out);
    };
    return readers;
}

StageSpectra WaveSource::Spectra(CWaveState& state, int nChannel, std::int64_t nFrom, std::int64_t nSpan) {
    const StageReaders readers = Readers(state, nChannel);
    const SampleLayout layout = LayoutOf(m_header);
    const AnalysisPlan plan = PlanAnalysis(nFrom, nSpan);
    if (!readers.input) {
        // A channel the wave does not have reads as silence.
        const auto silence = [](std::ptrdiff_t, std::size_t n, double* out) {
            std::fill(out, out + n, 0.0);
            return true;
        };
        return SpectraOf({silence, silence, silence}, plan, 1.0);
    }
    StageSpectra spectra = SpectraOf(readers, plan, FullScale(layout) * ViewScale(layout));
    spectra.bWhole = spectra.bWhole && !m_spans.Changed();
    return spectra;
}

const OverviewJob& WaveSource::Overview(const CWaveState& state, int nChannel) {
    const std::uint64_t nKey = (m_nLoads << 16) | static_cast<std::uint64_t>(nChannel & 0xFFFF);
    if (m_overview.Started() && m_overview.Key() == nKey) return m_overview;
    m_overview.Start(InputReader(state, nChannel), static_cast<std::int64_t>(state.FrameCount()), nKey);
    return m_overview;
}

SampleReader WaveSource::InputReader(const CWaveState& state, int nChannel) const {
    if (m_spans.IsOpen()) return m_spans.Reader(nChannel);
    if (nChannel >= 2 && static_cast<std::size_t>(nChannel - 2) < m_extra.size())
        return BufferReader(m_extra[static_cast<std::size_t>(nChannel - 2)]);
    return BufferReader(nChannel == 1 ? state.m_pInR : state.m_pInL);
}

SampleReader WaveSource::OutputReader(CWaveState& state, int nChannel) {
    if (!m_spans.IsOpen() && state.m_bComputed == 1 && nChannel < 2)
        return BufferReader(nChannel == 1 ? state.m_pOutR : state.m_pOutL);
    if (m_bCoefSet == 0) state.SetCoefficients();
    m_bCoefSet = 1;
    const double dClip = LayoutOf(m_header).dClip;
    const std::int64_t nFrames = m_header.nFrames;
    return [read = InputReader(state, nChannel), &state, dClip, nFrames](std::ptrdiff_t nFirst, std::size_t n,
                                                                         double* out) {
        return FilteredFrom(read, nFrames, state.m_dCoef, dClip, nFirst, n, out);
    };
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
