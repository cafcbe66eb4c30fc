#include "ui/Headless.h"

#include "framework/Printing.h"
#include "framework/RuntimeDir.h"
#include "ui/TamzuView.h"
#include "wave/WaveIO.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Says why file could not be made or read, and gives the exit status for it.
int ReportFailure(const QString& file, const QString& reason) {
    const QByteArray line = QStringLiteral("tamzu: %1: %2\n").arg(file, reason).toLocal8Bit();
    std::fputs(line.constData(), stderr);
    return kExitRefused;
}

// Why a write into file failed, taken before cancelWriting replaces it with its own. Qt reports a
// failed write as "Unknown error"; the system's errno, cleared before the write, says more.
QString WriteFailure(const QSaveFile& file, int nErrno, const char* pOtherwise) {
    if (file.error() == QFileDevice::NoError) return QString::fromUtf8(pOtherwise);
    if (nErrno != 0)
        return QStringLiteral("writing failed: %1").arg(QString::fromLocal8Bit(std::strerror(nErrno)));
    return QStringLiteral("writing failed: %1").arg(file.errorString());
}

// Loads inPath into the view as the load command would; "-" leaves the view empty.
bool LoadInto(CTamzuView& view, const QString& inPath) {
    if (inPath == QLatin1String("-")) return true;
    const tamzu::LoadResult result = view.LoadFile(inPath);
    if (!result.ok()) {
        ReportFailure(inPath, QString::fromStdString(
                                  tamzu::LoadRefusalText(result.status, result.header, result.sReason)));
        return false;
    }
    return true;
}

} // namespace

int RenderPlot(const QString& inPath, const QString& outPath, int nScale) {
    CTamzuView view;
    if (!LoadInto(view, inPath)) return kExitRefused;
    view.resize(kPlotWidth, kPlotHeight);
    QImage image(kPlotWidth * nScale, kPlotHeight * nScale, QImage::Format_RGB32);
    if (image.isNull()) return ReportFailure(outPath, QStringLiteral("not enough memory for the picture"));
    image.setDevicePixelRatio(nScale);
    image.fill(Qt::white);
    view.render(&image);

    QSaveFile file(outPath);
    if (!file.open(QIODevice::WriteOnly)) return ReportFailure(outPath, file.errorString());
    errno = 0;
    if (!image.save(&file, "PNG")) {
        const QString reason = WriteFailure(file, errno, "cannot write the picture");
        file.cancelWriting();
        return ReportFailure(outPath, reason);
    }
    if (!file.commit()) return ReportFailure(outPath, file.errorString());
    return 0;
}

int RenderPrintPdf(const QString& inPath, const QString& outPath) {
    CTamzuView view;
    if (!LoadInto(view, inPath)) return kExitRefused;

    QSaveFile file(outPath);
    if (!file.open(QIODevice::WriteOnly)) return ReportFailure(outPath, file.errorString());
    bool bPrinted = false;
    errno = 0;
    {
        QPdfWriter writer(&file);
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
        writer.setTitle(inPath == QLatin1String("-") ? QStringLiteral("Tamzu")
                                                     : QFileInfo(inPath).fileName());
        bPrinted = fw::PrintDirect(&view, &writer);
    }
    if (!bPrinted) {
        const QString reason = WriteFailure(file, errno, "cannot print the page");
        file.cancelWriting();
        return ReportFailure(outPath, reason);
    }
    if (!file.commit()) return ReportFailure(outPath, file.errorString());
    return 0;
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
