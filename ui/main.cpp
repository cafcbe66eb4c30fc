// The tamzu program: the window, or a picture of it written without one.
#include "ui/Display.h"
#include "ui/Fonts.h"
#include "ui/Headless.h"
#include "ui/Tamzu.h"
#include "wave/Cpus.h"
#include "wave/FilterEngine.h"
#include "wave/InputFile.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    // Past a file-size limit a write must fail and be reported, not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    const bool bHeadless = PrepareHeadlessPlatform(argc, argv);
    const std::string sUnreachable = bHeadless ? std::string() : PrepareReachableDisplay(argc, argv);
    const bool bNoDisplay = !bHeadless && PrepareNoDisplay(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tamzu"));
    QApplication::setApplicationVersion(QStringLiteral(TAMZU_VERSION));
    ApplyJapaneseUiFont();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Two-times oversampling of PCM wave files."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption load(QString::fromLatin1(kLoadOption),
                                  QStringLiteral("Start the window with the wave file IN loaded."),
                                  QStringLiteral("IN"));
    const QCommandLineOption plot(QStringLiteral("plot"),
                                  QStringLiteral("Write the window's picture of IN as a PNG."));
    const QCommandLineOption printPdf(QStringLiteral("print-pdf"),
                                      QStringLiteral("Write the printed page of IN as a PDF."));
    const QCommandLineOption scale(
        QStringLiteral("scale"),
        QStringLiteral("Device pixels per unit of the PNG (1 to %1).").arg(kMaxPlotScale),
        QStringLiteral("N"), QStringLiteral("1"));
    parser.addOptions({load, plot, printPdf, scale});
    parser.addPositionalArgument(QStringLiteral("FILE.wav"),
                                 QStringLiteral("Start the window with FILE.wav loaded, as --load does."),
                                 QStringLiteral("[FILE.wav]"));
    // One entry for the pair, so that the usage line reads "[IN OUT]" once.
    parser.addPositionalArgument(
        QStringLiteral("IN OUT"),
        QStringLiteral("With --plot or --print-pdf: the wave file to show (- for "
                       "none, which shows the introduction) and the picture to write."),
        QStringLiteral("| --plot|--print-pdf IN OUT"));
    parser.process(app);
    // The filter reads these at its first drawing; an unreadable one is said once, here.
    for (const std::string& sLine : tamzu::EnvironmentWarnings(
             tamzu::CheckEnvironment(), std::min(tamzu::UsableCpus(), tamzu::kMaxThreads)))
        std::fprintf(stderr, "tamzu: warning: %s\n", sLine.c_str());

    const auto usage = [](const QString& message) {
        std::fputs(QStringLiteral("tamzu: %1\n").arg(message).toLocal8Bit().constData(), stderr);
        return 2;
    };
    if (parser.isSet(plot) || parser.isSet(printPdf)) {
        if (parser.isSet(plot) && parser.isSet(printPdf))
            return usage(QStringLiteral("--plot and --print-pdf exclude each other"));
        if (parser.isSet(load))
            return usage(QStringLiteral("--load starts the window; a picture takes IN itself"));
        const QStringList args = parser.positionalArguments();
        if (args.size() != 2) return usage(QStringLiteral("expected IN and OUT"));
        if (parser.isSet(printPdf)) return RenderPrintPdf(args[0], args[1]);
        bool bOk = false;
        const int nScale = parser.value(scale).toInt(&bOk);
        if (!bOk || nScale < 1 || nScale > kMaxPlotScale)
            return usage(QStringLiteral("--scale takes a whole number from 1 to %1").arg(kMaxPlotScale));
        return RenderPlot(args[0], args[1], nScale);
    }
    if (parser.isSet(scale)) return usage(QStringLiteral("--scale goes with --plot"));
    // A plain name is the wave to start with, as from a file manager's "open with".
    const QStringList names = parser.positionalArguments();
    if (names.size() > 1)
        return usage(
            QStringLiteral("the window takes one wave file; IN and OUT go with --plot or --print-pdf"));
    if (!names.isEmpty() && parser.isSet(load))
        return usage(QStringLiteral("name the wave file either with --load or on its own, not both"));
    if (!sUnreachable.empty()) {
        std::fprintf(stderr,
                     "tamzu: cannot connect to the display %s; --plot and --print-pdf work without one\n",
                     sUnreachable.c_str());
        return 1;
    }
    if (bNoDisplay) {
        std::fputs("tamzu: the window needs a display (DISPLAY or WAYLAND_DISPLAY is not set); "
                   "--plot and --print-pdf work without one\n",
                   stderr);
        return 1;
    }

    const QString loadPath = names.isEmpty() ? parser.value(load) : names.constFirst();
    if (parser.isSet(load) || !names.isEmpty()) {
        // The load itself ends silently on a file it cannot open, as after its dialog; on the
        // command line a mistyped name deserves a word before the window opens.
        // Opened as the load opens it, so that a FIFO or a device is refused at once, not waited on.
        std::string sReason = "no file named";
        const int fd = loadPath.isEmpty()
                           ? -1
                           : tamzu::OpenRegularFile(QFile::encodeName(loadPath).toStdString(), sReason);
        if (fd < 0) {
            std::fprintf(stderr, "tamzu: %s: %s\n", loadPath.toLocal8Bit().constData(), sReason.c_str());
            return 1;
        }
        ::close(fd);
    }
    return RunTamzuApp(argc, argv, loadPath);
}
