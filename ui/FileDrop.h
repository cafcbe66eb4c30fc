// A wave file dragged from the desktop onto a widget: one local file is taken, as a copy (a file
// manager that honours a move would delete the dragged file), and handed on from the event loop,
// so that the drag ends at once and a refusal's message box does not hold the program the file
// came from.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QEvent;
class QWidget;

class CFileDrop : public QObject {
    Q_OBJECT
public:
    // Takes drops on pTarget, which owns this, while busy() says false; dropped(path) loads the file.
    CFileDrop(QWidget* pTarget, std::function<bool()> busy, std::function<void(const QString&)> dropped);

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    std::function<bool()> m_busy;
    std::function<void(const QString&)> m_dropped;
};
