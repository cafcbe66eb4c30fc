// The document: what a view shows and a file holds. This framework's documents are reached through
// the single-document template; Serialize is handed a stream object that says its direction.
#pragma once

#include "framework/CmdTarget.h"

#include <QIODevice>
#include <QString>

namespace fw {

// A document's file opened for loading or for storing.
class CDocStream {
public:
    CDocStream(QIODevice& device, bool bStoring) : m_device(device), m_bStoring(bStoring) {}
    bool IsStoring() const { return m_bStoring; }
    bool IsLoading() const { return !m_bStoring; }
    QIODevice& Device() { return m_device; }

private:
    QIODevice& m_device;
    bool m_bStoring;
};

class CDocument : public CCmdTarget {
public:
    CDocument() = default;
    CDocument(const CDocument&) = delete;
    CDocument& operator=(const CDocument&) = delete;
    ~CDocument() override = default;

    // Renews the document: forgets its file and its modified mark. 0 on failure, else 1.
    virtual int OnNewDocument();
    // Opens path for reading and hands Serialize a loading stream; on success the path becomes the
    // document's file. 0 when the file cannot be opened.
    virtual int OnOpenDocument(const QString& path);
    // Reads or writes the document's data; the base has none.
    virtual void Serialize(CDocStream& ar) { (void)ar; }

    const QString& GetPathName() const { return m_path; }
    void SetPathName(const QString& path) { m_path = path; }
    // The file's name without folders, or "無題" for a document without a file.
    QString GetTitle() const;
    bool IsModified() const { return m_bModified != 0; }
    void SetModified(bool b) { m_bModified = b ? 1 : 0; }

    bool OnCmdMsg(CmdId nID) override { return CCmdTarget::OnCmdMsg(nID); }
    bool HasCmd(CmdId nID) const override { return CCmdTarget::HasCmd(nID); }
    void AssertValid() const override;
    void Dump(std::ostream& os) const override;

private:
    QString m_path;
    int m_bModified = 0;
};

} // namespace fw
