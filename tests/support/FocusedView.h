// The window as a user's keys reach it: the frame active and the view its focused widget, and each
// key sent to whichever widget has the focus then, as the keyboard's would be.
#pragma once

#include "support/AppFixture.h"

#include <QApplication>
#include <QTest>

namespace tamzu::test {

class FocusedView : public AppFrame {
protected:
    // Gives the view the focus, as a click on the window would; fails the test when it never comes.
    void FocusView() {
        QApplication::setActiveWindow(m_pFrame);
        m_pView->setFocus();
        ASSERT_TRUE(WaitFor([this] { return QApplication::focusWidget() == m_pView; }))
            << "the view never took the focus";
    }
    // A key as the user presses it: to the focused widget of the shown frame.
    static void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, mods);
        DeliverPending();
    }
};

} // namespace tamzu::test
