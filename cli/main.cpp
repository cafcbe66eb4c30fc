// tamzu-convert: doubles the sample rate of PCM wave files without a window, streaming them.
#include "ProjectVersion.h"
#include "cli/Levels.h"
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
#include <csignal>
#include <cstdint>
#include <cstdio>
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

using tamzu::kExitOk;
using tamzu::kExitRefused;
using tamzu::kExitUsage;

const char* const kUsage =
    "Usage: tamzu-convert [-f] [-q] IN.wav OUT.wav\n"
    "       tamzu-convert [-f] [-q] -o DIR IN.wav...\n"
    "       tamzu-convert --info IN.wav\n"
    "\n"
    "Doubles the sample rate of PCM wave files (22050 Hz becomes 44100 Hz) by inserting a zero\n"
    "after every sample and running a fixed 100-slot FIR low-pass filter with a gain of 2.\n"
    "8- to 32-bit integer, 32- and 64-bit float, mu-law and A-law samples, any channel count,\n"
    "each written back in its own format; an output past 2^32 - 1 bytes is RF64. Files of any\n"
    "length are streamed through a small, fixed amount of memory.\n"
    "\n"
    "  -o, --output-dir DIR  write each IN.wav as DIR/IN.wav and report each as done or failed\n"
    "  -f, --force           replace output files that exist (never the input, never a file this\n"
    "                        user may not write)\n"
    "  -q, --quiet           no progress line and no done/failed reports (errors, and the\n"
    "                        reports of clipping, still go to stderr)\n"
    "      --info            print the header fields of IN.wav: its format, container and valid\n"
    "                        bits, channel mask and frame count\n"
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

// A name in a message: one with a newline or an escape sequence must not break the line or steer
// the terminal.
std::string Shown(const std::string& sName) {
    return tamzu::ShownName(sName);
}

// "tamzu-convert: FILE: text" on standard error: a refusal, a failure or a note on the file.
void PrintFileMessage(const std::string& sFile, const char* pReason) {
    std::fprintf(stderr, "tamzu-convert: %s: %s\n", Shown(sFile).c_str(), pReason);
}

int Usage(const char* pMessage) {
    std::fprintf(stderr, "tamzu-convert: %s\nTry 'tamzu-convert --help'.\n", pMessage);
    return kExitUsage;
}

// What was read of a data chunk that is shorter than its stated size.
std::string ShortDataNote(const tamzu::WaveHeader& h) {
    return "the data chunk states " + std::to_string(h.nStatedDataSize) + " bytes but the file holds " +
           std::to_string(h.nDataSize) + "; the " + std::to_string(h.nFrames) + " frames there were read";
}

void PrintFields(const std::string& sName, const tamzu::WaveHeader& h) {
    const tamzu::SampleLayout l = tamzu::LayoutOf(h);
    // Each field as the unsigned value that the format defines, whatever the reader's members make of it.
    const auto u32 = [](int n) { return static_cast<unsigned>(static_cast<std::uint32_t>(n)); };
    const auto u16 = [](short n) { return static_cast<unsigned>(static_cast<std::uint16_t>(n)); };
    std::printf("%s\n", Shown(sName).c_str());
    std::printf("  container        %s\n", h.bRf64 ? "RF64" : "RIFF");
    std::printf("  RIFF size        %u\n", u32(h.nRiffSize));
    std::printf("  fmt chunk size   %u%s\n", u32(h.nFmtSize),
                h.bFmtFound ? " (found after another chunk)" : "");
    std::printf("  format tag       %d", h.nFormatTag);
    if (h.nSubFormat >= 0 && h.nFormatTag == tamzu::kTagExtensible)
        std::printf(", sub-format %d", h.nSubFormat);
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
    std::printf("  container bits   %d\n", 8 * l.nContainerBytes);
    std::printf("  valid bits       %d\n", l.nValidBits);
    std::printf("  data size        %lld", static_cast<long long>(h.nDataSize));
    if (h.bDataShort) std::printf(" (stated %u)", h.nStatedDataSize);
    std::printf("\n");
    std::printf("  frames           %lld", static_cast<long long>(h.nFrames));
    if (u32(h.nSampleRate) > 0)
        std::printf(" (%.3f s)", static_cast<double>(h.nFrames) / static_cast<double>(u32(h.nSampleRate)));
    std::printf("\n");
}

// The header of a file, or of standard input, as a conversion reads it.
tamzu::LoadStatus ReadInfoHeader(const std::string& sIn, tamzu::WaveHeader& h, std::string& sReason) {
    // A stream is counted as it goes by, never spooled.
    if (sIn == "-" && !tamzu::StandardInputIsAFile()) return tamzu::ReadStandardInputHeader(h, sReason);
    const int fd = tamzu::OpenInputFile(sIn, sReason);
    if (fd < 0) return tamzu::LoadStatus::CannotOpen;
    const tamzu::FileHeader read = tamzu::ReadFileHeader(fd);
    ::close(fd);
    h = read.header;
    sReason = read.sReason;
    return read.status;
}

int Info(const std::string& sIn) {
    const std::string sName = sIn == "-" ? "standard input" : sIn;
    std::string sReason;
    tamzu::WaveHeader h;
    const tamzu::LoadStatus status = ReadInfoHeader(sIn, h, sReason);
    // A header refused for its fields, once they were all read, still shows them.
    const bool bFieldsRead = status == tamzu::LoadStatus::Ok || status == tamzu::LoadStatus::BadLayout ||
                             status == tamzu::LoadStatus::SampleTooWide ||
                             status == tamzu::LoadStatus::Unconvertible;
    if (bFieldsRead) PrintFields(sName, h);
    if (status != tamzu::LoadStatus::Ok) {
        std::fflush(stdout);
        PrintFileMessage(sName, tamzu::LoadRefusalText(status, h, sReason).c_str());
        return kExitRefused;
    }
    if (h.bDataShort) std::printf("  note: %s\n", ShortDataNote(h).c_str());
    const tamzu::Refusal why = tamzu::CheckFormat(h);
    if (why != tamzu::Refusal::None) std::printf("  not converted: %s\n", tamzu::RefusalText(why, h).c_str());
    return kExitOk;
}

tamzu::StandardDescriptors g_descriptors;

// A target that leads to a descriptor the caller closed has nowhere to go.
bool LeadsToClosedDescriptor(const std::string& sOut) {
    return g_descriptors.LeadsToClosed(sOut);
}

// A progress line on a terminal, redrawn in place and wiped when the file is done.
class ProgressLine {
public:
    ProgressLine(const std::string& sName, bool bShow) : m_sName(Shown(sName)), m_bShow(bShow) {}
    ~ProgressLine() {
        if (m_bDrawn) std::fprintf(stderr, "\r\033[K");
    }
    void operator()(double f) {
        if (!m_bShow) return;
        std::fprintf(stderr, "\rtamzu-convert: %s: %3d%%", m_sName.c_str(), static_cast<int>(f * 100.0));
        std::fflush(stderr);
        m_bDrawn = true;
    }

private:
    std::string m_sName;
    bool m_bShow;
    bool m_bDrawn = false;
};

// One line for each environment choice that cannot be followed, once a run.
void WarnAboutEnvironment() {
    for (const std::string& sLine : tamzu::EnvironmentWarnings(
             tamzu::CheckEnvironment(), tamzu::DefaultThreads(tamzu::ThreadUse::Stream)))
        std::fprintf(stderr, "tamzu-convert: warning: %s\n", sLine.c_str());
}

bool Convert(const std::string& sIn, const std::string& sOut, bool bForce, bool bQuiet) {
    if (LeadsToClosedDescriptor(sOut)) {
        if (sOut == "-")
            PrintFileMessage("standard output", "is closed; nothing to write to");
        else
            PrintFileMessage(sOut, "leads to a descriptor that was closed; nothing to write to");
        return false;
    }
    if (sIn == "-" && g_descriptors.bClosed[STDIN_FILENO]) {
        PrintFileMessage("standard input", "is closed; nothing to read");
        return false;
    }
    // A target that cannot be written (a dangling link, a file kept without -f) is said before any
    // work, before standard input is read to its end above all.
    tamzu::AtomicFile probe;
    if (sOut != "-" && probe.Probe(sOut, bForce) != tamzu::FileStatus::Ok) {
        PrintFileMessage(sOut, probe.Error().c_str());
        return false;
    }
    static std::once_flag warned;
    std::call_once(warned, WarnAboutEnvironment);
    tamzu::StreamResult r;
    try {
        ProgressLine line(sIn, !bQuiet && isatty(fileno(stderr)) == 1);
        r = tamzu::ConvertStream(
            sIn, sOut, {}, [&line](double f) { line(f); }, bForce);
    } catch (const std::bad_alloc&) {
        r.write = tamzu::WriteStatus::OutOfMemory; // whatever was made went with the unwinding
    }
    const std::string sInName = sIn == "-" ? "standard input" : sIn;
    const std::string sOutName = sOut == "-" ? "standard output" : sOut;
    if (r.load != tamzu::LoadStatus::Ok) {
        PrintFileMessage(sInName, tamzu::LoadRefusalText(r.load, r.header, r.sReason).c_str());
        return false;
    }
    if (r.write == tamzu::WriteStatus::BadFormat) {
        PrintFileMessage(sInName, tamzu::RefusalText(tamzu::CheckFormat(r.header), r.header).c_str());
        return false;
    }
    if (r.header.bDataShort) PrintFileMessage(sInName, ShortDataNote(r.header).c_str());
    if (r.write != tamzu::WriteStatus::Ok) {
        PrintFileMessage(sOutName, r.sReason.empty() ? tamzu::WriteStatusText(
                                                           r.write.value_or(tamzu::WriteStatus::WriteFailed))
                                                     : r.sReason.c_str());
        return false;
    }
    // News about the output, not progress: -q keeps it.
    if (const std::string sLevels = cli::LevelsWarning(r); !sLevels.empty())
        PrintFileMessage(sInName, sLevels.c_str());
    return true;
}

std::string BaseName(const std::string& sPath) {
    std::string s = sPath;
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    const std::size_t nSlash = s.find_last_of('/');
    return nSlash == std::string::npos ? s : s.substr(nSlash + 1);
}

int ConvertAll(const std::vector<std::string>& inputs, const std::string& sDir, bool bForce, bool bQuiet) {
    struct stat st {};
    if (stat(sDir.c_str(), &st) != 0) {
        PrintFileMessage(sDir, (std::string("cannot open the directory: ") + std::strerror(errno)).c_str());
        return kExitRefused;
    }
    if (!S_ISDIR(st.st_mode)) {
        PrintFileMessage(sDir, "is not a directory");
        return kExitRefused;
    }
    const std::string sPrefix = sDir.back() == '/' ? sDir : sDir + "/";
    std::vector<std::string> written;
    int nFailed = 0;
    for (const std::string& sIn : inputs) {
        const std::string sOut = sPrefix + BaseName(sIn);
        bool bOk = false;
        if (std::find(written.begin(), written.end(), sOut) != written.end())
            PrintFileMessage(
                sIn, ("has the same name as an earlier input; " + Shown(sOut) + " is kept as it was written")
                         .c_str());
        else
            bOk = Convert(sIn, sOut, bForce, bQuiet);
        if (bOk) written.push_back(sOut);
        nFailed += bOk ? 0 : 1;
        if (!bQuiet)
            std::printf("%s: %s\n", Shown(sIn).c_str(), bOk ? ("done, " + Shown(sOut)).c_str() : "failed");
    }
    if (!bQuiet && inputs.size() > 1)
        std::printf("%zu converted, %d failed\n", inputs.size() - static_cast<std::size_t>(nFailed), nFailed);
    return nFailed == 0 ? kExitOk : kExitRefused;
}

// The reports on standard output count as output: when they cannot be written, the run failed.
int Finish(int nExit) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        const int nErr = errno;
        std::fprintf(stderr, "tamzu-convert: cannot write to standard output: %s\n", std::strerror(nErr));
        return kExitRefused;
    }
    return nExit;
}

int Run(int argc, char** argv) {
    bool bForce = false;
    bool bInfo = false;
    bool bQuiet = false;
    bool bDir = false;
    std::string sDir;
    std::vector<std::string> files;
    bool bOptionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (bOptionsEnd || arg == "-" || arg.empty() || arg[0] != '-') {
            files.push_back(arg);
        } else if (arg == "--") {
            bOptionsEnd = true;
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        } else if (arg == "--version") {
            std::printf("tamzu-convert %s\n", project::kVersion);
            return kExitOk;
        } else if (arg == "-f" || arg == "--force") {
            bForce = true;
        } else if (arg == "--info") {
            bInfo = true;
        } else if (arg == "-q" || arg == "--quiet") {
            bQuiet = true;
        } else if (arg == "-o" || arg == "--output-dir") {
            if (i + 1 >= argc) return Usage((arg + " needs a directory").c_str());
            sDir = argv[++i];
            bDir = true;
            if (sDir.empty()) return Usage((arg + " needs a directory").c_str());
        } else {
            return Usage(("unknown option " + (Shown(arg) == arg ? "'" + arg + "'" : Shown(arg))).c_str());
        }
    }
    // An empty name names no file; left alone it would surface as a reason from deep in the write.
    if (std::find(files.begin(), files.end(), std::string()) != files.end())
        return Usage("a file name is empty");
    if (bInfo) {
        if (files.size() != 1) return Usage("--info takes one file");
        if (files[0] == "-" && isatty(STDIN_FILENO) == 1)
            return Usage("standard input is a terminal; redirect a file or a pipe to it (< in.wav, ... |)");
        if (files[0] == "-" && g_descriptors.bClosed[STDIN_FILENO]) {
            PrintFileMessage("standard input", "is closed; nothing to read");
            return kExitRefused;
        }
        return Info(files[0]);
    }
    if (bDir) {
        if (files.empty()) return Usage("-o takes one or more input files");
        if (std::find(files.begin(), files.end(), "-") != files.end())
            return Usage("'-' has no name to write under -o; convert it alone: tamzu-convert - OUT.wav");
        return ConvertAll(files, sDir, bForce, bQuiet);
    }
    if (files.size() != 2) return Usage("expected IN.wav and OUT.wav");
    if (files[0] == "-" && isatty(STDIN_FILENO) == 1)
        return Usage("standard input is a terminal; redirect a file or a pipe to it (< in.wav, ... |)");
    if (files[1] == "-" && isatty(STDOUT_FILENO) == 1)
        return Usage("standard output is a terminal; redirect it to a file or a pipe (> out.wav, | ...)");
    return Convert(files[0], files[1], bForce, bQuiet) ? kExitOk : kExitRefused;
}

} // namespace

int main(int argc, char** argv) {
    g_descriptors = tamzu::FillStandardDescriptors("tamzu-convert: closed descriptor", kExitRefused);
    // Names are shown as the user's locale can print them; nothing else follows the locale.
    std::setlocale(LC_CTYPE, "");
    // Past a file-size limit a write should fail and be reported, not kill the process mid-file.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        return Finish(Run(argc, argv));
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "tamzu-convert: out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tamzu-convert: %s\n", e.what());
    }
    return kExitRefused;
}
