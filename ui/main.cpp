// The tamzu program: the window, or a picture of it written without one.
#include "ProjectVersion.h"
#include "ui/Display.h"
#include "ui/FileNames.h"
#include "ui/Fonts.h"
#include "ui/Headless.h"
#include "ui/Panels.h"
#include "ui/Tamzu.h"
#include "wave/base/Cpus.h"
#include "wave/base/ExitStatus.h"
#include "wave/base/InputFile.h"
#include "wave/base/StandardDescriptors.h"
#include "wave/dsp/FilterEngine.h"

#include <QApplication>
#include <QCommandLineParser>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

using tamzu::kExitRefused;
using tamzu::kExitUsage;

// The options, made once for the parser and for the checks that read them.
struct Options {
    QCommandLineOption load{QString::fromLatin1(kLoadOption),
                            QStringLiteral("Start the window with the wave file IN loaded."),
                            QStringLiteral("IN")};
    QCommandLineOption plot{QStringLiteral("plot"),
                            QStringLiteral("Write the window's picture of IN as a PNG.")};
    QCommandLineOption printPdf{QStringLiteral("print-pdf"),
                                QStringLiteral("Write the printed page of IN as a PDF.")};
    QCommandLineOption scale{
        QStringLiteral("scale"),
        QStringLiteral("Device pixels per unit of the PNG (1 to %1).").arg(kMaxPlotScale),
        QStringLiteral("N"), QStringLiteral("1")};
    QCommandLineOption start{
        QStringLiteral("start"),
        QStringLiteral("With --plot or --print-pdf: start the panels at SECONDS into IN (the input "
                       "frame nearest it), as the window's keys move them."),
        QStringLiteral("SECONDS")};
    QCommandLineOption zoom{
        QStringLiteral("zoom"),
        QStringLiteral("With --plot or --print-pdf: the panels span 2^K times 62 input frames (K from 0, "
                       "the window's first picture, to %1), as the window's zoom widens them.")
            .arg(kMaxZoom),
        QStringLiteral("K"), QStringLiteral("0")};
    QCommandLineOption channel{
        QStringLiteral("channel"),
        QStringLiteral("With --plot or --print-pdf: show channel N of IN, from 1 (the first, as the window "
                       "starts)."),
        QStringLiteral("N"), QStringLiteral("1")};
    QCommandLineOption spectrum{
        QStringLiteral("spectrum"),
        QStringLiteral("With --plot or --print-pdf: the spectrum panels of the three stages, with the "
                       "filter's response, as the window's Ctrl+F shows them.")};
};

void DeclareOptions(QCommandLineParser& parser, const Options& options) {
    parser.setApplicationDescription(
        QStringLiteral("Two-times oversampling of PCM wave files.\n\n"
                       "Exit status: 0 success, 1 usage error, 2 refused input or failed write."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({options.load, options.plot, options.printPdf, options.scale, options.start,
                       options.zoom, options.channel, options.spectrum});
    parser.addPositionalArgument(QStringLiteral("FILE.wav"),
                                 QStringLiteral("Start the window with FILE.wav loaded, as --load does."),
                                 QStringLiteral("[FILE.wav]"));
    // One entry for the pair, so that the usage line reads "[IN OUT]" once.
    parser.addPositionalArgument(
        QStringLiteral("IN OUT"),
        QStringLiteral("With --plot or --print-pdf: the wave file to show (- for "
                       "none, which shows the introduction) and the picture to write (- for "
                       "standard output)."),
        QStringLiteral("| --plot|--print-pdf IN OUT"));
}

// The filter reads these at its first drawing; an unreadable one is said once, at the start.
void WarnOfEnvironment() {
    for (const std::string& sLine : tamzu::EnvironmentWarnings(
             tamzu::CheckEnvironment(), tamzu::DefaultThreads(tamzu::ThreadUse::Filter)))
        std::fprintf(stderr, "tamzu: warning: %s\n", sLine.c_str());
}

int PrintUsageError(const QString& message) {
    std::fputs(QStringLiteral("tamzu: %1\n").arg(message).toLocal8Bit().constData(), stderr);
    return kExitUsage;
}

// --plot or --print-pdf: the picture, written without a window. held: the standard descriptors
// that the caller closed, where no picture may go.
int RunPictureJob(const QCommandLineParser& parser, const Options& options,
                  const tamzu::StandardDescriptors& held) {
    if (parser.isSet(options.plot) && parser.isSet(options.printPdf))
        return PrintUsageError(QStringLiteral("--plot and --print-pdf exclude each other"));
    if (parser.isSet(options.load))
        return PrintUsageError(QStringLiteral("--load starts the window; a picture takes IN itself"));
    const QStringList args = parser.positionalArguments();
    if (args.size() != 2) return PrintUsageError(QStringLiteral("expected IN and OUT"));
    if (held.LeadsToClosed(BytesOfName(args[1]))) {
        std::fputs("tamzu: standard output: is closed; nothing to write to\n", stderr);
        return kExitRefused;
    }
    if (args[1] == QLatin1String("-") && isatty(STDOUT_FILENO) == 1)
        return PrintUsageError(QStringLiteral(
            "standard output is a terminal; redirect it to a file or a pipe (> out.png, | ...)"));
    PictureView shown;
    if (parser.isSet(options.start)) {
        bool bNumber = false;
        shown.dStartSeconds = parser.value(options.start).toDouble(&bNumber);
        if (!bNumber || !std::isfinite(shown.dStartSeconds) || shown.dStartSeconds < 0)
            return PrintUsageError(QStringLiteral("--start takes a number of seconds, 0 or more"));
    }
    bool bZoom = false;
    shown.nZoom = parser.value(options.zoom).toInt(&bZoom);
    if (!bZoom || shown.nZoom < 0 || shown.nZoom > kMaxZoom)
        return PrintUsageError(QStringLiteral("--zoom takes a whole number from 0 to %1").arg(kMaxZoom));
    bool bChannel = false;
    shown.nChannel = parser.value(options.channel).toInt(&bChannel) - 1;
    if (!bChannel || shown.nChannel < 0)
        return PrintUsageError(QStringLiteral("--channel takes a channel number, 1 or more"));
    shown.bSpectrum = parser.isSet(options.spectrum);
    if (parser.isSet(options.printPdf)) return RenderPrintPdf(args[0], args[1], shown);
    bool bOk = false;
    const int nScale = parser.value(options.scale).toInt(&bOk);
    if (!bOk || nScale < 1 || nScale > kMaxPlotScale)
        return PrintUsageError(
            QStringLiteral("--scale takes a whole number from 1 to %1").arg(kMaxPlotScale));
    return RenderPlot(args[0], args[1], nScale, shown);
}

// The load would say it in a message box once the window shows; on the command line a mistyped
// name deserves a word before the window opens. Opened as the load opens it, so that a
// FIFO or a device is refused at once, not waited on. 0, or the exit status.
int CheckStartFile(const QString& loadPath) {
    std::string sReason = "no file named";
    const int fd = loadPath.isEmpty() ? -1 : tamzu::OpenRegularFile(BytesOfName(loadPath), sReason);
    if (fd < 0) {
        std::fprintf(stderr, "tamzu: %s: %s\n", ShownName(loadPath).toLocal8Bit().constData(),
                     sReason.c_str());
        return kExitRefused;
    }
    ::close(fd);
    return 0;
}

// The window, with the wave that the command line names, if any. sUnreachable names a display that
// cannot be reached.
int RunWindowJob(int argc, char** argv, const QCommandLineParser& parser, const Options& options,
                 bool bNoDisplay, const std::string& sUnreachable) {
    if (parser.isSet(options.scale)) return PrintUsageError(QStringLiteral("--scale goes with --plot"));
    if (parser.isSet(options.start))
        return PrintUsageError(QStringLiteral("--start goes with --plot or --print-pdf"));
    if (parser.isSet(options.zoom))
        return PrintUsageError(QStringLiteral("--zoom goes with --plot or --print-pdf"));
    if (parser.isSet(options.channel))
        return PrintUsageError(QStringLiteral("--channel goes with --plot or --print-pdf"));
    if (parser.isSet(options.spectrum))
        return PrintUsageError(QStringLiteral("--spectrum goes with --plot or --print-pdf"));
    // A plain name is the wave to start with, as from a file manager's "open with".
    const QStringList names = parser.positionalArguments();
    if (names.size() > 1)
        return PrintUsageError(
            QStringLiteral("the window takes one wave file; IN and OUT go with --plot or --print-pdf"));
    if (!names.isEmpty() && parser.isSet(options.load))
        return PrintUsageError(
            QStringLiteral("name the wave file either with --load or on its own, not both"));
    if (!sUnreachable.empty()) {
        std::fprintf(stderr,
                     "tamzu: cannot connect to the display %s; --plot and --print-pdf work without one\n",
                     sUnreachable.c_str());
        return kExitRefused;
    }
    if (bNoDisplay) {
        std::fputs("tamzu: the window needs a display (DISPLAY or WAYLAND_DISPLAY is not set); "
                   "--plot and --print-pdf work without one\n",
                   stderr);
        return kExitRefused;
    }
    const QString loadPath = names.isEmpty() ? parser.value(options.load) : names.constFirst();
    if (parser.isSet(options.load) || !names.isEmpty()) {
        if (const int nStatus = CheckStartFile(loadPath)) return nStatus;
    }
    return RunTamzuApp(argc, argv, loadPath);
}

} // namespace

int main(int argc, char** argv) {
    const tamzu::StandardDescriptors held =
        tamzu::FillStandardDescriptors("tamzu: closed descriptor", kExitRefused);
    // Past a file-size limit a write must fail and be reported, not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    const bool bHeadless = PrepareHeadlessPlatform(argc, argv);
    const std::string sUnreachable = bHeadless ? std::string() : PrepareReachableDisplay(argc, argv);
    const bool bNoDisplay = !bHeadless && PrepareNoDisplay(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tamzu"));
    QApplication::setApplicationVersion(QString::fromLatin1(project::kVersion));
    ApplyJapaneseUiFont();

    QCommandLineParser parser;
    const Options options;
    DeclareOptions(parser, options);
    // The names as the bytes they are: Qt's own decoding of argv loses those that are not UTF-8.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << NameFromBytes(QByteArray(argv[i]));
    parser.process(arguments);
    WarnOfEnvironment();
    if (parser.isSet(options.plot) || parser.isSet(options.printPdf))
        return RunPictureJob(parser, options, held);
    return RunWindowJob(argc, argv, parser, options, bNoDisplay, sUnreachable);
}
