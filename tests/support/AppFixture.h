// The running application for tests of its window: settings in a folder of the test's own, a
// fresh start for every test, and waits that end when what they wait for has happened.
#pragma once

#include "ui/MainFrm.h"
#include "ui/Tamzu.h"
#include "ui/TamzuView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace tamzu::test {

// Writes bytes into a file of that name in dir; its path.
inline QString Put(const QTemporaryDir& dir, const QString& name, const std::vector<unsigned char>& bytes) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return f.fileName();
}

// The window's memory budget for the loads made while it lives: "1" holds every file open.
class ViewMemoryBudget {
public:
    explicit ViewMemoryBudget(const char* pBytes) { qputenv("TAMZU_VIEW_MEMORY", pBytes); }
    ~ViewMemoryBudget() { qunsetenv("TAMZU_VIEW_MEMORY"); }
    ViewMemoryBudget(const ViewMemoryBudget&) = delete;
    ViewMemoryBudget& operator=(const ViewMemoryBudget&) = delete;
};

// Settings go to a folder of the test's own, never the user's.
class ConfigHome : public ::testing::Environment {
public:
    void SetUp() override { qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8()); }
    QTemporaryDir m_dir;
};
inline const ::testing::Environment* const g_pConfigHome =
    ::testing::AddGlobalTestEnvironment(new ConfigHome);

// Turns the event loop until done holds; false when it still does not after nMs, which is long
// enough that only a fault reaches it.
[[nodiscard]] inline bool WaitFor(const std::function<bool()>& done, int nMs = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > nMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Delivers every event posted so far, repaint requests included, and the paints they cause. The
// sentinel goes last at the low priority that a repaint request is posted with, so it arrives after
// every request that was posted before it.
inline void DeliverPending() {
    class Sentinel : public QObject {
    public:
        bool m_bArrived = false;

    protected:
        bool event(QEvent* e) override {
            if (e->type() != QEvent::User) return QObject::event(e);
            m_bArrived = true;
            return true;
        }
    } sentinel;
    QCoreApplication::postEvent(&sentinel, new QEvent(QEvent::User), Qt::LowEventPriority);
    while (!sentinel.m_bArrived)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The application started afresh for each test, with its main window and view; ended after it.
// Each test's window starts at the first window's size and its file dialogs in the working
// directory, whatever the test before left.
class AppFrame : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings settings(QStringLiteral("Local AppWizard-Generated Applications"), QStringLiteral("Tamzu"));
        settings.remove(QStringLiteral("Settings/MainWindowGeometry"));
        settings.remove(QStringLiteral("Settings/LastFolder"));
        settings.sync();
        ASSERT_EQ(g_theApp.InitInstance(), 1);
        m_pFrame = dynamic_cast<CMainFrame*>(g_theApp.MainWindow());
        ASSERT_NE(m_pFrame, nullptr);
        m_pView = View();
        ASSERT_NE(m_pView, nullptr);
    }
    void TearDown() override { g_theApp.ExitInstance(); }
    // The view the frame shows now, which a command may have replaced.
    CTamzuView* View() const { return dynamic_cast<CTamzuView*>(m_pFrame->GetActiveView()); }

    CMainFrame* m_pFrame = nullptr;
    CTamzuView* m_pView = nullptr; // the view at the start
};

} // namespace tamzu::test
