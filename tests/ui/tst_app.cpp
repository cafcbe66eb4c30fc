// The running application: start-up, menu 128, status bar, prompts, commands and the About dialog.
#include "framework/DocTemplate.h"
#include "framework/FrameWindow.h"
#include "framework/Resource.h"
#include "framework/StatusBar.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"
#include "ui/MainFrm.h"
#include "ui/Tamzu.h"
#include "ui/TamzuDoc.h"
#include "ui/TamzuView.h"

#include "support/AppFixture.h"
#include "support/WaveBytes.h"
#include "support/WhenModal.h"
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <QScrollArea>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

// Starts the application, drives it by menu actions, routed commands and dialog answers armed
// beforehand, and checks the window, the settings and the start-up result. The App tests get a
// started application from their fixture and reach menu items by position, so the positions pinned
// by the first test carry the others. Tests that span two runs call ExitInstance and then
// InitInstance, and state passes between the runs through the stored settings. The last test has
// no fixture, because it makes InitInstance itself fail with a reduced resource set and must put
// the full set back. PrintTo makes a failed QString comparison print readable text.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

using tamzu::test::Armed;
using tamzu::test::WhenModal;

class App : public tamzu::test::AppFrame {
protected:
    // Positions count from zero and include separators, so Item(2, 4) is the exit item that
    // follows the separator at 3. Neither index is checked, so a caller must name a place the menu
    // has.
    QAction* Item(int nMenu, int nItem) const {
        return m_pFrame->menuBar()->actions()[nMenu]->menu()->actions()[nItem];
    }
};

TEST_F(App, StartsWithOneWindowMenuViewAndStatusBar) {
    EXPECT_TRUE(m_pFrame->isVisible());
    EXPECT_EQ(m_pFrame->windowTitle(), QStringLiteral("無題 - Tamzu"));
    EXPECT_FALSE(m_pFrame->windowIcon().isNull());
    // Asserted, since the view is dereferenced below; an EXPECT would go on with a null pointer.
    ASSERT_NE(View(), nullptr);
    const auto* pScroller = qobject_cast<QScrollArea*>(m_pFrame->centralWidget());
    ASSERT_NE(pScroller, nullptr);
    EXPECT_EQ(pScroller->widget(), View());
    EXPECT_NE(dynamic_cast<CTamzuDoc*>(View()->GetDocument()), nullptr);
    EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("Local AppWizard-Generated Applications"));
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Tamzu"));
    EXPECT_EQ(g_theApp.RecentFiles()->Capacity(), 4);

    // One entry for each menu in bar order: its title, then its items as command id and text. An
    // id of 0 marks a separator. The shortcut is part of the text, after the tab.
    const std::vector<std::pair<QString, std::vector<std::pair<unsigned, QString>>>> expected = {
        {"Waveファイル(&W)", {{32771, "Wave読み込み(&L)"}, {32772, "Wave書き込み(&S)"}}},
        {"描画(&B)", {{32773, "レンジ(&R)"}, {32780, "開始時刻(&G)...\tCtrl+G"}}},
        {"印刷(&P)",
         {{57607, "印刷(&P)...\tCtrl+P"},
          {57609, "印刷ﾌﾟﾚﾋﾞｭｰ(&V)"},
          {57606, "ﾌﾟﾘﾝﾀの設定(&R)..."},
          {0, ""},
          {57665, "ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)"}}},
        {"表示(&V)",
         {{59392, "ﾂｰﾙ ﾊﾞｰ(&T)"},
          {59393, "ｽﾃｰﾀｽ ﾊﾞｰ(&S)"},
          {0, ""},
          {32781, "ﾁｬﾝﾈﾙ(&C)...\tCtrl+1..9"},
          {32790, "スペクトル(&F)\tCtrl+F"},
          {0, ""},
          {32800, "再生/停止(&P)\tSpace"},
          {0, ""},
          {32801, "入力を再生(&I)"},
          {32802, "出力を再生(&O)"},
          {32803, "入力/出力の切り替え(&W)\tTab"}}},
        {"ﾍﾙﾌﾟ(&H)", {{57664, "Tamzu のﾊﾞｰｼﾞｮﾝ情報(&A)..."}}},
    };
    const QList<QAction*> menus = m_pFrame->menuBar()->actions();
    // The loops below index the real menus by the table's size, so a differing count has to end
    // the test here.
    ASSERT_EQ(static_cast<std::size_t>(menus.size()), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(menus[static_cast<qsizetype>(i)]->text(), expected[i].first);
        const QList<QAction*> items = menus[static_cast<qsizetype>(i)]->menu()->actions();
        ASSERT_EQ(static_cast<std::size_t>(items.size()), expected[i].second.size()) << i;
        for (std::size_t j = 0; j < expected[i].second.size(); ++j) {
            const QAction* pItem = items[static_cast<qsizetype>(j)];
            const auto& [nID, text] = expected[i].second[j];
            EXPECT_EQ(pItem->isSeparator(), nID == 0) << i << ',' << j;
            if (nID == 0) continue;
            // An action without an id gives 0 here, which cannot match, as rows with 0 have been
            // passed over.
            EXPECT_EQ(pItem->data().toUInt(), nID);
            EXPECT_EQ(pItem->text(), text);
            // Nothing is checked before a menu is first about to show, not even the status bar
            // item, though its bar is visible; the check mark is expected only after aboutToShow.
            EXPECT_FALSE(pItem->isChecked());
        }
    }

    fw::CPaneStatusBar& bar = m_pFrame->m_wndStatusBar;
    EXPECT_EQ(m_pFrame->statusBar(), &bar);
    EXPECT_EQ(bar.Style(), 0x50008200u);
    EXPECT_EQ(m_pFrame->GetControlBar(59393), &bar);
    // The span of the panels has a pane of its own after the status line, blank before a load.
    ASSERT_EQ(bar.PaneCount(), 6);
    // In pane order. Pane 0 is the message line that holds the ready text and the prompts; 1900
    // belongs to the span's pane.
    const unsigned kIds[] = {0, 1900, 59142, 59137, 59138, 59139};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(bar.PaneId(i), kIds[i]);
    EXPECT_EQ(bar.PaneText(0), QStringLiteral("ﾚﾃﾞｨ"));
    EXPECT_EQ(bar.PaneText(1), QString());
    // The tool bar lives with the frame but is never made part of it.
    EXPECT_EQ(m_pFrame->m_wndToolBar.parent(), nullptr);
    EXPECT_FALSE(m_pFrame->m_wndToolBar.isVisible());
}

TEST_F(App, HighlightedItemShowsItsPrompt) {
    // An empty prompt means that the line is cleared: the first row must replace the ready text,
    // not leave it standing. Position 3 of menu 2 is a separator and has no row.
    const struct {
        int nMenu, nItem;
        const char* pszPrompt;
    } cases[] = {
        {0, 0, ""},
        {0, 1, ""},
        {1, 0, ""},
        {1, 1, "開始時刻を入力して、そこから表示"},
        {2, 0, "作業中のﾌｧｲﾙを印刷"},
        {2, 1, "印刷ｲﾒｰｼﾞを表示"},
        {2, 2, "ﾌﾟﾘﾝﾀ/印刷ｵﾌﾟｼｮﾝの変更"},
        {2, 4, "ｱﾌﾟﾘｹｰｼｮﾝを終了し、ﾌｧｲﾙの保存を指示"},
        {3, 0, "ﾂｰﾙ ﾊﾞｰの 表示/非表示"},
        {3, 1, "ｽﾃｰﾀｽ ﾊﾞｰの 表示/非表示"},
        {4, 0, "ﾌﾟﾛｸﾞﾗﾑの情報、ﾊﾞｰｼﾞｮﾝそして著作権を表示"},
    };
    for (const auto& c : cases) {
        // hover() sends the action's signal without opening the menu, so no popup has to be shown
        // or closed.
        Item(c.nMenu, c.nItem)->hover();
        EXPECT_EQ(m_pFrame->m_wndStatusBar.PaneText(0), QString::fromUtf8(c.pszPrompt))
            << c.nMenu << ',' << c.nItem;
    }
    // The signal is sent by hand because the menu was never opened. It comes from menu 4, where
    // the last row hovered, and must bring the ready text back.
    emit m_pFrame->menuBar()->actions()[4]->menu()->aboutToHide();
    EXPECT_EQ(m_pFrame->m_wndStatusBar.PaneText(0), QStringLiteral("ﾚﾃﾞｨ"));
}

TEST_F(App, ToolBarItemIsDisabledOthersOfFrameAndAppEnabled) {
    QMenu* pView = m_pFrame->menuBar()->actions()[3]->menu();
    // Items get their enabled and checked states when their menu is about to show, so the signal
    // has to come before the checks.
    emit pView->aboutToShow();
    EXPECT_FALSE(Item(3, 0)->isEnabled());
    EXPECT_TRUE(Item(3, 1)->isEnabled());
    EXPECT_TRUE(Item(3, 1)->isChecked());
    emit m_pFrame->menuBar()->actions()[2]->menu()->aboutToShow();
    // Position 3 is the separator, so it is left out.
    for (int i : {0, 1, 2, 4})
        EXPECT_TRUE(Item(2, i)->isEnabled()) << i;
}

TEST_F(App, StatusBarItemHidesThenShowsBar) {
    // The item toggles, so the test holds only when it starts from a visible bar.
    ASSERT_TRUE(m_pFrame->m_wndStatusBar.isVisible());
    const int nViewHeight = View()->height();
    Item(3, 1)->trigger();
    EXPECT_FALSE(m_pFrame->m_wndStatusBar.isVisible());
    // Hiding the bar only queues a new layout. Activating it here resizes the view at once, so the
    // height can be read without running the event loop.
    m_pFrame->layout()->activate();
    EXPECT_GT(View()->height(), nViewHeight); // the view takes the bar's room
    Item(3, 1)->trigger();
    EXPECT_TRUE(m_pFrame->m_wndStatusBar.isVisible());
}

TEST_F(App, NewDocumentAndEditKeysLeaveViewAndWaveAlone) {
    CTamzuView* pView = View();
    fw::CDocument* pDoc = pView->GetDocument();
    // Marker values with no file behind them: a view or document that was reset or replaced would
    // lose them.
    pView->m_nVMax = 123;
    pView->m_nStartPct = 40;
    pView->m_bLoaded = 1;
    // The new-document command is reported as handled and still must change nothing, while the
    // commands in the list must be reported as not handled.
    EXPECT_TRUE(g_theApp.RouteCmd(res::kCmdFileNew));
    for (fw::CmdId n : {res::kCmdEditCopy, res::kCmdEditCut, res::kCmdEditPaste, res::kCmdEditUndo,
                        res::kCmdNextPane, res::kCmdPrevPane, res::kCmdFileSave, res::kCmdToolBar})
        EXPECT_FALSE(g_theApp.RouteCmd(n)) << n;
    // Pointers are compared, so a new object with equal contents would fail too.
    EXPECT_EQ(View(), pView);
    EXPECT_EQ(pView->GetDocument(), pDoc);
    EXPECT_EQ(pView->m_nVMax, 123);
    EXPECT_EQ(pView->m_nStartPct, 40);
    EXPECT_EQ(pView->m_bLoaded, 1);
    EXPECT_TRUE(m_pFrame->isVisible());
}

TEST_F(App, AboutIsModalAndChangesNothing) {
    QStringList texts;
    QString caption;
    bool bMainBlocked = false;
    // Armed before the command is routed, because RouteCmd does not return while the modal dialog
    // is open. The captured locals are filled during that call and read after it.
    const Armed answer = WhenModal([](QWidget* w) { return dynamic_cast<CAboutDlg*>(w) != nullptr; },
                                   [&](QWidget* w) {
                                       caption = w->windowTitle();
                                       // Labels without text, such as one that shows a picture,
                                       // are passed over, so the list holds the wording alone.
                                       for (const QLabel* pLabel : w->findChildren<QLabel*>())
                                           if (!pLabel->text().isEmpty()) texts << pLabel->text();
                                       bMainBlocked = QApplication::activeModalWidget() == w && w->isModal();
                                       // Ends the dialog's modal loop; without it the command
                                       // below would not return.
                                       static_cast<QDialog*>(w)->reject();
                                   });
    EXPECT_TRUE(g_theApp.RouteCmd(res::kCmdAppAbout));
    EXPECT_EQ(caption, QStringLiteral("Tamzuのﾊﾞｰｼﾞｮﾝ情報"));
    EXPECT_EQ(texts, (QStringList{"Tamzu Version 1.0", "Copyright (C) 2026 Tamzu Project"}));
    EXPECT_TRUE(bMainBlocked);
    EXPECT_TRUE(m_pFrame->isVisible());
}

TEST_F(App, OpenedFileEntersRecentListSavedAtExit) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.wav"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    tamzu::test::WaveFields fields;
    fields.data = tamzu::test::Samples16({1, 2, 3});
    const tamzu::test::Bytes b = tamzu::test::MakeWave(fields);
    file.write(reinterpret_cast<const char*>(b.data()), static_cast<qint64>(b.size()));
    // Closed before the command, so that the buffered bytes are on disk when the application reads
    // the file.
    file.close();
    const Armed answer =
        WhenModal([](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; },
                  [&](QWidget* w) {
                      // fileNameEdit is the object name of the name field in Qt's own file dialog;
                      // a native dialog has no such child.
                      w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
                      // QFileDialog's accept is protected. Through QDialog it is public, and the
                      // virtual call still reaches the file dialog's version.
                      static_cast<QDialog*>(w)->accept();
                  });
    CTamzuView* pView = View();
    EXPECT_TRUE(g_theApp.RouteCmd(res::kCmdFileOpen));
    EXPECT_EQ(View(), pView);
    EXPECT_EQ(pView->GetDocument()->GetPathName(), path);
    // The list is looked for in the settings only after this call. The names used to read it are
    // those the first test expects of the running application.
    g_theApp.ExitInstance();
    QSettings settings(QStringLiteral("Local AppWizard-Generated Applications"), QStringLiteral("Tamzu"));
    EXPECT_EQ(settings.value(QStringLiteral("Recent File List/File1")).toString(), path);
    // The next start reads it back.
    ASSERT_EQ(g_theApp.InitInstance(), 1);
    // The whole list is compared, so an entry left from elsewhere would fail as well.
    EXPECT_EQ(g_theApp.RecentFiles()->Files(), QStringList{path});
}

TEST_F(App, SizeAndPlaceAreRestoredAtTheNextStartWithinTheScreen) {
    const QRect avail = m_pFrame->screen()->availableGeometry();
    const QRect first = m_pFrame->geometry();
    // Uneven offsets keep a default placement from matching by chance. With the screen's area at
    // (0, 0) and a first size of 800x600, the window goes to (37, 41) with 777x581.
    const QRect placed(avail.topLeft() + QPoint(37, 41), first.size() - QSize(23, 19));
    m_pFrame->setGeometry(placed);
    g_theApp.ExitInstance();
    ASSERT_EQ(g_theApp.InitInstance(), 1);
    // The frame is taken from the application again, since the pointer held so far belongs to the
    // run that has ended.
    m_pFrame = dynamic_cast<CMainFrame*>(g_theApp.MainWindow());
    ASSERT_NE(m_pFrame, nullptr);
    EXPECT_EQ(m_pFrame->geometry(), placed);

    // Left larger than the screen and past its corner (a smaller screen since): brought back onto it.
    m_pFrame->setGeometry(QRect(avail.bottomRight() + QPoint(500, 400), avail.size() * 2));
    g_theApp.ExitInstance();
    ASSERT_EQ(g_theApp.InitInstance(), 1);
    m_pFrame = dynamic_cast<CMainFrame*>(g_theApp.MainWindow());
    ASSERT_NE(m_pFrame, nullptr);
    // Bounded as the first window is: the window's own area fits the screen's, the frame's margins
    // being known only once the window manager has framed it.
    const QRect restored = m_pFrame->geometry();
    // Twice the screen's size was set before the exit. On an area of 800x600 that is 1600x1200 at
    // (1299, 999), so a size or corner restored unchanged would fail these checks.
    EXPECT_LE(restored.width(), avail.width());
    EXPECT_LE(restored.height(), avail.height());
    EXPECT_TRUE(avail.contains(restored.topLeft())) << restored.x() << "," << restored.y();
}

TEST_F(App, ExitClosesMainWindow) {
    EXPECT_TRUE(g_theApp.RouteCmd(res::kCmdAppExit));
    // The frame is still read after the command, so closing has to hide it and not destroy it at
    // once.
    EXPECT_FALSE(m_pFrame->isVisible());
}

TEST(AppStartFailure, StatusBarThatCannotBeMadeEndsStartUp) {
    // The same resources less the kana pane's string: the status bar cannot get its panes.
    const fw::ResourceSet& full = res::AppResources();
    // Declared outside the loop and kept to the end of the test, so the rows last as long as the
    // resource set that uses them.
    std::vector<fw::StringRow> strings;
    for (const fw::StringRow& r : full.strings)
        if (r.nID != res::kStrIndicatorKana) strings.push_back(r);
    // A copy, so that the shared resources stay whole for the other tests.
    fw::ResourceSet broken = full;
    broken.strings = strings;
    fw::SetResources(&broken);
    // The capture covers InitInstance alone and is ended right after it, since gtest allows one
    // capture of stderr at a time.
    testing::internal::CaptureStderr();
    EXPECT_EQ(g_theApp.InitInstance(), 0);
    const std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_theApp.MainWindow(), nullptr);
    // Looks through the top-level widgets, hidden ones too, so a frame that was made and then left
    // behind is found even though MainWindow is null.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(dynamic_cast<CMainFrame*>(w), nullptr);
#ifndef NDEBUG
    // The message is required only where NDEBUG is not defined; in other builds the return value
    // and the absent window have to do.
    EXPECT_NE(trace.find("Failed to create status bar\n"), std::string::npos) << trace;
#endif
    g_theApp.ExitInstance();
    // SetResources was given the address of a local, so the full set goes back before that local
    // ends and before another test starts.
    fw::SetResources(&full);
}

} // namespace
