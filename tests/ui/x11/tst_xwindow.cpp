// The window and its dialogs on a real X server (Xvfb at 1920 x 1080, Qt's scale factor 2), where
// the offscreen platform shows neither window-manager hints nor a real screen: the first window's
// size, and every modal dialog marked as a dialog of its window.
#include "framework/FrameWindow.h"
#include "framework/LockKeys.h"
#include "framework/Printing.h"
#include "res/ResourceIds.h"
#include "ui/DlgWrErr.h"
#include "ui/MainFrm.h"
#include "ui/Tamzu.h"
#include "ui/TamzuView.h"

#include "support/AppFixture.h"
#include "support/WhenModal.h"
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <gtest/gtest.h>
// Xlib's macros (None, Bool, Status...) clash with Qt's names, so it comes last.
#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace {

// What the X server holds for a window: its transient-for window, its type and its Motif hints.
struct XHints {
    quint64 transientFor = 0;
    QString type;
    bool bHints = false;
    unsigned flags = 0, functions = 0, decorations = 0;
};

XHints ReadHints(WId id) {
    QProcess p;
    p.start(QStringLiteral("xprop"),
            {QStringLiteral("-id"), QString::number(id), QStringLiteral("WM_TRANSIENT_FOR"),
             QStringLiteral("_NET_WM_WINDOW_TYPE"), QStringLiteral("_MOTIF_WM_HINTS")});
    EXPECT_TRUE(p.waitForFinished(10000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    XHints h;
    const QRegularExpressionMatch transient =
        QRegularExpression(QStringLiteral("WM_TRANSIENT_FOR\\(WINDOW\\): window id # (0x[0-9a-f]+)"))
            .match(out);
    if (transient.hasMatch()) h.transientFor = transient.captured(1).toULongLong(nullptr, 16);
    const QRegularExpressionMatch type =
        QRegularExpression(QStringLiteral("_NET_WM_WINDOW_TYPE\\(ATOM\\) = (\\S+)")).match(out);
    if (type.hasMatch()) h.type = type.captured(1).remove(u',');
    const QRegularExpressionMatch motif =
        QRegularExpression(
            QStringLiteral("_MOTIF_WM_HINTS\\S* = (0x[0-9a-f]+), (0x[0-9a-f]+), (0x[0-9a-f]+)"))
            .match(out);
    if (motif.hasMatch()) {
        h.bHints = true;
        h.flags = motif.captured(1).toUInt(nullptr, 16);
        h.functions = motif.captured(2).toUInt(nullptr, 16);
        h.decorations = motif.captured(3).toUInt(nullptr, 16);
    }
    return h;
}

// A Motif bit is offered when it is listed, or, with the "all" bit, when it is not.
bool Offers(unsigned value, unsigned bit) {
    return (value & 1u) ? (value & bit) == 0 : (value & bit) != 0;
}

// Whether the X server has shown w: it maps a window after the properties set before, so they
// are there too.
bool Exposed(const QWidget* w) {
    return w->windowHandle() && w->windowHandle()->isExposed();
}

class XWindow : public tamzu::test::AppFrame {
protected:
    void SetUp() override {
        AppFrame::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(tamzu::test::WaitFor([this] { return Exposed(m_pFrame); })) << "the window never showed";
    }
};

TEST_F(XWindow, FirstWindowShowsTheWholePictureAtScaleTwo) {
    const QScreen* pScreen = m_pFrame->screen();
    ASSERT_NE(pScreen, nullptr);
    ASSERT_EQ(pScreen->devicePixelRatio(), 2.0) << "run with QT_SCALE_FACTOR=2";
    ASSERT_EQ(pScreen->geometry().size(), QSize(960, 540)) << "run on a 1920 x 1080 screen";
    EXPECT_GE(View()->width(), 640);
    EXPECT_GE(View()->height(), 420);
    EXPECT_TRUE(pScreen->availableGeometry().contains(m_pFrame->frameGeometry()))
        << m_pFrame->frameGeometry().width() << "x" << m_pFrame->frameGeometry().height();
}

TEST_F(XWindow, ModalDialogsAreTransientDialogsWithoutMinimiseOrMaximise) {
    QTemporaryDir dir;
    const QString junk = dir.filePath(QStringLiteral("junk.wav"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("RIFF");
    f.close();

    const struct {
        const char* pszName;
        std::function<void()> open;
    } cases[] = {
        {"about", [] { g_theApp.RouteCmd(res::kCmdAppAbout); }},
        {"range", [] { g_theApp.RouteCmd(res::kCmdRange); }},
        {"write error",
         [] {
             CDlgWrErr dlg;
             dlg.DoModal();
         }},
        {"refused file", [&] { View()->LoadWaveFrom(junk); }},
        {"open file", [] { g_theApp.RouteCmd(res::kCmdWaveLoad); }},
        {"printer set-up", [] { g_theApp.RouteCmd(fw::kCmdPrintSetup); }},
        {"print", [] { g_theApp.RouteCmd(res::kCmdPrint); }},
        {"print preview", [] { g_theApp.RouteCmd(res::kCmdPrintPreview); }},
    };
    const quint64 frameId = m_pFrame->winId();
    for (const auto& c : cases) {
        XHints h;
        QSize size;
        bool bShown = false;
        const auto armed =
            tamzu::test::WhenModal([](QWidget*) { return true; },
                                   [&](QWidget* w) {
                                       bShown = true;
                                       EXPECT_TRUE(tamzu::test::WaitFor([w] { return Exposed(w); }))
                                           << c.pszName;
                                       h = ReadHints(w->winId());
                                       size = w->frameGeometry().size();
                                       static_cast<QDialog*>(w)->reject();
                                   });
        c.open();
        ASSERT_TRUE(bShown) << c.pszName;
        EXPECT_EQ(h.transientFor, frameId) << c.pszName;
        EXPECT_EQ(h.type, QStringLiteral("_NET_WM_WINDOW_TYPE_DIALOG")) << c.pszName;
        ASSERT_TRUE(h.bHints) << c.pszName;
        // Functions (bit 0) and decorations (bit 1) are both given; neither offers minimise (8, 32)
        // nor maximise (16, 64).
        EXPECT_EQ(h.flags & 3u, 3u) << c.pszName;
        EXPECT_FALSE(Offers(h.functions, 8) || Offers(h.functions, 16)) << c.pszName << " " << h.functions;
        EXPECT_FALSE(Offers(h.decorations, 32) || Offers(h.decorations, 64))
            << c.pszName << " " << h.decorations;
        if (std::string(c.pszName) == "print preview") {
            // Most of the screen, to read the picture.
            const QSize avail = m_pFrame->screen()->availableSize();
            EXPECT_GE(size.width(), avail.width() * 8 / 10);
            EXPECT_GE(size.height(), avail.height() * 8 / 10);
        }
    }
}

// The lock panes read the server's own indicators: a lock set on the server shows, and goes again.
TEST(XLockKeys, ReadTheServersIndicators) {
    auto* pX11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(pX11, nullptr);
    Display* pDisplay = pX11->display();
    const auto pSource = fw::MakeSystemLockKeySource();
    const struct {
        fw::LockKey key;
        unsigned mask;
    } locks[] = {{fw::LockKey::Caps, LockMask},
                 {fw::LockKey::Num, XkbKeysymToModifiers(pDisplay, XK_Num_Lock)}};
    for (const auto& lock : locks) {
        ASSERT_NE(lock.mask, 0u);
        for (const bool bOn : {true, false}) {
            XkbLockModifiers(pDisplay, XkbUseCoreKbd, lock.mask, bOn ? lock.mask : 0);
            XSync(pDisplay, False);
            EXPECT_EQ(pSource->IsOn(lock.key), bOn) << static_cast<int>(lock.key);
        }
    }
}

} // namespace
