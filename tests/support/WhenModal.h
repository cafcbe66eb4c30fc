// Acting on a dialog from within the test that opens it: a timer waits for the dialog's own event
// loop to show it, then hands it over. The wait is disarmed when its guard goes, so that a dialog
// that never opened leaves no timer to act later, on another test's dialog, with references into
// a finished test's stack.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

namespace tamzu::test {

// Owns a waiting timer; destroying it disarms the wait.
class Armed {
public:
    explicit Armed(QTimer* pTimer) : m_pTimer(pTimer) {}
    Armed(Armed&&) = default;
    ~Armed() { delete m_pTimer.data(); }

private:
    QPointer<QTimer> m_pTimer;
};

// Polls every 5 ms for a widget that find gives (null while there is none), then runs act on it once.
[[nodiscard]] inline Armed WhenFound(const std::function<QWidget*()>& find,
                                     const std::function<void(QWidget*)>& act) {
    auto* pTimer = new QTimer;
    pTimer->setInterval(5);
    QObject::connect(pTimer, &QTimer::timeout, [pTimer, find, act] {
        QWidget* p = find();
        if (!p) return;
        pTimer->stop();
        pTimer->deleteLater();
        act(p);
    });
    pTimer->start();
    return Armed(pTimer);
}

// Runs act on the shown modal widget that match picks.
[[nodiscard]] inline Armed WhenModal(const std::function<bool(QWidget*)>& match,
                                     const std::function<void(QWidget*)>& act) {
    return WhenFound(
        [match]() -> QWidget* {
            QWidget* pModal = QApplication::activeModalWidget();
            return pModal && pModal->isVisible() && match(pModal) ? pModal : nullptr;
        },
        act);
}

// Runs act on the first shown top-level widget of class T.
template <class T> [[nodiscard]] Armed WhenShown(std::function<void(T*)> act) {
    return WhenFound(
        []() -> QWidget* {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (dynamic_cast<T*>(w) && w->isVisible()) return w;
            return nullptr;
        },
        [act](QWidget* w) { act(dynamic_cast<T*>(w)); });
}

} // namespace tamzu::test
