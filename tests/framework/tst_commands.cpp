// Command routing, the single-document template and the framework's own commands, on test classes.
#include "framework/ClassRecord.h"
#include "framework/DocTemplate.h"
#include "framework/Document.h"
#include "framework/FrameWindow.h"
#include "framework/Resource.h"
#include "framework/View.h"
#include "framework/WinApp.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <string>
#include <vector>

// Routes command numbers through a view, document, frame and application that each log a word when
// their handler runs, then checks who answered. The fixture installs the string resources and owns
// the application; a template added to it builds document, frame and view from class records on
// the first OpenNew. Later calls reuse those three objects, so tests compare pointers before and
// after. Refusals are provoked by a counter in the document or by a frame whose creation fails,
// and the tests then check what is left standing.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Shared by the four OnHit handlers. SetUp empties it, and a test that sends several numbers must
// empty it between them.
std::vector<std::string> g_log;

// clang-format off
const fw::StringRow kStrings[] = {
    {128,   "Test\n\nTest\n\n\nTest.Document\nTest Document"},
    {57344, "TestApp"},
    {57345, "idle"},
};
// clang-format on
const fw::ResourceSet kRes{{}, {}, kStrings, {}, {}, {}, nullptr};

// Numbers 1 to 4 are held by the view, document, frame and application tables from the
// number up: 1 by all four, 4 by the application alone.
class TestView : public fw::CView {
public:
    // Defined below the class, where TestView is complete and the record can be made from it.
    static const fw::CClassRecord kClass;
    void OnDraw(fw::CDrawSurface*) override {}
    void OnHit() { g_log.push_back("view"); }
    // Looks in its own table alone and does not ask CView. Returning false for a number it lacks
    // lets routing go on to the document.
    bool OnCmdMsg(fw::CmdId n) override { return fw::DispatchCmd(this, kCmds, n); }
    bool HasCmd(fw::CmdId n) const override { return fw::TableHas(kCmds, n); }
    static constexpr fw::CmdEntry<TestView> kCmds[] = {{1, &TestView::OnHit}};
};
const fw::CClassRecord TestView::kClass = fw::MakeClassRecord<TestView>("TestView", &fw::kViewClass);

class TestDoc : public fw::CDocument {
public:
    static const fw::CClassRecord kClass;
    // Static because the template creates the document itself: a test has no instance to set
    // before the first OnNewDocument. It outlives each test for the same reason, so SetUp puts it
    // back to 0.
    static inline int s_nFailNew = 0; // OnNewDocument calls still to refuse
    int m_nNew = 0;
    std::vector<bool> m_serialized; // IsStoring of each Serialize
    // Counts the call before deciding, so refused calls are in m_nNew too.
    int OnNewDocument() override {
        ++m_nNew;
        // The comma takes one off the counter and then returns 0, the refusal. With s_nFailNew at
        // 1, this call fails and the next one reaches the base class.
        if (s_nFailNew > 0) return --s_nFailNew, 0;
        return fw::CDocument::OnNewDocument();
    }
    // Notes only the direction, false for loading, and reads nothing from the stream.
    void Serialize(fw::CDocStream& ar) override { m_serialized.push_back(ar.IsStoring()); }
    void OnHit() { g_log.push_back("doc"); }
    bool OnCmdMsg(fw::CmdId n) override { return fw::DispatchCmd(this, kCmds, n); }
    bool HasCmd(fw::CmdId n) const override { return fw::TableHas(kCmds, n); }
    static constexpr fw::CmdEntry<TestDoc> kCmds[] = {{1, &TestDoc::OnHit}, {2, &TestDoc::OnHit}};
};
const fw::CClassRecord TestDoc::kClass = fw::MakeClassRecord<TestDoc>("TestDoc", &fw::kDocumentClass);

class TestFrame : public fw::CFrameWindow {
public:
    static const fw::CClassRecord kClass;
    void OnHit() { g_log.push_back("frame"); }
    // The own table comes first; the base class is asked only for numbers the table lacks, since
    // || stops at the first true.
    bool OnCmdMsg(fw::CmdId n) override {
        return fw::DispatchCmd(this, kCmds, n) || fw::CFrameWindow::OnCmdMsg(n);
    }
    // Must search the same places as OnCmdMsg, or a command could be reported as present and then
    // go unanswered.
    bool HasCmd(fw::CmdId n) const override { return fw::TableHas(kCmds, n) || fw::CFrameWindow::HasCmd(n); }
    static constexpr fw::CmdEntry<TestFrame> kCmds[] = {
        {1, &TestFrame::OnHit}, {2, &TestFrame::OnHit}, {3, &TestFrame::OnHit}};
};
const fw::CClassRecord TestFrame::kClass = fw::MakeClassRecord<TestFrame>("TestFrame", &fw::kFrameClass);

// A frame whose creation refuses, as one whose status bar cannot be made would.
class RefusingFrame : public fw::CFrameWindow {
public:
    static const fw::CClassRecord kClass;
    // Lets the base class do its part first, then drops its result through the comma and returns
    // -1. The template therefore has to undo a creation that was already under way.
    int OnCreate(const fw::CNewParts& parts) override { return fw::CFrameWindow::OnCreate(parts), -1; }
};
const fw::CClassRecord RefusingFrame::kClass =
    fw::MakeClassRecord<RefusingFrame>("RefusingFrame", &fw::kFrameClass);

class TestApp : public fw::CWinApplication {
public:
    void OnHit() { g_log.push_back("app"); }
    bool OnCmdMsg(fw::CmdId n) override {
        return fw::DispatchCmd(this, kCmds, n) || fw::CWinApplication::OnCmdMsg(n);
    }
    bool HasCmd(fw::CmdId n) const override {
        return fw::TableHas(kCmds, n) || fw::CWinApplication::HasCmd(n);
    }
    static constexpr fw::CmdEntry<TestApp> kCmds[] = {
        {1, &TestApp::OnHit}, {2, &TestApp::OnHit}, {3, &TestApp::OnHit}, {4, &TestApp::OnHit}};
};

class Commands : public ::testing::Test {
protected:
    // m_app is already constructed when this runs, but templates are added only afterwards, with
    // the resources in place.
    void SetUp() override {
        fw::SetResources(&kRes);
        g_log.clear();
        TestDoc::s_nFailNew = 0;
    }
    // The application exits while the resources are still set; only then are they taken away.
    // m_app itself is destroyed after this.
    void TearDown() override {
        m_app.ExitInstance();
        fw::SetResources(nullptr);
    }
    // 128 is the row of kStrings that describes this document type. The template is handed to
    // m_app and no test deletes it; the returned pointer is for looking at it.
    fw::CSdiTemplate* AddTemplate(const fw::CClassRecord* pFrame = &TestFrame::kClass) {
        auto* p = new fw::CSdiTemplate(128, &TestDoc::kClass, pFrame, &TestView::kClass);
        m_app.AddTemplate(p);
        return p;
    }
    TestApp m_app;
};

// Number 2 shows the order: document, frame and application all hold it, yet the log has just
// "doc". Number 5 is in no table, so its empty list also stands for the expected false.
TEST_F(Commands, FirstTableHoldingTheNumberWins) {
    fw::CSdiTemplate* pTemplate = AddTemplate();
    ASSERT_TRUE(pTemplate->OpenNew());
    const struct {
        fw::CmdId nID;
        std::vector<std::string> expected;
    } cases[] = {
        {1, {"view"}}, {2, {"doc"}}, {3, {"frame"}}, {4, {"app"}}, {5, {}},
    };
    for (const auto& c : cases) {
        g_log.clear();
        EXPECT_EQ(m_app.RouteCmd(c.nID), !c.expected.empty()) << c.nID;
        EXPECT_EQ(g_log, c.expected) << c.nID;
        EXPECT_EQ(m_app.RouteHasCmd(c.nID), !c.expected.empty()) << c.nID;
    }
}

// No template is opened, so there is no view, document or frame to ask. Number 1, which the view
// would otherwise take, falls to the application.
TEST_F(Commands, WithoutWindowOnlyTheApplicationAnswers) {
    EXPECT_TRUE(m_app.RouteCmd(1));
    EXPECT_FALSE(m_app.RouteCmd(5));
    EXPECT_EQ(g_log, std::vector<std::string>{"app"});
}

TEST_F(Commands, NewDocumentCreatesOnceThenRenews) {
    fw::CSdiTemplate* pTemplate = AddTemplate();
    m_app.RouteCmd(fw::kCmdFileNew);
    fw::CFrameWindow* pFrame = pTemplate->Frame();
    ASSERT_NE(pFrame, nullptr);
    EXPECT_EQ(m_app.MainWindow(), pFrame);
    fw::CView* pView = pFrame->GetActiveView();
    ASSERT_NE(pView, nullptr);
    // The view is not the central widget itself but sits inside a scroll area.
    const auto* pScroller = qobject_cast<QScrollArea*>(pFrame->centralWidget());
    ASSERT_NE(pScroller, nullptr);
    EXPECT_EQ(pScroller->widget(), pView);
    auto* pDoc = dynamic_cast<TestDoc*>(pTemplate->Document());
    ASSERT_NE(pDoc, nullptr);
    EXPECT_EQ(pView->GetDocument(), pDoc);
    EXPECT_EQ(pFrame->windowTitle(), QStringLiteral("無題 - Test"));

    m_app.RouteCmd(fw::kCmdFileNew);
    m_app.RouteCmd(fw::kCmdFileNew);
    EXPECT_EQ(pTemplate->Frame(), pFrame);
    EXPECT_EQ(pFrame->GetActiveView(), pView);
    EXPECT_EQ(pTemplate->Document(), pDoc);
    // One creation and two renewals each call OnNewDocument on the same object: 1 + 1 + 1 = 3.
    EXPECT_EQ(pDoc->m_nNew, 3);
}

// After the refusal the template's getters and the application's main window must all be null, so
// nothing points at a half-made frame.
TEST_F(Commands, FailedCreationLeavesNothing) {
    fw::CSdiTemplate* pRefused = AddTemplate(&RefusingFrame::kClass);
    EXPECT_EQ(pRefused->OpenNew(), nullptr);
    EXPECT_EQ(pRefused->Frame(), nullptr);
    EXPECT_EQ(pRefused->Document(), nullptr);
    EXPECT_EQ(m_app.MainWindow(), nullptr);
    // The startup command has just this refusing template to open a document with, so it fails as
    // well.
    EXPECT_FALSE(m_app.RunStartupCommand(fw::CCmdLine{}));
}

TEST_F(Commands, RefusedRenewalOfFirstDocumentDropsItsFrame) {
    fw::CSdiTemplate* pTemplate = AddTemplate();
    // Refuses one call only: the first OpenNew uses it up, and the second succeeds without a
    // reset.
    TestDoc::s_nFailNew = 1;
    EXPECT_EQ(pTemplate->OpenNew(), nullptr);
    EXPECT_EQ(pTemplate->Frame(), nullptr);
    ASSERT_NE(pTemplate->OpenNew(), nullptr);
    // A later refusal keeps the frame and view that exist.
    fw::CFrameWindow* pFrame = pTemplate->Frame();
    TestDoc::s_nFailNew = 1;
    EXPECT_EQ(pTemplate->OpenNew(), nullptr);
    EXPECT_EQ(pTemplate->Frame(), pFrame);
}

TEST_F(Commands, OpenDocumentLoadsChosenFileIntoSameDocument) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("some.dat"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();

    fw::CSdiTemplate* pTemplate = AddTemplate();
    m_app.LoadSettings(4);
    ASSERT_TRUE(pTemplate->OpenNew());
    fw::CView* pView = pTemplate->Frame()->GetActiveView();
    // Queued before the command is sent, because RouteCmd does not return until the dialog closes.
    // The timer fires inside the dialog's own event loop. An ASSERT in here leaves the lambda, not
    // the test.
    QTimer::singleShot(0, [path] {
        auto* pDlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(pDlg, nullptr);
        EXPECT_EQ(pDlg->acceptMode(), QFileDialog::AcceptOpen);
        // Typed, as a user would: a selection made in code can be lost while the folder loads.
        pDlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
        static_cast<QDialog*>(pDlg)->accept(); // QFileDialog hides it; the override still runs
    });
    m_app.RouteCmd(fw::kCmdFileOpen);

    auto* pDoc = dynamic_cast<TestDoc*>(pTemplate->Document());
    ASSERT_NE(pDoc, nullptr);
    // A single entry, false: the file was loaded once, and the earlier OpenNew did not serialize.
    EXPECT_EQ(pDoc->m_serialized, std::vector<bool>{false});
    EXPECT_EQ(pDoc->GetPathName(), path);
    EXPECT_EQ(pTemplate->Frame()->GetActiveView(), pView);
    EXPECT_EQ(pTemplate->Frame()->windowTitle(), QStringLiteral("some.dat - Test"));
    EXPECT_EQ(m_app.RecentFiles()->Files(), QStringList{path});

    // A file that cannot be read changes nothing.
    EXPECT_EQ(pTemplate->OpenFile(dir.filePath(QStringLiteral("missing"))), nullptr);
    EXPECT_EQ(pDoc->GetPathName(), path);
}

TEST_F(Commands, ExitClosesMainWindow) {
    fw::CSdiTemplate* pTemplate = AddTemplate();
    ASSERT_TRUE(pTemplate->OpenNew());
    // Shown first, since closing is observed through isVisible turning false.
    pTemplate->Frame()->show();
    ASSERT_TRUE(pTemplate->Frame()->isVisible());
    EXPECT_TRUE(m_app.RouteCmd(fw::kCmdAppExit));
    EXPECT_FALSE(pTemplate->Frame()->isVisible());
}

// Capacity 3, traced: after /a, /b, /c the list is c b a; adding /a again moves it to the front, a
// c b; adding /d pushes out the last, leaving d a c.
TEST(RecentFiles, NewestFirstWithoutRepeatsUpToCapacity) {
    fw::CRecentFiles list(3);
    for (const char* p : {"/a", "/b", "/c", "/a", "/d"})
        list.Add(QString::fromLatin1(p));
    EXPECT_EQ(list.Files(), (QStringList{"/d", "/a", "/c"}));
}

// translate returns its source text when no translator knows it, so a catalogue that was not
// loaded would show up here as plain "Cancel".
TEST(QtTranslations, StandardDialogTextsSpeakJapanese) {
    fw::CWinApplication app("x");
    ASSERT_TRUE(app.LoadQtTranslations());
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("キャンセル"));
}

} // namespace
