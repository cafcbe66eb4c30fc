// The window as a user drives it: its menu's commands, their file dialogs answered through their
// controls, and the window read back as it shows (the offscreen platform's backing store), not as a
// fresh painting of the view would be. Loads refused part way, a file held open through a refusal,
// the picture after the first computation, a socket as the save's target, the save's last fraction;
// and the filter's threads counted in the running program.
#include "framework/FrameWindow.h"
#include "framework/Resource.h"
#include "res/ResourceIds.h"
#include "support/AppFixture.h"
#include "support/StateSnapshot.h"
#include "support/UserFrame.h"
#include "support/WaveBytes.h"
#include "support/WhenModal.h"
#include "ui/DlgWrErr.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// A read error in one file's samples, as a failing disk gives it: once the reader has passed the
// file's header, the stream's descriptor becomes a folder's, whose reads the system fails (EISDIR).
struct ReadFault {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t nPastHeader = 0;
    bool bArmed = false;
    bool bFired = false;
} g_readFault;

} // namespace

// Every stream read of the program under test passes here first.
extern "C" std::size_t fread(void* p, std::size_t nSize, std::size_t nCount, std::FILE* pFile) {
    using Fn = std::size_t (*)(void*, std::size_t, std::size_t, std::FILE*);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fread"));
    if (g_readFault.bArmed) {
        struct stat st {};
        const int fd = fileno(pFile);
        if (fstat(fd, &st) == 0 && st.st_dev == g_readFault.dev && st.st_ino == g_readFault.ino &&
            ftello(pFile) >= g_readFault.nPastHeader) {
            const int dirFd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::dup2(dirFd, fd);
            ::close(dirFd);
            g_readFault.bArmed = false;
            g_readFault.bFired = true;
        }
    }
    return real(p, nSize, nCount, pFile);
}

namespace {

using tamzu::test::Armed;
using tamzu::test::Bytes;
using tamzu::test::WhenShown;

// 16-bit stereo that differs from frame to frame.
Bytes Ramp(int nFrames) {
    std::vector<int> v;
    v.reserve(2 * static_cast<std::size_t>(nFrames));
    for (int i = 0; i < 2 * nFrames; ++i)
        v.push_back((i * 977) % 20000 - 10000);
    tamzu::test::WaveFields w;
    w.nChannels = 2;
    w.data = tamzu::test::Samples16(v);
    return tamzu::test::MakeWave(w);
}

// Answers every message box until it goes: the overwrite question with Yes, any other with OK, its
// text kept; the write-error dialog with OK, counted.
class BoxAnswers {
public:
    BoxAnswers() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* pModal = QApplication::activeModalWidget();
            if (!pModal || !pModal->isVisible()) return;
            if (auto* pBox = qobject_cast<QMessageBox*>(pModal)) {
                if (QAbstractButton* pYes = pBox->button(QMessageBox::Yes)) {
                    ++m_nQuestions;
                    pYes->click();
                } else {
                    m_texts << pBox->text();
                    pBox->accept();
                }
            } else if (auto* pError = dynamic_cast<CDlgWrErr*>(pModal)) {
                ++m_nWriteErrors;
                pError->reject();
            }
        });
        m_timer.start(5);
    }
    QStringList m_texts;
    int m_nQuestions = 0;
    int m_nWriteErrors = 0;

private:
    QTimer m_timer;
};

class UserPaths : public tamzu::test::UserFrame {};

int Green(const QImage& im) {
    int n = 0;
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x)
            n += im.pixel(x, y) == qRgb(0, 255, 0);
    return n;
}

TEST_F(UserPaths, TheWindowShowsTheWaveOnceTheFirstDrawingHasComputedIt) {
    const QImage before = Shown();
    EXPECT_EQ(Green(before), 0) << "the introduction has no trace";
    Load(Put(QStringLiteral("ramp.wav"), Ramp(5000)));
    ASSERT_EQ(View()->m_bLoaded, 1);
    EXPECT_GT(Green(Shown()), 1000) << "the window stays white after the load";
}

TEST_F(UserPaths, AReadErrorInTheSamplesKeepsTheWaveShownAsItWas) {
    Load(Put(QStringLiteral("shown.wav"), Ramp(3000)));
    ASSERT_EQ(View()->m_bLoaded, 1);
    const QImage picture = Shown();
    const std::string state = tamzu::test::Snapshot(*View());
    const QString title = m_pFrame->windowTitle();

    // Another rate, width and channel count, so that a header taken from it would show.
    tamzu::test::WaveFields w;
    w.nRate = 11025;
    w.nBits = 8;
    w.data = Bytes(50000, 0x10);
    const QString failing = Put(QStringLiteral("failing.wav"), tamzu::test::MakeWave(w));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(failing).constData(), &st), 0);
    g_readFault = {st.st_dev, st.st_ino, 44, true, false};
    QStringList said;
    {
        const BoxAnswers answers;
        Load(failing);
        said = answers.m_texts;
    }
    g_readFault.bArmed = false;
    ASSERT_TRUE(g_readFault.bFired) << "the reader never came to the samples";
    EXPECT_EQ(said, QStringList{QStringLiteral("failing.wav\n") + fw::LoadText(res::kStrLoadReadFailed)});
    EXPECT_EQ(tamzu::test::Snapshot(*View()), state);
    EXPECT_EQ(m_pFrame->windowTitle(), title);
    View()->update();
    EXPECT_TRUE(Shown() == picture) << "the window shows another wave";
}

TEST_F(UserPaths, ARefusedLoadLeavesTheFileHeldOpenShown) {
    {
        const tamzu::test::ViewMemoryBudget budget("1");
        Load(Put(QStringLiteral("long.wav"), tamzu::test::NoiseWave(16, 2, 20000, 4242)));
    }
    ASSERT_TRUE(View()->HoldsFileOpen());
    const QImage picture = Shown();
    EXPECT_GT(Green(picture), 1000);
    tamzu::test::WaveFields zero;
    zero.nChannels = 0;
    QStringList said;
    {
        const BoxAnswers answers;
        Load(Put(QStringLiteral("refused.wav"), tamzu::test::MakeWave(zero)));
        said = answers.m_texts;
    }
    EXPECT_EQ(said.size(), 1) << said.join(u'|').toStdString();
    EXPECT_TRUE(View()->HoldsFileOpen());
    View()->update();
    EXPECT_TRUE(Shown() == picture) << "the long file's picture is gone";
}

TEST_F(UserPaths, TheSaveRefusesASocketAndWritesNothing) {
    Load(Put(QStringLiteral("in.wav"), Ramp(300)));
    const QString socketPath = m_dir.filePath(QStringLiteral("sock.wav"));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, QFile::encodeName(socketPath).constData(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const BoxAnswers answers;
    Save(socketPath);
    ::close(fd);
    EXPECT_EQ(answers.m_texts,
              QStringList{QStringLiteral("sock.wav\nソケットです。書き込めるのは通常のファイルだけです。")});
    EXPECT_EQ(answers.m_nWriteErrors, 0);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(socketPath).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden),
              (QStringList{QStringLiteral("in.wav"), QStringLiteral("sock.wav")}));
}

// The threads of this process that run the program's own work: those that carry its name, as the
// threads it starts do; Qt names its threads after their class.
int OwnThreads(pid_t pid) {
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    const auto comm = [](const std::string& path) {
        std::FILE* p = std::fopen(path.c_str(), "r");
        char buf[64] = {};
        if (p) {
            (void)!std::fgets(buf, sizeof buf, p);
            std::fclose(p);
        }
        return std::string(buf);
    };
    const std::string own = comm("/proc/" + std::to_string(pid) + "/comm");
    DIR* d = opendir(task.c_str());
    if (!d) return 0;
    int n = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.' && comm(task + "/" + e->d_name + "/comm") == own) ++n;
    closedir(d);
    return n;
}

TEST_F(UserPaths, TheSavesProgressEndsAtAHundredPercent) {
    // 2^25 stereo frames, sparse, held open: a streaming save of 256 MiB on two threads.
    tamzu::test::WaveFields w;
    w.nChannels = 2;
    w.nDataSize = 0x8000000;
    const QString in = Put(QStringLiteral("in.wav"), tamzu::test::MakeWave(w));
    ASSERT_TRUE(QFile::resize(in, 44 + 0x8000000));
    {
        const tamzu::test::ViewMemoryBudget budget("1");
        Load(in);
    }
    ASSERT_TRUE(View()->HoldsFileOpen());
    qputenv("TAMZU_PROGRESS_DELAY", "0");
    qputenv("TAMZU_THREADS", "2");
    // The dialog's first report is held until the save's threads are done, as a busy window may
    // hold it: the fraction it ends on is then the one said after the work.
    const int nAlone = OwnThreads(::getpid());
    QList<int> values;
    const Armed watch = WhenShown<QProgressDialog>([&](QProgressDialog* d) {
        auto* pBar = d->findChild<QProgressBar*>();
        values << pBar->value();
        QObject::connect(pBar, &QProgressBar::valueChanged, [&values](int n) { values << n; });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (OwnThreads(::getpid()) > nAlone && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    const QString out = m_dir.filePath(QStringLiteral("out.wav"));
    Save(out);
    qunsetenv("TAMZU_PROGRESS_DELAY");
    qunsetenv("TAMZU_THREADS");
    ASSERT_FALSE(values.isEmpty()) << "no progress was shown";
    EXPECT_LT(values.constFirst(), 100) << "the work was done before its first report";
    EXPECT_EQ(values.constLast(), 100) << "the dialog ended short";
    EXPECT_EQ(QFileInfo(out).size(), 44 + 2 * qint64{0x8000000});
}

// The window's filter takes one thread per CPU that the program may use: run on a set of CPUs
// taken from the test's own, its threads are counted while it computes.
TEST(FilterThreads, OnePerCpuThatTheProgramMayUse) {
    const QString tamzu = QStringLiteral(TAMZU_BINARY_DIR "/stage/bin/tamzu");
    if (!QFile::exists(tamzu)) GTEST_SKIP() << "not staged";
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    QStringList cpus;
    // Two at most: a container's CPU quota, which the program follows too, is seldom below that.
    for (std::size_t c = 0; c < CPU_SETSIZE && cpus.size() < 2; ++c)
        if (CPU_ISSET(c, &mine)) cpus << QString::number(c);
    if (cpus.size() < 2) GTEST_SKIP() << "one CPU here: one thread per CPU is one thread in all";
    const QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.wav"));
    {
        const Bytes b = tamzu::test::NoiseWave(16, 2, 2'000'000, 77);
        QFile f(in);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(b.data()), static_cast<qint64>(b.size()));
    }
    for (const qsizetype nCpus : {qsizetype{1}, cpus.size()}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("TAMZU_THREADS"));
        env.insert(QStringLiteral("TAMZU_SIMD"), QStringLiteral("portable")); // long enough to be seen
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("taskset"),
                {QStringLiteral("-c"), cpus.mid(0, nCpus).join(u','), tamzu, QStringLiteral("--plot"), in,
                 dir.filePath(QStringLiteral("o.png"))});
        ASSERT_TRUE(p.waitForStarted());
        int nMost = 0;
        while (!p.waitForFinished(1))
            nMost = std::max(nMost, OwnThreads(static_cast<pid_t>(p.processId())));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        EXPECT_EQ(nMost, nCpus) << "on CPUs " << cpus.mid(0, nCpus).join(u',').toStdString();
    }
}

} // namespace
