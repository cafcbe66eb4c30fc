// The window with the keyboard alone: every menu opens with Alt and its letter and runs an item by
// the item's letter; the range dialog shows where the focus is, from the moment it opens.
#include "framework/Resource.h"
#include "framework/View.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"
#include "ui/DlgRng.h"
#include "ui/MainFrm.h"
#include "ui/Tamzu.h"

#include "support/FocusedView.h"
#include "support/WhenModal.h"
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using tamzu::test::WaitFor;

class Keyboard : public tamzu::test::FocusedView {
protected:
    void SetUp() override {
        AppFrame::SetUp();
        if (HasFatalFailure()) return;
        FocusView();
    }
};

// The popup menu that shows, once one does.
QWidget* Popup() {
    (void)WaitFor([] { return QApplication::activePopupWidget() != nullptr; });
    return QApplication::activePopupWidget();
}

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
        auto* pPopup = qobject_cast<QMenu*>(Popup());
        ASSERT_NE(pPopup, nullptr) << "Alt+" << QKeySequence(c.menu).toString().toStdString();
        bool bFound = false;
        for (const QAction* pMenu : menus)
            bFound = bFound || (pMenu->menu() == pPopup && QKeySequence::mnemonic(pMenu->text()) ==
                                                               QKeySequence(Qt::AltModifier | c.menu));
        EXPECT_TRUE(bFound) << QKeySequence(c.menu).toString().toStdString();

        QString title;
        bool bShown = false;
        const auto armed = tamzu::test::WhenModal([](QWidget*) { return true; },
                                                  [&](QWidget* w) {
                                                      title = w->windowTitle();
                                                      bShown = true;
                                                      static_cast<QDialog*>(w)->reject();
                                                  });
        QTest::keyClick(pPopup, c.item);
        // The item's window has come and gone.
        (void)WaitFor([&] { return bShown && QApplication::activeModalWidget() == nullptr; });
        if (c.pszTitle)
            EXPECT_EQ(title, QString::fromUtf8(c.pszTitle));
        else
            EXPECT_FALSE(title.isNull()) << QKeySequence(c.item).toString().toStdString();
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
    // The view menu's status-bar item, by its letter.
    QApplication::setActiveWindow(m_pFrame);
    QTest::keyClick(m_pFrame, Qt::Key_V, Qt::AltModifier);
    ASSERT_NE(Popup(), nullptr);
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_S);
    EXPECT_TRUE(WaitFor([this] { return m_pFrame->m_wndStatusBar.isHidden(); }));
}

// Each accelerator of the window, pressed as a user presses it: the commands that the window runs
// open their dialogs; a new document, saving (the document holds nothing to save) and the editing and
// pane keys, which no part of the window handles, open nothing.
TEST_F(Keyboard, AcceleratorsRunTheirCommands) {
    const struct {
        QKeyCombination key;
        const char* pszOpens; // the class of the modal window the command opens, or none
    } cases[] = {
        {Qt::CTRL | Qt::Key_O, "QFileDialog"},  {Qt::CTRL | Qt::Key_S, nullptr},
        {Qt::CTRL | Qt::Key_P, "QPrintDialog"}, {Qt::CTRL | Qt::Key_N, nullptr},
        {Qt::CTRL | Qt::Key_Z, nullptr},        {Qt::CTRL | Qt::Key_X, nullptr},
        {Qt::CTRL | Qt::Key_C, nullptr},        {Qt::CTRL | Qt::Key_V, nullptr},
        {Qt::ALT | Qt::Key_Backspace, nullptr}, {Qt::SHIFT | Qt::Key_Delete, nullptr},
        {Qt::CTRL | Qt::Key_Insert, nullptr},   {Qt::SHIFT | Qt::Key_Insert, nullptr},
        {QKeyCombination(Qt::Key_F6), nullptr}, {Qt::SHIFT | Qt::Key_F6, nullptr},
    };
    for (const auto& c : cases) {
        const std::string name = QKeySequence(c.key).toString().toStdString();
        // Opening nothing is the answer only of a key that the window takes.
        const QList<QShortcut*> shortcuts = m_pFrame->findChildren<QShortcut*>();
        EXPECT_EQ(std::count_if(shortcuts.begin(), shortcuts.end(),
                                [&](const QShortcut* p) { return p->key() == QKeySequence(c.key); }),
                  1)
            << name;
        QApplication::setActiveWindow(m_pFrame);
        QString opened;
        const auto armed = tamzu::test::WhenModal([](QWidget*) { return true; },
                                                  [&](QWidget* w) {
                                                      opened =
                                                          QString::fromLatin1(w->metaObject()->className());
                                                      static_cast<QDialog*>(w)->reject();
                                                  });
        QTest::keyClick(m_pFrame, c.key.key(), c.key.keyboardModifiers());
        if (c.pszOpens) {
            EXPECT_TRUE(WaitFor([&] { return !opened.isEmpty() && !QApplication::activeModalWidget(); }))
                << name;
            EXPECT_EQ(opened, QString::fromLatin1(c.pszOpens)) << name;
        } else {
            QApplication::processEvents();
            EXPECT_EQ(opened, QString()) << name;
        }
        EXPECT_EQ(m_pFrame->GetActiveView(), m_pView) << name;
    }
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
    const auto armed = tamzu::test::WhenModal(
        [&](QWidget* w) { return w == &dlg; },
        [&](QWidget*) {
            // The dialog's window is active and gives its focus.
            (void)WaitFor([&] { return dlg.isAncestorOf(QApplication::focusWidget()); });
            pOpenFocus = QApplication::focusWidget();
            opened = dlg.grab().toImage();
            // Tab walks the stops in template order, back round to the
            // first.
            for (std::size_t i = 1; i <= stops.size(); ++i) {
                QWidget* pBefore = QApplication::focusWidget();
                QTest::keyClick(&dlg, Qt::Key_Tab);
                (void)WaitFor([pBefore] { return QApplication::focusWidget() != pBefore; });
                const std::size_t at = i % stops.size();
                if (QApplication::focusWidget() != stops[at]) order += QString::number(at);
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
