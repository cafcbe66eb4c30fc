#include "ui/Progress.h"

#include "framework/Dialog.h"
#include "framework/FrameServices.h"
#include "framework/Resource.h"
#include "framework/WinApp.h"
#include "res/ResourceIds.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <QTimer>
#include <QWindow>
#include <algorithm>

namespace {

int Percent(double dFraction) {
    return static_cast<int>(std::clamp(dFraction, 0.0, 1.0) * 100.0);
}

} // namespace

CStatusLineProgress::CStatusLineProgress(fw::IFrameServices* pFrame) : m_pFrame(pFrame) {
    if (m_pFrame == nullptr || !m_pFrame->HasStatusLine()) return;
    m_fn = [this](double dFraction) {
        const int nPct = Percent(dFraction);
        if (nPct == m_nShown) return;
        if (m_nShown < 0) m_saved = m_pFrame->MessageText();
        m_nShown = nPct;
        m_pFrame->SetMessageText(fw::LoadText(res::kStrComputing).arg(nPct));
        // Paints the status line; user input waits, so no command can start meanwhile.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
}

CStatusLineProgress::~CStatusLineProgress() {
    if (m_nShown >= 0) m_pFrame->SetMessageText(m_saved);
}

CSaveProgress::CSaveProgress(QWidget* pParent) : m_pParent(pParent) {
    m_fn = [this](double dFraction) {
        const int nPct = Percent(dFraction);
        if (!m_pDlg) {
            m_pDlg = std::make_unique<QProgressDialog>(fw::LoadText(res::kStrSaving).arg(0),
                                                       fw::LoadText(res::kStrSaveCancel), 0, 100, m_pParent);
            fw::MakeDialogOf(m_pDlg.get(), m_pParent);
            m_pDlg->setWindowTitle(fw::LoadText(fw::kStrAppTitle));
            m_pDlg->setWindowModality(Qt::WindowModal);
            m_pDlg->setMinimumDuration(0);
            m_pDlg->setAutoReset(false);
            ShowWhole();
        }
        m_pDlg->setValue(nPct);
        m_pDlg->setLabelText(fw::LoadText(res::kStrSaving).arg(nPct));
        QCoreApplication::processEvents();
    };
    m_cancelled = [this] {
        if (m_pDlg) QCoreApplication::processEvents();
        return m_pDlg && m_pDlg->wasCanceled();
    };
}

CSaveProgress::~CSaveProgress() = default;

void CSaveProgress::ShowWhole() {
    m_pDlg->show();
    // The window manager frames and maps the dialog in its own time, and the job's next report may
    // be far off: the dialog is painted once it can be seen, or after a second without.
    QTimer giveUp; // its timeout also wakes the wait below
    giveUp.setSingleShot(true);
    giveUp.start(1000);
    while (!(m_pDlg->windowHandle() && m_pDlg->windowHandle()->isExposed()) && giveUp.isActive())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    m_pDlg->repaint();
}
