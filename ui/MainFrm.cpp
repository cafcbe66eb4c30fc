#include "ui/MainFrm.h"

#include "framework/Trace.h"
#include "res/ResourceIds.h"
#include "ui/Overview.h"
#include "ui/TamzuView.h"

#include <QDockWidget>

const fw::CClassRecord CMainFrame::kClass = fw::MakeClassRecord<CMainFrame>("CMainFrame", &fw::kFrameClass);

namespace {
// The span has a pane of its own, so that the notes and prompts of the status line never hide it.
const unsigned kIndicators[] = {
    fw::kIndicatorSeparator, // status line
    res::kStrIndicatorSpan,  res::kStrIndicatorKana,   res::kStrIndicatorCaps,
    res::kStrIndicatorNum,   res::kStrIndicatorScroll,
};

// A visible child along the frame's bottom edge with a border on top: 0x50008200.
constexpr unsigned kStatusBarStyle =
    fw::kBarChild | fw::kBarVisible | fw::kBarAlignBottom | fw::kBarBorderTop;
} // namespace

CMainFrame::CMainFrame() = default;
CMainFrame::~CMainFrame() = default;

// The span views a static array, so it stays valid after the call.
std::span<const unsigned> CMainFrame::Indicators() {
    return kIndicators;
}

int CMainFrame::PreCreateWindow(fw::CWindowParams& params) {
    return fw::CFrameWindow::PreCreateWindow(params) ? 1 : 0;
}

int CMainFrame::OnCreate(const fw::CNewParts& parts) {
    if (fw::CFrameWindow::OnCreate(parts) == -1) return -1;
    if (!m_wndStatusBar.CreateBar(this, kStatusBarStyle, res::kCmdStatusBar) ||
        !m_wndStatusBar.SetIndicators(kIndicators)) {
        fw::Trace("Failed to create status bar\n");
        return -1;
    }
    // Docked below the client area, fixed there: the view stays the frame's central widget.
    auto* pDock = new QDockWidget(this);
    pDock->setObjectName(QStringLiteral("overview"));
    pDock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    pDock->setTitleBarWidget(new QWidget(pDock));
    m_pOverview = new COverviewStrip(dynamic_cast<CTamzuView*>(GetActiveView()), pDock);
    pDock->setWidget(m_pOverview);
    addDockWidget(Qt::BottomDockWidgetArea, pDock);
    return 0;
}

void CMainFrame::AssertValid() const {
    fw::CFrameWindow::AssertValid();
}

void CMainFrame::Dump(std::ostream& os) const {
    fw::CFrameWindow::Dump(os);
}
