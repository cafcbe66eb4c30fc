// The frame: the main window that holds the menu, the accelerators, the view as its client area
// and the control bars. It routes a command to the active view, the document, itself and the
// application, in that order.
#pragma once

#include "framework/CmdTarget.h"
#include "framework/FrameServices.h"

#include <QMainWindow>
#include <QString>
#include <map>

class QAction;
class QMenu;

namespace fw {

struct CClassRecord;
class CDocument;
class CPaneStatusBar;
class CView;

// Frame window styles; the default has them all.
enum : unsigned {
    kFrameCaption = 1u << 0,
    kFrameSysMenu = 1u << 1,
    kFrameThickFrame = 1u << 2, // resizable
    kFrameMinimizeBox = 1u << 3,
    kFrameMaximizeBox = 1u << 4,
    kFrameDefaultStyle =
        kFrameCaption | kFrameSysMenu | kFrameThickFrame | kFrameMinimizeBox | kFrameMaximizeBox,
};

// The control number of the frame's status bar, which is also its show/hide command.
inline constexpr int kStatusBarId = 59393;

// What PreCreateWindow may change before the window is made; an empty rectangle leaves the
// position and size to the platform.
struct CWindowParams {
    QString title;
    unsigned fStyle = kFrameDefaultStyle;
    QRect rect;
};

// What the frame's creation needs to make the view.
struct CNewParts {
    const CClassRecord* pViewClass;
    CDocument* pDoc;
};

class CFrameWindow : public QMainWindow, public CCmdTarget, public IFrameServices {
    Q_OBJECT
public:
    CFrameWindow();
    ~CFrameWindow() override;

    // PreCreateWindow, then the menu, accelerators and icon of resource nIDResource, then
    // OnCreate. False when PreCreateWindow returns 0 or OnCreate returns -1.
    bool CreateFrame(int nIDResource, const CNewParts& parts);
    // May change the parameters; 0 stops the creation. The base accepts them as they are.
    virtual int PreCreateWindow(CWindowParams& params);
    // Creates the view from parts as the client area, tied to the document and to this frame; -1
    // on failure.
    virtual int OnCreate(const CNewParts& parts);

    // "NAME - title": NAME is what the active view shows, the title field 0 of the document string.
    void OnUpdateFrameTitle() override;

    CView* GetActiveView() const { return m_pView; }
    CDocument* GetActiveDocument() const;
    const CWindowParams& Params() const { return m_params; }

    // Control bars, found by their control number; the number is also the command that shows
    // or hides the bar.
    void RegisterControlBar(QWidget* pBar, int nID);
    QWidget* GetControlBar(int nID) const;
    void ShowControlBar(int nID, bool bShow);
    // Pane 0 of the status bar; nothing without one.
    void SetMessageText(const QString& text) override;
    QString MessageText() const override;
    bool HasStatusLine() const override { return StatusBar() != nullptr; }
    void SetIndicatorText(unsigned nID, const QString& text) override;
    QString IndicatorText(unsigned nID) const override;
    CPaneStatusBar* StatusBar() const;

    // The message box; the view has the focus again after it.
    void ShowMessage(const QString& text) override;
    void ShowStringMessage(unsigned nStringId) override;

    // Active view, document, this frame, the application: the first that handles nID wins. The
    // keyboard focus goes back to the view after it, whatever the command opened and closed.
    bool RouteCmd(CmdId nID);
    // Once no modal dialog is left: the window active again if none is, and the view focused.
    void TakeBackFocus();
    bool RouteHasCmd(CmdId nID) const;
    // Whether the target that handles nID can run it now (CCmdTarget::CmdEnabled).
    bool RouteCmdEnabled(CmdId nID) const;

    bool OnCmdMsg(CmdId nID) override;
    bool HasCmd(CmdId nID) const override;
    void AssertValid() const override;
    void Dump(std::ostream& os) const override;

private:
    bool OfferCmd(CmdId nID);
    void BuildMenu(int nIDResource);
    void BuildAccelerators(int nIDResource);
    void UpdateMenu(QMenu* pMenu);

    CView* m_pView = nullptr;
    int m_nIDResource = 0;
    CWindowParams m_params;
    std::map<int, QWidget*> m_bars;
};

} // namespace fw
