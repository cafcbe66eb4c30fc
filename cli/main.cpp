// tamzu-convert: doubles the sample rate of PCM wave files without a window.
#include "wave/WaveIO.h"
#include "wave/WaveState.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitRefused = 2;

const char* const kUsage =
    "Usage: tamzu-convert [-f] IN.wav OUT.wav\n"
    "       tamzu-convert --info IN.wav\n"
    "\n"
    "Doubles the sample rate of a PCM wave file (22050 Hz becomes 44100 Hz) by inserting a zero\n"
    "after every sample and running a fixed 100-slot FIR low-pass filter with a gain of 2.\n"
    "8-bit unsigned and 16-bit signed samples, one or two channels.\n"
    "\n"
    "  -f, --force    replace OUT.wav if it exists\n"
    "      --info     print the header fields of IN.wav and its frame count\n"
    "  -h, --help     show this help\n"
    "      --version  show the version\n"
    "\n"
    "Exit status: 0 success, 1 usage error, 2 refused input or failed write.\n";

void Fail(const std::string& sFile, const char* pReason)
{
    std::fprintf(stderr, "tamzu-convert: %s: %s\n", sFile.c_str(), pReason);
}

int Usage(const char* pMessage)
{
    std::fprintf(stderr, "tamzu-convert: %s\nTry 'tamzu-convert --help'.\n", pMessage);
    return kExitUsage;
}

void ReportShortData(const std::string& sIn, const tamzu::LoadResult& r)
{
    if (r.nMissingFrames > 0)
        std::fprintf(stderr, "tamzu-convert: %s: the data chunk is short by %lld frames; they count as silence\n",
                     sIn.c_str(), static_cast<long long>(r.nMissingFrames));
}

int Info(const std::string& sIn)
{
    std::FILE* pFile = std::fopen(sIn.c_str(), "rb");
    struct stat st {};
    if (pFile == nullptr || fstat(fileno(pFile), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (pFile != nullptr) std::fclose(pFile);
        Fail(sIn, tamzu::LoadStatusText(tamzu::LoadStatus::CannotOpen));
        return kExitRefused;
    }
    tamzu::FileSource src(pFile);
    tamzu::WaveHeader h;
    const tamzu::LoadStatus status = tamzu::ReadHeader(src, h);
    std::fclose(pFile);
    if (status != tamzu::LoadStatus::Ok) {
        Fail(sIn, tamzu::LoadStatusText(status));
        return kExitRefused;
    }
    std::printf("%s\n", sIn.c_str());
    std::printf("  RIFF size        %d\n", h.nRiffSize);
    std::printf("  fmt chunk size   %d\n", h.nFmtSize);
    std::printf("  channels         %d\n", h.nChannels);
    std::printf("  sample rate      %d Hz\n", h.nSampleRate);
    std::printf("  byte rate        %d\n", h.nByteRate);
    std::printf("  block align      %d\n", h.nBlockAlign);
    std::printf("  bits per sample  %d\n", h.nBitsPerSample);
    std::printf("  data size        %d\n", h.nDataSize);
    std::printf("  frames           %d", h.nFrames);
    if (h.nSampleRate > 0) std::printf(" (%.3f s)", h.nFrames / static_cast<double>(h.nSampleRate));
    std::printf("\n");
    return kExitOk;
}

int Convert(const std::string& sIn, const std::string& sOut, bool bForce)
{
    struct stat stIn {};
    struct stat stOut {};
    const bool bOutExists = stat(sOut.c_str(), &stOut) == 0;
    if (bOutExists && stat(sIn.c_str(), &stIn) == 0 && stIn.st_dev == stOut.st_dev && stIn.st_ino == stOut.st_ino) {
        Fail(sOut, "is the input file; choose another output");
        return kExitRefused;
    }
    if (bOutExists && !bForce) {
        Fail(sOut, "exists; use -f to replace it");
        return kExitRefused;
    }

    tamzu::CWaveState state;
    const tamzu::LoadResult loaded = tamzu::LoadWaveFile(sIn, state);
    if (!loaded.ok()) {
        Fail(sIn, tamzu::LoadStatusText(loaded.status));
        return kExitRefused;
    }
    ReportShortData(sIn, loaded);
    const tamzu::WriteStatus written = tamzu::WriteWaveFile(sOut, state);
    if (written != tamzu::WriteStatus::Ok) {
        Fail(sOut, tamzu::WriteStatusText(written));
        return kExitRefused;
    }
    return kExitOk;
}

} // namespace

int main(int argc, char** argv)
{
    // Past a file-size limit a write should fail and be reported, not kill the process mid-file.
    std::signal(SIGXFSZ, SIG_IGN);
    bool bForce = false;
    bool bInfo = false;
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
            std::printf("tamzu-convert %s\n", TAMZU_VERSION);
            return kExitOk;
        } else if (arg == "-f" || arg == "--force") {
            bForce = true;
        } else if (arg == "--info") {
            bInfo = true;
        } else {
            return Usage(("unknown option '" + arg + "'").c_str());
        }
    }
    if (bInfo) {
        if (files.size() != 1) return Usage("--info takes one file");
        return Info(files[0]);
    }
    if (files.size() != 2) return Usage("expected IN.wav and OUT.wav");
    return Convert(files[0], files[1], bForce);
}
