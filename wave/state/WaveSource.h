// The wave that the window shows, held one of two ways: whole, in the wave state's buffers, while
// they fit the memory budget and the machine; or with its file held open (SpanSource.h), each
// drawing computing the spans it shows. Either way the drawing takes its three signals from here,
// and the signals' computation is asked for here.
#pragma once

#include "wave/base/FileIdentity.h"
#include "wave/format/SampleFacts.h"
#include "wave/state/Columns.h"
#include "wave/state/FactsPass.h"
#include "wave/state/Overview.h"
#include "wave/state/SpanSource.h"
#include "wave/state/Spectra.h"
#include "wave/state/WaveLoad.h"
#include "wave/state/WaveState.h"
#include "wave/state/WaveWrite.h"
#include "wave/stream/Stream.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tamzu {

// Whether what a load of header and its computation write fits in the machine's physical memory.
bool FitsInMemory(const WaveHeader& header);

// One channel of the three signals, each over at least the samples its panel shows; for a panel
// that puts several samples in a pixel column, each column's range instead (its span left empty).
struct ShownSignals {
    SampleSpan input;
    SampleSpan interpolated; // the zero-inserted signal
    SampleSpan output;       // the filtered, clipped signal
    std::vector<SampleRange> inputColumns, interpolatedColumns, outputColumns;
    // False when the file held open held fewer samples than its load read, or has changed since.
    bool bWhole = true;
};

// A descriptor of the unnamed wave that a file of another container was copied to, kept while the
// wave is held open.
class HeldSpool {
public:
    HeldSpool() = default;
    ~HeldSpool();
    HeldSpool(const HeldSpool&) = delete;
    HeldSpool& operator=(const HeldSpool&) = delete;
    // Closes the one kept, and keeps fd (owned from here on).
    void Reset(int fd = -1);
    int Descriptor() const { return m_fd; }

private:
    int m_fd = -1;
};

class WaveSource {
public:
    // LoadWaveFile of path into state while its buffers stay within the memory budget
    // (ViewMemoryBudget) and the machine's physical memory; past them, or when they cannot be had,
    // the file is held open instead. On refusal state and this source stay as they were.
    LoadResult Load(const std::string& path, CWaveState& state);
    // Starts the pass that reads the facts of a file held open on a thread of its own, unless it has
    // been started since the load: for a window, which shows them and saves against them, not for
    // a picture made and gone. Nothing for a whole load, which read them.
    void ReadFacts();

    bool HoldsFileOpen() const { return m_spans.IsOpen(); }
    // The file of the last load, its header as that load read it, and what the file was then.
    const std::string& LoadedPath() const { return m_sPath; }
    const WaveHeader& LoadedHeader() const { return m_header; }
    const FileIdentity& LoadedIdentity() const { return m_identity; }
    // The loaded file's container, and whether its samples were decoded from a lossy code.
    Container LoadedContainer() const { return m_container; }
    bool LoadedLossy() const { return m_bLossy; }

    // The facts of the samples loaded (SampleFacts.h): at once after a whole load; for a file held
    // open, once the pass that reads them (ReadFacts) has ended. False before, and when that pass
    // could not read the file whole.
    bool Facts(SampleFacts& facts) const;
    // The same, waiting for that pass, started now if it was not: keepWaiting is asked about every
    // 50 ms meanwhile, and its false ends the wait with false.
    bool WaitForFacts(SampleFacts& facts, const std::function<bool()>& keepWaiting);
    // Called on that pass's own thread when it ends, whether or not it could read the file whole.
    void SetFactsListener(std::function<void()> listener) { m_factsListener = std::move(listener); }

    // Whether state's signals are yet to be computed before they are drawn or written whole: until
    // Filter has run; never for a file held open, whose drawing computes what it shows.
    bool SignalsPending(const CWaveState& state) const;
    // Computes what SignalsPending says is pending (Compute, with its progress); false when memory
    // is short.
    [[nodiscard]] bool ComputeSignals(CWaveState& state, const ProgressFn& progress = {});
    // What the filter found in each of state's two channels when the signals were last computed
    // whole since the load (the clip, the peaks); for a file held open, in each of its channels
    // once the facts' pass has run it through the filter. None before.
    std::vector<ClipTally> ClipFacts() const;

    // The samples of panels that start at input sample nFrom (nInput of them) and at doubled sample
    // nDoubledFrom (nDoubled of them). From the buffers, each step computed first if it is pending
    // (a buffer that cannot be had reads as zeros, and its step is tried again next time); or
    // computed from the file held open. The spans stay valid until the next call or load.
    ShownSignals Shown(CWaveState& state, std::ptrdiff_t nFrom, std::size_t nInput,
                       std::ptrdiff_t nDoubledFrom, std::size_t nDoubled);
    // The same for channel nChannel (from 0) and panels that ask for input and doubled (the
    // zero-inserted and the output panels'), each signal summarised by column where its request
    // puts more than one sample in a column. A file held whole holds every channel's input; the
    // signals of the channels past the second are computed for what the panels show.
    ShownSignals Shown(CWaveState& state, int nChannel, const PanelRequest& input,
                       const PanelRequest& doubled);

    // The spectra of channel nChannel's three signals over nSpan input frames from nFrom
    // (PlanAnalysis), in dB of the format's full scale; read as Shown reads them, each step computed
    // first if it is pending.
    StageSpectra Spectra(CWaveState& state, int nChannel, std::int64_t nFrom, std::int64_t nSpan);

    // The overview of channel nChannel's input over the whole wave (Overview.h), started on its own
    // thread at the first call after a load or a change of channel; a load stops it first. state's
    // input buffers must stay as they are while it runs, as every load through this source keeps them.
    const OverviewJob& Overview(const CWaveState& state, int nChannel);

    // Channel nChannel's input (from 0) as a reader, and its filtered, clipped output: the state's
    // buffers where they hold it, else computed as it is read. Valid until the next load.
    SampleReader InputReader(const CWaveState& state, int nChannel) const;
    SampleReader OutputReader(CWaveState& state, int nChannel);

    // Whether the file held open is no longer what was opened: removed, replaced, resized or written to.
    bool Changed() const;

private:
    // Channel nChannel's three signals as readers, valid while state and this source stay as they are.
    StageReaders Readers(CWaveState& state, int nChannel);
    // Each step of state's signals that is pending, with no progress to report: for a drawing that
    // cannot wait for ComputeSignals.
    void ComputeStepsPending(CWaveState& state);
    // A file of another container too large to hold whole: its frames copied into an unnamed wave,
    // which is held open in its place.
    LoadResult OpenSoundHeld(const std::string& path, CWaveState& state);

    SpanSource m_spans;
    HeldSpool m_heldSpool;
    std::string m_sPath;
    WaveHeader m_header;
    FileIdentity m_identity;
    Container m_container = Container::Wave;
    bool m_bLossy = false;
    SampleFacts m_facts; // of a whole load
    int m_bCoefSet = 0;  // the filter's coefficients are in the state for the spans computed here
    std::vector<double> m_input, m_interp, m_output; // the spans last computed from the file held open
    std::vector<SampleBuffer> m_extra; // a file held whole: the input of its channels past the second
    std::uint64_t m_nLoads = 0;        // loads done, to tell an overview of this load from an earlier one
    std::vector<ClipTally> m_clips;
    std::function<void()> m_factsListener;
    bool m_bPassStarted = false; // since the load
    FactsPass m_pass;            // the facts of a file held open
    // Last: it stops, reading no more, before the spans and the buffers it reads go.
    OverviewJob m_overview;
};

// The check of a save that streams from the file loaded through source, so that the save is of what
// was shown. As the stream opens its input: the file loaded (the same device and inode), of the
// same size and modification time, its header describing the same samples; the samples are then
// read again beside the stream. Once every byte is written: their digest the load's (for a file
// held open, the pass's: ReadFacts), and the input and the name loaded still leading to the file as
// it was loaded.
class SourceCheck {
public:
    explicit SourceCheck(WaveSource& source) : m_source(source) {}

    // The check for ConvertStream; keepWaiting is asked about every 50 ms while the last look waits
    // for the digests, and its false fails the check.
    InputCheck Hooks(std::function<bool()> keepWaiting);
    // Whether the name loaded no longer leads to the file loaded as it was: a look while the stream
    // runs, so that a save under way stops.
    bool NameChanged() const;
    // The input's header as the stream read it, once it was opened.
    const WaveHeader& Header() const { return m_header; }

private:
    bool Opened(int fd, const FileHeader& read);
    bool Written(int fd);

    WaveSource& m_source;
    std::function<bool()> m_keepWaiting;
    WaveHeader m_header;
    FactsPass m_pass; // the samples read again
};

} // namespace tamzu
