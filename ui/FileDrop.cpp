#include "ui/FileDrop.h"

#include "ui/FileNames.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <utility>

namespace {

// The one local file that a drag carries; empty for anything else.
QString DroppedFile(const QMimeData* pData) {
    if (!pData || !pData->hasUrls()) return {};
    const QList<QUrl> urls = pData->urls();
    if (urls.size() != 1 || !urls.constFirst().isLocalFile()) return {};
    const QUrl& url = urls.constFirst();
    if (!url.host().isEmpty()) return url.toLocalFile();
    // The path's bytes as the URL carries them: a name that is not UTF-8 comes percent-encoded, and
    // decoding it as text would lose those bytes.
    return NameFromBytes(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

// A copy (or a link), never a move. Whether the drag is taken.
bool TakeAsCopy(QDropEvent* pEvent) {
    const Qt::DropActions actions = pEvent->possibleActions();
    if (actions & Qt::CopyAction)
        pEvent->setDropAction(Qt::CopyAction);
    else if (actions & Qt::LinkAction)
        pEvent->setDropAction(Qt::LinkAction);
    else
        return false;
    pEvent->accept();
    return true;
}

} // namespace

CFileDrop::CFileDrop(QWidget* pTarget, std::function<bool()> busy,
                     std::function<void(const QString&)> dropped)
    : QObject(pTarget), m_busy(std::move(busy)), m_dropped(std::move(dropped)) {
    pTarget->setAcceptDrops(true);
    pTarget->installEventFilter(this);
}

bool CFileDrop::eventFilter(QObject* pWatched, QEvent* pEvent) {
    switch (pEvent->type()) {
    case QEvent::DragEnter: {
        auto* pEnter = static_cast<QDragEnterEvent*>(pEvent);
        if (!m_busy() && !DroppedFile(pEnter->mimeData()).isEmpty()) (void)TakeAsCopy(pEnter);
        return true;
    }
    case QEvent::DragMove: {
        auto* pMove = static_cast<QDragMoveEvent*>(pEvent);
        if (!m_busy() && !DroppedFile(pMove->mimeData()).isEmpty())
            (void)TakeAsCopy(pMove);
        else
            pMove->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* pDrop = static_cast<QDropEvent*>(pEvent);
        const QString path = DroppedFile(pDrop->mimeData());
        if (path.isEmpty() || m_busy() || !TakeAsCopy(pDrop)) return true;
        QTimer::singleShot(0, this, [this, path] {
            if (!m_busy()) m_dropped(path);
        });
        return true;
    }
    default:
        return QObject::eventFilter(pWatched, pEvent);
    }
}
