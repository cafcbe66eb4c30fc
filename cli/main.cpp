// tamzu-convert: doubles the sample rate of PCM wave files without a window, streaming them.
#include "ProjectVersion.h"
#include "cli/Convert.h"
#include "cli/Levels.h"
#include "cli/Report.h"
#include "cli/Tree.h"
#include "wave/base/AtomicFile.h"
#include "wave/base/Cpus.h"
#include "wave/base/ExitStatus.h"
#include "wave/base/InputFile.h"
#include "wave/base/ShownName.h"
#include "wave/base/StandardDescriptors.h"
#include "wave/state/WaveLoad.h"
#include "wave/state/WaveWrite.h"
#include "wave/stream/StandardInput.h"
#include "wave/stream/Stream.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using cli::PrintFileMessage;
using cli::Shown;
using tamzu::kExitOk;
using tamzu::kExitRefused;
using tamzu::kExitUsage;

// The limits of --gain are spelled out here as text, so a change of kMaxGainDb needs one here and
// in the message of ParseArgs too. A new option needs its lines here as well as its branch in
// TakeFlag or ParseArgs.
const char* const kUsage =
    "Usage: tamzu-convert [-f] [-q] [SOUND OPTIONS] IN.wav OUT.wav\n"
    "       tamzu-convert [-f] [-q] [SOUND OPTIONS] -o DIR IN.wav...\n"
    "       tamzu-convert [-f] [-q] [SOUND OPTIONS] [-j N] -r -o OUT_DIR IN_DIR...\n"
    "       tamzu-convert --info IN.wav\n"
    "\n"
    "Doubles the sample rate of PCM wave files (22050 Hz becomes 44100 Hz) by inserting a zero\n"
    "after every sample and running a fixed 100-slot FIR low-pass filter with a gain of 2.\n"
    "8- to 32-bit integer, 32- and 64-bit float, mu-law and A-law samples, any channel count,\n"
    "each written back in its own format; an output past 2^32 - 1 bytes is RF64. Files of any\n"
    "length are streamed through a small, fixed amount of memory.\n"
    "FLAC, AIFF and AIFC, W64 and CAF files are read and written through libsndfile, each in\n"
    "its own container or the one OUT's extension names (.wav .flac .aiff .w64 .caf); MP3,\n"
    "Ogg Vorbis and Opus are read only, and written as 32-bit float waves. Of a pipe, FLAC is\n"
    "read; other containers only by name. A file that no reader takes is named for what it\n"
    "looks like.\n"
    "\n"
    "  -o, --output-dir DIR  write each IN.wav as DIR/IN.wav and report each as done or failed\n"
    "  -r, --recursive       convert every wave file under each IN_DIR (by its content, whatever\n"
    "                        its name) into the same relative path under OUT_DIR, making the\n"
    "                        folders; other files are skipped; a summary at the end\n"
    "  -j, --jobs N          with -r, convert N files at once (default: as the files' sizes suit\n"
    "                        the CPUs)\n"
    "  -f, --force           replace output files that exist (never the input, never a file this\n"
    "                        user may not write)\n"
    "  -q, --quiet           no progress line and no done/failed reports (errors, and the\n"
    "                        reports of clipping, still go to stderr)\n"
    "      --gain DB         multiply the filter's output by 10^(DB/20) before the clip (-200 to\n"
    "                        200; 0, the default, changes nothing)\n"
    "      --guard           read the input once more first and lower the gain just enough that\n"
    "                        nothing clips (not for a pipe; a float output is never clipped)\n"
    "      --align           remove the filter's delay: output sample k is the filter's k + 49, so\n"
    "                        that input frame n lands on output sample 2n (by default on 2n + 49)\n"
    "      --round           round integer samples to the nearest value, halves away from zero,\n"
    "                        in place of the truncation toward zero\n"
    "      --no-metadata     write the bare header: carry none of the input's chunks (by default\n"
    "                        bext, iXML, cue, smpl, inst and LIST go over, their positions doubled)\n"
    "      --report FILE     write one JSON object a file, a line each (JSON Lines): paths, format,\n"
    "                        rates, frames, options, the chunks carried and dropped, and each\n"
    "                        channel's peaks and counts; FILE '-' is standard output, the\n"
    "                        done/failed reports then going to stderr\n"
    "      --info            print the header fields of IN.wav: its format, container and valid\n"
    "                        bits, channel mask and frame count; and each chunk of a file, with\n"
    "                        what a conversion does with it\n"
    "  -h, --help            show this help\n"
    "      --version         show the version\n"
    "\n"
    "IN.wav '-' reads standard input: a file redirected to it is read in place; a pipe is\n"
    "converted as it arrives into an output file; when the output is standard output or a\n"
    "device, what follows its header is first copied into a temporary file in $TMPDIR (or /tmp).\n"
    "OUT.wav '-' writes standard output, which must not be a terminal:\n"
    "  cat in.wav | tamzu-convert - - > out.wav\n"
    "Only regular files are read: FIFOs, sockets and devices given by name are refused.\n"
    "An output file appears only once it is complete; without -f an existing one is never\n"
    "replaced, even by another program racing to create it. A symbolic link as OUT.wav is\n"
    "written through; a dangling one is refused.\n"
    "\n"
    "Environment: TAMZU_THREADS=N pins the thread count, TAMZU_SIMD=portable|sse2|avx2 the\n"
    "instruction set; the output is the same whatever they are.\n"
    "\n"
    "A file whose output clipped (or, for float, passed full scale) gets one line on stderr:\n"
    "the samples clipped, the first one's time, the peaks in and before the clip in dBFS.\n"
    "\n"
    "Exit status: 0 success, 1 usage error, 2 refused input or failed write (any of them,\n"
    "the reports on standard output included).\n";

// Gives back the usage status, so that a check can end with "return Usage(...)". The message goes
// to standard error because standard output may be carrying a wave or a report.
int Usage(const char* pMessage) {
    std::fprintf(stderr, "tamzu-convert: %s\nTry 'tamzu-convert --help'.\n", pMessage);
    return kExitUsage;
}

// Prints the header as it was read and checks none of it, so Info can call it for a header that
// was refused too. The layout comes from LayoutOf, the rest from the stored fields.
void PrintFields(const std::string& sName, const tamzu::WaveHeader& h, tamzu::Container container) {
    const tamzu::SampleLayout l = tamzu::LayoutOf(h);
    // Each field as the unsigned value that the format defines, whatever the reader's members make of it.
    const auto u32 = [](int n) { return static_cast<unsigned>(static_cast<std::uint32_t>(n)); };
    // The step through uint16_t matters: a field of 0xFFFF held in a short is -1, which cast
    // straight to unsigned would print as 4294967295; narrowed first, it prints as 65535.
    const auto u16 = [](short n) { return static_cast<unsigned>(static_cast<std::uint16_t>(n)); };
    std::printf("%s\n", Shown(sName).c_str());
    // Another container's fields are those of the wave it converts as.
    if (container != tamzu::Container::Wave)
        std::printf("  container        %s, as a wave:\n", tamzu::ContainerName(container));
    else
        std::printf("  container        %s\n", h.bRf64 ? "RF64" : "RIFF");
    std::printf("  RIFF size        %u\n", u32(h.nRiffSize));
    std::printf("  fmt chunk size   %u%s\n", u32(h.nFmtSize),
                h.bFmtFound ? " (found after another chunk)" : "");
    std::printf("  format tag       %d", h.nFormatTag);
    if (h.nSubFormat >= 0 && h.nFormatTag == tamzu::kTagExtensible)
        std::printf(", sub-format %d", h.nSubFormat);
    // PCM is named by the branch below; another encoding is named only when EncodingName has text
    // for it, so a tag without a name stands as its bare number, with no empty brackets after it.
    const char* pEncoding = tamzu::EncodingName(l.encoding);
    if (l.encoding == tamzu::Encoding::Pcm)
        std::printf(" (PCM)");
    else if (*pEncoding != '\0')
        std::printf(" (%s)", pEncoding);
    std::printf("\n");
    std::printf("  format           %s\n", tamzu::FormatName(h).c_str());
    std::printf("  channels         %u\n", u16(h.nChannels));
    if (h.bHasMask) std::printf("  channel mask     0x%X\n", static_cast<unsigned>(h.nChannelMask));
    std::printf("  sample rate      %u Hz\n", u32(h.nSampleRate));
    std::printf("  byte rate        %u\n", u32(h.nByteRate));
    std::printf("  block align      %u\n", u16(h.nBlockAlign));
    std::printf("  bits per sample  %u\n", u16(h.nBitsPerSample));
    // Bits stored and bits used can differ: with 4 container bytes and 24 valid bits, this line
    // says 32 and the next one 24.
    std::printf("  container bits   %d\n", 8 * l.nContainerBytes);
    std::printf("  valid bits       %d\n", l.nValidBits);
    // The count in use, cast to long long to match %lld whatever 64-bit type the member has. When
    // the data is short, the size that the header states follows in brackets, so both can be
    // compared.
    std::printf("  data size        %lld", static_cast<long long>(h.nDataSize));
    if (h.bDataShort) std::printf(" (stated %u)", h.nStatedDataSize);
    std::printf("\n");
    std::printf("  frames           %lld", static_cast<long long>(h.nFrames));
    // A refused header can reach this point with a rate of 0; the test keeps the division from
    // running, and the line then ends after the count. Otherwise 66150 frames at 22050 Hz add
    // "(3.000 s)".
    if (u32(h.nSampleRate) > 0)
        std::printf(" (%.3f s)", static_cast<double>(h.nFrames) / static_cast<double>(u32(h.nSampleRate)));
    std::printf("\n");
}

// Each chunk of the file, with its size and what a conversion does with it.
void PrintChunks(const tamzu::Metadata& m) {
    std::printf("  chunks\n");
    // A chunk's name comes out of the file and may hold bytes that do not print, hence Shown. The
    // casts match the printf formats whatever integer types the note uses.
    for (const tamzu::ChunkNote& note : m.notes)
        std::printf("    %-10s %10llu bytes at %-10lld %s\n", Shown(note.sName).c_str(),
                    static_cast<unsigned long long>(note.nSize), static_cast<long long>(note.nAt),
                    cli::ChunkFateText(note).c_str());
    // Printed after the list, since it qualifies what was listed: the notes can still name chunks
    // when the walk over them did not hold together.
    if (!m.bWalked)
        std::printf(
            "  note: the chunks before the data do not follow one another; none of them is carried\n");
}

// Answers --info: the fields and chunks go to standard output, a refusal to standard error. The
// fields come first even for a refused header, as they show what the refusal is about; the chunks
// are listed only once the header was read with Ok.
int Info(const std::string& sIn) {
    // For the messages only: ReadHeaderOf below still gets the "-" itself.
    const std::string sName = sIn == "-" ? "standard input" : sIn;
    std::string sReason;
    tamzu::WaveHeader h;
    tamzu::Metadata metadata;
    tamzu::Container container = tamzu::Container::Wave;
    const tamzu::LoadStatus status = cli::ReadHeaderOf(sIn, h, sReason, &metadata, &container);
    // A header refused for its fields, once they were all read, still shows them.
    const bool bFieldsRead = status == tamzu::LoadStatus::Ok || status == tamzu::LoadStatus::BadLayout ||
                             status == tamzu::LoadStatus::SampleTooWide ||
                             status == tamzu::LoadStatus::Unconvertible;
    if (bFieldsRead) PrintFields(sName, h, container);
    if (status != tamzu::LoadStatus::Ok) {
        // Standard output is buffered and standard error is not, so without this flush the refusal
        // could appear above the fields it refers to when both go to one place.
        std::fflush(stdout);
        PrintFileMessage(sName, tamzu::LoadRefusalText(status, h, sReason).c_str());
        return kExitRefused;
    }
    if (!metadata.notes.empty()) PrintChunks(metadata);
    if (h.bDataShort) std::printf("  note: %s\n", cli::ShortDataNote(h).c_str());
    // A header can be read and still have a format that is not converted. Here that is part of the
    // answer, not a failure: it is printed with the other fields and the status stays kExitOk.
    const tamzu::Refusal why = tamzu::CheckFormat(h);
    if (why != tamzu::Refusal::None) std::printf("  not converted: %s\n", tamzu::RefusalText(why, h).c_str());
    return kExitOk;
}

// A progress line on a terminal, redrawn in place and wiped when the file is done.
class ProgressLine {
public:
    // The name is put into its printable form once here, not at each redraw. With bShow false the
    // object can still be called, and does nothing.
    ProgressLine(const std::string& sName, bool bShow) : m_sName(Shown(sName)), m_bShow(bShow) {}
    // Wiping in the destructor clears the line on an exception as well as on a return. "\r" goes
    // back to the first column and "\033[K" erases to the end of the line; without a drawn line
    // neither is sent, so a redirected standard error gets no escape codes.
    ~ProgressLine() {
        if (m_bDrawn) std::fprintf(stderr, "\r\033[K");
    }
    // A copy would carry its own m_bDrawn, and so could wipe a line it had not drawn or leave one
    // that it had. Convert therefore hands the object on by reference.
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    // f is the fraction done, from 0 to 1. The cast cuts the percentage down, so 0.999 shows as
    // 99% and 100% waits for a fraction of 1.
    void operator()(double f) {
        if (!m_bShow) return;
        std::fprintf(stderr, "\rtamzu-convert: %s: %3d%%", m_sName.c_str(), static_cast<int>(f * 100.0));
        // The text has no newline, so it is pushed out explicitly and does not depend on how the
        // stream is buffered.
        std::fflush(stderr);
        m_bDrawn = true;
    }

private:
    std::string m_sName;
    bool m_bShow;
    // Set by the first redraw, read by the destructor: a file done before progress was ever
    // reported leaves nothing to wipe.
    bool m_bDrawn = false;
};

// What the whole run shares: the options, the report and where the text reports go.
struct Session {
    // Copied from Args in Run before the report is opened; the conversions read it from here.
    cli::Settings settings;
    // Stays unopened without --report, which is why Convert asks IsOpen before it adds a line. Run
    // closes it explicitly, since a failed close has to change the exit status.
    cli::ReportSink report;
    // The done and failed lines and the summary: standard error when the report takes standard output.
    FILE* pText = stdout;
};

// Converts one file for both the two-name form and ConvertAll. The progress line is local, so it
// is wiped before this returns and a "done" or "failed" printed by the caller starts on a clean
// line.
bool Convert(const std::string& sIn, const std::string& sOut, Session& session) {
    ProgressLine line(sIn, !session.settings.bQuiet && isatty(fileno(stderr)) == 1);
    // The lambda holds line by reference, as a ProgressLine cannot be copied; line has to be
    // declared before it and outlive the call.
    const cli::Outcome o = cli::ConvertOne(sIn, sOut, session.settings, {}, [&line](double f) { line(f); });
    // Added whether or not the conversion succeeded, so a failed file has its line in the report
    // too.
    if (session.report.IsOpen()) session.report.Add(cli::ReportLine(o, session.settings));
    return o.ok();
}

// The name after the last slash, with trailing slashes dropped first: "a/b.wav/" gives "b.wav",
// and a name without a slash comes back whole.
std::string BaseName(const std::string& sPath) {
    std::string s = sPath;
    // The size test stops at one character, so a path made of slashes alone is cut to "/" and
    // s.back() is never asked of an empty string.
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    const std::size_t nSlash = s.find_last_of('/');
    return nSlash == std::string::npos ? s : s.substr(nSlash + 1);
}

// An input's name as an output's: a lossy container's is never written, and becomes a wave's.
std::string WritableName(const std::string& sName) {
    // Goes by the name alone, before the input is opened. ".wav" takes the place of what follows
    // the last dot: if ContainerOfName finds "a.b.mp3" lossy, it becomes "a.b.wav".
    if (!tamzu::IsLossy(tamzu::ContainerOfName(sName))) return sName;
    return sName.substr(0, sName.rfind('.')) + ".wav";
}

// Converts the inputs one after another into sDir, which has to exist already: unlike
// ConvertTrees, this does not make it. A file that fails is counted and the loop goes on, so one
// bad input does not stop the others.
int ConvertAll(const std::vector<std::string>& inputs, const std::string& sDir, Session& session) {
    const cli::Settings& settings = session.settings;
    struct stat st {};
    if (stat(sDir.c_str(), &st) != 0) {
        PrintFileMessage(sDir, std::string("cannot open the directory: ") + std::strerror(errno));
        return kExitRefused;
    }
    if (!S_ISDIR(st.st_mode)) {
        PrintFileMessage(sDir, "is not a directory");
        return kExitRefused;
    }
    // "out" and "out/" give the same prefix, and so the same output names for the search in
    // written. ParseArgs refuses an empty directory name, so back() has a character to read.
    const std::string sPrefix = sDir.back() == '/' ? sDir : sDir + "/";
    // The outputs finished in this run. A failed one is left out, so a later input with the same
    // name can still be converted to it.
    std::vector<std::string> written;
    int nFailed = 0;
    for (const std::string& sIn : inputs) {
        const std::string sOut = sPrefix + WritableName(BaseName(sIn));
        bool bOk = false;
        // Inputs from different folders can share a name: a/x.wav and b/x.wav both lead to
        // DIR/x.wav. The first one converted keeps it; without this test, -f would let the second
        // replace the first's result.
        if (std::find(written.begin(), written.end(), sOut) != written.end())
            PrintFileMessage(sIn, "has the same name as an earlier input; " + Shown(sOut) +
                                      " is kept as it was written");
        else
            bOk = Convert(sIn, sOut, session);
        if (bOk) written.push_back(sOut);
        // An input passed over for its name counts as failed too, so the exit status tells that
        // not every input has an output.
        nFailed += bOk ? 0 : 1;
        if (!settings.bQuiet)
            std::fprintf(session.pText, "%s: %s\n", Shown(sIn).c_str(),
                         bOk ? ("done, " + Shown(sOut)).c_str() : "failed");
    }
    // For a single input the line above already says it all. With 5 inputs and 2 failures this
    // prints "3 converted, 2 failed".
    if (!settings.bQuiet && inputs.size() > 1)
        std::fprintf(session.pText, "%zu converted, %d failed\n",
                     inputs.size() - static_cast<std::size_t>(nFailed), nFailed);
    return nFailed == 0 ? kExitOk : kExitRefused;
}

// The reports on standard output count as output: when they cannot be written, the run failed.
int Finish(int nExit) {
    // Both tests are needed: the flush catches what is still in the buffer, and ferror remembers
    // an earlier write that failed, after which the last flush may have nothing left to write and
    // succeed.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        // Saved at once, because the fprintf that follows may change errno itself.
        const int nErr = errno;
        std::fprintf(stderr, "tamzu-convert: cannot write to standard output: %s\n", std::strerror(nErr));
        return kExitRefused;
    }
    return nExit;
}

// What the command line asks for.
struct Args {
    cli::Settings settings;
    // Run acts on this before it opens a report or starts a conversion, so with --info the
    // conversion options have no effect.
    bool bInfo = false;
    // Set together with sDir by -o; it decides whether files holds inputs alone or an input and an
    // output.
    bool bDir = false;
    std::string sDir;
    std::string sReport; // empty: none
    bool bRecursive = false;
    int nJobs = 0; // 0: as the files suit
    // In the order given. Without -o or -r the first is the input and the second the output; "-"
    // is kept as it is, for the later checks to interpret.
    std::vector<std::string> files;
};

// The most that --gain takes either way: far past any use, and every product stays finite.
constexpr double kMaxGainDb = 200.0;

// DB as a number of decibels within kMaxGainDb, into settings as asked and as a factor.
bool ParseGain(const std::string& sDb, cli::Settings& settings) {
    char* pEnd = nullptr;
    // Takes "." as the decimal point in any locale, since main sets only LC_CTYPE and leaves the
    // number format at its default.
    const double dDb = std::strtod(sDb.c_str(), &pEnd);
    // An empty text needs its own test: strtod returns 0 for it and stops at the end, as it does
    // for a good number. "6dB" is refused at the "d". The comparison is written with a negation
    // because a NaN fails every comparison: "<=" is false for it, so it is refused like an
    // infinity.
    if (sDb.empty() || *pEnd != '\0' || !(std::fabs(dDb) <= kMaxGainDb)) return false;
    // Kept in decibels as asked, beside the factor that the filter's output is multiplied by: 20
    // dB gives 10, -20 dB gives 0.1, and the limit of 200 dB gives 10^10.
    settings.dGainDb = dDb;
    // 0 dB multiplies nothing: the design's bytes.
    settings.rules.dGain = dDb == 0.0 ? 1.0 : std::pow(10.0, dDb / 20.0);
    return true;
}

// The options of a conversion that take no value; false when arg is none of them.
bool TakeFlag(const std::string& arg, Args& a) {
    // Each flag only sets a member, so repeating one changes nothing and their order does not
    // matter. Whether they go together is checked later, once the whole line is read.
    if (arg == "-f" || arg == "--force")
        a.settings.bForce = true;
    else if (arg == "-q" || arg == "--quiet")
        a.settings.bQuiet = true;
    else if (arg == "--info")
        a.bInfo = true;
    else if (arg == "--guard")
        a.settings.bGuard = true;
    else if (arg == "--align")
        a.settings.rules.bAlign = true;
    else if (arg == "--round")
        a.settings.rules.bRound = true;
    else if (arg == "--no-metadata")
        a.settings.rules.bNoMetadata = true;
    else if (arg == "-r" || arg == "--recursive")
        a.bRecursive = true;
    else
        return false;
    return true;
}

// Reads the command line into a; -1 to go on, else the exit status (help and version given, or a
// usage error said).
int ParseArgs(int argc, char** argv, Args& a) {
    // Set by "--": what follows is taken as file names, even one that starts with a dash.
    bool bOptionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // "-" alone is a standard stream, not an option. An empty argument is also kept as a file
        // here, and Run refuses it with a message of its own.
        if (bOptionsEnd || arg == "-" || arg.empty() || arg[0] != '-') {
            a.files.push_back(arg);
        } else if (arg == "--") {
            bOptionsEnd = true;
        } else if (arg == "-h" || arg == "--help") {
            // Returns at once, so nothing after --help is read or checked; an error before it has
            // already ended the run. The status is 0, which Run tells from the -1 for "go on".
            std::fputs(kUsage, stdout);
            return kExitOk;
        } else if (arg == "--version") {
            std::printf("tamzu-convert %s\n", project::kVersion);
            return kExitOk;
        } else if (TakeFlag(arg, a)) {
        } else if (arg == "-o" || arg == "--output-dir") {
            // The count is tested before argv[i + 1] is read. The argument after -o is its value
            // even when it starts with a dash, and a second -o replaces the first.
            if (i + 1 >= argc || *argv[i + 1] == '\0') return Usage((arg + " needs a directory").c_str());
            a.sDir = argv[++i];
            a.bDir = true;
        } else if (arg == "-j" || arg == "--jobs") {
            char* pEnd = nullptr;
            // pEnd stays null when there is no argument; the test below looks at the count first,
            // so it is not dereferenced then.
            const long n = i + 1 < argc ? std::strtol(argv[i + 1], &pEnd, 10) : 0;
            // Trailing text such as "4x" leaves pEnd at the "x" and is refused. A number too large
            // for a long comes back as LONG_MAX or LONG_MIN and fails the range test, so overflow
            // needs no check of its own.
            if (i + 1 >= argc || *argv[i + 1] == '\0' || *pEnd != '\0' || n < 1 || n > tamzu::kMaxThreads)
                return Usage(
                    (arg + " needs a number of files from 1 to " + std::to_string(tamzu::kMaxThreads))
                        .c_str());
            // The range test above makes the cast lossless. A number asked for is at least 1,
            // which leaves 0 to mean that -j was not given.
            a.nJobs = static_cast<int>(n);
            ++i;
        } else if (arg == "--report") {
            if (i + 1 >= argc || *argv[i + 1] == '\0')
                return Usage("--report needs a file, or - for standard output");
            a.sReport = argv[++i];
        } else if (arg == "--gain") {
            if (i + 1 >= argc || !ParseGain(argv[i + 1], a.settings))
                return Usage(("--gain needs a number of dB from -200 to 200" +
                              (i + 1 < argc ? std::string(", not ") + Shown(argv[i + 1]) : std::string()))
                                 .c_str());
            // Steps over the value, so a gain such as "-6" is not then read as an unknown option.
            ++i;
        } else {
            // Plain quotes go around the option only when Shown left it unchanged; a form that
            // Shown has altered is printed as it gave it.
            return Usage(("unknown option " + (Shown(arg) == arg ? "'" + arg + "'" : Shown(arg))).c_str());
        }
    }
    return -1;
}

// A standard stream that cannot serve as the files ask; empty when they can.
std::string StandardStreamProblem(const Args& a) {
    const bool bStdin = std::find(a.files.begin(), a.files.end(), "-") != a.files.end();
    if (bStdin && isatty(STDIN_FILENO) == 1)
        return "standard input is a terminal; redirect a file or a pipe to it (< in.wav, ... |)";
    if (bStdin && a.settings.bGuard && !tamzu::StandardInputIsAFile())
        return "--guard reads the input twice, which a pipe cannot give; save it to a file first";
    return {};
}

// Converts what a asks for, once its report is open.
int ConvertAsAsked(const Args& a, Session& session) {
    // Checked first, as the other two forms would otherwise ignore -j without a word.
    if (a.nJobs > 0 && !a.bRecursive) return Usage("-j goes with -r");
    if (a.bRecursive) {
        if (!a.bDir) return Usage("-r needs -o OUT_DIR");
        if (a.files.empty()) return Usage("-r takes one or more input directories");
        if (std::find(a.files.begin(), a.files.end(), "-") != a.files.end())
            return Usage("'-' has no name to write under -o; convert it alone: tamzu-convert - OUT.wav");
        // ConvertTrees gets a copy of the settings but a pointer to the session's report, which
        // outlives the call. The pointer is set even when no report was asked for; ConvertTrees
        // tests IsOpen itself.
        cli::TreeRun run;
        run.settings = session.settings;
        run.nJobs = a.nJobs;
        run.pReport = &session.report;
        run.pText = session.pText;
        return cli::ConvertTrees(a.files, a.sDir, run);
    }
    if (a.bDir) {
        if (a.files.empty()) return Usage("-o takes one or more input files");
        if (std::find(a.files.begin(), a.files.end(), "-") != a.files.end())
            return Usage("'-' has no name to write under -o; convert it alone: tamzu-convert - OUT.wav");
        return ConvertAll(a.files, a.sDir, session);
    }
    if (a.files.size() != 2) return Usage("expected IN.wav and OUT.wav");
    if (const std::string sProblem = StandardStreamProblem(a); !sProblem.empty())
        return Usage(sProblem.c_str());
    // Only the two-name form can write the wave to standard output, as the branches above refuse
    // "-", so the test stands here.
    if (a.files[1] == "-" && isatty(STDOUT_FILENO) == 1)
        return Usage("standard output is a terminal; redirect it to a file or a pipe (> out.wav, | ...)");
    return Convert(a.files[0], a.files[1], session) ? kExitOk : kExitRefused;
}

// Opens the report that a asks for; an exit status when that cannot be, else -1.
int OpenReport(const Args& a, Session& session) {
    if (a.sReport.empty()) return -1;
    if (a.sReport == "-") {
        // The wave and the JSON lines cannot share one stream. With -o this test is skipped,
        // because "-" among those files is refused later in ConvertAsAsked.
        if (!a.bDir && a.files.size() == 2 && a.files[1] == "-")
            return Usage(
                "--report - needs standard output, which the output takes; name a file for the report");
        // Moves the done and failed lines and the summary away, so that they do not mix with the
        // JSON lines on standard output.
        session.pText = stderr;
    }
    std::string sReason;
    // Whether an existing file may be replaced follows -f, as it does for the waves.
    if (session.report.Open(a.sReport, a.settings.bForce, sReason)) return -1;
    PrintFileMessage(a.sReport, sReason);
    return kExitRefused;
}

// Parses, answers --info, or opens the report, converts and closes the report, in that order. A
// status of 0 or more from a step ends the run; -1 means go on.
int Run(int argc, char** argv) {
    Args a;
    if (const int nExit = ParseArgs(argc, argv, a); nExit >= 0) return nExit;
    // An empty name names no file; left alone it would surface as a reason from deep in the write.
    if (std::find(a.files.begin(), a.files.end(), std::string()) != a.files.end())
        return Usage("a file name is empty");
    if (a.bInfo) {
        if (a.files.size() != 1) return Usage("--info takes one file");
        if (a.files[0] == "-" && isatty(STDIN_FILENO) == 1)
            return Usage("standard input is a terminal; redirect a file or a pipe to it (< in.wav, ... |)");
        // Asked before Info, so that a closed standard input is named as such, not reported as a
        // failed read.
        if (a.files[0] == "-" && cli::StandardInputClosed()) {
            PrintFileMessage("standard input", "is closed; nothing to read");
            return kExitRefused;
        }
        return Info(a.files[0]);
    }
    Session session;
    session.settings = a.settings;
    // Comes before the conversions, so that a report that cannot be opened stops the run while no
    // output has been written.
    if (const int nExit = OpenReport(a, session); nExit >= 0) return nExit;
    const int nExit = ConvertAsAsked(a, session);
    std::string sReason;
    // Reached after a failed conversion too, so the lines added so far are still completed. A
    // report that cannot be finished makes the run a failure even when the files were all
    // converted.
    if (!session.report.Close(sReason)) {
        PrintFileMessage(a.sReport, sReason);
        return kExitRefused;
    }
    return nExit;
}

} // namespace

int main(int argc, char** argv) {
    // Has to come before any file is opened: open takes the lowest free number, so in a process
    // started with 0, 1 or 2 closed, a file could land there and be taken for a standard stream.
    cli::HoldStandardDescriptors();
    // Names are shown as the user's locale can print them; nothing else follows the locale.
    std::setlocale(LC_CTYPE, "");
    // Past a file-size limit a write should fail and be reported, not kill the process mid-file.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        // Finish comes after Run has returned, when the reports have been printed and the session
        // is gone, so its check covers all that Run wrote to standard output.
        return Finish(Run(argc, argv));
    } catch (const std::bad_alloc&) {
        // This handler has to stand before the one for std::exception, its base class, which would
        // catch it first. The text is fixed, so no string has to be built when memory has run out.
        std::fprintf(stderr, "tamzu-convert: out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tamzu-convert: %s\n", e.what());
    }
    // Reached only from the handlers above: an exception ends with the same status as a refused
    // input or a failed write.
    return kExitRefused;
}
