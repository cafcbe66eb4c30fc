/*
 * Makes the document, frame and view on the first OpenNew or OpenFile and reuses them afterwards.
 * CreateParts makes the document first, because the frame receives it in CreateFrame to pass to
 * the view; DestroyParts goes the other way. A request that fails removes the parts only if it had
 * created them itself.
 */
#include "framework/DocTemplate.h"

#include "framework/ClassRecord.h"
#include "framework/Document.h"
#include "framework/FrameWindow.h"
#include "framework/Resource.h"
#include "framework/WinApp.h"

namespace fw {

CSdiTemplate::CSdiTemplate(int nIDResource, const CClassRecord* pDocClass, const CClassRecord* pFrameClass,
                           const CClassRecord* pViewClass)
    : m_nIDResource(nIDResource), m_pDocClass(pDocClass), m_pFrameClass(pFrameClass),
      m_pViewClass(pViewClass) {}

CSdiTemplate::~CSdiTemplate() {
    DestroyParts();
}

void CSdiTemplate::DestroyParts() {
    CWinApplication* pApp = CWinApplication::Instance();
    // Cleared before the delete, or the application would keep a dangling main window.
    if (pApp && m_pFrame && pApp->MainWindow() == m_pFrame) pApp->SetMainWindow(nullptr);
    delete m_pFrame; // the view is its child and goes with it
    m_pFrame = nullptr;
    delete m_pDoc;
    m_pDoc = nullptr;
}

bool CSdiTemplate::CreateParts() {
    // m_pDoc alone can stand for the whole set, because each failure below leaves it null.
    if (m_pDoc) return true;
    if (!m_pDocClass || !m_pFrameClass || !m_pViewClass) return false;
    CCmdTarget* pDocObj = m_pDocClass->CreateObject();
    m_pDoc = dynamic_cast<CDocument*>(pDocObj);
    if (!m_pDoc) {
        // The object may exist but be of the wrong class, so it is deleted through the original
        // pointer; deleting null does nothing.
        delete pDocObj;
        return false;
    }
    CCmdTarget* pFrameObj = m_pFrameClass->CreateObject();
    m_pFrame = dynamic_cast<CFrameWindow*>(pFrameObj);
    if (!m_pFrame) {
        delete pFrameObj;
        DestroyParts();
        return false;
    }
    if (!m_pFrame->CreateFrame(m_nIDResource, CNewParts{m_pViewClass, m_pDoc})) {
        DestroyParts();
        return false;
    }
    if (CWinApplication* pApp = CWinApplication::Instance(); pApp && !pApp->MainWindow())
        pApp->SetMainWindow(m_pFrame);
    return true;
}

CDocument* CSdiTemplate::OpenNew() {
    // Must be read before CreateParts, which sets m_pDoc.
    const bool bCreated = !m_pDoc;
    if (!CreateParts()) return nullptr;
    if (!m_pDoc->OnNewDocument()) {
        // A frame made for this request alone does not outlive it.
        if (bCreated) DestroyParts();
        return nullptr;
    }
    UpdateTitle();
    return m_pDoc;
}

CDocument* CSdiTemplate::OpenFile(const QString& path) {
    const bool bCreated = !m_pDoc;
    if (!CreateParts()) return nullptr;
    if (!m_pDoc->OnOpenDocument(path)) {
        if (bCreated) DestroyParts();
        return nullptr;
    }
    UpdateTitle();
    return m_pDoc;
}

void CSdiTemplate::UpdateTitle() {
    m_pFrame->OnUpdateFrameTitle();
}

} // namespace fw
