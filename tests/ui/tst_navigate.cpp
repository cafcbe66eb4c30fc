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
#include "ui/DlgTime.h"
#include "ui/Fonts.h"
#include "ui/MainFrm.h"
#include "ui/Tamzu.h"
#include "ui/TamzuView.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpontaneKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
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

using tamzu::test::Put;

// The input and the zero-inserted panels, which depend on the shown samples alone (the output also
// on the filter's history before them).
QImage UpperPanels(CTamzuView& view) {
    return tamzu::test::ViewScreen(view).copy(0, 0, 640, 275);
}

using Budget = tamzu::test::ViewMemoryBudget;

// The menu item that carries command nID, as the user picks it.
QAction* MenuItem(const CMainFrame& frame, fw::CmdId nID) {
    for (const QAction* pMenu : frame.menuBar()->actions())
        for (QAction* pItem : pMenu->menu()->actions())
            if (pItem->data().isValid() && pItem->data().toUInt() == nID) return pItem;
    return nullptr;
}

// The input goes where a user's goes: keys to the focused widget of the shown frame, the wheel and
// clicks to the widget under the mouse.
class Navigate : public tamzu::test::AppFrame {
protected:
    // As a name on the command line loads it: from the event loop, once the window shows.
    void LoadInWindow(const QString& path) {
        QTimer::singleShot(0, m_pFrame, [this, path] {
            EXPECT_TRUE(View()->LoadWaveFrom(path));
            View()->Invalidate();
        });
        tamzu::test::DeliverPending();
    }
    void Key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* pFocus = QApplication::focusWidget();
        ASSERT_NE(pFocus, nullptr) << "nothing has the keyboard focus";
        QTest::keyClick(pFocus, k, mods);
        tamzu::test::DeliverPending();
    }
    // A notch at (100, 100) of the client area, given to the window as the window system gives it.
    void Wheel(int nDelta, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const QPointF at = m_pFrame->centralWidget()->mapTo(m_pFrame, QPoint(100, 100));
        QWheelEvent e(at, m_pFrame->mapToGlobal(at), QPoint(), QPoint(0, nDelta), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        // Spontaneous, so that what a widget leaves goes on to its parents; sendEvent would clear it.
        QSpontaneKeyEvent::setSpontaneous(&e);
        qApp->notify(m_pFrame->windowHandle(), &e);
        tamzu::test::DeliverPending();
    }
    QString Span() const { return m_pFrame->IndicatorText(res::kStrIndicatorSpan); }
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
        Wheel(-120);
        EXPECT_EQ(m_pView->ShownFrom(0), 62) << what;
        Wheel(120);
        EXPECT_EQ(m_pView->ShownFrom(0), 0) << what;

        // 0.2513 s is frame 5541 at 22050 Hz; the panel spans 62 frames more.
        m_pView->SetStartFrame(5540);
        Key(Qt::Key_Right);
        EXPECT_EQ(Span(), QStringLiteral("0.2513 s – 0.2541 s / 3.0000 s")) << what;
        // From the first frame the panel ends at frame 62, 2.8 ms in; a frame more would say 2.9.
        Key(Qt::Key_Home);
        EXPECT_EQ(Span(), QStringLiteral("0.0000 s – 0.0028 s / 3.0000 s")) << what;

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

// Every way into the window leaves the keys with the view: each row comes in one way, then presses
// a key at the focused widget and reads the span pane.
TEST_F(Navigate, TheKeysReachTheViewAfterEveryWayInAndTheSpanPaneSaysWhere) {
    const QString three = Put(m_dir, QStringLiteral("three.wav"), Ramp(66150)); // 3 s at 22050 Hz
    const QString two = Put(m_dir, QStringLiteral("two.wav"), Ramp(44100));
    const QString junk = Put(m_dir, QStringLiteral("junk.wav"), Bytes{'R', 'I', 'F', 'F'});
    EXPECT_EQ(Span(), QString()) << "before any load";
    const auto pick = [](const QString& path) {
        return tamzu::test::WhenShown<QFileDialog>([path](QFileDialog* d) {
            d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
            static_cast<QDialog*>(d)->accept();
        });
    };
    QScrollArea* pScroller = qobject_cast<QScrollArea*>(m_pFrame->centralWidget());
    ASSERT_NE(pScroller, nullptr);
    const struct {
        const char* pszWay;
        std::function<void()> comeIn;
        const char* pszAfterWay; // the span once in, null where the way does not move
        Qt::Key key;
        const char* pszAfterKey;
    } rows[] = {
        {"a command-line load", [&] { LoadInWindow(three); }, "0.0000 s – 0.0028 s / 3.0000 s", Qt::Key_Right,
         "0.0000 s – 0.0029 s / 3.0000 s"},
        {"Ctrl+O",
         [&] {
             const Armed answer = pick(two);
             Key(Qt::Key_O, Qt::ControlModifier);
         },
         "0.0000 s – 0.0028 s / 2.0000 s", Qt::Key_End, "1.9971 s – 2.0000 s / 2.0000 s"},
        {"the menu's load",
         [&] {
             const Armed answer = pick(three);
             MenuItem(*m_pFrame, res::kCmdWaveLoad)->trigger();
         },
         "0.0000 s – 0.0028 s / 3.0000 s", Qt::Key_PageDown, "0.0028 s – 0.0056 s / 3.0000 s"},
        // OK with the slider where it stood keeps the start that Page Down reached.
        {"the range dialog",
         [&] {
             const Armed answer = tamzu::test::WhenShown<CDlgRng>(
                 [](CDlgRng* d) { qobject_cast<QPushButton*>(d->GetDlgItem(res::kCtlOk))->click(); });
             MenuItem(*m_pFrame, res::kCmdRange)->trigger();
         },
         "0.0028 s – 0.0056 s / 3.0000 s", Qt::Key_Right, "0.0029 s – 0.0057 s / 3.0000 s"},
        {"the start-time dialog",
         [&] {
             const Armed answer = tamzu::test::WhenShown<CDlgTime>([](CDlgTime* d) {
                 qobject_cast<QLineEdit*>(d->GetDlgItem(res::kCtlStartTimeEdit))
                     ->setText(QStringLiteral("1.5"));
                 qobject_cast<QPushButton*>(d->GetDlgItem(res::kCtlOk))->click();
             });
             Key(Qt::Key_G, Qt::ControlModifier);
         },
         "1.5000 s – 1.5028 s / 3.0000 s", Qt::Key_Right, "1.5000 s – 1.5029 s / 3.0000 s"},
        {"a refused file's message",
         [&] {
             const Armed answer = tamzu::test::WhenShown<QMessageBox>([](QMessageBox* m) { m->accept(); });
             const Armed pickJunk = pick(junk);
             MenuItem(*m_pFrame, res::kCmdWaveLoad)->trigger();
         },
         nullptr, Qt::Key_Left, "1.5000 s – 1.5028 s / 3.0000 s"},
        {"a click",
         [&] {
             m_pView->clearFocus();
             QTest::mouseClick(m_pView, Qt::LeftButton, Qt::NoModifier, QPoint(300, 200));
         },
         nullptr, Qt::Key_Home, "0.0000 s – 0.0028 s / 3.0000 s"},
        {"a window smaller than the picture",
         [&] {
             m_pFrame->resize(400, 300);
             tamzu::test::DeliverPending();
             ASSERT_TRUE(pScroller->horizontalScrollBar()->isVisible());
             ASSERT_TRUE(pScroller->verticalScrollBar()->isVisible());
         },
         nullptr, Qt::Key_End, "2.9971 s – 3.0000 s / 3.0000 s"},
    };
    for (const auto& r : rows) {
        r.comeIn();
        tamzu::test::DeliverPending();
        ASSERT_EQ(QApplication::focusWidget(), View()) << "after " << r.pszWay;
        if (r.pszAfterWay) {
            EXPECT_EQ(Span(), QString::fromUtf8(r.pszAfterWay)) << "after " << r.pszWay;
        }
        Key(r.key);
        EXPECT_EQ(Span(), QString::fromUtf8(r.pszAfterKey)) << "after " << r.pszWay;
    }
    // The keys and the wheel are the view's; the scroll bars move with Shift+wheel and by dragging.
    const int nStart = static_cast<int>(m_pView->ShownFrom(0));
    for (const Qt::Key k : {Qt::Key_Home, Qt::Key_Right, Qt::Key_Left, Qt::Key_Up, Qt::Key_Down})
        Key(k);
    Wheel(-120);
    Wheel(120);
    EXPECT_EQ(pScroller->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(pScroller->verticalScrollBar()->value(), 0);
    EXPECT_EQ(m_pView->ShownFrom(0), 0) << "from " << nStart;
    Wheel(-120, Qt::ShiftModifier);
    EXPECT_GT(pScroller->verticalScrollBar()->value(), 0);
    EXPECT_EQ(m_pView->ShownFrom(0), 0);
    // A window only narrower than the picture has a bar across alone, which the same wheel moves.
    m_pFrame->resize(400, 1000);
    tamzu::test::DeliverPending();
    ASSERT_FALSE(pScroller->verticalScrollBar()->isVisible());
    Wheel(-120, Qt::ShiftModifier);
    EXPECT_GT(pScroller->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(m_pView->ShownFrom(0), 0);
}

// The range dialog's slider stands at the start point's percentage; OK with it there keeps the start
// point, a slider moved sets it from the percentage as the design does.
TEST_F(Navigate, TheRangeDialogKeepsTheStartPointUnlessItsSliderMoves) {
    const QString path = Put(m_dir, QStringLiteral("three.wav"), Ramp(66150));
    LoadInWindow(path);
    const struct {
        int nSlider; // -1: left where it stands
        int nShown;  // where it stood
        std::ptrdiff_t nStart, nDoubledStart;
    } cases[] = {
        {-1, 60, 40000, 80000}, // 40000 of 66150 frames is 60.47 %
        {61, 60, 40351, 80703}, // 61 % of 66150 is 40351.5, of twice as many 80703
        {-1, 61, 40351, 80703},
        {0, 61, 0, 0},
    };
    m_pView->SetStartFrame(40000);
    for (const auto& c : cases) {
        int nShown = -2;
        const Armed answer = WhenShown<CDlgRng>([&](CDlgRng* d) {
            auto* pSlider = qobject_cast<QSlider*>(d->GetDlgItem(res::kCtlStartSlider));
            nShown = pSlider->value();
            if (c.nSlider >= 0) pSlider->setValue(c.nSlider);
            qobject_cast<QPushButton*>(d->GetDlgItem(res::kCtlOk))->click();
        });
        MenuItem(*m_pFrame, res::kCmdRange)->trigger();
        tamzu::test::DeliverPending();
        EXPECT_EQ(nShown, c.nShown) << c.nStart;
        EXPECT_EQ(m_pView->ShownFrom(0), c.nStart);
        EXPECT_EQ(m_pView->ShownFrom(1), c.nDoubledStart);
    }
}

// Ctrl+G takes seconds or h:mm:ss.sss and starts at the input frame nearest them; the time as shown
// keeps the start, and a text that is no time keeps the dialog open with its text selected.
TEST_F(Navigate, TheStartTimeDialogStartsAtTheFrameNearestTheTimeTyped) {
    const QString path = Put(m_dir, QStringLiteral("three.wav"), Ramp(66150));
    LoadInWindow(path);
    m_pView->SetStartFrame(5540);
    const struct {
        const char* pszTyped; // null: as shown
        const char* pszShown;
        std::ptrdiff_t nStart;
    } cases[] = {
        {nullptr, "0.2512", 5540},   // 5540 frames are 0.25125 s, shown as 0.2512
        {"0.25120", "0.2512", 5539}, // typed, the frame nearest 0.2512 s is 5539 (5538.96)
        {"0:02.5", "0.2512", 55125},   {"0:00:01.000 s", "2.5000", 22050},
        {" ２．５ ", "1.0000", 55125}, // typed at full width
        {"1:00:00", "2.5000", 66150},  // past the end: the panels begin just past the data
    };
    for (const auto& c : cases) {
        QString shown;
        const Armed answer = WhenShown<CDlgTime>([&](CDlgTime* d) {
            auto* pEdit = qobject_cast<QLineEdit*>(d->GetDlgItem(res::kCtlStartTimeEdit));
            shown = pEdit->text();
            // The window system gives the focus to the shown dialog in its own time.
            EXPECT_TRUE(tamzu::test::WaitFor([pEdit] { return pEdit->hasFocus(); }));
            if (c.pszTyped) pEdit->setText(QString::fromUtf8(c.pszTyped));
            qobject_cast<QPushButton*>(d->GetDlgItem(res::kCtlOk))->click();
        });
        Key(Qt::Key_G, Qt::ControlModifier);
        EXPECT_EQ(shown, QString::fromUtf8(c.pszShown)) << c.pszTyped;
        EXPECT_EQ(m_pView->ShownFrom(0), c.nStart) << c.pszTyped;
        EXPECT_EQ(m_pView->ShownFrom(1), 2 * c.nStart) << c.pszTyped;
    }

    QString message, selected;
    bool bOpen = false;
    const Armed answer = WhenShown<CDlgTime>([&](CDlgTime* d) {
        auto* pEdit = qobject_cast<QLineEdit*>(d->GetDlgItem(res::kCtlStartTimeEdit));
        pEdit->setText(QStringLiteral("1:75"));
        const Armed box = WhenShown<QMessageBox>([&](QMessageBox* m) {
            message = m->text();
            m->accept();
        });
        qobject_cast<QPushButton*>(d->GetDlgItem(res::kCtlOk))->click();
        bOpen = d->isVisible();
        selected = pEdit->selectedText();
        qobject_cast<QPushButton*>(d->GetDlgItem(res::kCtlCancel))->click();
    });
    Key(Qt::Key_G, Qt::ControlModifier);
    EXPECT_TRUE(bOpen);
    EXPECT_EQ(selected, QStringLiteral("1:75"));
    EXPECT_TRUE(message.startsWith(QStringLiteral("時刻は秒"))) << message.toStdString();
    EXPECT_EQ(m_pView->ShownFrom(0), 66150);
}

TEST(StartTime, SecondsOrAClocksTime) {
    const struct {
        const char* pszText;
        double dSeconds; // -1: refused
    } cases[] = {
        {"0", 0.0},          {"75.25", 75.25},   {".5", 0.5},       {"7.", 7.0},
        {"12 s", 12.0},      {"1:15.25", 75.25}, {"90:00", 5400.0}, {"1:02:03.500", 3723.5},
        {"10:00:00", 36000}, {"１：００", 60.0}, {"", -1},          {"-1", -1},
        {"1e3", -1},         {"1:60", -1},       {"1:2:3", 3723.0}, {"1:123", -1},
        {"1:60:00", -1},     {"1::2", -1},       {"a", -1},         {"1.5:00", -1},
        {"inf", -1},         {"1,5", -1},        {"2 ms", -1},      {"1:02:03:04", -1},
    };
    for (const auto& c : cases) {
        const std::optional<double> d = ParseStartTime(QString::fromUtf8(c.pszText));
        if (c.dSeconds < 0)
            EXPECT_FALSE(d.has_value()) << c.pszText;
        else
            EXPECT_EQ(d.value_or(-1), c.dSeconds) << c.pszText;
    }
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
