/*
 * Wraps Qt's file dialog so that a run yields a path and whether a file was already there when it
 * was accepted. The constructor turns flags and filter text into dialog settings. DoModal runs the
 * dialog, whose accept notes the file's existence, and then copies the results into the members
 * that callers read. A folder string shared by the whole process carries the last choice to the
 * next dialog's constructor.
 */
#include "framework/FileDialog.h"

#include "framework/Dialog.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStyle>

namespace fw {

QIcon CNameOnlyIconProvider::icon(IconType type) const {
    const QStyle* pStyle = QApplication::style();
    if (!pStyle) return {};
    switch (type) {
    case Computer:
        return pStyle->standardIcon(QStyle::SP_ComputerIcon);
    case Drive:
        return pStyle->standardIcon(QStyle::SP_DriveHDIcon);
    case Folder:
        return pStyle->standardIcon(QStyle::SP_DirIcon);
    case Desktop:
        return pStyle->standardIcon(QStyle::SP_DesktopIcon);
    case Trashcan:
        return pStyle->standardIcon(QStyle::SP_TrashIcon);
    case Network:
        return pStyle->standardIcon(QStyle::SP_DriveNetIcon);
    case File:
        break;
    }
    return pStyle->standardIcon(QStyle::SP_FileIcon);
}

QIcon CNameOnlyIconProvider::icon(const QFileInfo& info) const {
    // A root is a directory too, so it is tested first or it would get the folder icon.
    if (info.isRoot()) return icon(Drive);
    return icon(info.isDir() ? Folder : File);
}

QString CNameOnlyIconProvider::type(const QFileInfo& info) const {
    if (info.isFile()) {
        const QMimeType mime =
            QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    }
    // Folders, drives and special files: the base names them by their kind alone.
    return QAbstractFileIconProvider::type(info);
}

void CNotingFileDialog::accept() {
    const QStringList files = selectedFiles();
    // Noted before the base accept, which may ask about overwriting. If the user declines, the
    // dialog stays open and the next accept notes afresh.
    m_bExisted = acceptMode() == AcceptSave && !files.isEmpty() && QFileInfo::exists(files.constFirst());
    QFileDialog::accept();
}

namespace {
QString& LastFolder() {
    static QString s_folder;
    return s_folder;
}
} // namespace

QString LastFileFolder() {
    return LastFolder();
}

void SetLastFileFolder(const QString& folder) {
    LastFolder() = folder;
}

CFileDialog::CFileDialog(bool bOpen, const char* pszDefExt, const char* pszFileName, unsigned fFlags,
                         const char* pszFilter, QWidget* pParent)
    : m_dlg(pParent) {
    MakeDialogOf(&m_dlg, pParent);
    m_dlg.setOption(QFileDialog::DontUseNativeDialog);
    m_dlg.setIconProvider(&m_icons);
    m_dlg.setAcceptMode(bOpen ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    m_dlg.setFileMode(bOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!bOpen && !(fFlags & kFileAskOverwrite)) m_dlg.setOption(QFileDialog::DontConfirmOverwrite);
    if (fFlags & kFileReadOnly) m_dlg.setOption(QFileDialog::ReadOnly);
    // The fallback: SetFolder leaves it in place when the last folder is empty or gone.
    m_dlg.setDirectory(QDir::current());
    SetFolder(LastFileFolder());
    if (pszDefExt && *pszDefExt) m_dlg.setDefaultSuffix(QString::fromUtf8(pszDefExt));

    QStringList filters;
    if (pszFilter) {
        const QStringList parts = QString::fromUtf8(pszFilter).split(QLatin1Char('|'), Qt::SkipEmptyParts);
        // Takes names and patterns in pairs: "Text|*.txt;*.log||" becomes "Text (*.txt *.log)",
        // since Qt separates patterns by spaces. A last name without a pattern is dropped.
        for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
            filters << QStringLiteral("%1 (%2)").arg(
                parts[i], QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')));
    }
    const QString name = QString::fromUtf8(pszFileName ? pszFileName : "");
    // A pattern goes first because Qt starts with the first filter selected.
    if (name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?')))
        filters.prepend(name);
    else if (!name.isEmpty())
        m_dlg.selectFile(name);
    if (!filters.isEmpty()) m_dlg.setNameFilters(filters);
}

void CFileDialog::SetFolder(const QString& folder) {
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) m_dlg.setDirectory(folder);
}

int CFileDialog::DoModal() {
    // Cleared because a cancelled run never reaches accept. Cancelling also leaves m_path and
    // m_bReplace as an earlier run set them.
    m_dlg.m_bExisted = false;
    if (m_dlg.exec() != QDialog::Accepted || m_dlg.selectedFiles().isEmpty()) return 2;
    const QFileInfo chosen(m_dlg.selectedFiles().constFirst());
    m_path = chosen.absoluteFilePath();
    SetLastFileFolder(chosen.absolutePath());
    m_bReplace = m_dlg.m_bExisted;
    return 1;
}

} // namespace fw
