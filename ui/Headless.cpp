#include "ui/Headless.h"

#include "framework/Printing.h"
#include "framework/Resource.h"
#include "framework/RuntimeDir.h"
#include "res/ResourceIds.h"
#include "ui/FileNames.h"
#include "ui/Panels.h"
#include "ui/TamzuView.h"
#include "wave/base/AtomicFile.h"
#include "wave/base/ExitStatus.h"
#include "wave/base/InputFile.h"
#include "wave/state/WaveLoad.h"
#include "wave/state/WaveWrite.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrinter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using tamzu::kExitRefused;

// Says why file could not be made or read, and gives the exit status for it.
int ReportFailure(const QString& file, const QString& reason) {
    const QByteArray line = QStringLiteral("tamzu: %1: %2\n").arg(ShownName(file), reason).toLocal8Bit();
    std::fputs(line.constData(), stderr);
    return kExitRefused;
}

QString OutputName(const QString& outPath) {
    return outPath == QLatin1String("-") ? QStringLiteral("standard output") : outPath;
}

// Opens the picture's file before any work, under the converter's rules: never the input, whatever
// name leads to it; a device or FIFO written into, a link followed, a dangling one refused; "-"
// standard output. Nothing is in place until Commit.
bool OpenPicture(tamzu::AtomicFile& file, const QString& inPath, const QString& outPath) {
    if (inPath != QLatin1String("-")) {
        std::string sReason;
        const int fd = tamzu::OpenRegularFile(BytesOfName(inPath), sReason);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0) {
            if (fd >= 0) ::close(fd);
            ReportFailure(inPath, QString::fromStdString(
                                      tamzu::LoadRefusalText(tamzu::LoadStatus::CannotOpen, {}, sReason)));
            return false;
        }
        ::close(fd);
        file.KeepApartFrom(st.st_dev, st.st_ino);
    }
    const tamzu::FileStatus status = outPath == QLatin1String("-")
                                         ? file.OpenDescriptor(STDOUT_FILENO, "standard output")
                                         : file.Open(BytesOfName(outPath), true);
    if (status == tamzu::FileStatus::Ok) return true;
    ReportFailure(OutputName(outPath), QString::fromStdString(file.Error()));
    return false;
}

int WritePicture(tamzu::AtomicFile& file, const QByteArray& bytes, const QString& outPath) {
    file.Write(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (file.Commit() == tamzu::FileStatus::Ok) return 0;
    return ReportFailure(OutputName(outPath), QString::fromStdString(file.Error()));
}

// Loads inPath into the view as the load command would, and computes its signals; "-" leaves the
// view empty. A picture is never drawn from signals that could not be had.
int LoadInto(CTamzuView& view, const QString& inPath, const PictureView& shown) {
    view.SetSpectrum(shown.bSpectrum);
    if (inPath == QLatin1String("-")) return 0;
    const tamzu::LoadResult result = view.LoadFile(inPath);
    if (!result.ok())
        return ReportFailure(inPath, QString::fromStdString(tamzu::LoadRefusalText(
                                         result.status, result.header, result.sReason)));
    if (!view.SetChannel(shown.nChannel))
        return ReportFailure(inPath, QStringLiteral("has %1 channel%2; --channel %3 is not one of them")
                                         .arg(view.m_nChannels)
                                         .arg(view.m_nChannels == 1 ? "" : "s")
                                         .arg(shown.nChannel + 1));
    // The zoom first, which keeps the middle of the span: the start asked for is then kept as asked.
    view.SetZoom(shown.nZoom);
    if (shown.dStartSeconds >= 0) view.SetStartFrame(FrameNearest(shown.dStartSeconds, view.m_dSampleRate));
    return view.ComputeSignals() ? 0 : ReportFailure(inPath, fw::LoadText(res::kStrOutOfMemory));
}

} // namespace

int RenderPlot(const QString& inPath, const QString& outPath, int nScale, const PictureView& shown) {
    tamzu::AtomicFile file;
    if (!OpenPicture(file, inPath, outPath)) return kExitRefused;
    CTamzuView view;
    if (const int nExit = LoadInto(view, inPath, shown)) return nExit;
    view.resize(kPlotWidth, kPlotHeight);
    QImage image(kPlotWidth * nScale, kPlotHeight * nScale, QImage::Format_RGB32);
    if (image.isNull()) return ReportFailure(inPath, fw::LoadText(res::kStrOutOfMemory));
    image.setDevicePixelRatio(nScale);
    image.fill(Qt::white);
    view.render(&image);

    QBuffer png;
    if (!png.open(QIODevice::WriteOnly) || !image.save(&png, "PNG"))
        return ReportFailure(OutputName(outPath), QStringLiteral("cannot make the picture"));
    return WritePicture(file, png.data(), outPath);
}

int RenderPrintPdf(const QString& inPath, const QString& outPath, const PictureView& shown) {
    tamzu::AtomicFile file;
    if (!OpenPicture(file, inPath, outPath)) return kExitRefused;
    CTamzuView view;
    if (const int nExit = LoadInto(view, inPath, shown)) return nExit;

    QBuffer pdf;
    bool bPrinted = pdf.open(QIODevice::WriteOnly);
    if (bPrinted) {
        QPdfWriter writer(&pdf);
        // 600 dots per inch: the stretched picture, about 3190 x 2730 dots, sits well on A4.
        writer.setResolution(600);
        // The page's printable corner where the window's printer has it when it prints to a PDF
        // file, so that the picture stands where a print from the window puts it.
        QPrinter pdfPrinter(QPrinter::HighResolution);
        pdfPrinter.setOutputFormat(QPrinter::PdfFormat);
        const QMarginsF margins = pdfPrinter.pageLayout().margins(QPageLayout::Point);
        writer.setPageLayout(
            QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, margins, QPageLayout::Point));
        writer.setCreator(QStringLiteral("Tamzu"));
        // The wave's file name, as the window's print takes it.
        writer.setTitle(inPath == QLatin1String("-") ? QStringLiteral("Tamzu")
                                                     : ShownName(QFileInfo(inPath).fileName()));
        bPrinted = fw::PrintDirect(&view, &writer);
    }
    if (!bPrinted) return ReportFailure(OutputName(outPath), QStringLiteral("cannot print the page"));
    return WritePicture(file, pdf.data(), outPath);
}

namespace {

// Removed with the program, after the QApplication that used it.
void MakePrivateRuntimeDir() {
    static const fw::CPrivateRuntimeDir s_dir("tamzu-runtime-");
}

} // namespace

bool PrepareHeadlessPlatform(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        for (const char* pszOption :
             {"--plot", "--print-pdf", "--help", "-h", "--help-all", "--version", "-v"}) {
            if (std::strcmp(argv[i], pszOption) == 0) {
                if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
                MakePrivateRuntimeDir();
                return true;
            }
        }
    }
    return false;
}

bool PrepareNoDisplay(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    for (int i = 1; i < argc; ++i) {
        // Qt takes its own options with one dash or two.
        const char* pszArg = argv[i][0] == '-' && argv[i][1] == '-' ? argv[i] + 1 : argv[i];
        if (std::strcmp(pszArg, "-platform") == 0 || std::strcmp(pszArg, "-display") == 0) return false;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    MakePrivateRuntimeDir();
    return true;
}
