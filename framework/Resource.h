// Resource tables: the menu, accelerators, strings, dialog templates and icons of an application,
// kept as plain data (one row per entry) and found by number once the application has named its
// set with SetResources.
#pragma once

#include "framework/CmdTarget.h"

#include <QIcon>
#include <QString>
#include <span>

namespace fw {

// --- menus: a pop-up row opens a pop-up, an end row closes it; items and separators sit inside.
enum class MenuKind { Popup, Item, Separator, End };
struct MenuRow {
    MenuKind kind;
    CmdId nID;           // 0 for pop-ups, separators and ends
    const char* pszText; // "&" marks the mnemonic; "\t" starts the key shown at the right
};
struct MenuRes {
    int nID;
    std::span<const MenuRow> rows;
};

// --- accelerators: a Qt key with modifiers.
enum : unsigned { kNoMod = 0, kCtrl = 1, kShift = 2, kAlt = 4 };
struct AccelRow {
    unsigned fMods;
    int nKey; // a Qt::Key
    CmdId nID;
};
struct AccelRes {
    int nID;
    std::span<const AccelRow> rows;
};

// --- strings: a command's string is its status-line prompt, a line break, then its short name.
struct StringRow {
    unsigned nID;
    const char* pszText;
};

// --- dialog templates, positions and sizes in dialog units.
namespace style {
enum : unsigned {
    // dialog
    kPopup = 1u << 0,
    kCaption = 1u << 1,
    kSysMenu = 1u << 2,
    kModalFrame = 1u << 3,
    // controls
    kTabStop = 1u << 8,
    kGroup = 1u << 9,
    kNoPrefix = 1u << 10, // "&" shown as is
    kLeft = 1u << 11,
    kBorder = 1u << 12,
    kAutoHScroll = 1u << 13,
    kHorz = 1u << 14,
    kBothThumb = 1u << 15, // thumb pointing both ways
    kNoTicks = 1u << 16,
    kDefault = 1u << 17, // the default push button
};
} // namespace style

enum class CtlKind { PushButton, StaticText, StaticIcon, Edit, Slider };
// The control numbers that every dialog shares, and that a dialog's run returns for its buttons.
enum : int { kIdOk = 1, kIdCancel = 2 };
inline constexpr int kNoCtlId = 65535; // a static control that is never addressed

struct CtlRow {
    CtlKind kind;
    int nID;
    const char* pszText; // for an icon, its number as decimal text
    int x, y, cx, cy;
    unsigned fStyle;
};
struct DlgRes {
    int nID;
    const char* pszCaption;
    int x, y, cx, cy;
    unsigned fStyle;
    const char* pszFont;
    int nPoints;
    std::span<const CtlRow> controls; // template order, which is also the tab order
};

// --- icons: XPM text, one large and one small image.
struct IconRes {
    int nID;
    const char* const* pXpm32;
    const char* const* pXpm16;
};

// --- the version record.
struct VersionString {
    const char* pszKey;
    const char* pszValue;
};
struct VersionRes {
    unsigned short nFileVersion[4];
    unsigned short nProductVersion[4];
    unsigned short nLanguage;
    unsigned short nCodePage;
    std::span<const VersionString> strings;
};

// --- a tool bar: command numbers of its buttons, 0 for a separator.
struct ToolBarRes {
    int nID;
    int cxButton, cyButton;
    std::span<const CmdId> buttons;
};

struct ResourceSet {
    std::span<const MenuRes> menus;
    std::span<const AccelRes> accels;
    std::span<const StringRow> strings;
    std::span<const DlgRes> dialogs;
    std::span<const IconRes> icons;
    std::span<const ToolBarRes> toolBars;
    const VersionRes* pVersion;
};

// Names the set that the lookups below search; null forgets it.
void SetResources(const ResourceSet* pSet);
const ResourceSet* Resources();

// Each lookup gives null (or an empty result) when the set holds no such resource.
const char* FindString(unsigned nID);
const MenuRes* FindMenu(int nID);
const AccelRes* FindAccel(int nID);
const DlgRes* FindDialog(int nID);
const IconRes* FindIcon(int nID);

// String nID as text; empty when absent.
QString LoadText(unsigned nID);
// The status-line prompt of command nID: its string up to the line break; empty when absent.
QString PromptOf(unsigned nID);
// Field n (from 0) of a string whose fields are separated by line breaks; empty when absent.
QString StringField(unsigned nID, int n);
// Icon nID with both its images, and every picture in the Qt resource folder ":/icons/<nID>"; a null
// icon when absent.
QIcon MakeIcon(int nID);

} // namespace fw
