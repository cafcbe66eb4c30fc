#include "framework/FrameWindow.h"

#include "framework/ClassRecord.h"
#include "framework/Document.h"
#include "framework/Resource.h"
#include "framework/StatusBar.h"
#include "framework/View.h"
#include "framework/WinApp.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QWheelEvent>
#include <cassert>
#include <cstdlib>
#include <exception>
#include <ostream>

namespace fw {

namespace {
// Holds the view at no less than the size it asks for: a smaller window scrolls it, a larger one
// gives it the room. Its own size hint is the view's whole, where Qt's would cut it to a few lines.
// The keys are the view's: the scroller never takes the focus, and its bars move by dragging and by
// the wheel events that the view passes on (Shift+wheel).
class CViewScroller final : public QScrollArea {
public:
    explicit CViewScroller(QWidget* pParent) : QScrollArea(pParent) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setFocusPolicy(Qt::NoFocus);
    }
    QSize sizeHint() const override { return widget() ? widget()->sizeHint() : QScrollArea::sizeHint(); }

protected:
    void wheelEvent(QWheelEvent* pEvent) override {
        // A wheel that turns up and down moves the bar across when there is nothing to move down.
        QScrollBar* pDown = verticalScrollBar();
        if (std::abs(pEvent->angleDelta().y()) >= std::abs(pEvent->angleDelta().x()) &&
            pDown->minimum() == pDown->maximum()) {
            QCoreApplication::sendEvent(horizontalScrollBar(), pEvent);
            return;
        }
        QScrollArea::wheelEvent(pEvent);
    }
};
} // namespace

CFrameWindow::CFrameWindow() = default;
CFrameWindow::~CFrameWindow() {
    // The view outlives this part of the frame by a moment, while the widget deletes its children.
    if (m_pView) m_pView->SetFrame(nullptr);
}

bool CFrameWindow::CreateFrame(int nIDResource, const CNewParts& parts) {
    m_nIDResource = nIDResource;
    m_params = CWindowParams{};
    m_params.title = StringField(static_cast<unsigned>(nIDResource), 0);
    if (m_params.title.isEmpty()) m_params.title = LoadText(kStrAppTitle);
    // Called before the flags, title and size are applied, so an override can still change them;
    // returning 0 stops the creation.
    if (!PreCreateWindow(m_params)) return false;

    // CustomizeWindowHint drops the platform's default decorations, so the title bar parts follow
    // the style bits. The close button is given whatever the style says.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint;
    if (m_params.fStyle & kFrameCaption) flags |= Qt::WindowTitleHint;
    if (m_params.fStyle & kFrameSysMenu) flags |= Qt::WindowSystemMenuHint;
    if (m_params.fStyle & kFrameMinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
    if (m_params.fStyle & kFrameMaximizeBox) flags |= Qt::WindowMaximizeButtonHint;
    setWindowFlags(flags);
    setWindowTitle(m_params.title);
    if (!m_params.rect.isEmpty())
        setGeometry(m_params.rect);
    else if (const QScreen* pScreen = QGuiApplication::primaryScreen())
        resize(pScreen->availableSize() * 3 / 4); // the platform's default: most of the screen

    BuildMenu(nIDResource);
    BuildAccelerators(nIDResource);
    if (const QIcon icon = MakeIcon(nIDResource); !icon.isNull()) setWindowIcon(icon);

    // The view has to exist before the size hint is used below. After a false return the caller
    // still owns the frame and has to destroy it.
    if (OnCreate(parts) == -1) return false;
    // On an available area of 1280 by 800 the frame starts at 960 by 600; a hint of 1000 by 500
    // widens it to 1000 by 600. A rectangle given in the parameters is not adjusted this way.
    if (m_params.rect.isEmpty()) {
        // Large enough for what the view asks to show, menu and bars included, where the screen
        // holds it: at a high scale factor three quarters of the screen can be too small.
        if (const QScreen* pScreen = QGuiApplication::primaryScreen())
            resize(size().expandedTo(sizeHint()).boundedTo(pScreen->availableSize()));
    }
    // Comes last because it overrides both ways of sizing above: without kFrameThickFrame the size
    // hint wins even over a given rectangle.
    if (!(m_params.fStyle & kFrameThickFrame)) setFixedSize(sizeHint());
    return true;
}

int CFrameWindow::PreCreateWindow(CWindowParams& params) {
    return (void)params, 1;
}

int CFrameWindow::OnCreate(const CNewParts& parts) {
    if (!parts.pViewClass) return 0;
    CCmdTarget* pObj = parts.pViewClass->CreateObject();
    CView* pView = dynamic_cast<CView*>(pObj);
    if (!pView) {
        delete pObj;
        return -1;
    }
    pView->SetDocument(parts.pDoc);
    pView->SetFrame(this);
    if (pView->sizeHint().isValid()) pView->setMinimumSize(pView->sizeHint());
    auto* pScroller = new CViewScroller(this);
    pScroller->setWidget(pView);
    setCentralWidget(pScroller);
    m_pView = pView;
    // Taken when the window first becomes active.
    pView->setFocus(Qt::OtherFocusReason);
    return 0;
}

// A name from the view takes precedence over the document's title. A document "notes.txt" with the
// application title "Editor" gives "notes.txt - Editor".
void CFrameWindow::OnUpdateFrameTitle() {
    QString appTitle = StringField(static_cast<unsigned>(m_nIDResource), 0);
    if (appTitle.isEmpty()) appTitle = LoadText(kStrAppTitle);
    QString name = m_pView ? m_pView->TitleName() : QString();
    if (const CDocument* pDoc = GetActiveDocument(); name.isEmpty() && pDoc) name = pDoc->GetTitle();
    setWindowTitle(name + QStringLiteral(" - ") + appTitle);
}

CDocument* CFrameWindow::GetActiveDocument() const {
    return m_pView ? m_pView->GetDocument() : nullptr;
}

void CFrameWindow::BuildMenu(int nIDResource) {
    const MenuRes* pRes = FindMenu(nIDResource);
    if (!pRes) return;
    QMenuBar* pBar = menuBar();
    // Emptied first, so that building again does not double the menus.
    pBar->clear();
    // The popup being filled. Each Popup row starts a new menu on the bar, and items or separators
    // outside a popup are dropped.
    QMenu* pMenu = nullptr;
    for (const MenuRow& row : pRes->rows) {
        switch (row.kind) {
        case MenuKind::Popup:
            pMenu = pBar->addMenu(QString::fromUtf8(row.pszText));
            // States are worked out each time the menu opens, so targets need not announce their
            // changes.
            connect(pMenu, &QMenu::aboutToShow, this, [this, pMenu] { UpdateMenu(pMenu); });
            // Puts the idle text back in place of the prompt of the last hovered item.
            connect(pMenu, &QMenu::aboutToHide, this, [this] { SetMessageText(LoadText(kStrIdle)); });
            break;
        case MenuKind::End:
            pMenu = nullptr;
            break;
        case MenuKind::Separator:
            if (pMenu) pMenu->addSeparator();
            break;
        case MenuKind::Item: {
            if (!pMenu) break;
            // The text after a tab is the key shown at the right; the accelerator table does the work.
            QAction* pAction = pMenu->addAction(QString::fromUtf8(row.pszText));
            const CmdId nID = row.nID;
            // UpdateMenu reads the number back from here to ask the targets about the item.
            pAction->setData(nID);
            connect(pAction, &QAction::triggered, this, [this, nID] { RouteCmd(nID); });
            connect(pAction, &QAction::hovered, this, [this, nID] { SetMessageText(PromptOf(nID)); });
            break;
        }
        }
    }
}

void CFrameWindow::BuildAccelerators(int nIDResource) {
    const AccelRes* pRes = FindAccel(nIDResource);
    if (!pRes) return;
    for (const AccelRow& row : pRes->rows) {
        Qt::KeyboardModifiers mods;
        if (row.fMods & kCtrl) mods |= Qt::ControlModifier;
        if (row.fMods & kShift) mods |= Qt::ShiftModifier;
        if (row.fMods & kAlt) mods |= Qt::AltModifier;
        // The shortcut is separate from the menu item and does not follow its enabled state; a
        // number that no target handles makes RouteCmd return false and nothing happens.
        auto* pShortcut =
            new QShortcut(QKeySequence(QKeyCombination(mods, static_cast<Qt::Key>(row.nKey))), this);
        pShortcut->setContext(Qt::WindowShortcut);
        const CmdId nID = row.nID;
        connect(pShortcut, &QShortcut::activated, this, [this, nID] { RouteCmd(nID); });
    }
}

void CFrameWindow::UpdateMenu(QMenu* pMenu) {
    // An item is enabled while some target would handle it; a bar's item is checked while the bar shows.
    for (QAction* pAction : pMenu->actions()) {
        if (pAction->isSeparator() || !pAction->data().isValid()) continue;
        const CmdId nID = static_cast<CmdId>(pAction->data().toUInt());
        pAction->setEnabled(RouteHasCmd(nID) && RouteCmdEnabled(nID));
        if (QWidget* pBar = GetControlBar(nID)) {
            pAction->setCheckable(true);
            pAction->setChecked(!pBar->isHidden());
        }
    }
}

// Registering a second bar under the same number replaces the first one in lookups.
void CFrameWindow::RegisterControlBar(QWidget* pBar, int nID) {
    m_bars[nID] = pBar;
}

QWidget* CFrameWindow::GetControlBar(int nID) const {
    const auto it = m_bars.find(nID);
    return it == m_bars.end() ? nullptr : it->second;
}

void CFrameWindow::ShowControlBar(int nID, bool bShow) {
    if (QWidget* pBar = GetControlBar(nID)) pBar->setVisible(bShow);
}

// Null when nothing is registered under kStatusBarId or the bar there is of another class, so
// callers have to test the result.
CPaneStatusBar* CFrameWindow::StatusBar() const {
    return qobject_cast<CPaneStatusBar*>(GetControlBar(kStatusBarId));
}

// Without a status bar the text is dropped, so the menu handlers can call this in any case.
void CFrameWindow::SetMessageText(const QString& text) {
    if (CPaneStatusBar* pBar = StatusBar()) pBar->SetPaneText(0, text);
}

QString CFrameWindow::MessageText() const {
    const CPaneStatusBar* pBar = StatusBar();
    return pBar ? pBar->PaneText(0) : QString();
}

void CFrameWindow::SetIndicatorText(unsigned nID, const QString& text) {
    if (CPaneStatusBar* pBar = StatusBar()) pBar->SetPaneText(pBar->CommandToIndex(nID), text);
}

QString CFrameWindow::IndicatorText(unsigned nID) const {
    const CPaneStatusBar* pBar = StatusBar();
    return pBar ? pBar->PaneText(pBar->CommandToIndex(nID)) : QString();
}

void CFrameWindow::ShowMessage(const QString& text) {
    try {
        QMessageBox::warning(this, LoadText(kStrAppTitle), text);
    } catch (const std::exception&) {
        // Nothing is left to tell the user with.
    }
    TakeBackFocus();
}

void CFrameWindow::ShowStringMessage(unsigned nStringId) {
    try {
        ShowMessage(LoadText(nStringId));
    } catch (const std::exception&) {
        // Nothing is left to tell the user with.
    }
}

bool CFrameWindow::RouteCmd(CmdId nID) {
    const bool bHandled = OfferCmd(nID);
    TakeBackFocus();
    return bHandled;
}

void CFrameWindow::TakeBackFocus() {
    if (!m_pView || QApplication::activeModalWidget()) return;
    // A dialog that closed leaves the activation to the window system, which may give it to no one.
    if (isVisible() && !QApplication::activeWindow()) activateWindow();
    m_pView->setFocus(Qt::OtherFocusReason);
}

bool CFrameWindow::OfferCmd(CmdId nID) {
    if (m_pView && m_pView->OnCmdMsg(nID)) return true;
    if (CDocument* pDoc = GetActiveDocument(); pDoc && pDoc->OnCmdMsg(nID)) return true;
    if (OnCmdMsg(nID)) return true;
    CWinApplication* pApp = CWinApplication::Instance();
    return pApp && pApp->OnCmdMsg(nID);
}

// Must ask the same targets as RouteCmd, or a menu item could be enabled that no target handles.
bool CFrameWindow::RouteHasCmd(CmdId nID) const {
    if (m_pView && m_pView->HasCmd(nID)) return true;
    if (const CDocument* pDoc = GetActiveDocument(); pDoc && pDoc->HasCmd(nID)) return true;
    if (HasCmd(nID)) return true;
    const CWinApplication* pApp = CWinApplication::Instance();
    return pApp && pApp->HasCmd(nID);
}

bool CFrameWindow::RouteCmdEnabled(CmdId nID) const {
    // The target that would handle the command says.
    if (m_pView && m_pView->HasCmd(nID)) return m_pView->CmdEnabled(nID);
    if (const CDocument* pDoc = GetActiveDocument(); pDoc && pDoc->HasCmd(nID)) return pDoc->CmdEnabled(nID);
    if (HasCmd(nID)) return CmdEnabled(nID);
    const CWinApplication* pApp = CWinApplication::Instance();
    return pApp == nullptr || pApp->CmdEnabled(nID);
}

// An override in a derived frame has to pass unhandled numbers on to this one, or the bars'
// commands stop working.
bool CFrameWindow::OnCmdMsg(CmdId nID) {
    // A control bar's number toggles that bar.
    if (QWidget* pBar = GetControlBar(nID)) {
        pBar->setVisible(pBar->isHidden());
        return true;
    }
    return CCmdTarget::OnCmdMsg(nID);
}

// Mirrors OnCmdMsg: both accept the registered bars' numbers, so a bar's menu item is enabled.
bool CFrameWindow::HasCmd(CmdId nID) const {
    return GetControlBar(nID) != nullptr || CCmdTarget::HasCmd(nID);
}

void CFrameWindow::AssertValid() const {
    CCmdTarget::AssertValid();
    const auto* pScroller = qobject_cast<const QScrollArea*>(centralWidget());
    assert(!m_pView || (pScroller && pScroller->widget() == static_cast<const QWidget*>(m_pView)));
    (void)pScroller;
}

void CFrameWindow::Dump(std::ostream& os) const {
    CCmdTarget::Dump(os);
    os << "  frame \"" << windowTitle().toStdString() << "\", " << m_bars.size() << " control bar(s)\n";
}

} // namespace fw
