// The printed page as a user gets it: a print from the window and `tamzu --print-pdf` give the same
// page, pixel for pixel, and each is named after the wave, in the job and in the PDF.
#include "framework/Printing.h"
#include "res/ResourceIds.h"
#include "ui/Fonts.h"

#include "support/AppFixture.h"
#include "support/WaveBytes.h"
#include "support/WhenModal.h"
#include <QApplication>
#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Prints one wave by two routes, through the window's print command in this process and through
// the built program run as a child process, and compares the resulting PDFs as grey pixels. The
// fixture's temporary directory holds the wave, the PDFs and the pictures rendered from them. A
// test loads the wave and sets up the application's printer before it routes the command, because
// the dialog is accepted as soon as it opens. External programs run through one helper, which
// hands back exit code and output.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

struct ProcessRun {
    int nExit = -1;
    QByteArray out, err;
};

ProcessRun Execute(const QString& program, const QStringList& args,
                   const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    ProcessRun r;
    // A program that doesn't start or takes more than 60 seconds leaves nExit at -1 and both
    // outputs empty.
    if (!p.waitForFinished(60000)) return r;
    // After a crash exitCode() has no meaning, so a crash also counts as -1.
    r.nExit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The PDF's page rendered in grey at 100 dots per inch, as a PGM file's bytes.
QByteArray Rendered(const QString& pdf) {
    // The second pdf is the output root. With -singlefile pdftoppm adds just the extension,
    // without a page number, so window.pdf is rendered to window.pdf.pgm.
    const ProcessRun r = Execute(QStringLiteral("pdftoppm"),
                                 {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-gray"),
                                  QStringLiteral("-singlefile"), pdf, pdf});
    EXPECT_EQ(r.nExit, 0) << r.err.toStdString();
    QFile f(pdf + QStringLiteral(".pgm"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Takes what follows the six characters of "Title:", without the padding. With no such line the
// result is empty and can't match the wave's name.
QString PdfTitle(const QString& pdf) {
    const ProcessRun r = Execute(QStringLiteral("pdfinfo"), {pdf});
    for (const QByteArray& line : r.out.split('\n'))
        if (line.startsWith("Title:")) return QString::fromUtf8(line.mid(6).trimmed());
    return {};
}

class Print : public tamzu::test::AppFrame {
protected:
    void SetUp() override {
        // Checked before the window is set up: GTEST_SKIP returns from SetUp, and the test body
        // doesn't run.
        for (const char* pszTool : {"pdftoppm", "pdfinfo"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(pszTool)).isEmpty())
                GTEST_SKIP() << pszTool << " is not installed (scripts/install-deps installs it)";
        ApplyJapaneseUiFont(); // as the program's main does, for the window and for --print-pdf
        AppFrame::SetUp();
        ASSERT_TRUE(m_dir.isValid());
    }

    QString Wave(const QString& name) const {
        std::vector<int> samples(4000);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int>(12000 * std::sin(static_cast<double>(i) / 5.0));
        tamzu::test::WaveFields w;
        w.data = tamzu::test::Samples16(samples);
        const tamzu::test::Bytes b = tamzu::test::MakeWave(w);
        QFile f(m_dir.filePath(name));
        // EXPECT, as gtest's ASSERT macros can't be used in a function that returns a value. The
        // file is flushed and closed on return, before the caller loads it.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(b.data()), static_cast<qint64>(b.size()));
        return f.fileName();
    }

    // The window's print command, its print dialog confirmed as it opens.
    void PrintFromTheWindow() {
        bool bAsked = false;
        // Armed before the command is routed, since the modal dialog holds up the code after
        // RouteCmd until it is accepted. bAsked makes a print without a dialog fail.
        const auto armed =
            tamzu::test::WhenModal([](QWidget* w) { return qobject_cast<QPrintDialog*>(w) != nullptr; },
                                   [&bAsked](QWidget* w) {
                                       bAsked = true;
                                       static_cast<QDialog*>(w)->accept();
                                   });
        EXPECT_TRUE(g_theApp.RouteCmd(res::kCmdPrint));
        EXPECT_TRUE(bAsked);
    }

    QTemporaryDir m_dir;
};

TEST_F(Print, PrintPdfIsTheWindowsPrintToAPdfFilePixelForPixelAndBothAreNamedAfterTheWave) {
    const QString wave = Wave(QStringLiteral("m8.wav"));
    ASSERT_TRUE(m_pView->LoadWaveFrom(wave));
    QPrinter& printer = fw::AppPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString byWindow = m_dir.filePath(QStringLiteral("window.pdf"));
    printer.setOutputFileName(byWindow);
    // Both pages need the same size to match: A4 at 100 dots per inch is about 827 by 1169 pixels.
    printer.setPageSize(QPageSize(QPageSize::A4));
    PrintFromTheWindow();
    ASSERT_TRUE(QFile::exists(byWindow));

    const QString byOption = m_dir.filePath(QStringLiteral("option.pdf"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child doesn't inherit the Qt platform plugin chosen for the tests.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const ProcessRun r = Execute(QStringLiteral(TAMZU_BINARY_DIR "/stage/bin/tamzu"),
                                 {QStringLiteral("--print-pdf"), wave, byOption}, env);
    ASSERT_EQ(r.nExit, 0) << r.err.toStdString();

    const QByteArray window = Rendered(byWindow);
    // Rendered gives empty bytes on failure, and two failed renderings would compare equal.
    ASSERT_FALSE(window.isEmpty());
    EXPECT_TRUE(window == Rendered(byOption)) << "the pages differ";
    EXPECT_EQ(PdfTitle(byWindow), QStringLiteral("m8.wav"));
    EXPECT_EQ(PdfTitle(byOption), QStringLiteral("m8.wav"));
}

// The page starts where the keys put the panels, as --print-pdf --start puts them at that time; the
// page without the start, the file's beginning, is another.
TEST_F(Print, APrintStartsWhereTheKeysPutThePanelsAsPrintPdfStartDoes) {
    const QString wave = Wave(QStringLiteral("m8.wav"));
    ASSERT_TRUE(m_pView->LoadWaveFrom(wave));
    tamzu::test::DeliverPending();
    QApplication::setActiveWindow(m_pFrame);
    m_pView->setFocus();
    // The keys below go to the focus widget, which may be null until the focus has arrived.
    ASSERT_TRUE(tamzu::test::WaitFor([this] { return m_pView->hasFocus(); }));
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    ASSERT_EQ(m_pView->ShownFrom(0), 186); // 62 frames a page
    QPrinter& printer = fw::AppPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString byWindow = m_dir.filePath(QStringLiteral("window.pdf"));
    printer.setOutputFileName(byWindow);
    printer.setPageSize(QPageSize(QPageSize::A4));
    PrintFromTheWindow();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Options go before the two paths. Each call needs its own name, or a later PDF and picture
    // would replace the earlier ones.
    const auto byOption = [&](const QStringList& start, const QString& name) {
        const QString pdf = m_dir.filePath(name);
        const ProcessRun r =
            Execute(QStringLiteral(TAMZU_BINARY_DIR "/stage/bin/tamzu"),
                    QStringList{QStringLiteral("--print-pdf")} + start + QStringList{wave, pdf}, env);
        EXPECT_EQ(r.nExit, 0) << r.err.toStdString();
        return Rendered(pdf);
    };
    const QByteArray window = Rendered(byWindow);
    ASSERT_FALSE(window.isEmpty());
    // Frame 186 as seconds, about 0.00843537; twelve digits bring it back to 186 when multiplied
    // by 22050.
    EXPECT_TRUE(window == byOption({QStringLiteral("--start"), QString::number(186.0 / 22050, 'g', 12)},
                                   QStringLiteral("start.pdf")))
        << "the pages differ";
    // Without this check, the pages would also match if both routes ignored the start.
    EXPECT_FALSE(window == byOption({}, QStringLiteral("plain.pdf"))) << "the start made no difference";
}

} // namespace
