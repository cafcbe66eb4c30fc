// Playback through a real sound server: a PulseAudio of the test's own with a null sink at each rate
// played, whose monitor parec records while the window plays through its keys. What was played is
// found bit for bit in the recording: the output as the converter writes it, the input as the file
// holds it; the switch between them lands where the other left off. Skipped when PulseAudio or its
// tools are missing (scripts/install-deps installs them) or the server does not start.
#include "res/ResourceIds.h"
#include "support/AppFixture.h"
#include "support/FormatWaves.h"
#include "ui/Overview.h"

#include <QApplication>
#include <QAudioDevice>
#include <QFile>
#include <QImage>
#include <QMediaDevices>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

#include <sys/prctl.h>

namespace {

using tamzu::test::WaitFor;
using Samples = std::vector<std::int16_t>;

constexpr int kRate = 22050;
constexpr int kFrames = 3 * kRate;
// The device's buffer (framework/AudioOut.cpp) at the output's rate: the switch and the stop are
// heard within it.
constexpr int kBuffer = 2 * kRate / 10;

const char* const kChosenBefore = "an earlier test in this process chose the device; run one test a process";

QString Output(const QString& program, const QStringList& args, int* pExit = nullptr) {
    QProcess p;
    p.start(program, args);
    const bool bDone = p.waitForFinished(20000);
    if (pExit) *pExit = bDone && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

// pulseaudio without its default modules: a socket in the test's folder, anonymous clients, and a
// stereo null sink at each rate. A sink that rewinds to mix a new stream in early hides that
// stream's first milliseconds from its monitor, so these do not. It ends with the test's process,
// however that ends.
class SoundServer : public ::testing::Environment {
public:
    void SetUp() override {
        for (const char* pszTool : {"pulseaudio", "pactl", "parec"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(pszTool)).isEmpty()) {
                m_skip = QStringLiteral("%1 is missing (scripts/install-deps installs it)").arg(pszTool);
                return;
            }
        const QString root = m_dir.path();
        m_socket = root + QStringLiteral("/native");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* pszVar : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"})
            env.insert(QString::fromLatin1(pszVar), root);
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), root + QStringLiteral("/run"));
        m_server.setProcessEnvironment(env);
        m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(
            QStringLiteral("pulseaudio"),
            {QStringLiteral("--daemonize=no"), QStringLiteral("-n"), QStringLiteral("--exit-idle-time=-1"),
             QStringLiteral("--disallow-exit"), QStringLiteral("--use-pid-file=no"),
             QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + m_socket,
             QStringLiteral("--load=module-null-sink sink_name=t44 rate=44100 channels=2 norewinds=1"),
             QStringLiteral("--load=module-null-sink sink_name=t22 rate=22050 channels=2 norewinds=1")});
        // Before anything in the process asks for a device.
        qputenv("PULSE_SERVER", (QStringLiteral("unix:") + m_socket).toUtf8());
        int nExit = -1;
        const bool bUp = m_server.waitForStarted() && WaitFor([&] {
                             (void)Output(QStringLiteral("pactl"), {QStringLiteral("info")}, &nExit);
                             return nExit == 0 || m_server.state() == QProcess::NotRunning;
                         });
        if (!bUp || nExit != 0) {
            const QStringList said =
                QString::fromLocal8Bit(m_server.readAll()).split(u'\n', Qt::SkipEmptyParts);
            m_skip = QStringLiteral("pulseaudio did not start: ") +
                     (said.isEmpty() ? QStringLiteral("no answer within 10 s") : said.constLast());
        }
    }

    void TearDown() override {
        if (m_server.state() == QProcess::NotRunning) return;
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) m_server.kill();
    }

    QString m_skip;

private:
    QTemporaryDir m_dir;
    QString m_socket;
    QProcess m_server;
};

SoundServer* const g_pServer =
    static_cast<SoundServer*>(::testing::AddGlobalTestEnvironment(new SoundServer));

// The samples of a wave's data chunk as a 16-bit sink holds them: 8-bit ones less 128, shifted up.
Samples DataOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    const qsizetype fmt = bytes.indexOf("fmt "), at = bytes.indexOf("data");
    if (fmt < 0 || at < 0) return {};
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at + 8);
    if (bytes[fmt + 22] == 8) {
        Samples s(static_cast<std::size_t>(bytes.size() - at - 8));
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<std::int16_t>((p[i] - 128) * 256);
        return s;
    }
    Samples s(static_cast<std::size_t>((bytes.size() - at - 8) / 2));
    std::memcpy(s.data(), p, s.size() * 2);
    return s;
}

// Where a run of the expected stereo frames first stands in the recording, and how long it goes on
// equal there: recording frame, expected frame, frames equal.
struct Found {
    std::int64_t nAt = -1, nFrom = -1, nLength = 0;
};
Found FindRun(const Samples& rec, const Samples& expected) {
    constexpr std::size_t kWindow = 64; // samples: 32 frames of noise say where they are
    const auto key = [](const std::int16_t* p) {
        std::uint64_t h = 1469598103934665603ull;
        for (std::size_t i = 0; i < kWindow; ++i)
            h = (h ^ static_cast<std::uint16_t>(p[i])) * 1099511628211ull;
        return h;
    };
    Found found;
    if (expected.size() < kWindow || rec.size() < kWindow) return found;
    std::unordered_map<std::uint64_t, std::size_t> where;
    for (std::size_t j = 0; j + kWindow <= expected.size(); j += 2)
        where.emplace(key(&expected[j]), j);
    for (std::size_t r = 0; r + kWindow <= rec.size(); r += 2) {
        // Silence says nothing of where it is.
        if (std::all_of(&rec[r], &rec[r] + kWindow, [](std::int16_t v) { return v == 0; })) continue;
        const auto it = where.find(key(&rec[r]));
        if (it == where.end() || std::memcmp(&rec[r], &expected[it->second], kWindow * 2) != 0) continue;
        std::size_t n = 0;
        while (r + n < rec.size() && it->second + n < expected.size() &&
               rec[r + n] == expected[it->second + n])
            ++n;
        return {static_cast<std::int64_t>(r / 2), static_cast<std::int64_t>(it->second / 2),
                static_cast<std::int64_t>(n / 2)};
    }
    return found;
}

// parec on a sink's monitor, raw stereo 16-bit frames at the sink's rate, into a file.
class Recorder {
public:
    Recorder(const QString& sink, int nRate, const QString& path) : m_path(path) {
        m_parec.setStandardOutputFile(path);
        m_parec.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_parec.start(QStringLiteral("parec"),
                      {QStringLiteral("-d"), sink + QStringLiteral(".monitor"), QStringLiteral("--raw"),
                       QStringLiteral("--format=s16le"), QStringLiteral("--channels=2"),
                       QStringLiteral("--rate=%1").arg(nRate), QStringLiteral("--latency-msec=20")});
    }
    // Once the monitor's silence is arriving, so that nothing played is missed.
    bool Recording() {
        return WaitFor([this] { return QFileInfo(m_path).size() > 4096; });
    }
    Samples Stop() {
        m_parec.terminate();
        m_parec.waitForFinished(5000);
        return Raw(m_path);
    }

private:
    static Samples Raw(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        const QByteArray bytes = f.readAll();
        Samples s(static_cast<std::size_t>(bytes.size() / 2));
        std::memcpy(s.data(), bytes.constData(), s.size() * 2);
        return s;
    }
    QString m_path;
    QProcess m_parec;
};

// Noise, so that every few frames say where in the file they are; the channels differ.
tamzu::test::Bytes Noise(std::uint32_t nChannels = 2, std::uint32_t nBits = 16) {
    return tamzu::test::FormatWave({"pcm", 1, nChannels, nBits}, kFrames, [](int i, int c) {
        std::uint32_t x =
            static_cast<std::uint32_t>(i) * 2654435761u + static_cast<std::uint32_t>(c) * 40503u;
        x ^= x >> 15;
        x *= 2246822519u;
        x ^= x >> 13;
        return (static_cast<double>(x % 40000u) - 20000.0) / 32768.0;
    });
}

class Play : public tamzu::test::AppFrame {
protected:
    void SetUp() override {
        if (!g_pServer->m_skip.isEmpty()) GTEST_SKIP() << g_pServer->m_skip.toStdString();
        ASSERT_TRUE(m_dir.isValid());
        AppFrame::SetUp();
        m_pFrame->show();
        ASSERT_TRUE(WaitFor([this] { return QApplication::focusWidget() == m_pView; }));
        ASSERT_NO_FATAL_FAILURE(Load(Noise()));
    }
    void Load(const tamzu::test::Bytes& bytes, bool bHeld = false) {
        m_in = m_dir.filePath(QStringLiteral("noise%1.wav").arg(++m_nLoads));
        QFile f(m_in);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        f.close();
        const std::optional<tamzu::test::ViewMemoryBudget> budget =
            bHeld ? std::optional<tamzu::test::ViewMemoryBudget>(std::in_place, "1") : std::nullopt;
        ASSERT_TRUE(m_pView->LoadWaveFrom(m_in));
        ASSERT_EQ(m_pView->HoldsFileOpen(), bHeld);
    }
    // The item of the View menu that plays the output, clicked.
    void PlayOutputItem() const {
        for (QAction* pItem : m_pFrame->menuBar()->actions()[3]->menu()->actions())
            if (pItem->data().toUInt() == res::kCmdPlayOutput) pItem->trigger();
    }

    // Makes sink the one the window plays on; false when the window had chosen another already. Qt
    // takes the server's default once, at the first question in the process, and keeps it: each
    // test runs in a process of its own, as ctest runs them.
    [[nodiscard]] static bool PlayOn(const QString& sink) {
        int nExit = -1;
        const QString said =
            Output(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), sink}, &nExit);
        EXPECT_EQ(nExit, 0) << said.toStdString();
        return WaitFor([&] { return QMediaDevices::defaultAudioOutput().id() == sink.toUtf8(); }, 2000);
    }
    static void Key(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }
    QString StatusLine() const { return m_pFrame->MessageText(); }
    static void Wait(int nMs) { QTest::qWait(nMs); }
    // The converter's output of the file, as a save writes it.
    Samples Converted() const {
        const QString out = m_dir.filePath(QStringLiteral("out.wav"));
        int nExit = -1;
        const QString said = Output(QStringLiteral(TAMZU_BINARY_DIR "/stage/bin/tamzu-convert"),
                                    {QStringLiteral("-f"), m_in, out}, &nExit);
        EXPECT_EQ(nExit, 0) << said.toStdString();
        return DataOf(out);
    }
    // The red cursor's column on the overview strip, -1 without one.
    int CursorColumn() const {
        const QImage strip = m_pFrame->m_pOverview->grab().toImage();
        for (int x = 0; x < strip.width(); ++x)
            for (int y = 1; y < strip.height(); ++y)
                if (strip.pixel(x, y) == qRgb(255, 0, 0)) return x;
        return -1;
    }

    QTemporaryDir m_dir;
    QString m_in;
    int m_nLoads = 0;
};

TEST_F(Play, OutputFromTheStartPointBitForBitWithTheCursorAndTheStopWhereHeard) {
    if (!PlayOn(QStringLiteral("t44"))) GTEST_SKIP() << kChosenBefore;
    const Samples expected = Converted();
    ASSERT_EQ(expected.size(), 2u * 2 * kFrames);
    m_pView->GoToFrame(4000);
    Recorder rec(QStringLiteral("t44"), 44100, m_dir.filePath(QStringLiteral("rec.raw")));
    ASSERT_TRUE(rec.Recording());

    Key(Qt::Key_Tab); // the output, not the input, for Space
    Key(Qt::Key_Space);
    ASSERT_TRUE(m_pView->IsPlaying()) << StatusLine().toStdString();
    EXPECT_TRUE(StatusLine().startsWith(QStringLiteral("出力を再生中 "))) << StatusLine().toStdString();
    EXPECT_FALSE(StatusLine().contains(QStringLiteral("変換"))) << StatusLine().toStdString();
    Wait(400);
    const int x1 = CursorColumn();
    Wait(900);
    const int x2 = CursorColumn();
    EXPECT_GT(x1, m_pFrame->m_pOverview->XOf(4000));
    EXPECT_GT(x2, x1);
    // An open menu's prompt is not written over by the time heard.
    QMenu* pMenu = m_pFrame->menuBar()->actions()[3]->menu();
    pMenu->popup(m_pFrame->mapToGlobal(QPoint(10, 10)));
    pMenu->actions()[1]->hover();
    Wait(150);
    EXPECT_EQ(StatusLine(), QStringLiteral("ｽﾃｰﾀｽ ﾊﾞｰの 表示/非表示"));
    pMenu->hide();
    ASSERT_TRUE(WaitFor([this] { return QApplication::focusWidget() == m_pView; }));
    Key(Qt::Key_Space);
    EXPECT_FALSE(m_pView->IsPlaying());
    EXPECT_EQ(CursorColumn(), -1);
    const Samples recorded = rec.Stop();

    const Found run = FindRun(recorded, expected);
    EXPECT_EQ(run.nFrom, 2 * 4000);
    EXPECT_GE(run.nLength, 44100);
    // The start point went to where the sound stopped, and the status line says when that was.
    const std::int64_t nStopped = m_pView->ShownFrom(0);
    EXPECT_NEAR(static_cast<double>(nStopped), static_cast<double>(run.nFrom + run.nLength) / 2,
                kBuffer / 2.0);
    EXPECT_TRUE(StatusLine().startsWith(QStringLiteral("停止 "))) << StatusLine().toStdString();
}

TEST_F(Play, InputAtItsRateToTheEndThenTheStartPointAtTheEnd) {
    if (!PlayOn(QStringLiteral("t22"))) GTEST_SKIP() << kChosenBefore;
    const Samples expected = DataOf(m_in);
    ASSERT_EQ(expected.size(), 2u * kFrames);
    const int nFrom = kFrames - 26000;
    m_pView->GoToFrame(nFrom);
    Recorder rec(QStringLiteral("t22"), 22050, m_dir.filePath(QStringLiteral("rec.raw")));
    ASSERT_TRUE(rec.Recording());

    Key(Qt::Key_Space);
    ASSERT_TRUE(m_pView->IsPlaying()) << StatusLine().toStdString();
    EXPECT_TRUE(StatusLine().startsWith(QStringLiteral("入力を再生中 "))) << StatusLine().toStdString();
    EXPECT_TRUE(WaitFor([this] { return !m_pView->IsPlaying(); }, 5000));
    Wait(200);
    const Samples recorded = rec.Stop();

    const Found run = FindRun(recorded, expected);
    EXPECT_EQ(run.nFrom, nFrom);
    EXPECT_EQ(run.nLength, 26000); // every frame to the last
    EXPECT_GE(m_pView->ShownFrom(0), kFrames - kBuffer / 2);
    // Space again from the end plays from the beginning; a load stops what plays of the file before.
    Key(Qt::Key_Space);
    EXPECT_TRUE(m_pView->IsPlaying());
    EXPECT_LT(m_pView->PlayFrame(), kBuffer);
    Wait(100);
    ASSERT_NO_FATAL_FAILURE(Load(Noise(1)));
    EXPECT_FALSE(m_pView->IsPlaying());
}

TEST_F(Play, TheSwitchToTheOutputAndBackLandsAtTheMomentHeard) {
    if (!PlayOn(QStringLiteral("t44"))) GTEST_SKIP() << kChosenBefore;
    const Samples expected = Converted();
    const std::int64_t nFrom = 3000;
    m_pView->GoToFrame(nFrom);
    Recorder rec(QStringLiteral("t44"), 44100, m_dir.filePath(QStringLiteral("rec.raw")));
    ASSERT_TRUE(rec.Recording());

    Key(Qt::Key_Space); // the input, which the server resamples to the sink's rate
    ASSERT_TRUE(m_pView->IsPlaying());
    EXPECT_TRUE(StatusLine().endsWith(
        QStringLiteral("デバイスに合わせて変換: 22050 Hz, 2 ch, 16 bit → 44100 Hz, 2 ch, 16 bit")))
        << StatusLine().toStdString();
    Wait(600);
    Key(Qt::Key_Tab);
    EXPECT_TRUE(StatusLine().startsWith(QStringLiteral("出力を再生中 "))) << StatusLine().toStdString();
    EXPECT_FALSE(StatusLine().contains(QStringLiteral("変換"))) << StatusLine().toStdString();
    Wait(700);
    // And back to the input, from where the output was heard.
    const std::int64_t nBefore = m_pView->PlayFrame();
    Key(Qt::Key_Tab);
    EXPECT_TRUE(StatusLine().startsWith(QStringLiteral("入力を再生中 "))) << StatusLine().toStdString();
    EXPECT_NEAR(static_cast<double>(m_pView->PlayFrame()), static_cast<double>(nBefore), kBuffer / 2.0);
    Wait(200);
    Key(Qt::Key_Space);
    const Samples recorded = rec.Stop();

    // The input began where the recording first leaves silence; at the sink's rate the input's
    // frame heard at recording frame r is nFrom + (r - nBegan) / 2.
    std::size_t nBegan = 0;
    while (2 * nBegan + 1 < recorded.size() && recorded[2 * nBegan] == 0 && recorded[2 * nBegan + 1] == 0)
        ++nBegan;
    const Found run = FindRun(recorded, expected);
    ASSERT_GT(run.nLength, 44100 / 2) << "the output was not found whole after the switch";
    const std::int64_t nHeardThen = 2 * nFrom + (run.nAt - static_cast<std::int64_t>(nBegan));
    EXPECT_NEAR(static_cast<double>(run.nFrom), static_cast<double>(nHeardThen), kBuffer);
    EXPECT_GT(run.nFrom, 2 * nFrom + 44100 / 2); // after about 0.6 s of the input
}

// The output of a file held open, computed as it plays, and of an 8-bit file, through the menu's item.
TEST_F(Play, OutputHeldOpenAndOfEightBitsIsExactToo) {
    if (!PlayOn(QStringLiteral("t44"))) GTEST_SKIP() << kChosenBefore;
    const struct {
        std::uint32_t nBits;
        bool bHeld;
    } cases[] = {{16, true}, {8, false}};
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(Load(Noise(2, c.nBits), c.bHeld));
        const Samples expected = Converted();
        // Past the filter's first samples, which are silent at 8 bits.
        m_pView->GoToFrame(2000);
        Recorder rec(QStringLiteral("t44"), 44100, m_dir.filePath(QStringLiteral("rec.raw")));
        ASSERT_TRUE(rec.Recording());
        PlayOutputItem();
        ASSERT_TRUE(m_pView->IsPlaying()) << StatusLine().toStdString();
        EXPECT_FALSE(StatusLine().contains(QStringLiteral("変換"))) << StatusLine().toStdString();
        Wait(500);
        Key(Qt::Key_Space);
        const Found run = FindRun(rec.Stop(), expected);
        EXPECT_EQ(run.nFrom, 4000) << c.nBits;
        EXPECT_GE(run.nLength, 44100 * 4 / 10) << c.nBits;
    }
}

// A device of fewer channels than the file hears their mean on each of its own, and the status line
// says what was converted.
TEST_F(Play, ChannelsPastTheDevicesAreMixedDownAndTheStatusLineSaysSo) {
    if (!PlayOn(QStringLiteral("t22"))) GTEST_SKIP() << kChosenBefore;
    ASSERT_NO_FATAL_FAILURE(Load(Noise(3)));
    const Samples three = DataOf(m_in);
    Samples expected;
    for (std::size_t i = 0; i + 2 < three.size(); i += 3) {
        expected.push_back(static_cast<std::int16_t>(std::lrint((three[i] + three[i + 2]) / 2.0)));
        expected.push_back(three[i + 1]);
    }
    Recorder rec(QStringLiteral("t22"), 22050, m_dir.filePath(QStringLiteral("rec.raw")));
    ASSERT_TRUE(rec.Recording());
    Key(Qt::Key_Space);
    ASSERT_TRUE(m_pView->IsPlaying());
    EXPECT_TRUE(StatusLine().endsWith(
        QStringLiteral("デバイスに合わせて変換: 22050 Hz, 3 ch, 16 bit → 22050 Hz, 2 ch, 16 bit")))
        << StatusLine().toStdString();
    Wait(500);
    Key(Qt::Key_Space);
    const Found run = FindRun(rec.Stop(), expected);
    EXPECT_EQ(run.nFrom, 0);
    EXPECT_GE(run.nLength, kRate * 4 / 10);
}

} // namespace
