#include "framework/View.h"

#include "framework/Printing.h"
#include "framework/Surface.h"

#include "framework/Dialog.h"
#include "framework/Document.h"

#include <QAction>
#include <QFocusEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScreen>
#include <QTimer>

namespace fw {

CView::CView(QWidget* pParent) : QWidget(pParent) {
    // The paint event erases to white itself; the system background would only flicker first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The view's keys reach it from the start and again after a click.
    setFocusPolicy(Qt::StrongFocus);
}

CView::~CView() = default;

QString CView::TitleName() const {
    return m_pDocument ? m_pDocument->GetTitle() : QString();
}

void CView::paintEvent(QPaintEvent* pEvent) {
    (void)pEvent;
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // A hidden view is only ever rendered into an image, where nothing else waits to be painted.
    if (isVisible() && HasPendingDrawWork()) {
        if (!m_bWorkQueued) {
            m_bWorkQueued = true;
            QTimer::singleShot(0, this, &CView::RunPendingDrawWork);
        }
        return;
    }
    CDrawSurface dc(&painter);
    OnDraw(&dc);
}

void CView::focusInEvent(QFocusEvent* pEvent) {
    pEvent->accept();
}

void CView::focusOutEvent(QFocusEvent* pEvent) {
    pEvent->accept();
}

void CView::RunPendingDrawWork() {
    m_bWorkQueued = false;
    if (!HasPendingDrawWork()) {
        update();
        return;
    }
    DoPendingDrawWork();
    // Still pending: someone else is doing the work and repaints when it is done.
    if (!HasPendingDrawWork()) update();
}

int CView::OnPreparePrinting(CPrintInfo* pInfo) {
    return DoPreparePrinting(pInfo);
}

void CView::OnBeginPrinting(CDrawSurface* pDC, CPrintInfo* pInfo) {
    (void)pDC, (void)pInfo;
}

void CView::OnPrint(CDrawSurface* pDC, CPrintInfo* pInfo) {
    (void)pInfo;
    OnDraw(pDC);
}

void CView::OnEndPrinting(CDrawSurface* pDC, CPrintInfo* pInfo) {
    (void)pDC, (void)pInfo;
}

int CView::DoPreparePrinting(CPrintInfo* pInfo) {
    if (pInfo->m_bPreview || pInfo->m_bDirect) return 1;
    QPrintDialog dlg(&AppPrinter(), this);
    MakeDialogOf(&dlg);
    const int nMax = pInfo->GetMaxPage() > 0 ? pInfo->GetMaxPage() : 1;
    dlg.setMinMax(pInfo->m_nMinPage, nMax);
    if (dlg.exec() != QDialog::Accepted) return 0;
    if (AppPrinter().printRange() == QPrinter::PageRange) {
        pInfo->m_nFromPage = AppPrinter().fromPage();
        pInfo->m_nToPage = AppPrinter().toPage();
    }
    return 1;
}

void CView::OnFilePrint() {
    // The job, and the PDF a printer may make of it, are named after what the view shows.
    AppPrinter().setDocName(TitleName());
    CPrintInfo info;
    (void)PrintJob(this, &info, &AppPrinter());
}

void CView::OnFilePrintPreview() {
    CPrintInfo info;
    info.m_bPreview = true;
    if (OnPreparePrinting(&info) == 0) return;
    AppPrinter().setDocName(TitleName());
    QPrintPreviewDialog dlg(&AppPrinter(), this);
    MakeDialogOf(&dlg);
    // Large enough to read the picture: most of the screen, with the whole page fitted in.
    if (const QScreen* pScreen = window()->screen()) {
        const QRect avail = pScreen->availableGeometry();
        QRect rect(QPoint(), avail.size() * 9 / 10);
        rect.moveCenter(avail.center());
        dlg.setGeometry(rect);
    }
    if (auto* pPreview = dlg.findChild<QPrintPreviewWidget*>())
        pPreview->setZoomMode(QPrintPreviewWidget::FitInView);
    if (auto* pFitPage = dlg.findChild<QAction*>(QStringLiteral("fitPageAction"))) pFitPage->setChecked(true);
    // The preview asks for its pages again whenever its page set-up changes; each pass is a whole job.
    connect(&dlg, &QPrintPreviewDialog::paintRequested, this, [this, &info](QPrinter* pPrinter) {
        CPrintInfo pass = info;
        (void)PrintPages(this, &pass, pPrinter);
    });
    dlg.exec();
}

} // namespace fw
