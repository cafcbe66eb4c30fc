// The status bar: a row of panes addressed by number. Pane 0 (a separator in the indicator list)
// stretches and carries the status line; a lock-key pane shows its string while its lock is on, read
// from an ILockKeySource; any other pane is sized for its string and shows what SetPaneText gives it,
// blank until then.
#pragma once

#include "framework/LockKeys.h"

#include <QStatusBar>
#include <QTimer>
#include <memory>
#include <span>
#include <vector>

class QLabel;

namespace fw {

class CFrameWindow;

// Bar styles, as numbers (the status bar takes kBarChild | kBarVisible | kBarAlignBottom |
// kBarBorderTop, 0x50008200).
enum : unsigned {
    kBarChild = 0x40000000,
    kBarVisible = 0x10000000,
    kBarAlignBottom = 0x00008000,
    kBarBorderTop = 0x00000200,
};

// Standard indicator numbers (their strings give the panes' texts).
enum : unsigned {
    kIndicatorSeparator = 0,
    kIndicatorExt = 59136,
    kIndicatorCaps = 59137,
    kIndicatorNum = 59138,
    kIndicatorScroll = 59139,
    kIndicatorOvr = 59140,
    kIndicatorRec = 59141,
    kIndicatorKana = 59142,
};

class CPaneStatusBar : public QStatusBar {
    Q_OBJECT
public:
    CPaneStatusBar();
    ~CPaneStatusBar() override;

    // Makes this the status bar of pParent under control number nID; shown when fStyle has
    // kBarVisible. False when pParent is null.
    bool CreateBar(CFrameWindow* pParent, unsigned fStyle, int nID);
    // One pane per entry, left to right; false (and no panes) when an entry other than a
    // separator has no string.
    bool SetIndicators(std::span<const unsigned> ids);

    int PaneCount() const { return static_cast<int>(m_panes.size()); }
    unsigned PaneId(int n) const;
    int CommandToIndex(unsigned nID) const; // -1 when no pane has that number
    QString PaneText(int n) const;
    void SetPaneText(int n, const QString& text);
    unsigned Style() const { return m_fStyle; }

    void SetLockKeySource(std::unique_ptr<ILockKeySource> pSource);
    // Reads the lock keys again and shows or blanks their panes.
    void RefreshLockKeys();

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    struct Pane {
        unsigned nID;
        QLabel* pLabel;
        QString text; // the text shown while the pane is on
    };
    std::vector<Pane> m_panes;
    std::unique_ptr<ILockKeySource> m_pLockKeys;
    QTimer m_poll;
    unsigned m_fStyle = 0;
};

} // namespace fw
