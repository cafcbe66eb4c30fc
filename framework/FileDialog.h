// Open and save file dialogs (Qt's own dialog rather than the desktop's, so tests can drive it).
#pragma once

#include <QAbstractFileIconProvider>
#include <QFileDialog>
#include <QString>

namespace fw {

// Icons and type names from a file's name and kind alone. Qt's own provider reads a file whose name
// says nothing to guess its type, and a special file (a FIFO, /proc/kmsg) can block that read for
// ever on the interface thread; this one never opens a file.
class CNameOnlyIconProvider : public QAbstractFileIconProvider {
public:
    QIcon icon(IconType type) const override;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;
};

enum : unsigned {
    kFileReadOnly = 1,
    kFileAskOverwrite = 2, // save: ask before replacing an existing file
    kFileHideReadOnly = 4, // no read-only check box (this dialog never has one)
    kFileMustExist = 0x1000,
};

// Qt's dialog, noting whether the file chosen existed as the dialog took it: Qt's own look follows
// at once, and asks about replacing exactly such a file.
class CNotingFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    void accept() override;
    bool m_bExisted = false; // at the last accept
};

// The folder of the last file chosen with OK in any file dialog of the process, empty before the
// first; the application keeps it among its settings from one run to the next.
QString LastFileFolder();
void SetLastFileFolder(const QString& folder);

class CFileDialog {
public:
    // pszDefExt is appended, after a dot, to a typed name without extension (taken literally,
    // "NULL" included); an initial name with "*" or "?" is a pattern that filters the list.
    // pszFilter: "name|pattern|name|pattern||"; without one every file is listed. Without a parent
    // the dialog belongs to DialogOwner(). It opens in LastFileFolder() while that exists, else in
    // the working directory.
    explicit CFileDialog(bool bOpen, const char* pszDefExt = nullptr, const char* pszFileName = nullptr,
                         unsigned fFlags = kFileHideReadOnly | kFileAskOverwrite,
                         const char* pszFilter = nullptr, QWidget* pParent = nullptr);

    // Opens in folder instead, when it exists.
    void SetFolder(const QString& folder);
    // 1 when the user chose a file with OK, else 2. OK makes the file's folder LastFileFolder().
    int DoModal();
    // The chosen file's full path, after an OK.
    QString GetPathName() const { return m_path; }
    // After an OK of a save dialog: whether the user chose to replace a file that was there as the
    // dialog took it (with kFileAskOverwrite, by answering Yes). A file that appears later is no
    // file the user chose, and is not to be replaced.
    bool ReplaceConfirmed() const { return m_bReplace; }
    QFileDialog& Dialog() { return m_dlg; }

private:
    CNameOnlyIconProvider m_icons; // outlives the dialog, which uses it to the end
    CNotingFileDialog m_dlg;
    QString m_path;
    bool m_bReplace = false;
};

} // namespace fw
