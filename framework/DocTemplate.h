// The single-document template: from a resource number and three class records it makes one
// document, one frame and one view on the first request and reuses them for every later one.
#pragma once

#include <QString>

namespace fw {

struct CClassRecord;
class CDocument;
class CFrameWindow;

class CSdiTemplate {
public:
    CSdiTemplate(int nIDResource, const CClassRecord* pDocClass, const CClassRecord* pFrameClass,
                 const CClassRecord* pViewClass);
    ~CSdiTemplate(); // destroys the frame (with its view), then the document
    CSdiTemplate(const CSdiTemplate&) = delete;
    CSdiTemplate& operator=(const CSdiTemplate&) = delete;

    // The document renewed through OnNewDocument, created with its frame and view when none
    // exists yet; null when creation or OnNewDocument fails.
    CDocument* OpenNew();
    // The document with path as its file (OnOpenDocument); null on failure.
    CDocument* OpenFile(const QString& path);

    int ResourceId() const { return m_nIDResource; }
    CDocument* Document() const { return m_pDoc; }
    CFrameWindow* Frame() const { return m_pFrame; }

private:
    bool CreateParts();
    void DestroyParts();
    void UpdateTitle();

    int m_nIDResource;
    const CClassRecord* m_pDocClass;
    const CClassRecord* m_pFrameClass;
    const CClassRecord* m_pViewClass;
    CDocument* m_pDoc = nullptr;
    CFrameWindow* m_pFrame = nullptr;
};

} // namespace fw
