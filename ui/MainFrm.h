// The main frame: menu 128, the view as client area, the overview strip below it and a six-pane
// status bar. It has a tool-bar member that is never made into a window, so no tool bar ever appears.
#pragma once

#include "framework/ClassRecord.h"
#include "framework/FrameWindow.h"
#include "framework/StatusBar.h"

#include <QToolBar>
#include <span>

class COverviewStrip;

class CMainFrame : public fw::CFrameWindow {
    Q_OBJECT
public:
    CMainFrame();
    ~CMainFrame() override;

    static const fw::CClassRecord kClass;
    // The status bar's panes, left to right: the status line, the span of the panels, then kana,
    // caps, num and scroll lock.
    static std::span<const unsigned> Indicators();

    // Hands the parameters to the framework unchanged; 0 when it refuses them, else 1.
    int PreCreateWindow(fw::CWindowParams& params) override;
    // The framework's creation (which makes the view), then the status bar and the overview strip;
    // -1 on failure.
    int OnCreate(const fw::CNewParts& parts) override;

    void AssertValid() const override;
    void Dump(std::ostream& os) const override;

    fw::CPaneStatusBar m_wndStatusBar;
    QToolBar m_wndToolBar;
    COverviewStrip* m_pOverview = nullptr; // the frame's child, below the view
};
