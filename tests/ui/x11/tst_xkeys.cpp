// The window as a user drives it on a real X server with a window manager: keys pressed with
// xdotool reach the view through the window manager's focus and the server, after a load and after
// a dialog, and the picture and the span pane change; the save's progress dialog shows whole.
#include "framework/FrameWindow.h"
#include "res/ResourceIds.h"
#include "ui/DlgRng.h"
#include "ui/MainFrm.h"
#include "ui/Progress.h"
#include "ui/Tamzu.h"
#include "ui/TamzuView.h"

#include "support/AppFixture.h"
#include "support/WaveBytes.h"
#include "support/WhenModal.h"
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QProgressDialog>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <vector>

namespace {

using tamzu::test::WaitFor;

// Keys as the user presses them, through the server to whichever window has the focus.
void Press(const QStringList& keys) {
    QStringList args{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50")};
    args += keys;
    EXPECT_EQ(QProcess::execute(QStringLiteral("xdotool"), args), 0) << keys.join(u' ').toStdString();
}

// What the server shows of widget w, its own pixels read back from the screen.
QImage OnScreen(const QWidget* w) {
    const QPoint at = w->mapTo(w->window(), QPoint());
    return w->screen()
        ->grabWindow(w->window()->winId(), at.x(), at.y(), w->width(), w->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

class XKeys : public tamzu::test::AppFrame {
protected:
    void SetUp() override {
        AppFrame::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(WaitFor([this] { return QApplication::activeWindow() == m_pFrame; }))
            << "the window manager never gave the window the focus";
    }
    QString Span() const { return m_pFrame->IndicatorText(res::kStrIndicatorSpan); }
    // The span pane and the view once they show text (the span) and picture (the panels).
    bool Shows(const QString& span) const { return Span() == span && m_pView->m_bComputed == 1; }
};

TEST_F(XKeys, RightAndEndMoveThePictureAndTheSpanAfterALoadAndAfterADialog) {
    QTemporaryDir dir;
    std::vector<int> v;
    v.reserve(66150);
    for (int i = 0; i < 66150; ++i) // 3 s at 22050 Hz, a new value at every frame
        v.push_back((i * 997) % 20000 - 10000);
    tamzu::test::WaveFields w;
    w.data = tamzu::test::Samples16(v);
    const tamzu::test::Bytes bytes = tamzu::test::MakeWave(w);
    QFile f(dir.filePath(QStringLiteral("three.wav")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    f.close();
    // As a name on the command line loads it.
    QTimer::singleShot(0, m_pFrame, [this, &f] {
        m_pView->LoadWaveFrom(f.fileName());
        m_pView->Invalidate();
    });
    ASSERT_TRUE(WaitFor([this] { return Shows(QStringLiteral("0.0000 s – 0.0028 s / 3.0000 s")); }))
        << Span().toStdString() << " computed " << m_pView->m_bComputed << " loaded " << m_pView->m_bLoaded;
    QStatusBar* pBar = m_pFrame->statusBar();
    const auto settled = [] {
        for (int i = 0; i < 10; ++i) // the paints that the changes asked for
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    settled();
    const QImage picture0 = OnScreen(m_pView), bar0 = OnScreen(pBar);

    Press({QStringLiteral("Right")});
    EXPECT_TRUE(WaitFor([this] { return Shows(QStringLiteral("0.0000 s – 0.0029 s / 3.0000 s")); }))
        << Span().toStdString();
    settled();
    const QImage picture1 = OnScreen(m_pView), bar1 = OnScreen(pBar);
    EXPECT_FALSE(picture1 == picture0) << "the picture did not move";
    EXPECT_FALSE(bar1 == bar0) << "the status bar did not change";

    // The range dialog by its menu's letters, closed with Enter once it has the focus (from within
    // its own event loop): the keys are the view's again.
    bool bDialog = false;
    {
        const tamzu::test::Armed enter = tamzu::test::WhenModal(
            [](QWidget* pModal) {
                return dynamic_cast<CDlgRng*>(pModal) && QApplication::activeWindow() == pModal;
            },
            [&](QWidget*) {
                bDialog = true;
                Press({QStringLiteral("Return")});
            });
        Press({QStringLiteral("alt+b"), QStringLiteral("r")});
        ASSERT_TRUE(WaitFor([&] {
            return bDialog && !QApplication::activeModalWidget() && QApplication::activeWindow() == m_pFrame;
        })) << "the range dialog did not come and go";
    }
    Press({QStringLiteral("End")});
    EXPECT_TRUE(WaitFor([this] { return Shows(QStringLiteral("2.9971 s – 3.0000 s / 3.0000 s")); }))
        << Span().toStdString();
    settled();
    EXPECT_FALSE(OnScreen(m_pView) == picture1) << "the picture did not move";
    EXPECT_FALSE(OnScreen(pBar) == bar1) << "the status bar did not change";
}

// The dialog is there to be seen, frame and contents, when the save's first report returns to the
// job, which may not report again for seconds.
TEST_F(XKeys, TheSavesProgressDialogShowsWholeAtItsFirstReport) {
    const CSaveProgress progress(m_pFrame);
    progress.Fn()(0.0);
    QProgressDialog* pDlg = nullptr;
    for (QWidget* pTop : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<QProgressDialog*>(pTop); p && p->isVisible()) pDlg = p;
    ASSERT_NE(pDlg, nullptr);
    ASSERT_TRUE(pDlg->windowHandle() && pDlg->windowHandle()->isExposed()) << "not yet mapped";
    const QImage shown =
        pDlg->screen()->grabWindow(pDlg->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage drawn = pDlg->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), drawn.size());
    EXPECT_TRUE(shown == drawn) << "the server shows another picture than the dialog's";
}

} // namespace
