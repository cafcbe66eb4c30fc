// Acting on a modal dialog from within the test that opens it: a timer waits for the dialog's
// own event loop to show it, then hands it over.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace tamzu::test {

// Runs act on the modal widget that match picks, once it shows.
inline void WhenModal(std::function<bool(QWidget*)> match, std::function<void(QWidget*)> act) {
    auto* pTimer = new QTimer;
    pTimer->setInterval(5);
    QObject::connect(pTimer, &QTimer::timeout, [pTimer, match, act] {
        QWidget* pModal = QApplication::activeModalWidget();
        if (!pModal || !pModal->isVisible() || !match(pModal)) return;
        pTimer->stop();
        pTimer->deleteLater();
        act(pModal);
    });
    pTimer->start();
}

} // namespace tamzu::test
