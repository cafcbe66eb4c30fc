// Moving through a file: the keys and the wheel move the start point by input frames, the range
// dialog's percentage still draws as it always did, the status line says where the picture is, and
// the picture options take the same start.
#include "framework/FrameWindow.h"
#include "framework/Surface.h"
#include "res/ResourceIds.h"
#include "support/AppFixture.h"
#include "support/ViewPicture.h"
#include "support/WaveBytes.h"
#include "support/WhenModal.h"
#include "ui/DlgRng.h"
#include "ui/Fonts.h"
#include "ui/MainFrm.h"
#include "ui/Tamzu.h"
#include "ui/TamzuView.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using tamzu::test::Armed;
using tamzu::test::Bytes;
using tamzu::test::WhenShown;

// 16-bit mono samples that differ from frame to frame, so that a panel one frame on is another.
Bytes Ramp(int nFrames, int nFrom = 0) {
    std::vector<int> v;
    for (int i = nFrom; i < nFrom + nFrames; ++i)
        v.push_back((i * 997) % 20000 - 10000);
    tamzu::test::WaveFields w;
    w.data = tamzu::test::Samples16(v);
    return tamzu::test::MakeWave(w);
}

QString Put(const QTemporaryDir& dir, const QString& name, const Bytes& bytes) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return f.fileName();
}

// The input and the zero-inserted panels, which depend on the shown samples alone (the output also
// on the filter's history before them).
QImage UpperPanels(CTamzuView& view) {
    return tamzu::test::ViewScreen(view).copy(0, 0, 640, 275);
}

using Budget = tamzu::test::ViewMemoryBudget;

class Navigate : public tamzu::test::AppFrame {
protected:
    void LoadInWindow(const QString& path) {
        ASSERT_TRUE(m_pView->LoadWaveFrom(path));
        tamzu::test::DeliverPending();
        m_pView->setFocus();
    }
    void Key(Qt::Key k) {
        QTest::keyClick(m_pView, k);
        tamzu::test::DeliverPending();
    }
    QString StatusLine() const { return m_pFrame->m_wndStatusBar.PaneText(0); }
    QTemporaryDir m_dir;
};

TEST_F(Navigate, KeysAndWheelMoveByFramesAndPanelsAndTheStatusLineSaysWhere) {
    for (const bool bHeld : {false, true}) {
        const std::string what = bHeld ? "held open" : "in memory";
        const int nFrames = 66150; // 3 s at 22050 Hz
        const QString path = Put(m_dir, QStringLiteral("ramp.wav"), Ramp(nFrames));
        {
            const std::optional<Budget> budget =
                bHeld ? std::optional<Budget>(std::in_place, "1") : std::nullopt;
            LoadInWindow(path);
        }
        ASSERT_EQ(m_pView->HoldsFileOpen(), bHeld);
        const struct {
            Qt::Key key;
            std::ptrdiff_t nStart;
        } steps[] = {
            {Qt::Key_Right, 1},
            {Qt::Key_Right, 2},
            {Qt::Key_Left, 1},
            {Qt::Key_PageDown, 63},
            {Qt::Key_PageUp, 1},
            {Qt::Key_Left, 0},
            {Qt::Key_Left, 0},
            {Qt::Key_End, nFrames - 63},
            {Qt::Key_Right, nFrames - 63},
            {Qt::Key_PageUp, nFrames - 125},
            {Qt::Key_Home, 0},
        };
        for (const auto& s : steps) {
            Key(s.key);
            EXPECT_EQ(m_pView->ShownFrom(0), s.nStart) << what << " key " << s.key;
            EXPECT_EQ(m_pView->ShownFrom(1), 2 * s.nStart) << what << " key " << s.key;
        }
        QWheelEvent down(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, -120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_pView, &down);
        EXPECT_EQ(m_pView->ShownFrom(0), 62) << what;
        QWheelEvent up(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, 120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_pView, &up);
        EXPECT_EQ(m_pView->ShownFrom(0), 0) << what;

        // 0.2513 s is frame 5541 at 22050 Hz; the panel spans 62 frames more.
        m_pView->SetStartFrame(5540);
        Key(Qt::Key_Right);
        EXPECT_EQ(StatusLine(), QStringLiteral("0.2513 s – 0.2541 s / 3.0000 s")) << what;
        // From the first frame the panel ends at frame 62, 2.8 ms in; a frame more would say 2.9.
        Key(Qt::Key_Home);
        EXPECT_EQ(StatusLine(), QStringLiteral("0.0000 s – 0.0028 s / 3.0000 s")) << what;

        // A picture one frame on is the picture of the file that starts one frame later.
        const QString later = Put(m_dir, QStringLiteral("later.wav"), Ramp(nFrames - 1, 1));
        CTamzuView from;
        ASSERT_TRUE(from.LoadFile(later).ok());
        Key(Qt::Key_Home);
        Key(Qt::Key_Right);
        (void)tamzu::test::ViewScreen(from);
        EXPECT_TRUE(UpperPanels(*m_pView) == UpperPanels(from)) << what;
    }
}

TEST_F(Navigate, TheRangeDialogsPercentageDrawsAsItAlwaysDid) {
    // 333 frames: percentages whose input and doubled starts are not one twice the other.
    const QString path = Put(m_dir, QStringLiteral("odd.wav"), Ramp(333));
    LoadInWindow(path);
    for (const int nPct : {0, 1, 7, 50, 99, 100}) {
        Key(Qt::Key_End);
        Key(Qt::Key_Left);
        const Armed answer = WhenShown<CDlgRng>([&](CDlgRng* d) {
            qobject_cast<QSlider*>(d->GetDlgItem(res::kCtlStartSlider))->setValue(nPct);
            qobject_cast<QPushButton*>(d->GetDlgItem(res::kCtlOk))->click();
        });
        EXPECT_TRUE(g_theApp.RouteCmd(res::kCmdRange));
        tamzu::test::DeliverPending();
        CTamzuView design;
        ASSERT_TRUE(design.LoadFile(path).ok());
        design.m_nStartPct = nPct;
        EXPECT_EQ(m_pView->ShownFrom(0), static_cast<std::ptrdiff_t>(nPct / 100.0 * 333)) << nPct;
        EXPECT_EQ(m_pView->ShownFrom(1), static_cast<std::ptrdiff_t>(nPct / 100.0 * 333 * 2)) << nPct;
        (void)tamzu::test::ViewScreen(design);
        EXPECT_TRUE(tamzu::test::ViewScreen(*m_pView) == tamzu::test::ViewScreen(design)) << nPct << " %";
    }
    // A new load starts from the first frame again.
    Key(Qt::Key_PageDown);
    LoadInWindow(path);
    EXPECT_EQ(m_pView->ShownFrom(0), 0);
}

TEST(NavigateOptions, PlotAndPrintTakeTheStartInSeconds) {
    const QString tamzu = QStringLiteral(TAMZU_BINARY_DIR "/stage/bin/tamzu");
    if (!QFile::exists(tamzu)) GTEST_SKIP() << "not staged";
    const QTemporaryDir dir;
    const QString in = Put(dir, QStringLiteral("in.wav"), Ramp(5000));
    const auto run = [&](const QStringList& args, const char* pBudget = nullptr) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (pBudget) env.insert(QStringLiteral("TAMZU_VIEW_MEMORY"), QString::fromLatin1(pBudget));
        p.setProcessEnvironment(env);
        p.start(tamzu, args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return p.exitCode();
    };
    const auto png = [&](const char* pName) { return dir.filePath(QString::fromLatin1(pName)); };
    // 0.1 s is frame 2205 at 22050 Hz.
    EXPECT_EQ(
        run({QStringLiteral("--plot"), QStringLiteral("--start"), QStringLiteral("0.1"), in, png("a.png")}),
        0);
    EXPECT_EQ(
        run({QStringLiteral("--plot"), QStringLiteral("--start"), QStringLiteral("0.1"), in, png("b.png")},
            "1"),
        0);
    EXPECT_EQ(run({QStringLiteral("--plot"), in, png("c.png")}), 0);
    const QImage a(png("a.png"));
    ASSERT_FALSE(a.isNull());
    EXPECT_TRUE(a == QImage(png("b.png")));
    EXPECT_FALSE(a == QImage(png("c.png")));

    // Its upper panels are those of the file that begins at that frame.
    const QString later = Put(dir, QStringLiteral("later.wav"), Ramp(5000 - 2205, 2205));
    EXPECT_EQ(run({QStringLiteral("--plot"), later, png("d.png")}), 0);
    EXPECT_TRUE(a.copy(0, 0, 640, 275) == QImage(png("d.png")).copy(0, 0, 640, 275));

    EXPECT_EQ(run({QStringLiteral("--print-pdf"), QStringLiteral("--start"), QStringLiteral("0.1"), in,
                   png("p.pdf")}),
              0);
    EXPECT_TRUE(QFile::exists(png("p.pdf")));
    for (const char* pBad : {"-1", "x", "inf"})
        EXPECT_EQ(run({QStringLiteral("--plot"), QStringLiteral("--start"), QString::fromLatin1(pBad), in,
                       png("bad.png")}),
                  1)
            << pBad;
    EXPECT_EQ(run({QStringLiteral("--start"), QStringLiteral("1"), in}), 1);
}

} // namespace
