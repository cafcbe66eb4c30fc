/*
 * Runs one conversion from the names given to the messages on standard error. ConvertOne checks
 * the descriptors and the target first, then lets the guard read the input once to choose a gain,
 * then streams, and last turns the stream's result into an Outcome. Failures go through Refused,
 * so the printed reason and the one kept for the reports are the same. The descriptor queries
 * share one record that HoldStandardDescriptors fills, so it has to run before them.
 */
#include "cli/Convert.h"

#include "cli/Levels.h"
#include "wave/base/AtomicFile.h"
#include "wave/base/ExitStatus.h"
#include "wave/base/InputFile.h"
#include "wave/base/ShownName.h"
#include "wave/base/StandardDescriptors.h"
#include "wave/format/Format.h"
#include "wave/state/WaveWrite.h"
#include "wave/stream/ContainerStream.h"
#include "wave/stream/StandardInput.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <new>
#include <unistd.h>

namespace cli {

namespace {

// Written by HoldStandardDescriptors and only read afterwards. There is no lock, so the fill must
// be over before conversions start on other threads.
tamzu::StandardDescriptors g_descriptors;

// A target that leads to a descriptor the caller closed has nowhere to go.
bool LeadsToClosedDescriptor(const std::string& sOut) {
    return g_descriptors.LeadsToClosed(sOut);
}

// One line for each environment choice that cannot be followed, once a run.
void WarnAboutEnvironment() {
    for (const std::string& sLine : tamzu::EnvironmentWarnings(
             tamzu::CheckEnvironment(), tamzu::DefaultThreads(tamzu::ThreadUse::Stream)))
        std::fprintf(stderr, "tamzu-convert: warning: %s\n", sLine.c_str());
}

// Takes the outcome by value, so the names and stream result already in it survive into the
// returned copy. The default status puts the blame on the input; callers pass Failed when the
// output is at fault.
Outcome Refused(Outcome o, const std::string& sName, const std::string& sReason,
                Outcome::Status status = Outcome::Status::Refused) {
    PrintFileMessage(sName, sReason);
    o.status = status;
    o.sReason = sReason;
    return o;
}

// The gain that --guard leaves, after a first read of sIn: the asked one when nothing would clip,
// else the highest that clips nothing; a float file keeps it, and says so. The asked one as well
// when the input cannot be read: the conversion then says why.
double GuardedGain(const std::string& sIn, const std::string& sName, const Settings& settings,
                   const tamzu::EngineOptions& engine) {
    const double dAsked = settings.rules.dGain;
    tamzu::WaveHeader h;
    std::string sReason;
    if (ReadHeaderOf(sIn, h, sReason) != tamzu::LoadStatus::Ok) return dAsked;
    const tamzu::SampleLayout l = tamzu::LayoutOf(h);
    // Decided from the header alone, which spares a float file the measuring pass.
    if (l.encoding == tamzu::Encoding::Float) {
        PrintFileMessage(sName, "--guard changes nothing: a float output is never clipped");
        return dAsked;
    }
    // The measuring pass runs at gain 1, so the peak is the filter's own and the asked gain is not
    // counted twice when GuardGain weighs it against the clip limit.
    tamzu::ConversionRules measure = settings.rules;
    measure.dGain = 1.0;
    const tamzu::StreamResult first = tamzu::MeasureStream(sIn, engine, measure);
    if (!first.ok()) return dAsked;
    // The loudest channel decides for all of them: one gain for the whole file keeps the balance
    // between channels.
    double dPeak = 0.0;
    for (const tamzu::ClipTally& t : first.channels)
        dPeak = std::max(dPeak, t.dOutPeak);
    const double dGain = tamzu::GuardGain(dPeak, l.dClip, dAsked);
    if (dGain != dAsked)
        PrintFileMessage(sName,
                         "--guard: gain " + DbText(GainDb(dGain)) + " dB, the highest that clips nothing");
    return dGain;
}

} // namespace

std::string ShortDataNote(const tamzu::WaveHeader& h) {
    return "the data chunk states " + std::to_string(h.nStatedDataSize) + " bytes but the file holds " +
           std::to_string(h.nDataSize) + "; the " + std::to_string(h.nFrames) + " frames there were read";
}

std::string Shown(const std::string& sName) {
    return tamzu::ShownName(sName);
}

void PrintFileMessage(const std::string& sFile, const std::string& sText) {
    std::fprintf(stderr, "tamzu-convert: %s: %s\n", Shown(sFile).c_str(), sText.c_str());
}

void HoldStandardDescriptors() {
    // Has to come before other files are opened: a new descriptor takes the lowest free number, so
    // a file could otherwise land on a standard one that the caller closed.
    g_descriptors = tamzu::FillStandardDescriptors("tamzu-convert: closed descriptor", tamzu::kExitRefused);
}

bool StandardInputClosed() {
    return g_descriptors.bClosed[STDIN_FILENO];
}

namespace {

// A tag as a sentence shows it: "cue " without its padding space.
std::string TagText(std::string sTag) {
    // Only trailing spaces go. A tag made of nothing but spaces ends up empty, which the first
    // test must catch before back() is called.
    while (!sTag.empty() && sTag.back() == ' ')
        sTag.pop_back();
    return sTag;
}

} // namespace

std::string ChunkFateText(const tamzu::ChunkNote& note) {
    // There is no default label, so a compiler that checks switches can point out a fate added
    // later; the return at the end covers a value outside the list.
    switch (note.fate) {
    case tamzu::ChunkFate::Header:
        return note.sWhat;
    case tamzu::ChunkFate::Copied:
    case tamzu::ChunkFate::Rescaled:
        return "carried, " + note.sWhat;
    case tamzu::ChunkFate::Dropped:
        return "dropped: " + note.sWhat;
    case tamzu::ChunkFate::Unreadable:
        return "dropped, cannot be read: " + note.sWhat;
    }
    return "dropped";
}

tamzu::LoadStatus ReadHeaderOf(const std::string& sIn, tamzu::WaveHeader& h, std::string& sReason,
                               tamzu::Metadata* pMetadata, tamzu::Container* pContainer) {
    // A stream is counted as it goes by, never spooled.
    if (sIn == "-" && !tamzu::StandardInputIsAFile())
        return tamzu::ReadStandardInputHeader(h, sReason, pMetadata);
    const int fd = tamzu::OpenInputFile(sIn, sReason);
    if (fd < 0) return tamzu::LoadStatus::CannotOpen;
    tamzu::Container container = tamzu::Container::Wave;
    // A status here is final and ends the read; an empty result means the file goes on to the wave
    // reader below.
    if (const std::optional<tamzu::LoadStatus> sound = tamzu::stream::ReadContainerHeader(fd, h, container)) {
        ::close(fd);
        // The one place that writes pContainer. On the other paths the caller's value stays, so
        // the caller must set it beforehand.
        if (pContainer != nullptr) *pContainer = container;
        return *sound;
    }
    unsigned char head[tamzu::stream::kHeadBytes];
    int nErrno = 0;
    const std::size_t nHead = tamzu::ReadFullyAt(fd, head, sizeof head, 0, nErrno);
    const tamzu::FileHeader read = tamzu::ReadFileHeader(fd);
    if (pMetadata != nullptr && read.ok()) {
        // The source begins at nStartAt, so the data's offset is passed relative to it: with a
        // start at 128 and data at 172, ReadMetadata gets 44. It reads through fd, so this comes
        // before the close.
        tamzu::DescriptorSource src(fd, read.nStartAt);
        *pMetadata = tamzu::ReadMetadata(src, read.header, read.nDataAt - read.nStartAt);
    }
    ::close(fd);
    h = read.header;
    sReason = read.sReason;
    // NameUnknownType works on a StreamResult, so a temporary one carries the status in and brings
    // the status and reason back. Its reason replaces the header's only when the type is still
    // unknown.
    tamzu::StreamResult named;
    named.load = read.status;
    tamzu::stream::NameUnknownType(head, nHead, named);
    if (named.load == tamzu::LoadStatus::UnknownType) sReason = named.sReason;
    return named.load;
}

Outcome ConvertOne(const std::string& sIn, const std::string& sOut, const Settings& settings,
                   const tamzu::EngineOptions& engine, const tamzu::ProgressFn& progress) {
    Outcome o;
    o.sIn = sIn;
    o.sOut = sOut;
    const std::string sInName = sIn == "-" ? "standard input" : sIn;
    const std::string sOutName = sOut == "-" ? "standard output" : sOut;
    if (LeadsToClosedDescriptor(sOut))
        return Refused(o, sOutName,
                       sOut == "-" ? "is closed; nothing to write to"
                                   : "leads to a descriptor that was closed; nothing to write to",
                       Outcome::Status::Failed);
    if (sIn == "-" && StandardInputClosed()) return Refused(o, sInName, "is closed; nothing to read");
    // A target that cannot be written (a dangling link, a file kept without -f) is said before any
    // work, before standard input is read to its end above all.
    tamzu::AtomicFile probe;
    if (sOut != "-" && probe.Probe(sOut, settings.bForce) != tamzu::FileStatus::Ok)
        return Refused(o, sOutName, probe.Error(), Outcome::Status::Failed);
    // One flag for all calls, on whichever thread they run. A file turned away by the checks above
    // does not use it up.
    static std::once_flag warned;
    std::call_once(warned, WarnAboutEnvironment);
    // A copy, since the settings serve every file while the guard's gain belongs to this one.
    tamzu::ConversionRules rules = settings.rules;
    try {
        // Inside the try as well, so that running out of memory in the guard's pass ends as a
        // status too.
        if (settings.bGuard) rules.dGain = GuardedGain(sIn, sInName, settings, engine);
        o.r = tamzu::ConvertStream(sIn, sOut, engine, progress, settings.bForce, {}, rules);
    } catch (const std::bad_alloc&) {
        o.r.write = tamzu::WriteStatus::OutOfMemory; // whatever was made went with the unwinding
    }
    const tamzu::StreamResult& r = o.r;
    // The load is judged first: without a readable input, the write status says nothing about the
    // output.
    if (r.load != tamzu::LoadStatus::Ok)
        return Refused(o, sInName, tamzu::LoadRefusalText(r.load, r.header, r.sReason));
    // Reported under the input's name and as Refused, because the input's format is the cause and
    // not the target.
    if (r.write == tamzu::WriteStatus::BadFormat)
        return Refused(o, sInName, tamzu::RefusalText(tamzu::CheckFormat(r.header), r.header));
    if (r.header.bDataShort) PrintFileMessage(sInName, ShortDataNote(r.header));
    // An empty write status also compares unequal to Ok, so it counts as a failure and gets the
    // WriteFailed text.
    if (r.write != tamzu::WriteStatus::Ok)
        return Refused(o, sOutName,
                       r.sReason.empty()
                           ? tamzu::WriteStatusText(r.write.value_or(tamzu::WriteStatus::WriteFailed))
                           : r.sReason,
                       Outcome::Status::Failed);
    // News about the output, not progress: -q keeps it.
    if (!r.sNote.empty()) PrintFileMessage(sInName, r.sNote);
    if (const std::string sLevels = LevelsWarning(r); !sLevels.empty()) PrintFileMessage(sInName, sLevels);
    for (const tamzu::ChunkNote& note : r.metadata.notes)
        if (note.fate == tamzu::ChunkFate::Unreadable)
            PrintFileMessage(sInName, "the " + TagText(note.sName) + " chunk at byte " +
                                          std::to_string(note.nAt) + " is not carried: " + note.sWhat);
    if (!r.metadata.bWalked)
        PrintFileMessage(sInName,
                         "the chunks before the data do not follow one another; none of them is carried");
    // Set only here; an Outcome starts as Failed, so no earlier return can pass for a success.
    o.status = Outcome::Status::Converted;
    return o;
}

} // namespace cli
