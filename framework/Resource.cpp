/*
 * Finds resources by number in the one set that SetResources has named, and turns strings and
 * icons into Qt objects. Until a set is named, lookups give null or empty results.
 */
#include "framework/Resource.h"

#include <QDir>
#include <QPixmap>
#include <QStringList>

namespace fw {

namespace {
const ResourceSet* g_pSet = nullptr;

// A linear search in which the first of two equal numbers wins. The result points into the table
// itself.
template <class T> const T* FindById(std::span<const T> rows, int nID) {
    for (const T& r : rows)
        if (r.nID == nID) return &r;
    return nullptr;
}
} // namespace

void SetResources(const ResourceSet* pSet) {
    // Keeps the pointer, not a copy, so the set must outlive its use here.
    g_pSet = pSet;
}
const ResourceSet* Resources() {
    return g_pSet;
}

const char* FindString(unsigned nID) {
    if (!g_pSet) return nullptr;
    for (const StringRow& r : g_pSet->strings)
        if (r.nID == nID) return r.pszText;
    return nullptr;
}

const MenuRes* FindMenu(int nID) {
    return g_pSet ? FindById(g_pSet->menus, nID) : nullptr;
}
const AccelRes* FindAccel(int nID) {
    return g_pSet ? FindById(g_pSet->accels, nID) : nullptr;
}
const DlgRes* FindDialog(int nID) {
    return g_pSet ? FindById(g_pSet->dialogs, nID) : nullptr;
}
const IconRes* FindIcon(int nID) {
    return g_pSet ? FindById(g_pSet->icons, nID) : nullptr;
}

QString LoadText(unsigned nID) {
    const char* psz = FindString(nID);
    return psz ? QString::fromUtf8(psz) : QString();
}

QString PromptOf(unsigned nID) {
    return LoadText(nID).section(QLatin1Char('\n'), 0, 0);
}

QString StringField(unsigned nID, int n) {
    // For "Open a file\nOpen", field 0 is "Open a file", field 1 is "Open" and field 2 is empty.
    const QStringList fields = LoadText(nID).split(QLatin1Char('\n'));
    return n >= 0 && n < fields.size() ? fields[n] : QString();
}

QIcon MakeIcon(int nID) {
    const IconRes* p = FindIcon(nID);
    QIcon icon;
    if (!p) return icon;
    if (p->pXpm32) icon.addPixmap(QPixmap(p->pXpm32));
    if (p->pXpm16) icon.addPixmap(QPixmap(p->pXpm16));
    // Larger pictures, for the desktop and high-density screens, are Qt resources in a folder named
    // after the icon's number.
    const QDir larger(QStringLiteral(":/icons/%1").arg(nID));
    // A missing folder lists no files, so the icon keeps just the XPM images.
    for (const QString& name : larger.entryList(QDir::Files, QDir::Name))
        icon.addFile(larger.filePath(name));
    return icon;
}

} // namespace fw
