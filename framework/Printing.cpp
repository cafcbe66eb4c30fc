#include "framework/Printing.h"

#include "framework/Surface.h"
#include "framework/View.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPrinter>
#include <algorithm>

namespace fw {

int CPrintInfo::GetFromPage() const {
    return std::max(m_nFromPage, m_nMinPage);
}

int CPrintInfo::GetToPage() const {
    const int nLast = m_nMaxPage > 0 ? m_nMaxPage : 1; // no count set: the first page only
    return m_nToPage > 0 ? std::min(m_nToPage, nLast) : nLast;
}

namespace {
QPrinter* s_pAppPrinter = nullptr;
}

QPrinter& AppPrinter() {
    if (!s_pAppPrinter) {
        s_pAppPrinter = new QPrinter(QPrinter::HighResolution);
        // A page is drawn in device units; at 600 dots per inch a picture meant for a printer of
        // that density keeps its size, where the 1200 of a PDF or high-density printer halves it.
        s_pAppPrinter->setResolution(600);
        // Released with the application, while the print support it needs is still there.
        qAddPostRoutine([] {
            delete s_pAppPrinter;
            s_pAppPrinter = nullptr;
        });
    }
    return *s_pAppPrinter;
}

bool PrintPages(CView* pView, CPrintInfo* pInfo, QPagedPaintDevice* pDevice) {
    QPainter painter;
    if (!painter.begin(pDevice)) return false;
    pInfo->m_rectDraw = painter.viewport();
    {
        CDrawSurface dc(&painter);
        pView->OnBeginPrinting(&dc, pInfo);
    }
    bool bOk = true;
    for (int nPage = pInfo->GetFromPage(); nPage <= pInfo->GetToPage() && pInfo->m_bContinuePrinting;
         ++nPage) {
        if (nPage != pInfo->GetFromPage() && !pDevice->newPage()) {
            bOk = false;
            break;
        }
        pInfo->m_nCurPage = nPage;
        // Each page starts from a fresh surface: default mapping, font and pen.
        painter.save();
        {
            CDrawSurface dc(&painter);
            pView->OnPrint(&dc, pInfo);
        }
        painter.restore();
    }
    {
        CDrawSurface dc(&painter);
        pView->OnEndPrinting(&dc, pInfo);
    }
    return painter.end() && bOk;
}

bool PrintJob(CView* pView, CPrintInfo* pInfo, QPagedPaintDevice* pDevice) {
    if (pView->OnPreparePrinting(pInfo) == 0) return false;
    return PrintPages(pView, pInfo, pDevice);
}

bool PrintDirect(CView* pView, QPagedPaintDevice* pDevice) {
    CPrintInfo info;
    info.m_bDirect = true;
    return PrintJob(pView, &info, pDevice);
}

} // namespace fw
