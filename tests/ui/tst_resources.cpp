// Checks on the resource tables: unique numbers, every number named by the menu, the accelerators
// or the tool bar reaching a handler (or listed as meant to reach none), strings for every prompt
// and pane, and no key used twice.
#include "framework/FrameWindow.h"
#include "framework/Resource.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"
#include "ui/MainFrm.h"
#include "ui/Reasons.h"
#include "ui/Tamzu.h"
#include "wave/format/Format.h"

#include <QIcon>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

const fw::ResourceSet& Res() {
    return res::AppResources();
}

// Every command number the menu, accelerators and tool bar name.
std::set<fw::CmdId> NamedCommands() {
    std::set<fw::CmdId> ids;
    for (const fw::MenuRes& m : Res().menus)
        for (const fw::MenuRow& r : m.rows)
            if (r.kind == fw::MenuKind::Item) ids.insert(r.nID);
    for (const fw::AccelRes& a : Res().accels)
        for (const fw::AccelRow& r : a.rows)
            ids.insert(r.nID);
    for (const fw::ToolBarRes& t : Res().toolBars)
        for (fw::CmdId n : t.buttons)
            if (n != 0) ids.insert(n);
    return ids;
}

template <class Rows, class Key> void ExpectUnique(const Rows& rows, Key key, const char* pszWhat) {
    std::set<decltype(key(*rows.begin()))> seen;
    for (const auto& r : rows)
        EXPECT_TRUE(seen.insert(key(r)).second) << pszWhat << ' ' << key(r);
}

TEST(Resources, NumbersAreUnique) {
    ExpectUnique(
        Res().strings, [](const fw::StringRow& r) { return r.nID; }, "string");
    ExpectUnique(
        Res().dialogs, [](const fw::DlgRes& r) { return r.nID; }, "dialog");
    ExpectUnique(
        Res().menus, [](const fw::MenuRes& r) { return r.nID; }, "menu");
    ExpectUnique(
        Res().icons, [](const fw::IconRes& r) { return r.nID; }, "icon");
    for (const fw::DlgRes& d : Res().dialogs) {
        std::vector<int> ids;
        for (const fw::CtlRow& c : d.controls)
            if (c.nID != fw::kNoCtlId) ids.push_back(c.nID);
        ExpectUnique(
            ids, [](int n) { return n; }, "control");
    }
    for (const fw::MenuRes& m : Res().menus) {
        std::vector<fw::CmdId> ids;
        for (const fw::MenuRow& r : m.rows)
            if (r.kind == fw::MenuKind::Item) ids.push_back(r.nID);
        ExpectUnique(
            ids, [](fw::CmdId n) { return n; }, "menu item");
    }
}

TEST(Resources, NoTwoAcceleratorsShareAKey) {
    for (const fw::AccelRes& a : Res().accels)
        ExpectUnique(
            a.rows, [](const fw::AccelRow& r) { return (static_cast<long>(r.fMods) << 32) | r.nKey; }, "key");
}

TEST(Resources, PromptsAndPanesHaveStrings) {
    fw::SetResources(&Res());
    // Every command with a prompt in the application's own table of commands.
    for (unsigned n : {57606u, 57607u, 57609u, 57664u, 57665u, 59392u, 59393u, 57600u, 57601u, 57603u, 57634u,
                       57635u, 57637u, 57643u, 57680u, 57681u, 61445u})
        EXPECT_FALSE(fw::PromptOf(n).isEmpty()) << n;
    for (unsigned n : CMainFrame::Indicators()) {
        if (n != 0) {
            EXPECT_NE(fw::FindString(n), nullptr) << n;
        }
    }
    for (unsigned n : {128u, 57344u, 57345u})
        EXPECT_NE(fw::FindString(n), nullptr) << n;
    // The view's picture draws all its words from the table.
    for (unsigned n = res::kStrIntroName; n <= res::kStrPanelOutput; ++n)
        EXPECT_NE(fw::FindString(n), nullptr) << n;
    // The view's own commands have none, so their items show no prompt.
    for (unsigned n : {32771u, 32772u, 32773u})
        EXPECT_EQ(fw::FindString(n), nullptr) << n;
    for (const fw::DlgRes& d : Res().dialogs) {
        for (const fw::CtlRow& c : d.controls) {
            if (c.kind == fw::CtlKind::StaticIcon) {
                EXPECT_NE(fw::FindIcon(QString::fromUtf8(c.pszText).toInt()), nullptr);
            }
        }
    }
}

TEST(Resources, EveryNamedCommandReachesHandlerOrIsMeantToReachNone) {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    fw::SetResources(&Res());
    ASSERT_EQ(g_theApp.InitInstance(), 1);
    const auto unhandled = res::UnhandledCommands();
    for (fw::CmdId n : NamedCommands()) {
        const bool bMeantForNone = std::find(unhandled.begin(), unhandled.end(), n) != unhandled.end();
        EXPECT_NE(g_theApp.RouteHasCmd(n), bMeantForNone) << n;
    }
    for (fw::CmdId n : unhandled)
        EXPECT_TRUE(NamedCommands().count(n)) << n << " is listed but named nowhere";
    g_theApp.ExitInstance();
}

} // namespace

TEST(Resources, EveryRefusalHasItsTextWithItsArguments) {
    std::size_t nRows = 0;
    const tamzu::RefusalRow* pRows = tamzu::RefusalTable(nRows);
    for (std::size_t i = 1; i < nRows; ++i) { // row 0 is no refusal
        const tamzu::RefusalRow& row = pRows[i];
        const unsigned nStringId = RefusalStringId(row.code);
        ASSERT_NE(nStringId, 0u) << row.pText << " has no text in the window";
        const auto it = std::find_if(Res().strings.begin(), Res().strings.end(),
                                     [&](const fw::StringRow& r) { return r.nID == nStringId; });
        ASSERT_NE(it, Res().strings.end()) << row.pText;
        // The window's text takes the arguments that the English one names.
        const std::string sText = it->pszText;
        for (const char* pArg : {"%1", "%2"})
            EXPECT_EQ(sText.find(pArg) != std::string::npos,
                      std::string(row.pText).find(pArg) != std::string::npos)
                << row.pText;
        EXPECT_EQ(&tamzu::RefusalRowOf(row.code), &row) << row.pText;
    }
}

namespace {

TEST(Resources, WindowIconHasEverySizeUpTo256) {
    const QIcon icon = fw::MakeIcon(res::kMainFrame);
    const QList<QSize> sizes = icon.availableSizes();
    for (const int n : {16, 32, 48, 64, 128, 256})
        EXPECT_TRUE(sizes.contains(QSize(n, n))) << n;
    // At scale factor 2 a 128-unit icon is drawn from the 256-pixel picture, not enlarged.
    EXPECT_EQ(icon.pixmap(QSize(128, 128), 2.0).size(), QSize(256, 256));
}

} // namespace
