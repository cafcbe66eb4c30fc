// The tamzu program's headless options, run as a user runs them: with no display and no platform
// chosen, on wave files made here.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace {

// Runs the built program as a separate process and judges it from outside, by its exit status, its
// two output streams and the files it leaves. Each test has its own temporary folder for inputs,
// outputs and the runtime directory. The common run helper takes away the display settings, waits
// for the end and returns a ProgramRun. Input waves are assembled byte by byte here, independent
// of the program's own code. Tests that need a window to keep running drive QProcess themselves,
// because the helper waits for the program to finish.
struct ProgramRun {
    int nExit = -1;
    QString out, err;
};

class Headless : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(m_dir.isValid());
        m_runtime = m_dir.filePath(QStringLiteral("runtime"));
        ASSERT_TRUE(QDir().mkpath(m_runtime));
        // Qt warns on standard error when the runtime directory is open to others. Several tests
        // count the lines there or expect none, so the folder must belong to the owner alone.
        QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString Path(const QString& name) const { return m_dir.filePath(name); }

    // bOwnRuntime: no XDG_RUNTIME_DIR given, temporary files kept in the test's folder.
    // nFileSizeLimit: a limit in 1024-byte blocks on the files the program writes, 0 for none.
    ProgramRun Tamzu(const QStringList& args, bool bOwnRuntime = false, int nFileSizeLimit = 0) const {
        QProcess p;
        // The copy is taken at each call, so a variable a test sets with qputenv reaches the
        // program.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the program chooses for itself
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (bOwnRuntime) {
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            // Temporary files then land where a test's listing of its folder can see them.
            env.insert(QStringLiteral("TMPDIR"), m_dir.path());
        } else {
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        }
        if (nFileSizeLimit > 0) {
            // Qt's PNG writer leaves its row buffer behind when the library aborts a write; that is
            // not this program's leak.
            const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
            // Options already set are kept, with the new one joined on after a colon.
            env.insert(QStringLiteral("ASAN_OPTIONS"), asan + (asan.isEmpty() ? "" : ":") + "detect_leaks=0");
        }
        p.setProcessEnvironment(env);
        // The limit is set in a shell, and a process keeps it across exec. Because exec replaces
        // the shell, the exit status and any signal are the program's own. The path arrives as $0
        // and the arguments as "$@", quoted so that names with spaces stay whole.
        if (nFileSizeLimit > 0)
            p.start(QStringLiteral("/bin/sh"),
                    QStringList{QStringLiteral("-c"),
                                QStringLiteral("ulimit -f %1 && exec \"$0\" \"$@\"").arg(nFileSizeLimit),
                                QStringLiteral(TAMZU_BINARY_DIR "/ui/tamzu")} +
                        args);
        else
            p.start(QStringLiteral(TAMZU_BINARY_DIR "/ui/tamzu"), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        ProgramRun r;
        // An end by a signal becomes -1, which cannot be mistaken for one of the statuses 0, 1 and
        // 2 that the tests expect.
        r.nExit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

    // A 16-bit mono wave file at 22050 Hz.
    QString Wave(const QString& name, const std::vector<std::int16_t>& samples) const {
        QByteArray b;
        // Writes the low n bytes of v, least significant first, whatever the host's byte order:
        // 22050 is 0x5622, so le(22050, 4) gives 22 56 00 00.
        const auto le = [&b](std::uint32_t v, int n) {
            for (int i = 0; i < n; ++i)
                b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
        };
        const auto nData = static_cast<std::uint32_t>(samples.size() * 2);
        b.append("RIFF");
        // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk, 8
        // for the data chunk's header, then the samples. For 100 samples nData is 200 and the size
        // is 236.
        le(36 + nData, 4);
        b.append("WAVEfmt ");
        le(16, 4);
        // Format 1 is uncompressed PCM, followed by one channel. The later fields must agree with
        // each other: 2 bytes per frame at 22050 frames a second make the byte rate 44100.
        le(1, 2);
        le(1, 2);
        le(22050, 4);
        le(44100, 4);
        le(2, 2);
        le(16, 2);
        b.append("data");
        le(nData, 4);
        for (std::int16_t s : samples)
            le(static_cast<std::uint16_t>(s), 2);
        QFile f(Path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b);
        // The file is closed, and so flushed, as f goes out of scope, before a caller can start
        // the program on it.
        return f.fileName();
    }

    QStringList Entries() const {
        // Hidden files count, so a leftover with a dotted name is found. Folders do not, so the
        // runtime directory never appears here.
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // The folder and all in it are removed when the fixture is destroyed, at the end of each test.
    QTemporaryDir m_dir;
    QString m_runtime;
};

// qRgb sets full opacity, so comparing with pixel() asks for an opaque pixel of exactly this
// colour.
constexpr QRgb kBlue = qRgb(0, 0, 255);
constexpr QRgb kGreen = qRgb(0, 255, 0);

TEST_F(Headless, PlotIsTheWindowsPictureAfterTheLoad) {
    // Sample 1 at full scale: the first marker on the input panel's top line at (88, 40).
    std::vector<std::int16_t> samples(200, 0);
    samples[1] = 10000;
    const QString in = Wave(QStringLiteral("in.wav"), samples);
    for (int nScale : {1, 2}) {
        const QString out = Path(QStringLiteral("out%1.png").arg(nScale));
        QStringList args{QStringLiteral("--plot"), in, out};
        // Scale 1 is run without the option, so the default is covered too.
        if (nScale != 1) args << QStringLiteral("--scale") << QString::number(nScale);
        const ProgramRun r = Tamzu(args);
        ASSERT_EQ(r.nExit, 0) << r.err.toStdString();
        const QImage im(out);
        ASSERT_EQ(im.size(), QSize(640, 420) * nScale);
        // Takes coordinates of the unscaled picture and reads the top left pixel of the matching
        // block: at scale 2, (87, 39) reads device pixel (174, 78).
        const auto at = [&](int x, int y) { return im.pixel(x * nScale, y * nScale); };
        // A marker is 3 pixels wide and high around its point, so the one at (88, 40) covers 87 to
        // 89 by 39 to 41. These two are its left corners.
        EXPECT_EQ(at(87, 39), kBlue);
        EXPECT_EQ(at(87, 41), kBlue);
        // The marker would start here if sample 1 were zero, so white shows that it really moved
        // up.
        EXPECT_EQ(at(87, 79), QRgb(qRgb(255, 255, 255)));
        EXPECT_EQ(at(95, 79), kBlue); // the second marker, back on the centre line
        // Crisp: a scaled marker is a solid block of whole device pixels.
        for (int dy = 0; dy < 3 * nScale; ++dy)
            EXPECT_EQ(im.pixel(87 * nScale, 39 * nScale + dy), kBlue) << nScale << " " << dy;
        // All three panels are there: the frames' right edges at y 80, 210 and 340.
        for (int y : {60, 190, 320}) {
            // Ten rows are read down the edge and four green ones are enough, so the frame need
            // not be an unbroken line.
            int nOn = 0;
            for (int dy = 0; dy < 10; ++dy)
                nOn += at(580, y + dy) == kGreen;
            EXPECT_GE(nOn, 4) << y;
        }
    }
}

TEST_F(Headless, DashRendersTheIntroduction) {
    const QString out = Path(QStringLiteral("intro.png"));
    const ProgramRun r = Tamzu({QStringLiteral("--plot"), QStringLiteral("-"), out});
    ASSERT_EQ(r.nExit, 0) << r.err.toStdString();
    const QImage im(out);
    ASSERT_FALSE(im.isNull());
    // Both counts are needed. Pure blue has a qGray of 39 and so counts as dark, which means a
    // plot could pass the first check; the second demands that no pixel has either wave colour.
    int nDark = 0, nColoured = 0;
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x) {
            const QRgb c = im.pixel(x, y);
            nDark += qGray(c) < 100;
            nColoured += c == kGreen || c == kBlue;
        }
    EXPECT_GT(nDark, 500);
    EXPECT_EQ(nColoured, 0);
}

TEST_F(Headless, PrintPdfIsOnePage) {
    const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    if (pdfinfo.isEmpty()) GTEST_SKIP() << "pdfinfo is not installed";
    const QString in = Wave(QStringLiteral("in.wav"), std::vector<std::int16_t>(5000, 3000));
    // Both sources write to the same name, so the second run also has to replace an existing file.
    for (const QString& source : {in, QStringLiteral("-")}) {
        const QString out = Path(QStringLiteral("page.pdf"));
        const ProgramRun r = Tamzu({QStringLiteral("--print-pdf"), source, out});
        ASSERT_EQ(r.nExit, 0) << r.err.toStdString();
        QProcess info;
        info.start(pdfinfo, {out});
        ASSERT_TRUE(info.waitForFinished(30000));
        const QString text = QString::fromLocal8Bit(info.readAllStandardOutput());
        // The newline right after the 1 keeps a count such as 10 or 12 from matching.
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))))
            << text.toStdString();
    }
}

TEST_F(Headless, RefusedJobsReportTheFileAndLeaveNoOutput) {
    const QString good = Wave(QStringLiteral("good.wav"), std::vector<std::int16_t>(100, 0));
    QFile junk(Path(QStringLiteral("junk.wav")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a wave file at all, just text");
    // Closed here so that the text is on disk before the program reads it.
    junk.close();
    QFile old(Path(QStringLiteral("old.png")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // An output that already exists: a refused job must leave it as it was.
    old.write("previous picture");
    old.close();

    // A FIFO is refused at once, and said to be one; it is no file, so the listing does not show it.
    const QString fifo = Path(QStringLiteral("fifo.wav"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    // The blamed path is the one the message must name: the input when that cannot be read, the
    // output when that cannot be written.
    struct Case {
        const char* option;
        QString in, out, blamed;
        const char* pReason = ""; // a part of the reason given, when it matters
    };
    const QString missing = Path(QStringLiteral("missing.wav"));
    // These folders are never made, so the write fails although the input is good.
    const QString noDir = Path(QStringLiteral("no/such/dir/out.png"));
    const Case cases[] = {
        {"--plot", missing, Path(QStringLiteral("a.png")), missing, "No such file or directory"},
        {"--print-pdf", missing, Path(QStringLiteral("a.pdf")), missing, "No such file or directory"},
        {"--plot", fifo, Path(QStringLiteral("a.png")), fifo, "is a FIFO or pipe"},
        {"--plot", junk.fileName(), Path(QStringLiteral("b.png")), junk.fileName()},
        {"--plot", junk.fileName(), old.fileName(), junk.fileName()},
        {"--plot", good, noDir, noDir},
        {"--print-pdf", good, Path(QStringLiteral("no/such/dir/out.pdf")),
         Path(QStringLiteral("no/such/dir/out.pdf"))},
    };
    // Taken after every input is in place, so a difference after a run can only come from that
    // run.
    const QStringList before = Entries();
    for (const Case& c : cases) {
        const ProgramRun r = Tamzu({QString::fromLatin1(c.option), c.in, c.out});
        EXPECT_EQ(r.nExit, 2) << c.option << " " << c.in.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("tamzu: %1: ").arg(c.blamed))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.pReason))) << r.err.toStdString();
        EXPECT_EQ(Entries(), before) << "no new or partial file for " << c.out.toStdString();
    }
    // The listing compares names only and would miss an old.png that was overwritten, so its
    // content is read back as well.
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("previous picture"));
}

TEST_F(Headless, WithoutRuntimeDirectoryRunsQuietlyAndLeavesNothing) {
    const QString in = Wave(QStringLiteral("in.wav"), std::vector<std::int16_t>(100, 0));
    const QString out = Path(QStringLiteral("x.png"));
    const ProgramRun r = Tamzu({QStringLiteral("--plot"), in, out}, true);
    EXPECT_EQ(r.nExit, 0);
    // Qt by itself remarks on a missing XDG_RUNTIME_DIR, so an empty error stream shows that this
    // remark is avoided.
    EXPECT_EQ(r.err, QString());
    EXPECT_TRUE(QFile::exists(out));
    // SetUp made the runtime folder. A substitute made under TMPDIR and left behind would be a
    // second entry.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("runtime")});
}

// An unreadable knob of the filter is said once, and the picture is the default's.
TEST_F(Headless, UnreadableKnobsWarnAndThePictureIsDrawn) {
    const QString in = Wave(QStringLiteral("in.wav"), std::vector<std::int16_t>(3000, 1000));
    const QString want = Path(QStringLiteral("want.png"));
    // The reference picture is drawn before the variables are set, so it comes from the defaults.
    ASSERT_EQ(Tamzu({QStringLiteral("--plot"), in, want}).nExit, 0);
    qputenv("TAMZU_THREADS", "0");
    qputenv("TAMZU_SIMD", "altivec");
    const QString out = Path(QStringLiteral("x.png"));
    const ProgramRun r = Tamzu({QStringLiteral("--plot"), in, out});
    // Unset before the first check, since a failing ASSERT returns at once and would leave the
    // variables to later tests in this process.
    qunsetenv("TAMZU_THREADS");
    qunsetenv("TAMZU_SIMD");
    EXPECT_EQ(r.nExit, 0) << r.err.toStdString();
    // The text after the last newline is an empty part. Skipping it makes two lines count as 2,
    // not 3.
    const QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << r.err.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("tamzu: warning: TAMZU_THREADS=0 is not a thread count")))
        << r.err.toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("tamzu: warning: TAMZU_SIMD=altivec is not one of")))
        << r.err.toStdString();
    EXPECT_EQ(QImage(out), QImage(want));
}

TEST_F(Headless, FileSizeLimitFailsTheWriteInsteadOfEndingTheProgram) {
    const QString in = Wave(QStringLiteral("in.wav"), std::vector<std::int16_t>(100, 0));
    const QString out = Path(QStringLiteral("x.png"));
    // The picture is several kilobytes; one block is not enough.
    const ProgramRun r =
        Tamzu({QStringLiteral("--plot"), in, out, QStringLiteral("--scale"), QStringLiteral("4")}, false, 1);
    // Writing past the limit raises SIGXFSZ, whose default action ends the process, and the helper
    // would then return -1. Status 2 shows that the program survived and reported the failed
    // write.
    EXPECT_EQ(r.nExit, 2) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("tamzu: %1: ").arg(out))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("canceled")))
        << r.err.toStdString(); // the cause, not the clean-up
    EXPECT_TRUE(r.err.contains(QStringLiteral("File too large"))) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(out));
    // The listing includes hidden files, so a partly written temporary file would show here as
    // well.
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("in.wav")});
}

TEST_F(Headless, HelpVersionAndUsageErrors) {
    const ProgramRun help = Tamzu({QStringLiteral("--help")});
    EXPECT_EQ(help.nExit, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("--plot"))) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains(QStringLiteral("--print-pdf")));
    EXPECT_TRUE(help.out.contains(QStringLiteral("Exit status: 0 success, 1 usage error, 2 refused input")));
    const ProgramRun version = Tamzu({QStringLiteral("--version")});
    EXPECT_EQ(version.nExit, 0);
    // Only the major number is fixed, so later 1.x versions pass.
    EXPECT_TRUE(version.out.contains(QStringLiteral("tamzu 1."))) << version.out.toStdString();

    const QString in = Wave(QStringLiteral("in.wav"), std::vector<std::int16_t>(100, 0));
    const QString out = Path(QStringLiteral("x.png"));
    // Each list is one way to misuse the command line. The inputs named are good, so status 1 can
    // only come from the arguments, not from a refused file, which gives 2.
    for (const QStringList& args :
         {QStringList{QStringLiteral("--plot"), in},
          QStringList{QStringLiteral("--plot"), in, out, QStringLiteral("--scale"), QStringLiteral("0")},
          QStringList{QStringLiteral("--plot"), QStringLiteral("--print-pdf"), in, out},
          QStringList{QStringLiteral("--plot"), in, out, QStringLiteral("--load"), in},
          // The window takes one wave file, named one way.
          QStringList{in, in}, QStringList{QStringLiteral("--load"), in, in},
          // Qt's parser refuses an unknown option with the same status.
          QStringList{QStringLiteral("--bogus")}}) {
        const ProgramRun r = Tamzu(args);
        EXPECT_EQ(r.nExit, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("tamzu: "))) << r.err.toStdString();
    }
    // One check after the loop is enough: nothing removes the file between runs, so an output
    // written by any of them would still be there.
    EXPECT_FALSE(QFile::exists(out));
}

TEST_F(Headless, WindowWithoutDisplaySaysSoInOneLine) {
    const QString in = Wave(QStringLiteral("in.wav"), std::vector<std::int16_t>(100, 0));
    for (const QStringList& args :
         {QStringList{}, QStringList{in}, QStringList{QStringLiteral("--load"), in}}) {
        const ProgramRun r = Tamzu(args);
        EXPECT_EQ(r.nExit, 2) << args.join(' ').toStdString();
        // Exactly one newline, so an additional message from Qt about its platform would fail the
        // test.
        EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("tamzu: the window needs a display")))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("--plot and --print-pdf work without one")));
    }
}

// A wave named for the window that cannot be opened is refused before the window opens, as a
// refused input: with the converter's status for it.
TEST_F(Headless, StartFileThatCannotBeOpenedIsRefusedBeforeTheWindow) {
    const QString missing = Path(QStringLiteral("missing.wav"));
    for (const QStringList& args : {QStringList{missing}, QStringList{QStringLiteral("--load"), missing}}) {
        // With the offscreen platform a window could open, so status 2 cannot be blamed on the
        // missing display. If the window did open, the helper's wait would run out and fail the
        // test.
        const ProgramRun r =
            Tamzu(QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")} + args);
        EXPECT_EQ(r.nExit, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("tamzu: %1: ").arg(missing))) << r.err.toStdString();
    }
}

// The window on a platform chosen on the command line, ended by SIGTERM as logging out would.
TEST_F(Headless, PlainNameLoadsTheWaveAndOpensNoDocument) {
    const QString in = Wave(QStringLiteral("in.wav"), std::vector<std::int16_t>(100, 0));
    const QString config = Path(QStringLiteral("config"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    // Moves the settings into the test's folder, so the user's own are neither read nor changed.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    p.setProcessEnvironment(env);
    // QSettings builds this path on Unix from the organization's name as a folder and the
    // application's name as the file.
    const QString settingsPath =
        config + QStringLiteral("/Local AppWizard-Generated Applications/Tamzu.conf");
    {
        // The inner scope matters: the destructor writes the entry to disk, so it is there before
        // the program starts.
        QSettings before(settingsPath, QSettings::IniFormat);
        before.setValue(QStringLiteral("Recent File List/File1"), QStringLiteral("/music/old.wav"));
    }
    p.start(QStringLiteral(TAMZU_BINARY_DIR "/ui/tamzu"),
            {QStringLiteral("-platform"), QStringLiteral("offscreen"), in});
    ASSERT_TRUE(p.waitForStarted());
    // False is the wanted answer: the window is still running after 1.5 seconds, which also gives
    // it time to load the wave.
    EXPECT_FALSE(p.waitForFinished(1500)) << p.readAllStandardError().toStdString();
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(30000));
    // terminate() sends SIGTERM. A normal exit with status 0 shows that the program turned the
    // signal into an orderly end, not that the signal killed it.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    // The offscreen platform's own remark aside, nothing is said.
    const QString err = QString::fromLocal8Bit(p.readAllStandardError())
                            .remove(QStringLiteral("This plugin does not support propagateSizeHints()\n"));
    EXPECT_EQ(err, QString()) << err.toStdString();
    // The settings were saved at the end, and the recent-file list is as it was: the name opened
    // no document.
    QSettings after(settingsPath, QSettings::IniFormat);
    // The two checks work together: a name put at the front would change File1, and one put at the
    // end would add File2.
    EXPECT_EQ(after.value(QStringLiteral("Recent File List/File1")).toString(),
              QStringLiteral("/music/old.wav"));
    EXPECT_FALSE(after.contains(QStringLiteral("Recent File List/File2")));
}

} // namespace

// Logging out ends the window even while its main thread waits in a system call that no event
// reaches (here an open that never returns): the signal's own action ends it once the loop cannot
// answer.
TEST_F(Headless, EndSignalsEndTheWindowWhileASystemCallWaits) {
    const QString in = Wave(QStringLiteral("held-by-test.wav"), std::vector<std::int16_t>(100, 0));
    for (const int nSignal : {SIGTERM, SIGINT}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path(QStringLiteral("config")));
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TAMZU_HOLD_OPEN));
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   asan + (asan.isEmpty() ? "" : ":") + "verify_asan_link_order=0");
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TAMZU_BINARY_DIR "/ui/tamzu"),
                {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--load"), in});
        ASSERT_TRUE(p.waitForStarted());
        ASSERT_FALSE(p.waitForFinished(1500)) << p.readAllStandardError().toStdString();
        // A process that has ended has the id 0, which would signal the whole group, ctest included.
        ASSERT_GT(p.processId(), 0);
        ::kill(static_cast<pid_t>(p.processId()), nSignal);
        EXPECT_TRUE(p.waitForFinished(15000)) << "the window outlived signal " << nSignal;
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit) << "ended by the signal, not by the loop";
        if (p.state() != QProcess::NotRunning) p.kill(), p.waitForFinished(5000);
    }
}

// The window started by the command line with a Latin-1 name in a UTF-8 locale loads that file, as
// the bytes it is: with a small memory budget the window holds it open, where a name decoded as text
// would have been refused. A hang-up then ends the window as closing it does, the settings saved;
// a termination alike.
TEST_F(Headless, ALatinOneStartNameLoadsAndAHangUpEndsTheWindowWithItsSettingsSaved) {
    const QByteArray name("caf\xe9.wav");
    const QString utf8 = Wave(QStringLiteral("cafe.wav"), std::vector<std::int16_t>(100, 500));
    ASSERT_EQ(::rename(QFile::encodeName(utf8).constData(),
                       (QFile::encodeName(m_dir.path()) + '/' + name).constData()),
              0);
    const QByteArray held = QFile::encodeName(m_dir.path()) + '/' + name;
    for (const int nSignal : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(strsignal(nSignal));
        const QString config = Path(QStringLiteral("config-%1").arg(nSignal));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("TAMZU_VIEW_MEMORY"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_dir.path());
        // The shell's pattern hands over the name's bytes, which no QString argument could.
        p.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("exec \"$0\" -platform offscreen caf?.wav"),
                 QStringLiteral(TAMZU_BINARY_DIR "/ui/tamzu")});
        ASSERT_TRUE(p.waitForStarted());
        const auto pid = static_cast<pid_t>(p.processId());
        ASSERT_GT(pid, 0);
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        const auto holds = [&] {
            DIR* d = ::opendir(fds.c_str());
            bool bFound = false;
            while (dirent* e = d ? ::readdir(d) : nullptr) {
                char target[4096];
                const ssize_t n = ::readlink((fds + "/" + e->d_name).c_str(), target, sizeof target);
                bFound = bFound || (n > 0 && QByteArray(target, static_cast<qsizetype>(n)) == held);
            }
            if (d) ::closedir(d);
            return bFound;
        };
        bool bHeld = false;
        for (int i = 0; i < 2000 && !bHeld && p.state() == QProcess::Running; ++i)
            bHeld = holds() || (p.waitForFinished(10), false);
        ASSERT_TRUE(bHeld) << "the window did not load it: " << p.readAllStandardError().toStdString();
        ASSERT_EQ(p.state(), QProcess::Running) << "the window ended by itself";
        ::kill(pid, nSignal);
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "ended by the signal, not as closing ends it";
        EXPECT_EQ(p.exitCode(), 0);
        const QSettings after(config + QStringLiteral("/Local AppWizard-Generated Applications/Tamzu.conf"),
                              QSettings::IniFormat);
        EXPECT_TRUE(after.contains(QStringLiteral("Settings/MainWindowGeometry")));
    }
}
