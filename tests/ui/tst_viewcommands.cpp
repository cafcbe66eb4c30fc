// The view's commands in the running application, driven through their real dialogs: load and write
// with the file dialogs, refused files, failed writes, the range dialog, the keys that must change
// nothing, printing and preview, and the start with a wave already loaded.
#include "framework/Printing.h"
#include "framework/StatusBar.h"
#include "res/ResourceIds.h"
#include "support/AppFixture.h"
#include "support/Privilege.h"
#include "support/ReferenceFilter.h"
#include "support/StateSnapshot.h"
#include "support/WaveBytes.h"
#include "support/WhenModal.h"
#include "ui/DlgRng.h"
#include "ui/DlgWrErr.h"
#include "ui/MainFrm.h"
#include "ui/Tamzu.h"
#include "ui/TamzuDoc.h"
#include "ui/TamzuView.h"
#include "wave/state/WaveLoad.h"
#include "wave/state/WaveWrite.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <QFileInfo>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

// Drives the application's own window in process and compares its state, picture, status line and
// files before and after a command. A modal dialog holds up the command that opened it, so a test
// first arms the answer, keeps the returned object in a local, and only then routes the command;
// the fixture's Load and Write do both steps. Picture waits for the drawing to compute, and a
// snapshot taken after it is the baseline for commands that must change nothing. The start-up test
// instead runs the whole application and closes it from a callback. PrintTo lets googletest show a
// QString as quoted UTF-8 text in its failures.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

using tamzu::test::Armed;
using tamzu::test::Bytes;
using tamzu::test::DeliverPending;
using tamzu::test::MakeWave;
using tamzu::test::WaitFor;
using tamzu::test::WaveFields;
using tamzu::test::WhenShown;

// What a file dialog showed when it opened.
struct FileDialogSeen {
    int nShown = 0;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    QString suffix, filter, name, folder;
};

// Answers the next file dialog with path typed into its name field, or cancels it when path is empty.
[[nodiscard]] Armed ChooseFile(const QString& path, FileDialogSeen* pSeen = nullptr) {
    return WhenShown<QFileDialog>([path, pSeen](QFileDialog* d) {
        auto* pEdit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (pSeen) {
            ++pSeen->nShown;
            pSeen->mode = d->acceptMode();
            pSeen->suffix = d->defaultSuffix();
            pSeen->filter = d->selectedNameFilter();
            pSeen->name = pEdit ? pEdit->text() : QString();
            pSeen->folder = d->directory().absolutePath();
        }
        if (path.isEmpty() || !pEdit) {
            d->reject();
            return;
        }
        pEdit->setText(path);
        static_cast<QDialog*>(d)->accept();
    });
}

// Closes the next message box, keeping its text.
[[nodiscard]] Armed CloseMessageBox(QString* pText) {
    // The text is written only when a box shows, so a string that stays empty means that no box
    // came.
    return WhenShown<QMessageBox>([pText](QMessageBox* m) {
        *pText = m->text();
        m->accept();
    });
}

// Whether a top-level widget of class T shows, modal or not.
template <class T> bool AnyShown() {
    const QWidgetList widgets = QApplication::topLevelWidgets();
    // The list of top-level widgets also holds hidden ones, hence the visibility test;
    // qobject_cast accepts subclasses of T too.
    return std::any_of(widgets.begin(), widgets.end(),
                       [](const QWidget* w) { return qobject_cast<const T*>(w) && w->isVisible(); });
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // The counter does not own the widget. Qt drops the filter when either object is destroyed, so
    // a counter on the stack counts just for its own scope.
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int m_nPaints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        // The comparison adds 1 for a paint event and 0 for any other. Returning false passes the
        // event on, so the widget still draws itself.
        m_nPaints += e->type() == QEvent::Paint;
        return false;
    }
};

// Builds a repeatable 16-bit stereo file whose samples lie between -10000 and 9999. The samples go
// in as left, right, left, right: index 0 gives -10000, index 1 gives -9023, and index 21 wraps
// (20517 % 20000 = 517) to -9483. The product i * 977 is an int, so nFrames has to stay below
// about one million.
Bytes Stereo16(int nFrames) {
    std::vector<int> v;
    v.reserve(2 * static_cast<std::size_t>(nFrames));
    for (int i = 0; i < 2 * nFrames; ++i)
        v.push_back((i * 977) % 20000 - 10000);
    WaveFields w;
    w.nChannels = 2;
    w.data = tamzu::test::Samples16(v);
    return MakeWave(w);
}

// Each test gets a new fixture object, and with it an empty directory and a window of its own, so
// file names can be reused between tests.
class ViewCommands : public tamzu::test::AppFrame {
protected:
    void SetUp() override {
        // A fatal failure here returns before the base class sets the window up, and googletest
        // then skips the test body.
        ASSERT_TRUE(m_dir.isValid());
        AppFrame::SetUp();
    }

    // Writes the bytes under the given name in the test's directory, replacing an earlier file of
    // that name. The QFile is destroyed as the function returns, which flushes and closes it, so
    // the caller can load the path at once.
    QString File(const QString& name, const Bytes& bytes) const {
        QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        return path;
    }
    // The load command through the menu's route and its dialog.
    void Load(const QString& path, FileDialogSeen* pSeen = nullptr) {
        // Armed before the command is routed, because RouteCmd does not return until the dialog
        // has been answered. The route also counts as handled when the dialog is cancelled, so an
        // empty path passes the check below.
        const Armed answer = ChooseFile(path, pSeen);
        EXPECT_TRUE(g_theApp.RouteCmd(res::kCmdWaveLoad));
    }
    void Write(const QString& path, FileDialogSeen* pSeen = nullptr) {
        // The same order as in Load: the answer has to be waiting when the command opens its
        // dialog.
        const Armed answer = ChooseFile(path, pSeen);
        EXPECT_TRUE(g_theApp.RouteCmd(res::kCmdWaveWrite));
    }
    // The window's picture once the first drawing after a load has computed.
    QImage Picture() {
        // With no wave loaded there is nothing to compute and the wait ends at once. A timeout
        // only records a failure, and the picture is grabbed all the same.
        EXPECT_TRUE(WaitFor([this] { return m_pView->m_bLoaded != 1 || m_pView->m_bComputed != 0; }))
            << "the drawing never computed";
        return m_pView->grab().toImage();
    }

    // Removes the directory and everything in it when the fixture is destroyed.
    QTemporaryDir m_dir;
};

// A file that cannot be opened gives the same empty result as an empty file. Two absent files
// would therefore compare equal, so the callers also check a size, compare with contents known not
// to be empty, or check the converter's exit code first.
Bytes ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    return Bytes(b.begin(), b.end());
}

TEST_F(ViewCommands, LoadAndWriteThroughTheirDialogsGiveTheConvertersFile) {
    const QString in = File(QStringLiteral("in.wav"), Stereo16(300));
    FileDialogSeen open;
    Load(in, &open);
    EXPECT_EQ(open.nShown, 1);
    EXPECT_EQ(open.mode, QFileDialog::AcceptOpen);
    EXPECT_EQ(open.suffix, QStringLiteral("wav"));
    EXPECT_EQ(open.filter, QStringLiteral("*.wav"));
    EXPECT_EQ(m_pView->m_bLoaded, 1);
    EXPECT_EQ(m_pView->m_nFrames, 300);
    EXPECT_EQ(m_pView->m_nChannels, 2);
    (void)Picture(); // the first drawing computes

    const QString out = m_dir.filePath(QStringLiteral("out.wav"));
    FileDialogSeen save;
    Write(out, &save);
    EXPECT_EQ(save.mode, QFileDialog::AcceptSave);
    EXPECT_EQ(save.suffix, QStringLiteral("wav"));
    EXPECT_EQ(save.name, QStringLiteral("test1.wav"));
    const Bytes written = ReadAll(out);
    ASSERT_EQ(written.size(), 44u + 4u * 2u * 300u);
    EXPECT_EQ(tamzu::test::GetLong(written, 24), 44100u);

    // The same bytes as a fresh state writes for the same file, and as the converter writes.
    tamzu::CWaveState fresh;
    ASSERT_TRUE(tamzu::LoadWaveFile(in.toStdString(), fresh).ok());
    const QString ref = m_dir.filePath(QStringLiteral("ref.wav"));
    ASSERT_EQ(tamzu::WriteWaveFile(ref.toStdString(), fresh), tamzu::WriteStatus::Ok);
    EXPECT_EQ(written, ReadAll(ref));
    const QString converter = QStringLiteral(TAMZU_BINARY_DIR "/stage/bin/tamzu-convert");
    if (QFile::exists(converter)) {
        const QString conv = m_dir.filePath(QStringLiteral("conv.wav"));
        EXPECT_EQ(QProcess::execute(converter, {QStringLiteral("-q"), in, conv}), 0);
        EXPECT_EQ(written, ReadAll(conv));
    }

    // A typed name without an extension becomes a wave file's name, where the design's "NULL" made
    // names that no player takes for a wave; the open dialog looks for the same name.
    Write(m_dir.filePath(QStringLiteral("plain")));
    EXPECT_EQ(ReadAll(m_dir.filePath(QStringLiteral("plain.wav"))), written);
    Load(m_dir.filePath(QStringLiteral("plain")));
    EXPECT_EQ(m_pView->m_nFrames, 600);
    EXPECT_EQ(m_pView->TitleName(), QStringLiteral("plain.wav"));
}

// The open dialogs (the menu's and Ctrl+O's) and the save dialog open in the loaded file's folder,
// however it was loaded; before any load, in the folder of the last file chosen in one, kept for
// the next start too.
TEST_F(ViewCommands, TheFileDialogsOpenInTheLoadedFilesFolderOrTheLastOneUsed) {
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("a")));
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("b")));
    const QString a = File(QStringLiteral("a/in.wav"), Stereo16(100));
    const QString junk = File(QStringLiteral("b/junk.wav"), Bytes{'R', 'I', 'F', 'F'});
    const QString folderA = QFileInfo(a).absolutePath(), folderB = QFileInfo(junk).absolutePath();
    const auto seen = [](const std::function<void()>& open) {
        FileDialogSeen s;
        const Armed cancel = ChooseFile(QString(), &s);
        open();
        EXPECT_EQ(s.nShown, 1);
        return s.folder;
    };
    const auto openMenu = [] { g_theApp.RouteCmd(res::kCmdWaveLoad); };
    const auto openCtrlO = [] { g_theApp.RouteCmd(res::kCmdFileOpen); };
    const auto save = [] { g_theApp.RouteCmd(res::kCmdWaveWrite); };

    // Before anything, the working directory.
    EXPECT_EQ(seen(openMenu), QDir::currentPath());
    // A refused file chosen in b: nothing is loaded, and b is the last folder used.
    QString reason;
    {
        const Armed close = CloseMessageBox(&reason);
        Load(junk);
    }
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(m_pView->m_bLoaded, 0);
    EXPECT_EQ(seen(openMenu), folderB);
    EXPECT_EQ(seen(openCtrlO), folderB);
    // A file loaded without a dialog (as from the command line or a drop) sends them all to its folder.
    ASSERT_TRUE(m_pView->LoadWaveFrom(a));
    EXPECT_EQ(seen(openMenu), folderA);
    EXPECT_EQ(seen(openCtrlO), folderA);
    EXPECT_EQ(seen(save), folderA);
    // Saving elsewhere leaves them with the file loaded.
    Write(m_dir.filePath(QStringLiteral("b/out.wav")));
    ASSERT_TRUE(QFile::exists(m_dir.filePath(QStringLiteral("b/out.wav"))));
    EXPECT_EQ(seen(save), folderA);

    // The next start, with nothing loaded, opens where the last one ended.
    {
        const Armed close = CloseMessageBox(&reason);
        Load(junk);
    }
    g_theApp.ExitInstance();
    ASSERT_EQ(g_theApp.InitInstance(), 1);
    m_pFrame = dynamic_cast<CMainFrame*>(g_theApp.MainWindow());
    ASSERT_NE(m_pFrame, nullptr);
    m_pView = View();
    EXPECT_EQ(seen(openMenu), folderB);
}

TEST_F(ViewCommands, CancelledDialogsChangeNothingAndWriteNeedsALoad) {
    // Before any load the write command shows no dialog at all.
    int nDialogs = 0;
    {
        const Armed guard = WhenShown<QFileDialog>([&](QFileDialog* d) {
            ++nDialogs;
            d->reject();
        });
        EXPECT_TRUE(g_theApp.RouteCmd(res::kCmdWaveWrite));
        DeliverPending();
        EXPECT_FALSE(AnyShown<QFileDialog>());
    }
    EXPECT_EQ(nDialogs, 0);

    Load(File(QStringLiteral("in.wav"), Stereo16(100)));
    (void)Picture();
    const std::string before = tamzu::test::Snapshot(*m_pView);
    Load(QString());
    m_pFrame->SetMessageText(QStringLiteral("before"));
    Write(QString());
    EXPECT_EQ(tamzu::test::Snapshot(*m_pView), before);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("in.wav")});
    // The save said, so that no one waits for a file.
    EXPECT_EQ(m_pFrame->MessageText(), QStringLiteral("書き込みをキャンセルしました。"));
}

// The save runs without the event loop: the window is painted under its closed dialog first.
TEST_F(ViewCommands, TheWindowIsPaintedUnderTheClosedSaveDialogBeforeTheSaveRuns) {
    Load(File(QStringLiteral("in.wav"), Stereo16(100)));
    (void)Picture();
    DeliverPending();
    const QString out = m_dir.filePath(QStringLiteral("out.wav"));
    // What each paint of the view found: whether the output was there yet.
    std::vector<bool> paints;
    class Watch : public QObject {
    public:
        Watch(std::vector<bool>& seen, QString path) : m_seen(seen), m_path(std::move(path)) {}

    protected:
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) m_seen.push_back(QFile::exists(m_path));
            return false;
        }

    private:
        std::vector<bool>& m_seen;
        QString m_path;
    } watch(paints, out);
    m_pView->installEventFilter(&watch);
    Write(out);
    m_pView->removeEventFilter(&watch);
    ASSERT_TRUE(QFile::exists(out));
    ASSERT_FALSE(paints.empty()) << "no paint while the command ran";
    EXPECT_FALSE(paints.front()) << "the first paint came after the save";
}

TEST_F(ViewCommands, FailedWriteShowsTheErrorDialogAndLeavesNoFile) {
    Load(File(QStringLiteral("in.wav"), Stereo16(100)));
    // A good write first, so that the output-header members, which a write sets once its file is
    // open, already hold what the failed ones set.
    Write(m_dir.filePath(QStringLiteral("first.wav")));
    ASSERT_TRUE(QFile::remove(m_dir.filePath(QStringLiteral("first.wav"))));
    const std::string before = tamzu::test::Snapshot(*m_pView);
    const struct {
        QString target;
        rlim_t nFileSizeLimit; // RLIM_INFINITY for none
    } cases[] = {
        {m_dir.filePath(QStringLiteral("missing/out.wav")), RLIM_INFINITY}, // cannot be created
        {m_dir.filePath(QStringLiteral("big.wav")), 512}, // opens, then the file may not grow
    };
    // Each round lowers the limit just around the command and restores it before checking, so a
    // failed expectation does not leave later tests with a small file limit.
    for (const auto& c : cases) {
        const QString& target = c.target;
        // Past the limit a write fails, as it does for the program, which ignores the signal.
        struct rlimit old {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit limit = old;
        // Only the soft limit is lowered, because an unprivileged process could not raise a hard
        // limit again. With RLIM_INFINITY the minimum is the hard limit itself. With 512, the
        // output of 44 + 4 * 2 * 100 = 844 bytes cannot fit.
        limit.rlim_cur = std::min(c.nFileSizeLimit, old.rlim_max);
        // Going past the limit raises SIGXFSZ, which ends the process by default. Ignored, it
        // leaves write to fail with EFBIG. It has to be set before the limit drops and put back
        // after the limit is restored.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        QString caption;
        const Armed answer = WhenShown<QFileDialog>([&](QFileDialog* d) {
            // Accepted as typed: the dialog would not let a missing folder through, the write must.
            d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(target);
            // Calling done skips the name checks that accept makes. It is protected in
            // QFileDialog, hence the cast to the base.
            static_cast<QDialog*>(d)->done(QDialog::Accepted);
        });
        // Both answers are armed before the command, since the error dialog opens inside the same
        // RouteCmd call, after the file dialog has closed.
        const Armed close = WhenShown<CDlgWrErr>([&](CDlgWrErr* d) {
            caption = d->windowTitle();
            qobject_cast<QPushButton*>(d->GetDlgItem(res::kCtlOk))->click();
        });
        EXPECT_TRUE(g_theApp.RouteCmd(res::kCmdWaveWrite));
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(caption, QStringLiteral("書き込みエラー")) << target.toStdString();
    }
    // Hidden entries and folders are listed too, so a partial file under a dotted temporary name
    // would be noticed, and so would big.wav, which was opened before its write failed.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{QStringLiteral("in.wav")}));
    EXPECT_EQ(tamzu::test::Snapshot(*m_pView), before);
}

namespace {
// What the program writes on standard error while fn runs.
std::string StandardErrorOf(const std::function<void()>& fn) {
    std::fflush(stderr);
    char name[] = "/tmp/tamzu-stderr-XXXXXX";
    const int fd = mkstemp(name);
    const int saved = dup(2);
    dup2(fd, 2);
    fn();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    char buf[4096];
    ssize_t n = 0;
    lseek(fd, 0, SEEK_SET);
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    close(fd);
    unlink(name);
    return text;
}
} // namespace

TEST_F(ViewCommands, FailedSaveTellsTheStepAndTheSystemsReasonAsTheConverterDoesAndASaveSaysSo) {
    const QString in = File(QStringLiteral("in.wav"), Stereo16(100));
    Load(in);
    const QString good = m_dir.filePath(QStringLiteral("good.wav"));
    Write(good);
    EXPECT_EQ(m_pFrame->m_wndStatusBar.PaneText(0), QStringLiteral("good.wav を書き込みました。"));

    const QString locked = m_dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkdir(locked));
    ASSERT_EQ(chmod(QFile::encodeName(locked).constData(), 0555), 0);
    // Root writes into the locked folder only with the capabilities that the runs here drop.
    const std::vector<QString> targets{QStringLiteral("/proc/out.wav"), locked + QStringLiteral("/out.wav")};
    const QString converter = QStringLiteral(TAMZU_BINARY_DIR "/stage/bin/tamzu-convert");
    for (const QString& target : targets) {
        QProcess conv;
        conv.start(QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"), QString::fromStdString(tamzu::test::ModesBind()) + "\"$0\" \"$@\"",
                    converter, QStringLiteral("-q"), in, target});
        ASSERT_TRUE(conv.waitForFinished());
        const QString said = QString::fromLocal8Bit(conv.readAllStandardError()).trimmed();
        const QString prefix = QStringLiteral("tamzu-convert: ") + target + QStringLiteral(": ");
        ASSERT_TRUE(said.startsWith(prefix)) << said.toStdString();
        const QString reason = said.mid(prefix.size());
        EXPECT_NE(reason.indexOf(QStringLiteral(": ")), -1) << "a step and the system's reason";

        const Armed answer = WhenShown<QFileDialog>([&](QFileDialog* d) {
            d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(target);
            static_cast<QDialog*>(d)->done(QDialog::Accepted);
        });
        int nDialogs = 0;
        const Armed close = WhenShown<CDlgWrErr>([&](CDlgWrErr* d) {
            ++nDialogs;
            qobject_cast<QPushButton*>(d->GetDlgItem(res::kCtlOk))->click();
        });
        const std::string err = StandardErrorOf([] {
            const tamzu::test::ModesBindThisThread bind;
            EXPECT_TRUE(bind.Dropped());
            EXPECT_TRUE(g_theApp.RouteCmd(res::kCmdWaveWrite));
        });
        EXPECT_EQ(nDialogs, 1);
        // Qt's own notes of the offscreen platform may come too: the program's lines are these.
        const QStringList lines =
            QString::fromLocal8Bit(err).split(u'\n').filter(QRegularExpression(QStringLiteral("^tamzu: ")));
        EXPECT_EQ(lines, QStringList{QStringLiteral("tamzu: ") + target + QStringLiteral(": ") + reason});
        EXPECT_EQ(m_pFrame->m_wndStatusBar.PaneText(0),
                  QStringLiteral("out.wav を書き込めませんでした（") + reason + QStringLiteral("）。"));
    }
    EXPECT_FALSE(QFile::exists(locked + QStringLiteral("/out.wav")));
    chmod(QFile::encodeName(locked).constData(), 0755);
}

TEST_F(ViewCommands, LoadedFileResetsTheRangeToItsWidthsFullScaleAndTheStart) {
    const struct {
        const char* pszName;
        std::uint32_t nBits;
        int nVMax;
    } cases[] = {
        {"sixteen.wav", 16, 10000},
        {"eight.wav", 8, 100},
        {"wide.wav", 24, 2560000}, // wider containers: the 16-bit scale times 2^(bits - 16)
    };
    for (const auto& c : cases) {
        // Set again in every round, because the load before has already reset both values and a
        // second reset could not be seen.
        m_pView->m_nVMax = 4321; // the user's own settings, from the range dialog
        m_pView->m_nStartPct = 30;
        WaveFields w;
        w.nBits = c.nBits;
        // Twelve samples of the case's width in one channel: 24 bits give 12 * 3 = 36 bytes, which
        // must load as 12 frames. The expected scale there is 10000 * 2^8 = 2560000.
        w.data = Bytes(std::size_t{12} * static_cast<std::size_t>(c.nBits / 8), 0x40);
        Load(File(QString::fromUtf8(c.pszName), MakeWave(w)));
        ASSERT_EQ(m_pView->m_bLoaded, 1) << c.pszName;
        EXPECT_EQ(m_pView->m_nFrames, 12) << c.pszName;
        EXPECT_EQ(m_pView->m_nVMax, c.nVMax) << c.pszName;
        EXPECT_EQ(m_pView->m_nStartPct, 0) << c.pszName;
    }
}

TEST_F(ViewCommands, RefusedFileIsExplainedAndKeepsWaveAndPicture) {
    Load(File(QStringLiteral("good.wav"), Stereo16(200)));
    m_pView->m_nVMax = 4321; // range settings of the user's own, which a refused load must keep
    m_pView->m_nStartPct = 30;
    m_pView->Invalidate();
    const QImage picture = Picture();
    const std::string before = tamzu::test::Snapshot(*m_pView);

    WaveFields noData;
    Bytes noDataBytes = MakeWave(noData);
    noDataBytes.resize(36); // ends before any chunk after fmt
    WaveFields zeroChannels;
    zeroChannels.nChannels = 0;
    WaveFields wide;
    wide.nBits = 72;
    WaveFields mp3;
    mp3.nFormatTag = 0x55;
    mp3.nBits = 0;
    Bytes rifx = MakeWave(WaveFields{});
    std::memcpy(rifx.data(), "RIFX", 4);
    WaveFields backwards;
    tamzu::test::PutTag(backwards.between, "junk");
    tamzu::test::PutLong(backwards.between, 0xFFFFFFF0u);
    const struct {
        const char* pszName;
        Bytes bytes;
        const char* pszReason;
    } cases[] = {
        {"nodata.wav", noDataBytes, "データチャンクが見つかりません。"},
        {"backwards.wav", MakeWave(backwards), "チャンクのサイズが不正です。"},
        {"zero-channels.wav", MakeWave(zeroChannels), "チャンネル数またはサンプルのビット数が不正です。"},
        {"bits72.wav", MakeWave(wide), "サンプルのビット数が大きすぎます（64ビットまで）。"},
        {"mp3.wav", MakeWave(mp3),
         "MPEGのデータは変換できません。先にデコードしてください（例: ffmpeg -i IN -c:a pcm_s24le -f wav - | "
         "tamzu-convert - OUT.wav）。"},
        {"rifx.wav", rifx, "ビッグエンディアンのRIFXファイルは読み込めません。"},
    };
    for (const auto& c : cases) {
        QString shown;
        const Armed close = CloseMessageBox(&shown);
        Load(File(QString::fromUtf8(c.pszName), c.bytes));
        // The file's name, then the reason.
        EXPECT_EQ(shown, QString::fromUtf8(c.pszName) + u'\n' + QString::fromUtf8(c.pszReason)) << c.pszName;
        EXPECT_EQ(tamzu::test::Snapshot(*m_pView), before) << c.pszName;
        EXPECT_EQ(Picture(), picture) << c.pszName;
    }

    // A sparse file of 2^31 frames after a streaming placeholder: more than the window's 32-bit
    // frame count holds.
    {
        WaveFields w;
        w.nBits = 8;
        w.nDataSize = 0xFFFFFFFF;
        const QString path = File(QStringLiteral("toolong.wav"), MakeWave(w));
        ASSERT_TRUE(QFile::resize(path, 44 + (qint64{1} << 31)));
        QString shown;
        const Armed close = CloseMessageBox(&shown);
        Load(path);
        EXPECT_EQ(shown, QStringLiteral("toolong.wav\nウィンドウで扱えるのは2147483647フレームまでです。"));
        EXPECT_EQ(tamzu::test::Snapshot(*m_pView), before);
        EXPECT_EQ(Picture(), picture);
    }

    // A file that cannot be opened is named with the system's reason, as on the command line.
    const QString unreadable = File(QStringLiteral("unreadable.wav"), Stereo16(10));
    ASSERT_EQ(::chmod(QFile::encodeName(unreadable).constData(), 0), 0);
    const struct {
        QString path;
        QString reason;
    } unopened[] = {
        {m_dir.filePath(QStringLiteral("gone.wav")),
         QStringLiteral("ファイルを開けません（%1）。").arg(QString::fromLocal8Bit(std::strerror(ENOENT)))},
        {unreadable,
         QStringLiteral("ファイルを開けません（%1）。").arg(QString::fromLocal8Bit(std::strerror(EACCES)))},
    };
    for (const auto& c : unopened) {
        QString shown;
        const Armed close = CloseMessageBox(&shown);
        {
            const tamzu::test::ModesBindThisThread bind; // root would read it all the same
            ASSERT_TRUE(bind.Dropped());
            m_pView->LoadWaveFrom(c.path);
        }
        DeliverPending();
        EXPECT_EQ(shown, QFileInfo(c.path).fileName() + u'\n' + c.reason);
        EXPECT_EQ(tamzu::test::Snapshot(*m_pView), before);
    }
}

TEST_F(ViewCommands, ShortDataLoadsWhatTheFileHoldsAndTheStatusLineSaysSo) {
    fw::CPaneStatusBar& bar = m_pFrame->m_wndStatusBar;
    const QString note =
        QStringLiteral("データチャンクが記載のサイズより短いため、ファイルにある 100 ﾌﾚｰﾑを読み込みました");
    // The data is 200 bytes. The first size, 2 * 1334 = 2668, states more than the file holds; the
    // other two are the huge sizes of a streamed header. All three have to give the same 100
    // frames and the same note.
    for (const std::uint32_t nStated : {2u * 1334u, 0x7FFFF000u, 0xFFFFFFFFu}) { // cut short, streamed twice
        WaveFields w;
        w.data = tamzu::test::Samples16(std::vector<int>(100, 500));
        w.nDataSize = nStated;
        Load(File(QStringLiteral("short.wav"), MakeWave(w)));
        EXPECT_EQ(m_pView->m_bLoaded, 1);
        EXPECT_EQ(m_pView->m_nFrames, 100) << nStated;
        // The view keeps the size that was read, 100 frames * 2 bytes, and not the stated one.
        EXPECT_EQ(m_pView->m_nDataSize, 200) << nStated;
        // Index 99 is the last frame, which shows that the data was read to its end; the sample
        // keeps its 16-bit value and is not scaled to 1.0.
        EXPECT_EQ(m_pView->m_pInL[99], 500.0);
        EXPECT_EQ(bar.PaneText(0), note) << nStated;
        (void)Picture();
        // Checked again after the picture, because the computation can use the same line for its
        // progress and has to hand the note back.
        EXPECT_EQ(bar.PaneText(0), note);
    }
    // A whole file loaded next takes the note away; a line that shows something else stays.
    Load(File(QStringLiteral("whole.wav"), Stereo16(50)));
    EXPECT_EQ(bar.PaneText(0), QStringLiteral("ﾚﾃﾞｨ"));
    m_pFrame->SetMessageText(QStringLiteral("other"));
    Load(File(QStringLiteral("whole.wav"), Stereo16(60)));
    EXPECT_EQ(bar.PaneText(0), QStringLiteral("other"));
    // The next menu hover takes the line back from a note.
    Load(File(QStringLiteral("short.wav"), ReadAll(m_dir.filePath(QStringLiteral("short.wav")))));
    // ReadAll runs before File opens the same name for writing, as arguments are evaluated before
    // the call. So the file is rewritten with the bytes of the loop's last round and loads with
    // the note again.
    EXPECT_EQ(bar.PaneText(0), note);
    // Found by position: the first action of the third menu. Reordering the menus breaks this line
    // and the text expected below.
    QAction* pPrint = m_pFrame->menuBar()->actions()[2]->menu()->actions()[0];
    pPrint->hover();
    EXPECT_EQ(bar.PaneText(0), QStringLiteral("作業中のﾌｧｲﾙを印刷"));
}

TEST_F(ViewCommands, TheStatusLineSaysWhatTheFilterDidAfterTheComputationAndAfterASave) {
    // Full scale at the quarter rate, 45 degrees: the true peak 3 dB above the samples clips.
    std::vector<int> samples;
    std::vector<double> left;
    for (int i = 0; i < 4000; ++i) {
        samples.push_back(i % 4 < 2 ? 32767 : -32767);
        left.push_back(samples.back());
    }
    const std::vector<double> sums = tamzu::test::ReferenceSums(left);
    std::size_t nClipped = 0, nFirst = 0;
    double dPeak = 0.0;
    for (std::size_t j = 0; j < sums.size(); ++j) {
        dPeak = std::max(dPeak, std::fabs(sums[j]));
        if (std::fabs(sums[j]) > 32767 && nClipped++ == 0) nFirst = j;
    }
    const QString clips =
        QStringLiteral("%1 サンプルをクリップしました（最初は %2 秒）。ピーク: 入力 -0.0 dBFS、"
                       "クリップ前 %3 dBFS（入力の真のピークの推定）")
            .arg(nClipped)
            .arg(QString::number(static_cast<double>(nFirst) / 44100.0, 'f', 4))
            .arg(QString::asprintf("%+.1f", 20 * std::log10(dPeak / 32768)));
    WaveFields w;
    w.data = tamzu::test::Samples16(samples);
    const QString loud = File(QStringLiteral("loud.wav"), MakeWave(w));
    Load(loud);
    (void)Picture();
    fw::CPaneStatusBar& bar = m_pFrame->m_wndStatusBar;
    EXPECT_EQ(bar.PaneText(0), clips);
    // A quiet file has nothing to say, and takes the louder one's note away.
    Load(File(QStringLiteral("quiet.wav"), Stereo16(100)));
    (void)Picture();
    EXPECT_EQ(bar.PaneText(0), QStringLiteral("ﾚﾃﾞｨ"));
    Load(loud);
    Write(m_dir.filePath(QStringLiteral("out.wav"))); // computed by the save
    EXPECT_EQ(bar.PaneText(0), QStringLiteral("out.wav を書き込みました。  ") + clips);
    // A float file is never clipped, but what passes full scale is said, after a streamed save too;
    // full scale is 1.0 whatever scale the window holds the samples at.
    WaveFields f = w;
    f.nFormatTag = 3;
    f.nBits = 32;
    f.data.clear();
    std::vector<double> floats;
    for (const int v : samples) {
        floats.push_back(static_cast<float>(v / 32768.0));
        tamzu::test::PutLong(f.data, std::bit_cast<std::uint32_t>(static_cast<float>(floats.back())));
    }
    std::size_t nOver = 0;
    for (const double x : tamzu::test::ReferenceSums(floats))
        nOver += std::fabs(x) > 1.0 ? 1 : 0;
    Load(File(QStringLiteral("hot.wav"), MakeWave(f)));
    (void)Picture();
    // Beside the load's note of the format.
    const QString format = QStringLiteral("32-bit float、1ﾁｬﾝﾈﾙ  ");
    EXPECT_TRUE(bar.PaneText(0).startsWith(format + QString::number(nOver) +
                                           QStringLiteral(" サンプルがフルスケールを超えています（最初は ")))
        << bar.PaneText(0).toStdString();
    const QString over = bar.PaneText(0).mid(format.size());
    Write(m_dir.filePath(QStringLiteral("hot-out.wav")));
    EXPECT_EQ(bar.PaneText(0), QStringLiteral("hot-out.wav を書き込みました。  ") + over);
}

namespace {

// A file of the format given, its samples a 16-bit signal's at the format's scale; an extensible
// header when nValid is not 0.
Bytes FormatFile(std::uint32_t nTag, std::uint32_t nChannels, std::uint32_t nBits, std::uint32_t nValid,
                 int nFrames) {
    WaveFields w;
    // An extensible header carries the tag 0xFFFE; the real format moves to the start of the
    // subformat in the extension.
    w.nFormatTag = nValid != 0 ? 0xFFFE : nTag;
    w.nChannels = nChannels;
    w.nBits = nBits;
    if (nValid != 0) {
        // The chunk grows from 16 to 40 bytes. The 24 added are the 2-byte extension size, 2 bytes
        // of valid bits, a 4-byte channel mask and the 16-byte subformat, and the extension size
        // of 22 counts all but itself.
        w.nFmtSize = 40;
        w.nFmtExtra = 24;
        tamzu::test::PutShort(w.fmtExtension, 22);
        tamzu::test::PutShort(w.fmtExtension, nValid);
        // One mask bit for each channel: 0x3F has six set. Any other count gets 0x3, so an
        // extensible file from here should have six channels or two.
        tamzu::test::PutLong(w.fmtExtension, nChannels == 6 ? 0x3F : 0x3);
        tamzu::test::PutShort(w.fmtExtension, nTag);
        // Follows the two bytes of the format tag, which together make up the 16 bytes of the
        // subformat identifier.
        const unsigned char tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        w.fmtExtension.insert(w.fmtExtension.end(), std::begin(tail), std::end(tail));
    }
    for (int i = 0; i < nFrames * static_cast<int>(nChannels); ++i) {
        const int v = (i * 977) % 20000 - 10000;
        if (nTag == 3 && nBits == 32) {
            // Dividing by 32768 is exact in a float for these small integers: -10000 becomes
            // -0.30517578125. The float file therefore holds the very signal of the 16-bit one,
            // and its picture can be compared pixel by pixel.
            const auto u = std::bit_cast<std::uint32_t>(static_cast<float>(v / 32768.0));
            tamzu::test::PutLong(w.data, u);
        } else if (nTag == 3) {
            const auto u = std::bit_cast<std::uint64_t>(v / 32768.0);
            // The low half goes first, which makes the two 32-bit writes one little-endian 64-bit
            // number.
            tamzu::test::PutLong(w.data, static_cast<std::uint32_t>(u));
            tamzu::test::PutLong(w.data, static_cast<std::uint32_t>(u >> 32));
        } else if (nTag == 6 || nTag == 7) {
            // These are codes and not samples of the common signal. As 37 is odd, any 256 codes in
            // a row take each byte value once, so 300 frames run through all of them.
            w.data.push_back(static_cast<unsigned char>(i * 37));
        } else {
            // Scales the sample to the container's width and stores it low byte first. At 24 bits,
            // -10000 becomes -2560000, stored as 00 F0 D8. The conversion to unsigned keeps the
            // shift well defined for negative values. The width has to be 16 to 32 bits here, as a
            // smaller one would wrap the shift count.
            const auto u = static_cast<std::uint32_t>(v) << (nBits - 16);
            for (std::uint32_t k = 0; k < nBits / 8; ++k)
                w.data.push_back(static_cast<unsigned char>(u >> (8 * k)));
        }
    }
    return MakeWave(w);
}

// The panels of a picture, without the labels beside and below them (whose full scale differs,
// and whose longer numbers reach into the first points).
std::vector<QImage> Panels(const QImage& picture) {
    std::vector<QImage> panels;
    // Each y is a panel's middle row, and the copy takes 42 rows on either side: 80 gives rows 38
    // to 122. The columns are 120 to 582. These numbers follow the view's layout and have to move
    // with it.
    for (const int y : {80, 210, 340})
        panels.push_back(picture.copy(120, y - 42, 463, 85));
    return panels;
}

} // namespace

TEST_F(ViewCommands, WiderFormatsDrawAsTheirSixteenBitTwinAndSaveAsTheConverterWrites) {
    Load(File(QStringLiteral("twin16.wav"), FormatFile(1, 2, 16, 0, 300)));
    const std::vector<QImage> twin = Panels(Picture());
    const QString converter = QStringLiteral(TAMZU_BINARY_DIR "/stage/bin/tamzu-convert");
    // Required here, unlike in the first load and write test, because the saves below have nothing
    // else to be compared with.
    ASSERT_TRUE(QFile::exists(converter));
    const struct {
        const char* pszName;
        Bytes bytes;
        int nVMax;
        bool bTwin; // draws as the 16-bit twin
        const char* pszNote;
    } cases[] = {
        {"s24.wav", FormatFile(1, 2, 24, 0, 300), 2560000, true, "24-bit PCM、2ﾁｬﾝﾈﾙ"},
        {"s32.wav", FormatFile(1, 2, 32, 0, 300), 655360000, true, "32-bit PCM、2ﾁｬﾝﾈﾙ"},
        {"f32.wav", FormatFile(3, 2, 32, 0, 300), 10000, true, "32-bit float、2ﾁｬﾝﾈﾙ"},
        {"f64.wav", FormatFile(3, 1, 64, 0, 300), 10000, false, "64-bit float、1ﾁｬﾝﾈﾙ"},
        {"six.wav", FormatFile(1, 6, 16, 16, 300), 10000, false, "16-bit PCM、6ﾁｬﾝﾈﾙ"},
        {"three.wav", FormatFile(1, 3, 16, 0, 300), 10000, false, "16-bit PCM、3ﾁｬﾝﾈﾙ"},
        {"mulaw.wav", FormatFile(7, 1, 8, 0, 300), 10000, false, "8-bit mu-law、1ﾁｬﾝﾈﾙ"},
        {"alaw.wav", FormatFile(6, 2, 8, 0, 300), 10000, false, "8-bit A-law、2ﾁｬﾝﾈﾙ"},
        {"s24v20.wav", FormatFile(1, 2, 24, 20, 300), 2560000, true, "24-bit PCM、2ﾁｬﾝﾈﾙ"},
    };
    // Only files with the twin's two channels and the same signal are compared with its picture.
    // The others differ in channel count or hold code bytes, and are checked for scale, note and
    // saved bytes.
    for (const auto& c : cases) {
        const QString in = File(QString::fromUtf8(c.pszName), c.bytes);
        Load(in);
        ASSERT_EQ(m_pView->m_bLoaded, 1) << c.pszName;
        EXPECT_EQ(m_pView->m_nVMax, c.nVMax) << c.pszName;
        // Read before Picture is called, so it is the note the load itself left on the line.
        EXPECT_EQ(m_pFrame->m_wndStatusBar.PaneText(0), QString::fromUtf8(c.pszNote)) << c.pszName;
        const std::vector<QImage> panels = Panels(Picture());
        if (c.bTwin) {
            EXPECT_TRUE(panels == twin) << c.pszName << ": the first picture is the twin's";
        }
        const QString out = m_dir.filePath(QStringLiteral("saved-") + QString::fromUtf8(c.pszName));
        m_pView->WriteWaveTo(out);
        const QString conv = m_dir.filePath(QStringLiteral("conv-") + QString::fromUtf8(c.pszName));
        // Asserted before the comparison below, so that a converter that failed to run is not
        // mistaken for a difference in the bytes.
        ASSERT_EQ(QProcess::execute(converter, {QStringLiteral("-q"), in, conv}), 0) << c.pszName;
        EXPECT_TRUE(ReadAll(out) == ReadAll(conv))
            << c.pszName << ": the save is the converter's, byte for byte";
    }

    // Both notes at once, for a streamed file of three channels.
    WaveFields three;
    three.nChannels = 3;
    // Three 16-bit channels take 6 bytes a frame, so the 60 bytes are the 10 frames named in the
    // note, while the stated size is a streamed one.
    three.data = Bytes(std::size_t{6} * 10, 0x00);
    three.nDataSize = 0xFFFFFFFF;
    Load(File(QStringLiteral("streamed-three.wav"), MakeWave(three)));
    const QString line = m_pFrame->m_wndStatusBar.PaneText(0);
    EXPECT_TRUE(line.contains(QStringLiteral("ファイルにある 10 ﾌﾚｰﾑを読み込みました")))
        << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("16-bit PCM、3ﾁｬﾝﾈﾙ"))) << line.toStdString();

    // A loaded file that no longer holds what it held is not saved from.
    const QString in = File(QStringLiteral("changing.wav"), FormatFile(1, 6, 16, 16, 300));
    Load(in);
    // Cuts the loaded file to its first 100 of 300 frames: 44 header bytes, 24 for the extensible
    // format and 12 for each frame of six 16-bit channels. Saving has to notice this although the
    // load succeeded.
    ASSERT_TRUE(QFile::resize(in, 44 + 24 + 12 * 100));
    QString shown;
    {
        const Armed close = CloseMessageBox(&shown);
        m_pView->WriteWaveTo(m_dir.filePath(QStringLiteral("from-changed.wav")));
    }
    EXPECT_EQ(shown, QStringLiteral("読み込んだファイルの内容が変わったため、書き込めません。"));
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("from-changed.wav"))));
}

TEST_F(ViewCommands, LongComputationShowsItsProgressThenRestoresTheLine) {
    // One thread without vector kernels, and progress from the start: however fast the machine,
    // the computation reports on its way.
    qputenv("TAMZU_THREADS", "1");
    // The environment belongs to the whole process, so the three variables are unset again below.
    // No assertion that could return early stands in between.
    qputenv("TAMZU_SIMD", "portable");
    qputenv("TAMZU_PROGRESS_DELAY", "0");
    WaveFields w;
    w.data = tamzu::test::Samples16(std::vector<int>(2'000'000, 1000));
    const QString path = File(QStringLiteral("long.wav"), MakeWave(w));
    // Set before the load so that the computation has a known text to put back.
    m_pFrame->SetMessageText(QStringLiteral("before"));
    QStringList seen;
    QTimer watch;
    // Captures seen by reference. The timer is declared after the list and so destroyed before it.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QString text = m_pFrame->m_wndStatusBar.PaneText(0);
        // Keeps a text only when it differs from the last, so the list is the sequence of changes
        // and not one entry for each tick.
        if (seen.isEmpty() || seen.last() != text) seen << text;
    });
    // An interval of 0 fires whenever the event loop turns, so the line is read each time the
    // computation lets events through.
    watch.start(0);
    m_pView->LoadWaveFrom(path);
    m_pView->Invalidate();
    (void)Picture();
    // The watch has seen the line given back.
    (void)WaitFor([&] { return !seen.isEmpty() && seen.last() == QStringLiteral("before"); });
    watch.stop();
    qunsetenv("TAMZU_THREADS");
    qunsetenv("TAMZU_SIMD");
    qunsetenv("TAMZU_PROGRESS_DELAY");
    EXPECT_EQ(m_pView->m_bComputed, 1);
    const QRegularExpression progress(QStringLiteral("^計算中\\.\\.\\. ([0-9]+)%$"));
    QList<int> percents;
    for (const QString& text : seen)
        if (const auto m = progress.match(text); m.hasMatch()) percents << m.captured(1).toInt();
    EXPECT_FALSE(percents.isEmpty()) << seen.join(QLatin1Char('|')).toStdString();
    // Equal neighbours are allowed; what must not happen is that the percentage goes back.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(seen.last(), QStringLiteral("before"));
}

TEST_F(ViewCommands, RangeDialogOkStoresAndRepaintsCancelAndRefusedEntryChangeNothing) {
    Load(File(QStringLiteral("in.wav"), Stereo16(200)));
    (void)Picture();
    const struct {
        const char* pszTyped;
        int nSlider;
        bool bOk;
        int nVMax, nStartPct; // expected afterwards
        bool bRepaint;
    } cases[] = {
        {"2500", 40, true, 2500, 40, true},
        {nullptr, -1, true, 2500, 40, true}, // OK without changes still repaints
        {"77", 90, false, 2500, 40, false},  // Cancel after editing
        {"12x", 10, true, 2500, 40, false},  // refused entry, then Cancel
    };
    for (const auto& c : cases) {
        QString shown, refusal;
        int nShownSlider = -1;
        // Declared outside the callback, so that the answer to the refusal stays armed after the
        // callback has set it.
        std::optional<Armed> refusalClose;
        const Armed answer = WhenShown<CDlgRng>([&](CDlgRng* d) {
            auto* pEdit = qobject_cast<QLineEdit*>(d->GetDlgItem(res::kCtlMaxEdit));
            auto* pSlider = qobject_cast<QSlider*>(d->GetDlgItem(res::kCtlStartSlider));
            shown = pEdit->text();
            nShownSlider = pSlider->value();
            if (c.pszTyped) pEdit->setText(QString::fromUtf8(c.pszTyped));
            if (c.nSlider >= 0) pSlider->setValue(c.nSlider);
            // toInt gives 0 for text that is not a number, as with "12x", so 0 picks out the
            // refused entry. \"77\" is a valid number and is merely cancelled.
            const bool bRefused = c.pszTyped && QString::fromUtf8(c.pszTyped).toInt() == 0;
            // Armed before the click on OK, because that click opens the message box and does not
            // return until it is closed.
            if (bRefused) refusalClose.emplace(CloseMessageBox(&refusal));
            qobject_cast<QPushButton*>(d->GetDlgItem(c.bOk ? res::kCtlOk : res::kCtlCancel))->click();
            // A refused entry leaves the range dialog open, so a second click has to end it.
            if (bRefused) qobject_cast<QPushButton*>(d->GetDlgItem(res::kCtlCancel))->click();
        });
        const int nVMax = m_pView->m_nVMax, nStart = m_pView->m_nStartPct;
        // Clears paints left over from the load or the round before, so that the counter sees only
        // those the command causes.
        DeliverPending();
        PaintCounter paints(m_pView);
        EXPECT_TRUE(g_theApp.RouteCmd(res::kCmdRange));
        // A repaint is queued and not done at once; without this the count would be read too
        // early.
        DeliverPending();
        EXPECT_EQ(shown, QString::number(nVMax));
        EXPECT_EQ(nShownSlider, nStart);
        EXPECT_EQ(m_pView->m_nVMax, c.nVMax) << c.pszTyped;
        EXPECT_EQ(m_pView->m_nStartPct, c.nStartPct) << c.pszTyped;
        EXPECT_EQ(paints.m_nPaints > 0, c.bRepaint) << c.pszTyped;
        if (c.pszTyped && QString::fromUtf8(c.pszTyped).toInt() == 0) {
            EXPECT_EQ(refusal, QStringLiteral("整数を入力してください。"));
        }
    }
}

// Searches all descendants of the frame and returns the first shortcut with exactly this key, or
// null when none is bound, which the caller asserts on.
QShortcut* ShortcutFor(const QWidget& frame, const QKeySequence& keys) {
    for (QShortcut* p : frame.findChildren<QShortcut*>())
        if (p->key() == keys) return p;
    return nullptr;
}

TEST_F(ViewCommands, NewDocumentAndTheUnhandledKeysKeepTheWave) {
    Load(File(QStringLiteral("in.wav"), Stereo16(200)));
    const QImage picture = Picture();
    const std::string before = tamzu::test::Snapshot(*m_pView);
    const QKeySequence keys[] = {
        Qt::CTRL | Qt::Key_N,       Qt::CTRL | Qt::Key_Z,
        Qt::CTRL | Qt::Key_X,       Qt::CTRL | Qt::Key_C,
        Qt::CTRL | Qt::Key_V,       Qt::ALT | Qt::Key_Backspace,
        Qt::SHIFT | Qt::Key_Delete, Qt::CTRL | Qt::Key_Insert,
        Qt::SHIFT | Qt::Key_Insert, Qt::Key_F6,
        Qt::SHIFT | Qt::Key_F6,
    };
    for (const QKeySequence& k : keys) {
        QShortcut* p = ShortcutFor(*m_pFrame, k);
        ASSERT_NE(p, nullptr) << k.toString().toStdString();
        // Emits the signal directly, so the test depends on what the shortcut is connected to and
        // not on window focus or key delivery.
        emit p->activated();
        EXPECT_EQ(m_pFrame->GetActiveView(), m_pView) << k.toString().toStdString();
        EXPECT_EQ(tamzu::test::Snapshot(*m_pView), before) << k.toString().toStdString();
        EXPECT_EQ(Picture(), picture) << k.toString().toStdString();
    }
    // The new-document command leaves a document of the application's own class attached to the
    // view.
    EXPECT_NE(dynamic_cast<CTamzuDoc*>(m_pView->GetDocument()), nullptr);
}

// Gives -1 for a file that cannot be opened, which stays distinct from a document with no pages.
int PdfPages(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    // Page objects, not the page tree ("/Type /Pages").
    const QString pdf = QString::fromLatin1(f.readAll());
    // Latin-1 maps each byte to one character, so the binary parts do no harm to the search. The
    // pattern refuses a letter after "/Page", which leaves "/Pages" out.
    return static_cast<int>(pdf.count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])"))));
}

TEST_F(ViewCommands, PrintAndPreviewHoldOnePageAndComputeWhenFirst) {
    // No screen drawing before the print: the print job computes.
    m_pView->LoadWaveFrom(File(QStringLiteral("in.wav"), Stereo16(5000)));
    // Nothing has run the event loop since the load, so no paint has computed. The check below
    // proves nothing about printing unless this holds.
    ASSERT_EQ(m_pView->m_bComputed, 0);
    const QString pdf = m_dir.filePath(QStringLiteral("page.pdf"));
    {
        // The printer goes out of scope before the file is read, so the page count is taken from a
        // finished document.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        EXPECT_TRUE(fw::PrintDirect(m_pView, &printer));
    }
    EXPECT_EQ(m_pView->m_bComputed, 1);
    EXPECT_EQ(PdfPages(pdf), 1);

    int nPages = -1;
    const Armed close = WhenShown<QPrintPreviewDialog>([&](QPrintPreviewDialog* d) {
        if (auto* pWidget = d->findChild<QPrintPreviewWidget*>()) nPages = pWidget->pageCount();
        // Closing the preview ends its loop and lets RouteCmd return; the page count was taken
        // first, while the dialog still existed.
        d->reject();
    });
    EXPECT_TRUE(g_theApp.RouteCmd(res::kCmdPrintPreview));
    EXPECT_EQ(nPages, 1);
}

// Uses no fixture, since RunTamzuApp sets up the application itself and would not expect a window
// that already exists.
TEST(StartWithWave, LoadOptionStartsWithTheWaveOrTheReason) {
    QTemporaryDir dir;
    const auto file = [&](const char* pszName, const Bytes& b) {
        QFile f(dir.filePath(QString::fromUtf8(pszName)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(b.data()), static_cast<qint64>(b.size()));
        return f.fileName();
    };
    WaveFields zeroChannels;
    zeroChannels.nChannels = 0;
    const struct {
        QString path;
        int bLoaded, nFrames;
        const char* pszReason;
    } cases[] = {
        {file("in.wav", Stereo16(321)), 1, 321, ""},
        {file("bad.wav", MakeWave(zeroChannels)), 0, 22050,
         "bad.wav\nチャンネル数またはサンプルのビット数が不正です。"},
    };
    for (const auto& c : cases) {
        QString reason;
        // Armed for both cases. With the good file no box comes and the text stays empty, which is
        // what its row expects.
        const Armed close = CloseMessageBox(&reason);
        // Starts with values that no row expects, so a callback that did not run fails the checks
        // below.
        int bLoaded = -1, nFrames = -1;
        QString docPath = QStringLiteral("unset");
        // Once the start is over (the wave loaded and computed, or the refusal answered): the
        // frame, which the act then closes.
        const Armed done = tamzu::test::WhenFound(
            [&]() -> QWidget* {
                auto* pFrame = g_theApp.MainWindow();
                auto* pView = pFrame ? dynamic_cast<CTamzuView*>(pFrame->GetActiveView()) : nullptr;
                // While a message box is active the frame is not reported, so the window is not
                // closed underneath the refusal. A wave that loads also has to finish its
                // computation first.
                if (!pView || QApplication::activeModalWidget() ||
                    (c.bLoaded == 1 && pView->m_bComputed == 0))
                    return nullptr;
                return pFrame;
            },
            [&](QWidget* w) {
                auto* pView = dynamic_cast<CTamzuView*>(g_theApp.MainWindow()->GetActiveView());
                bLoaded = pView->m_bLoaded;
                nFrames = pView->m_nFrames;
                // Everything is copied out before the close, which ends the application's loop and
                // may take the view and document with it.
                docPath = pView->GetDocument()->GetPathName();
                w->close();
            });
        // The option and its value as main sees them: the value names no document.
        QByteArray a0("tamzu"), a1("--load"), a2 = c.path.toLocal8Bit();
        // argv needs writable, null-terminated strings that last for the whole run. The named byte
        // arrays own them, and the null at the end is not counted in the 3.
        char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
        EXPECT_EQ(RunTamzuApp(3, argv, c.path), 0);
        EXPECT_EQ(bLoaded, c.bLoaded) << c.path.toStdString();
        EXPECT_EQ(nFrames, c.nFrames) << c.path.toStdString();
        EXPECT_EQ(reason, QString::fromUtf8(c.pszReason)) << c.path.toStdString();
        EXPECT_TRUE(docPath.isEmpty()) << docPath.toStdString();
    }
}

} // namespace

TEST_F(ViewCommands, FifosAndDevicesAreRefusedAtOnceAndAFileThatAppearsAfterTheSaveDialogIsKept) {
    Load(File(QStringLiteral("in.wav"), Stereo16(100)));
    (void)Picture();
    const std::string before = tamzu::test::Snapshot(*m_pView);
    const QString fifo = m_dir.filePath(QStringLiteral("fifo.wav"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    // Devices of the test's own: a node like /dev/null's and one like /dev/full's.
    const QString null = m_dir.filePath(QStringLiteral("null.wav"));
    const bool bNodes = ::mknod(QFile::encodeName(null).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    // A socket, which no open reaches.
    const QString socket = m_dir.filePath(QStringLiteral("socket.wav"));
    const int fdSocket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray socketName = QFile::encodeName(socket);
    ASSERT_LT(static_cast<std::size_t>(socketName.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, socketName.constData(), static_cast<std::size_t>(socketName.size()));
    ASSERT_EQ(::bind(fdSocket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    const struct {
        QString path;
        const char* pszKind;
    } specials[] = {
        {fifo, "FIFO（名前付きパイプ）"}, {bNodes ? null : QString(), "デバイス"}, {socket, "ソケット"}};
    for (const auto& c : specials) {
        if (c.path.isEmpty()) continue; // no right to make a device node here
        QElapsedTimer t;
        t.start();
        QString shown;
        {
            const Armed close = CloseMessageBox(&shown);
            Load(c.path); // a blocking open would wait here for a writer that never comes
        }
        EXPECT_EQ(shown, QFileInfo(c.path).fileName() + u'\n' + QString::fromUtf8(c.pszKind) +
                             QStringLiteral("です。読み込めるのは通常のファイルだけです。"));
        // The save names it too, before anything is opened: neither waits for a reader nor writes
        // into the device.
        shown.clear();
        {
            const Armed close = CloseMessageBox(&shown);
            m_pView->WriteWaveTo(c.path, true);
        }
        EXPECT_EQ(shown, QFileInfo(c.path).fileName() + u'\n' + QString::fromUtf8(c.pszKind) +
                             QStringLiteral("です。書き込めるのは通常のファイルだけです。"));
        EXPECT_LT(t.elapsed(), 5000);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(c.path).constData(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode)) << c.pszKind << " replaced by a file";
        EXPECT_EQ(tamzu::test::Snapshot(*m_pView), before);
    }
    ::close(fdSocket);

    // The dialog asked about no file, so none is replaced: one made since is kept, and said so.
    const QString late = File(QStringLiteral("late.wav"), Bytes{'o', 'l', 'd'});
    bool bShown = false;
    const Armed close = WhenShown<CDlgWrErr>([&](CDlgWrErr* d) {
        bShown = true;
        qobject_cast<QPushButton*>(d->GetDlgItem(res::kCtlOk))->click();
    });
    m_pView->WriteWaveTo(late, false);
    EXPECT_TRUE(bShown);
    EXPECT_EQ(ReadAll(late), (Bytes{'o', 'l', 'd'}));
    m_pView->WriteWaveTo(late, true);
    EXPECT_EQ(ReadAll(late).size(), 44u + 4u * 2u * 100u);
}
