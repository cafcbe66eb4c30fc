// A print from the window through a real CUPS queue: a cupsd of the test's own, with a cups-pdf
// queue, names the job after the wave, and so does the PDF that cups-pdf makes of it. Needs root
// (cups-pdf runs only as root) and the cups and printer-driver-cups-pdf packages; skipped otherwise.
#include "framework/Printing.h"
#include "res/ResourceIds.h"

#include "support/AppFixture.h"
#include "support/WaveBytes.h"
#include "support/WhenModal.h"
#include <QDir>
#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

// Prints a small wave from the window to a private CUPS queue and follows the job until its PDF
// can be examined. The Cups environment runs once before the tests: it starts cupsd, adds the
// queue, and puts the reason into m_skip when either cannot be done. The fixture reads m_skip
// before it starts the application, so a machine without the needed parts skips the test and does
// not fail it. After the print, the test polls lpstat for the finished job and then the user's PDF
// folder for a new file.
const char* const kQueue = "tamzu-test";
const char* const kPpd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";
const char* const kBackend = "/usr/lib/cups/backend/cups-pdf";

// Runs a program to its end, for at most 30 s, and returns its standard output followed by its
// errors. The exit code is -1 when it did not start, timed out or crashed, so any value but 0
// means failure. A program still running is killed when p goes out of scope.
QByteArray Output(const QString& program, const QStringList& args, int* pExit = nullptr) {
    QProcess p;
    p.start(program, args);
    const bool bDone = p.waitForFinished(30000);
    if (pExit) *pExit = bDone && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput() + p.readAllStandardError();
}

// cupsd in the foreground on a socket of its own, its files in a temporary folder; CUPS_SERVER
// leads the printing system there before anything in the process asks for a printer.
class Cups : public ::testing::Environment {
public:
    // Gives the first thing that is missing, or an empty string when the test can run. The tools
    // are looked for in the two named folders only, whatever PATH says.
    static QString Skip() {
        if (geteuid() != 0) return QStringLiteral("cups-pdf runs only as root");
        for (const char* pszTool : {"cupsd", "lpadmin", "lpstat", "pdfinfo"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(pszTool),
                                               {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")})
                    .isEmpty())
                return QStringLiteral("%1 is missing (scripts/install-deps installs it)").arg(pszTool);
        for (const char* pszFile : {kPpd, kBackend})
            if (!QFile::exists(QString::fromLatin1(pszFile)))
                return QStringLiteral("%1 is missing (printer-driver-cups-pdf)").arg(pszFile);
        return {};
    }

    void SetUp() override {
        // Nothing is started on a machine that cannot run the test. Later failures are stored in
        // m_skip as well, so they too become skips.
        if (!(m_skip = Skip()).isEmpty()) return;
        const QString root = m_dir.path();
        for (const char* pszSub : {"spool", "tmp", "cache", "state", "log"})
            QDir(root).mkdir(QString::fromLatin1(pszSub));
        // The filters may run as the user lp, and write into tmp.
        QFile::setPermissions(root, QFileDevice::Permissions(0x7755));
        // Qt's flags have one hex digit each for owner, current user, group and others. 0x7777
        // lets everyone write, while 0x7755 on the root gives the others read and enter. A
        // QTemporaryDir is open to its owner alone, so both calls are needed.
        QFile::setPermissions(root + QStringLiteral("/tmp"), QFileDevice::Permissions(0x7777));
        m_socket = root + QStringLiteral("/cups.sock");
        // Listening on a socket file alone keeps this daemon off the port that the system's own
        // cupsd may hold.
        Write(QStringLiteral("cupsd.conf"),
              QStringLiteral("Listen %1\nLogLevel warn\nWebInterface No\nBrowsing No\n"
                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n")
                  .arg(m_socket));
        // arg() replaces each %1 with the same root, so spool, cache, state and logs all stay
        // inside the temporary folder.
        Write(QStringLiteral("cups-files.conf"),
              QStringLiteral("ServerRoot %1\nRequestRoot %1/spool\nTempDir %1/tmp\nCacheDir %1/cache\n"
                             "StateDir %1/state\nErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
                             "PageLog %1/log/page_log\n")
                  .arg(root));
        // With -f the daemon stays in the foreground as a child of m_cupsd, which lets TearDown
        // end it.
        m_cupsd.start(QStringLiteral("cupsd"),
                      {QStringLiteral("-f"), QStringLiteral("-c"), root + QStringLiteral("/cupsd.conf"),
                       QStringLiteral("-s"), root + QStringLiteral("/cups-files.conf")});
        // Set for this process, and inherited by the lpadmin, lpstat and other programs started
        // from here on.
        qputenv("CUPS_SERVER", m_socket.toUtf8());
        // A started process may not be listening yet; the socket file shows that it is, and
        // lpadmin needs that.
        if (!m_cupsd.waitForStarted() || !tamzu::test::WaitFor([this] { return QFile::exists(m_socket); })) {
            m_skip = QStringLiteral("cupsd did not start: ") +
                     OneLine(QString::fromLocal8Bit(m_cupsd.readAllStandardError()) + Log(),
                             QStringLiteral("no socket within 10 s"));
            return;
        }
        int nExit = 0;
        // Placed after -p, -E enables the new queue and lets it accept jobs; without it the print
        // would wait.
        const QByteArray said = Output(
            QStringLiteral("lpadmin"),
            {QStringLiteral("-p"), QString::fromLatin1(kQueue), QStringLiteral("-E"), QStringLiteral("-v"),
             QStringLiteral("cups-pdf:/"), QStringLiteral("-P"), QString::fromLatin1(kPpd)},
            &nExit);
        if (nExit != 0)
            m_skip =
                QStringLiteral("lpadmin: ") + OneLine(QString::fromLocal8Bit(said), QStringLiteral("failed"));
    }

    void TearDown() override {
        // True when SetUp skipped before the start or the daemon did not come up; there is nothing
        // to end then.
        if (m_cupsd.state() == QProcess::NotRunning) return;
        m_cupsd.terminate();
        m_cupsd.waitForFinished(10000);
    }

    // Empty when no log can be read, so it can be added to any failure message.
    QString Log() const {
        QFile f(m_dir.filePath(QStringLiteral("log/error_log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }

    // Empty means that the queue is ready; otherwise the reason that the fixture shows.
    QString m_skip;

private:
    // A skip says why in one line: the last line of what was said, the error being last in a log.
    static QString OneLine(const QString& said, const QString& otherwise) {
        // Blank lines are dropped and the last line left is trimmed: "a\n\nb \n" gives "b". With
        // no line at all the caller's own words are used.
        const QStringList lines = said.split(u'\n', Qt::SkipEmptyParts);
        return lines.isEmpty() ? otherwise : lines.constLast().trimmed();
    }
    void Write(const QString& name, const QString& text) const {
        QFile f(m_dir.filePath(name));
        if (f.open(QIODevice::WriteOnly)) f.write(text.toUtf8());
    }

    // Declared before m_cupsd and so destroyed after it: the daemon is gone before its folder is
    // removed.
    QTemporaryDir m_dir;
    QString m_socket;
    QProcess m_cupsd;
};

// Registered during static initialization, before main runs the tests. gtest owns and deletes the
// object; the pointer is kept so that the fixture can read m_skip and the log.
Cups* const g_pCups = static_cast<Cups*>(::testing::AddGlobalTestEnvironment(new Cups));

class CupsPrint : public tamzu::test::AppFrame {
protected:
    void SetUp() override {
        // Skipping returns before AppFrame::SetUp, so no application is started. gtest still calls
        // TearDown after a skip, so AppFrame's runs then without its SetUp.
        if (!g_pCups->m_skip.isEmpty()) GTEST_SKIP() << g_pCups->m_skip.toStdString();
        AppFrame::SetUp();
    }
};

TEST_F(CupsPrint, JobAndItsPdfAreNamedAfterTheWave) {
    QTemporaryDir dir;
    const QString wave = dir.filePath(QStringLiteral("m8.wav"));
    {
        tamzu::test::WaveFields w;
        w.data = tamzu::test::Samples16(std::vector<int>(2000, 900));
        const tamzu::test::Bytes b = tamzu::test::MakeWave(w);
        // The file closes at the end of the block, which puts its bytes on disk before the load.
        QFile f(wave);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(b.data()), static_cast<qint64>(b.size()));
    }
    ASSERT_TRUE(m_pView->LoadWaveFrom(wave));
    // cups-pdf writes into the requesting user's home, named after the job.
    const passwd* pUser = getpwuid(geteuid());
    ASSERT_NE(pUser, nullptr);
    const QDir out(QString::fromLocal8Bit(pUser->pw_dir) + QStringLiteral("/PDF"));
    // The folder belongs to the user and may hold older PDFs, so these are noted to tell the new
    // one apart. A folder that does not exist yet gives an empty list.
    const QStringList before = out.entryList({QStringLiteral("*.pdf")}, QDir::Files);

    QPrinter& printer = fw::AppPrinter();
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setPrinterName(QString::fromLatin1(kQueue));
    // Makes sure that the queue was really selected, so the job cannot go to another printer.
    ASSERT_EQ(printer.printerName(), QString::fromLatin1(kQueue));
    // Accepts the print dialog as it stands, with the printer selected above; it is armed first
    // because the command waits for the dialog.
    const auto armed =
        tamzu::test::WhenModal([](QWidget* w) { return qobject_cast<QPrintDialog*>(w) != nullptr; },
                               [](QWidget* w) { static_cast<QDialog*>(w)->accept(); });
    EXPECT_TRUE(g_theApp.RouteCmd(res::kCmdPrint));

    // The job, once done, carries the title; then the PDF is there.
    QString jobs;
    EXPECT_TRUE(tamzu::test::WaitFor(
        [&jobs] {
            // lpstat prints nothing for the queue until a job has completed, so any text ends the
            // wait, which lasts at most 60 s.
            jobs = QString::fromLocal8Bit(
                Output(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("completed"),
                                                  QStringLiteral("-o"), QString::fromLatin1(kQueue)}));
            return !jobs.trimmed().isEmpty();
        },
        60000))
        << g_pCups->Log().toStdString();
    QStringList made;
    EXPECT_TRUE(tamzu::test::WaitFor(
        [&] {
            // Listed anew at each poll, less the names noted before the print; the job's PDF
            // therefore counts only under a name that was not there.
            made = out.entryList({QStringLiteral("*.pdf")}, QDir::Files);
            for (const QString& name : before)
                made.removeAll(name);
            return !made.isEmpty();
        },
        60000))
        << g_pCups->Log().toStdString();
    // Asserted before the first name is used, and a second new file would leave open which one
    // belongs to the job.
    ASSERT_EQ(made.size(), 1) << made.join(u' ').toStdString();
    const QString pdf = out.filePath(made.constFirst());
    EXPECT_TRUE(made.constFirst().startsWith(QStringLiteral("m8"))) << made.constFirst().toStdString();
    const QString info = QString::fromLocal8Bit(Output(QStringLiteral("pdfinfo"), {pdf}));
    // Takes the title bare or in parentheses, as m8.wav or (m8.wav), but with nothing else on the
    // line.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+\\(?m8\\.wav\\)?\\n"))))
        << info.toStdString();
    // The PDF lies in the user's home and not in the temporary folder, so it has to be removed by
    // hand.
    QFile::remove(pdf);
}

} // namespace
