// The view: a widget that shows its document by drawing on a surface, and prints the same picture.
#pragma once

#include "framework/CmdTarget.h"

#include <QWidget>

namespace fw {

class CDocument;
class CDrawSurface;
class IFrameServices;
struct CPrintInfo;

class CView : public QWidget, public CCmdTarget {
    Q_OBJECT

public:
    explicit CView(QWidget* pParent = nullptr);
    ~CView() override;

    CDocument* GetDocument() const { return m_pDocument; }
    void SetDocument(CDocument* pDocument) { m_pDocument = pDocument; }
    // The frame that made the view and holds it; nullptr for a view alone.
    IFrameServices* GetFrame() const { return m_pFrame; }
    void SetFrame(IFrameServices* pFrame) { m_pFrame = pFrame; }

    // Draws the view's picture; called for every repaint, printed page and preview page.
    virtual void OnDraw(CDrawSurface* pDC) = 0;

    // Printing hooks, called in this order by the printing sequence. OnPreparePrinting returns 0 to
    // cancel the job; the base prepares through DoPreparePrinting.
    virtual int OnPreparePrinting(CPrintInfo* pInfo);
    virtual void OnBeginPrinting(CDrawSurface* pDC, CPrintInfo* pInfo);
    // Prints one page; the base draws it through OnDraw.
    virtual void OnPrint(CDrawSurface* pDC, CPrintInfo* pInfo);
    virtual void OnEndPrinting(CDrawSurface* pDC, CPrintInfo* pInfo);

    // The print dialog on the application's printer: 0 when cancelled, else 1. A preview or a direct
    // job skips the dialog.
    int DoPreparePrinting(CPrintInfo* pInfo);

    // The name of what the view shows, for the frame's title and the print job's: the document's
    // title unless a view knows better.
    virtual QString TitleName() const;

    // Marks the whole client area for repainting on a white background.
    void Invalidate() { update(); }

    // The framework's print and print-preview commands, for the command tables of views.
    void OnFilePrint();
    void OnFilePrintPreview();

protected:
    // Work that the next drawing needs first and that may take long enough to show its progress in
    // the window. Nothing else in the window can be painted while a paint event runs, so a shown
    // view whose drawing has such work pending only erases in its paint event and runs the work
    // from the event loop, then repaints. The work must end the pending state, or mark it given up.
    virtual bool HasPendingDrawWork() const { return false; }
    virtual void DoPendingDrawWork() {}

    void paintEvent(QPaintEvent* pEvent) override;
    // The picture shows no focus, so taking or losing it repaints nothing (Qt's own repaint would).
    void focusInEvent(QFocusEvent* pEvent) override;
    void focusOutEvent(QFocusEvent* pEvent) override;

private:
    void RunPendingDrawWork();

    CDocument* m_pDocument = nullptr;
    IFrameServices* m_pFrame = nullptr;
    bool m_bWorkQueued = false;
};

} // namespace fw
