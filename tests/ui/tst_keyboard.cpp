// The window with the keyboard alone: every menu opens with Alt and its letter and runs an item by
// the item's letter; the range dialog shows where the focus is, from the moment it opens.
#include "framework/Resource.h"
#include "framework/View.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"
#include "ui/DlgRng.h"
#include "ui/MainFrm.h"
#include "ui/Tamzu.h"

#include "support/WhenModal.h"
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

class ConfigHome : public ::testing::Environment {
public:
    void SetUp() override { qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8()); }
    QTemporaryDir m_dir;
};
const auto* g_pConfig = ::testing::AddGlobalTestEnvironment(new ConfigHome);

void Spin(int nMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < nMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(g_theApp.InitInstance(), 1);
        m_pFrame = dynamic_cast<CMainFrame*>(g_theApp.MainWindow());
        ASSERT_NE(m_pFrame, nullptr);
        QApplication::setActiveWindow(m_pFrame);
        m_pFrame->GetActiveView()->setFocus();
        Spin(20);
    }
    void TearDown() override { g_theApp.ExitInstance(); }
    CMainFrame* m_pFrame = nullptr;
};

TEST_F(Keyboard, EveryMenuOpensByItsLetterAndRunsAnItemByItsLetter) {
    // The menu's letter, an item's letter, and the modal window that item opens.
    const struct {
        Qt::Key menu, item;
        const char* pszTitle;
    } cases[] = {
        {Qt::Key_W, Qt::Key_L, nullptr},                                        // the open-file dialog
        {Qt::Key_B, Qt::Key_R, "レンジ"},      {Qt::Key_P, Qt::Key_V, nullptr}, // the preview
        {Qt::Key_P, Qt::Key_R, "ﾌﾟﾘﾝﾀの設定"}, {Qt::Key_H, Qt::Key_A, "Tamzuのﾊﾞｰｼﾞｮﾝ情報"},
    };
    const QList<QAction*> menus = m_pFrame->menuBar()->actions();
    for (const auto& c : cases) {
        // The offscreen platform gives the activation back to no window when a dialog closes.
        QApplication::setActiveWindow(m_pFrame);
        QTest::keyClick(m_pFrame, c.menu, Qt::AltModifier);
        Spin(20);
        auto* pPopup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(pPopup, nullptr) << "Alt+" << QKeySequence(c.menu).toString().toStdString();
        bool bFound = false;
        for (const QAction* pMenu : menus)
            bFound = bFound || (pMenu->menu() == pPopup && QKeySequence::mnemonic(pMenu->text()) ==
                                                               QKeySequence(Qt::AltModifier | c.menu));
        EXPECT_TRUE(bFound) << QKeySequence(c.menu).toString().toStdString();

        QString title;
        const auto armed = tamzu::test::WhenModal([](QWidget*) { return true; },
                                                  [&](QWidget* w) {
                                                      title = w->windowTitle();
                                                      static_cast<QDialog*>(w)->reject();
                                                  });
        QTest::keyClick(pPopup, c.item);
        Spin(50);
        if (c.pszTitle)
            EXPECT_EQ(title, QString::fromUtf8(c.pszTitle));
        else
            EXPECT_FALSE(title.isNull()) << QKeySequence(c.item).toString().toStdString();
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
    // The view menu's status-bar item, by its letter.
    QApplication::setActiveWindow(m_pFrame);
    QTest::keyClick(m_pFrame, Qt::Key_V, Qt::AltModifier);
    Spin(20);
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_S);
    Spin(20);
    EXPECT_TRUE(m_pFrame->m_wndStatusBar.isHidden());
}

// How many pixels in a ring just around control w differ clearly between two pictures of its dialog.
int RingChange(const QImage& a, const QImage& b, const QWidget* w) {
    const QRect outer = w->geometry().adjusted(-3, -3, 3, 3);
    const QRect inner = w->geometry().adjusted(2, 2, -2, -2);
    int n = 0;
    for (int y = outer.top(); y <= outer.bottom(); ++y)
        for (int x = outer.left(); x <= outer.right(); ++x)
            if (!inner.contains(x, y) && a.valid(x, y) &&
                std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 60)
                ++n;
    return n;
}

TEST(RangeDialogKeyboard, FocusShowsClearlyOnOpeningAndOnEveryTabStop) {
    fw::SetResources(&res::AppResources());
    CDlgRng dlg;
    std::vector<QWidget*> stops;
    for (int nID : {res::kCtlOk, res::kCtlCancel, res::kCtlMaxEdit, res::kCtlStartSlider})
        stops.push_back(dlg.GetDlgItem(nID));
    std::vector<QImage> focused(stops.size());
    QImage opened;
    QWidget* pOpenFocus = nullptr;
    QString order;
    const auto armed = tamzu::test::WhenModal([&](QWidget* w) { return w == &dlg; },
                                              [&](QWidget*) {
                                                  Spin(20);
                                                  pOpenFocus = QApplication::focusWidget();
                                                  opened = dlg.grab().toImage();
                                                  // Tab walks the stops in template order, back round to the
                                                  // first.
                                                  for (std::size_t i = 1; i <= stops.size(); ++i) {
                                                      QTest::keyClick(&dlg, Qt::Key_Tab);
                                                      Spin(10);
                                                      const std::size_t at = i % stops.size();
                                                      if (QApplication::focusWidget() != stops[at])
                                                          order += QString::number(at);
                                                      focused[at] = dlg.grab().toImage();
                                                  }
                                                  dlg.reject();
                                              });
    dlg.DoModal();
    EXPECT_EQ(pOpenFocus, stops[0]);
    EXPECT_TRUE(order.isEmpty()) << "the focus missed stops " << order.toStdString();
    for (std::size_t i = 0; i < stops.size(); ++i) {
        // Focused against the picture where the next stop has the focus: a clear frame all round,
        // more than the style's own faint tint.
        const QImage& other = focused[(i + 1) % stops.size()];
        const QRect r = stops[i]->geometry();
        const int nPerimeter = 2 * (r.width() + r.height());
        EXPECT_GE(RingChange(focused[i], other, stops[i]), nPerimeter * 3 / 2) << "stop " << i;
    }
    // So from the start: the dialog as opened shows the first stop's focus as Tab would.
    EXPECT_GE(RingChange(opened, focused[1], stops[0]), 3 * (stops[0]->width() + stops[0]->height()));
}

} // namespace
