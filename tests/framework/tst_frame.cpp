// The frame built from resource tables: menu, prompts in the status line, status-bar panes with
// their lock-key states, and showing and hiding a bar by its number.
#include "framework/ClassRecord.h"
#include "framework/FrameWindow.h"
#include "framework/LockKeys.h"
#include "framework/Resource.h"
#include "framework/StatusBar.h"
#include "framework/WinApp.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <gtest/gtest.h>

#include <map>

namespace {

// Builds a frame from the small tables below and drives it through Qt signals instead of real
// mouse or key input. The fixture installs the tables before the frame looks up resource 128,
// attaches a status bar numbered kBar and gives that bar a lock source the tests control. A
// command is offered to the Frame's own table first and then to CFrameWindow, so one handled
// number, one unhandled and one bar number cover the routes.
enum : fw::CmdId { kHandled = 100, kUnhandled = 101, kNoString = 102, kBar = 59393 };

// clang-format off
const fw::MenuRow kMenuRows[] = {
    {fw::MenuKind::Popup,     0,          "&First"},
    {fw::MenuKind::Item,      kHandled,   "Handled\tCtrl+H"},
    {fw::MenuKind::Separator, 0,          nullptr},
    {fw::MenuKind::Item,      kUnhandled, "Unhandled"},
    {fw::MenuKind::End,       0,          nullptr},
    {fw::MenuKind::Popup,     0,          "&Second"},
    {fw::MenuKind::Item,      kNoString,  "No string"},
    {fw::MenuKind::Item,      kBar,       "Bar"},
    {fw::MenuKind::End,       0,          nullptr},
};
// clang-format on
const fw::MenuRes kMenus[] = {{128, kMenuRows}};
// Row order matters: the menu test expects the window's shortcuts in this order, Ctrl+H first.
const fw::AccelRow kAccelRows[] = {{fw::kCtrl, Qt::Key_H, kHandled}, {fw::kShift, Qt::Key_F6, kUnhandled}};
const fw::AccelRes kAccels[] = {{128, kAccelRows}};
// clang-format off
const fw::StringRow kStrings[] = {
    {57344,      "App"},
    {57345,      "ready"},
    {kHandled,   "Does it\nTip"},
    {kUnhandled, "Does nothing"},
    {kBar,       "Bar on or off\nBar"},
    {59137,      "CAP"},
    {59138,      "NUM"},
    {59139,      "SCRL"},
    {59142,      "KANA"},
};
// clang-format on
const fw::ResourceSet kRes{kMenus, kAccels, kStrings, {}, {}, {}, nullptr};

// The bar owns this object, but the map behind it stays with the fixture, so a test can switch a
// lock between two refreshes.
class FakeLocks : public fw::ILockKeySource {
public:
    explicit FakeLocks(std::map<fw::LockKey, bool>* pState) : m_pState(pState) {}
    // operator[] adds a missing key as false, so a lock that no test has set reads as off.
    bool IsOn(fw::LockKey key) override { return (*m_pState)[key]; }
    std::map<fw::LockKey, bool>* m_pState;
};

class Frame : public fw::CFrameWindow {
public:
    int m_nHits = 0;
    void OnHandled() { ++m_nHits; }
    // The base sees only what kCmds did not take. kHandled ends in OnHandled, while kBar is not in
    // the table and falls through to the base, which toggles the bar.
    bool OnCmdMsg(fw::CmdId n) override {
        return fw::DispatchCmd(this, kCmds, n) || fw::CFrameWindow::OnCmdMsg(n);
    }
    // Has to cover the same numbers as OnCmdMsg, or a menu item could be enabled with nothing to
    // run, or greyed although it works.
    bool HasCmd(fw::CmdId n) const override { return fw::TableHas(kCmds, n) || fw::CFrameWindow::HasCmd(n); }
    static constexpr fw::CmdEntry<Frame> kCmds[] = {{kHandled, &Frame::OnHandled}};
    fw::CPaneStatusBar m_wndStatusBar;
};

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before CreateFrame and SetIndicators, which draw on these tables.
        fw::SetResources(&kRes);
        ASSERT_TRUE(m_frame.CreateFrame(128, fw::CNewParts{nullptr, nullptr}));
        ASSERT_TRUE(m_frame.m_wndStatusBar.CreateBar(&m_frame, fw::kBarChild | fw::kBarVisible, kBar));
        ASSERT_TRUE(m_frame.m_wndStatusBar.SetIndicators(kPanes));
        m_frame.m_wndStatusBar.SetLockKeySource(std::make_unique<FakeLocks>(&m_locks));
    }
    // m_frame is a member, so it is destroyed after this call, when no resources are set any more.
    void TearDown() override { fw::SetResources(nullptr); }
    // Positions count separators too: in the first menu kUnhandled is item 2, because the
    // separator is item 1.
    QAction* Item(int nMenu, int nItem) const {
        return m_frame.menuBar()->actions()[nMenu]->menu()->actions()[nItem];
    }

    // Pane 0 shows the message text; the lock panes follow as 1 to 4, so 59138 is pane 3.
    static constexpr unsigned kPanes[] = {0, 59142, 59137, 59138, 59139};
    fw::CWinApplication m_app{"App"};
    // Declared before m_frame and so destroyed after it: the bar's FakeLocks points into this map.
    std::map<fw::LockKey, bool> m_locks;
    Frame m_frame;
};

TEST_F(FrameTest, MenuFollowsTableAndItemsRouteTheirNumbers) {
    const QList<QAction*> menus = m_frame.menuBar()->actions();
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("&First"));
    const QList<QAction*> first = menus[0]->menu()->actions();
    // Two items and the separator; the End row closes the popup without adding an action.
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first[0]->text(), QStringLiteral("Handled\tCtrl+H"));
    EXPECT_TRUE(first[1]->isSeparator());
    EXPECT_EQ(first[2]->data().toUInt(), kUnhandled);

    first[0]->trigger();
    // Nobody handles kUnhandled, so the count stays at the 1 left by the first trigger.
    first[2]->trigger();
    EXPECT_EQ(m_frame.m_nHits, 1);
    // Each accelerator of the table becomes one shortcut of the window.
    const QList<QShortcut*> keys = m_frame.findChildren<QShortcut*>();
    ASSERT_EQ(keys.size(), 2);
    EXPECT_EQ(keys[0]->key(), QKeySequence(Qt::CTRL | Qt::Key_H));
    EXPECT_EQ(keys[1]->key(), QKeySequence(Qt::SHIFT | Qt::Key_F6));
    emit keys[0]->activated();
    EXPECT_EQ(m_frame.m_nHits, 2);
}

TEST_F(FrameTest, OpeningMenuEnablesOnlyItemsSomeoneHandles) {
    QMenu* pMenu = m_frame.menuBar()->actions()[0]->menu();
    // The enabled states are worked out when the menu is about to show, so emitting the signal is
    // enough and no popup has to open.
    emit pMenu->aboutToShow();
    EXPECT_TRUE(Item(0, 0)->isEnabled());
    EXPECT_FALSE(Item(0, 2)->isEnabled());
    emit m_frame.menuBar()->actions()[1]->menu()->aboutToShow();
    EXPECT_TRUE(Item(1, 1)->isEnabled());
    // The frame has not been shown yet, so isVisible() would still be false for its bar; the check
    // mark cannot rest on that.
    EXPECT_TRUE(Item(1, 1)->isChecked());
}

TEST_F(FrameTest, HoveredItemShowsPromptUntilMenuCloses) {
    EXPECT_EQ(m_frame.MessageText(), QStringLiteral("ready"));
    const struct {
        int nMenu, nItem;
        const char* pszShown;
    } cases[] = {{0, 0, "Does it"}, {0, 2, "Does nothing"}, {1, 0, ""}, {1, 1, "Bar on or off"}};
    for (const auto& c : cases) {
        Item(c.nMenu, c.nItem)->hover();
        EXPECT_EQ(m_frame.MessageText(), QString::fromUtf8(c.pszShown)) << c.pszShown;
    }
    emit m_frame.menuBar()->actions()[1]->menu()->aboutToHide();
    EXPECT_EQ(m_frame.MessageText(), QStringLiteral("ready"));
}

TEST_F(FrameTest, BarNumberTogglesBar) {
    // A child widget reports itself visible only once its window is shown.
    m_frame.show();
    ASSERT_TRUE(m_frame.m_wndStatusBar.isVisible());
    EXPECT_TRUE(m_frame.RouteCmd(kBar));
    EXPECT_FALSE(m_frame.m_wndStatusBar.isVisible());
    Item(1, 1)->trigger();
    EXPECT_TRUE(m_frame.m_wndStatusBar.isVisible());
    EXPECT_FALSE(m_frame.RouteCmd(kNoString)); // no bar, no handler
}

TEST_F(FrameTest, LockKeyPanesShowTextWhileLockIsOn) {
    fw::CPaneStatusBar& bar = m_frame.m_wndStatusBar;
    ASSERT_EQ(bar.PaneCount(), 5);
    const char* const kTexts[] = {"KANA", "CAP", "NUM", "SCRL"};
    // Same order as kTexts and as kPanes from index 1, since the loops use one index for all
    // three.
    const fw::LockKey kKeys[] = {fw::LockKey::Kana, fw::LockKey::Caps, fw::LockKey::Num, fw::LockKey::Scroll};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bar.PaneText(i + 1), QString()) << i;
    for (int i = 0; i < 4; ++i) {
        m_locks[kKeys[i]] = true;
        bar.RefreshLockKeys();
        // Locks add up from round to round: after i = 1, KANA and CAP show while NUM and SCRL are
        // still blank.
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(bar.PaneText(j + 1), j <= i ? QString::fromLatin1(kTexts[j]) : QString()) << i << j;
    }
    m_locks[fw::LockKey::Caps] = false;
    bar.RefreshLockKeys();
    EXPECT_EQ(bar.PaneText(2), QString());
    EXPECT_EQ(bar.PaneText(3), QStringLiteral("NUM"));
    EXPECT_EQ(bar.CommandToIndex(59138), 3);
}

// A pane whose number is no lock key's is the application's: blank until given a text, found by its
// number, and left as it is when the locks are read again.
TEST_F(FrameTest, TextPanesShowWhatTheyAreGivenAndKeepIt) {
    fw::CPaneStatusBar& bar = m_frame.m_wndStatusBar;
    const unsigned kWithText[] = {0, kHandled, 59137};
    // Replaces the fixture's five panes with three, so kHandled is now pane 1 and the Caps pane is
    // 2.
    ASSERT_TRUE(bar.SetIndicators(kWithText));
    // kHandled has a string in the table, yet its pane does not start with that text.
    EXPECT_EQ(m_frame.IndicatorText(kHandled), QString());
    m_frame.SetIndicatorText(kHandled, QStringLiteral("1.0 s"));
    EXPECT_EQ(bar.PaneText(1), QStringLiteral("1.0 s"));
    m_locks[fw::LockKey::Caps] = true;
    bar.RefreshLockKeys();
    EXPECT_EQ(m_frame.IndicatorText(kHandled), QStringLiteral("1.0 s"));
    EXPECT_EQ(m_frame.IndicatorText(59137), QStringLiteral("CAP"));
    // The status line and a number that has no pane are apart from it.
    m_frame.SetMessageText(QStringLiteral("note"));
    m_frame.SetIndicatorText(kUnhandled, QStringLiteral("lost"));
    EXPECT_EQ(bar.PaneText(0), QStringLiteral("note"));
    EXPECT_EQ(m_frame.IndicatorText(kHandled), QStringLiteral("1.0 s"));
    EXPECT_EQ(m_frame.IndicatorText(kUnhandled), QString());
}

TEST_F(FrameTest, IndicatorWithoutStringRefusesPanes) {
    fw::CPaneStatusBar bar;
    // 59140 has no row in kStrings. The valid 59137 before it must not leave a pane behind: the
    // call takes all the indicators or none.
    const unsigned kBad[] = {0, 59137, 59140};
    EXPECT_FALSE(bar.SetIndicators(kBad));
    EXPECT_EQ(bar.PaneCount(), 0);
}

// Without the X keyboard extension (offscreen, Wayland) there is no lock state to read: every lock
// reads off, so the panes stay blank rather than show a guess. tst_xwindow reads a real server's.
TEST(SystemLockKeys, OffscreenReadsEveryLockAsOff) {
    auto pSource = fw::MakeSystemLockKeySource();
    for (fw::LockKey k : {fw::LockKey::Kana, fw::LockKey::Caps, fw::LockKey::Num, fw::LockKey::Scroll})
        EXPECT_FALSE(pSource->IsOn(k));
}

} // namespace
