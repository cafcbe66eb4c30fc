// Run-time class records: what the document template needs to create a document, a frame or a
// view it knows only by record, the way a resource names them.
#pragma once

#include "framework/CmdTarget.h"

namespace fw {

struct CClassRecord {
    const char* m_pszName;        // the class's own name, e.g. "CMainFrame"
    CCmdTarget* (*m_pfnCreate)(); // null for a base class that is never created alone
    const CClassRecord* m_pBase;  // the framework class it derives from, or null

    // A new object of the class, or null when the record cannot create one.
    CCmdTarget* CreateObject() const { return m_pfnCreate ? m_pfnCreate() : nullptr; }
};

template <class T> CCmdTarget* CreateOf() {
    return new T;
}

// The record of a default-constructible class T deriving from the class of pBase.
template <class T> constexpr CClassRecord MakeClassRecord(const char* pszName, const CClassRecord* pBase) {
    return CClassRecord{pszName, &CreateOf<T>, pBase};
}

// Records of the framework's base classes, for the m_pBase of the application's records.
extern const CClassRecord kDocumentClass;
extern const CClassRecord kFrameClass;
extern const CClassRecord kViewClass;

} // namespace fw
