/*
 * Shows a row of labels, one per indicator number, and keeps the lock-key labels in step with the
 * keyboard. SetIndicators builds m_panes and starts two triggers, an event filter on the
 * application and the poll timer, which both end in RefreshLockKeys. That method asks m_pLockKeys
 * for each lock and shows or blanks the pane's stored text. CreateBar, which attaches the bar to
 * its frame, does not depend on the panes.
 */
#include "framework/StatusBar.h"

#include "framework/FrameWindow.h"
#include "framework/Resource.h"
#include "framework/WinApp.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <optional>

namespace fw {

namespace {
// An empty result marks a pane that follows no lock; RefreshLockKeys relies on it to leave such
// panes alone.
std::optional<LockKey> LockKeyOf(unsigned nID) {
    switch (nID) {
    case kIndicatorKana:
        return LockKey::Kana;
    case kIndicatorCaps:
        return LockKey::Caps;
    case kIndicatorNum:
        return LockKey::Num;
    case kIndicatorScroll:
        return LockKey::Scroll;
    default:
        return std::nullopt;
    }
}

// The type test comes first because only key events may be cast to QKeyEvent.
bool IsLockKeyEvent(const QEvent* pEvent) {
    if (pEvent->type() != QEvent::KeyPress && pEvent->type() != QEvent::KeyRelease) return false;
    switch (static_cast<const QKeyEvent*>(pEvent)->key()) {
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Kana_Lock:
    case Qt::Key_Kana_Shift:
    case Qt::Key_Hiragana_Katakana:
        return true;
    default:
        return false;
    }
}
} // namespace

CPaneStatusBar::CPaneStatusBar() {
    setSizeGripEnabled(true);
    // Lock keys pressed in another window reach no key event here; a light poll catches them.
    m_poll.setInterval(500);
    connect(&m_poll, &QTimer::timeout, this, &CPaneStatusBar::RefreshLockKeys);
}

CPaneStatusBar::~CPaneStatusBar() {
    if (qApp) qApp->removeEventFilter(this);
}

bool CPaneStatusBar::CreateBar(CFrameWindow* pParent, unsigned fStyle, int nID) {
    if (!pParent) return false;
    m_fStyle = fStyle;
    // The main window takes ownership of the bar here, so the caller must not delete it
    // afterwards.
    pParent->setStatusBar(this);
    pParent->RegisterControlBar(this, nID);
    setVisible((fStyle & kBarVisible) != 0);
    return true;
}

bool CPaneStatusBar::SetIndicators(std::span<const unsigned> ids) {
    // The new list is collected aside and the old labels go only after every string is found, so a
    // failed call leaves the present panes as they were.
    std::vector<Pane> panes;
    for (unsigned nID : ids) {
        if (nID == kIndicatorSeparator) {
            panes.push_back({nID, nullptr, QString()});
            continue;
        }
        const char* psz = FindString(nID);
        if (!psz) return false;
        panes.push_back({nID, nullptr, QString::fromUtf8(psz)});
    }
    for (Pane& p : m_panes)
        delete p.pLabel;
    m_panes = std::move(panes);
    bool bStretched = false;
    for (Pane& p : m_panes) {
        p.pLabel = new QLabel(this);
        // Only the first separator stretches. A later one becomes a framed pane with empty text, 8
        // pixels wide at least.
        if (p.nID == kIndicatorSeparator && !bStretched) {
            // A long note is cut at the window's edge; it never widens the window.
            p.pLabel->setSizePolicy(QSizePolicy::Ignored, p.pLabel->sizePolicy().verticalPolicy());
            addWidget(p.pLabel, 1);
            bStretched = true;
        } else {
            // Sized for the text so that the bar does not shift when a pane turns on or off.
            p.pLabel->setFrameShape(QFrame::Panel);
            p.pLabel->setFrameShadow(QFrame::Sunken);
            p.pLabel->setAlignment(Qt::AlignCenter);
            p.pLabel->setMinimumWidth(p.pLabel->fontMetrics().horizontalAdvance(p.text) + 8);
            addPermanentWidget(p.pLabel);
        }
    }
    if (!m_panes.empty() && m_panes[0].nID == kIndicatorSeparator) SetPaneText(0, LoadText(kStrIdle));
    // A source given earlier through SetLockKeySource is kept.
    if (!m_pLockKeys) m_pLockKeys = MakeSystemLockKeySource();
    // Calling SetIndicators again does not double the filter, since Qt just moves one that is
    // already installed.
    if (qApp) qApp->installEventFilter(this);
    m_poll.start();
    RefreshLockKeys();
    return true;
}

unsigned CPaneStatusBar::PaneId(int n) const {
    // An n out of range gives the same number as a separator pane; compare n with PaneCount to
    // tell them apart.
    return n >= 0 && n < PaneCount() ? m_panes[static_cast<std::size_t>(n)].nID : kIndicatorSeparator;
}

int CPaneStatusBar::CommandToIndex(unsigned nID) const {
    // The first match wins, so 0 finds the leftmost separator.
    for (int i = 0; i < PaneCount(); ++i)
        if (m_panes[static_cast<std::size_t>(i)].nID == nID) return i;
    return -1;
}

QString CPaneStatusBar::PaneText(int n) const {
    return n >= 0 && n < PaneCount() ? m_panes[static_cast<std::size_t>(n)].pLabel->text() : QString();
}

void CPaneStatusBar::SetPaneText(int n, const QString& text) {
    if (n >= 0 && n < PaneCount()) m_panes[static_cast<std::size_t>(n)].pLabel->setText(text);
}

void CPaneStatusBar::SetLockKeySource(std::unique_ptr<ILockKeySource> pSource) {
    m_pLockKeys = std::move(pSource);
    RefreshLockKeys();
}

void CPaneStatusBar::RefreshLockKeys() {
    for (Pane& p : m_panes) {
        const std::optional<LockKey> key = LockKeyOf(p.nID);
        if (!key) continue; // the status line and the text panes keep what they were given
        // Without a source every lock counts as off and its pane goes blank.
        const bool bOn = m_pLockKeys && m_pLockKeys->IsOn(*key);
        const QString shown = bOn ? p.text : QString();
        // The poll comes here twice a second, so unchanged labels are not touched.
        if (p.pLabel->text() != shown) p.pLabel->setText(shown);
    }
}

// The event is only observed: the base class decides whether it goes on. With this as its context,
// the delayed call is dropped if the bar is destroyed first.
bool CPaneStatusBar::eventFilter(QObject* pWatched, QEvent* pEvent) {
    // The server changes the indicator after the key event, so read it once the event is done.
    if (IsLockKeyEvent(pEvent)) QTimer::singleShot(0, this, &CPaneStatusBar::RefreshLockKeys);
    return QStatusBar::eventFilter(pWatched, pEvent);
}

} // namespace fw
