/*
 * Keeps a document's path and modified mark in step as it is renewed or loaded. A file that cannot
 * be opened changes neither.
 */
#include "framework/Document.h"

#include "framework/Texts.h"

#include <QFile>
#include <QFileInfo>
#include <cassert>
#include <ostream>

namespace fw {

int CDocument::OnNewDocument() {
    m_path.clear();
    m_bModified = 0;
    return 1;
}

int CDocument::OnOpenDocument(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    // Cleared before Serialize, so a mark set during loading survives.
    m_bModified = 0;
    CDocStream ar(file, false);
    Serialize(ar);
    // Stored as an absolute path, so a later change of the current directory does not affect it.
    m_path = QFileInfo(path).absoluteFilePath();
    return 1;
}

QString CDocument::GetTitle() const {
    return m_path.isEmpty() ? FrameworkText(FwText::Untitled) : QFileInfo(m_path).fileName();
}

void CDocument::AssertValid() const {
    CCmdTarget::AssertValid();
    assert(m_bModified == 0 || m_bModified == 1);
}

void CDocument::Dump(std::ostream& os) const {
    CCmdTarget::Dump(os);
    os << "  file: \"" << m_path.toStdString() << "\"" << (m_bModified ? " (modified)" : "") << '\n';
}

} // namespace fw
