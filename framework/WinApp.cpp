/*
 * Runs a Qt program from start to end and keeps its settings between runs. Run sets up signal
 * handling and translations, lets InitInstance prepare templates and a first document, enters Qt's
 * loop and then ExitInstance writes the settings back. Ending signals travel through two pipes:
 * one wakes the loop so that it exits normally, the other wakes a watcher thread that ends the
 * process if the loop stays stuck. Commands go to the main window's chain when there is one,
 * otherwise straight to the application's own table. SetSettingsKey has to come before
 * LoadSettings, since without it nothing is read or saved.
 */
#include "framework/WinApp.h"

#include "framework/DocTemplate.h"
#include "framework/FileDialog.h"
#include "framework/FrameWindow.h"
#include "framework/Printing.h"
#include "framework/Resource.h"

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QSettings>
#include <QSocketNotifier>
#include <QTranslator>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <iterator>
#include <optional>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace fw {

namespace {
// Set by the constructor and cleared by the destructor of the same object; a later application
// object replaces it.
CWinApplication* g_pApp = nullptr;

// clang-format off
constexpr CmdEntry<CWinApplication> kAppCmds[] = {
    {kCmdFileNew,    &CWinApplication::OnFileNew},
    {kCmdFileOpen,   &CWinApplication::OnFileOpen},
    {kCmdPrintSetup, &CWinApplication::OnFilePrintSetup},
    {kCmdAppExit,    &CWinApplication::OnAppExit},
};
// clang-format on

const QString kRecentGroup = QStringLiteral("Recent File List");
const QString kGeometryKey = QStringLiteral("Settings/MainWindowGeometry");
const QString kLastFolderKey = QStringLiteral("Settings/LastFolder");
} // namespace

// --- recent files

void CRecentFiles::Add(const QString& path) {
    // The absolute form lets one file reached by different relative paths match its older entry.
    // With capacity 3 and the list A, B, C, adding B gives B, A, C, and adding D then gives D, B,
    // A.
    const QString full = QFileInfo(path).absoluteFilePath();
    m_files.removeAll(full);
    m_files.prepend(full);
    while (m_files.size() > m_nCapacity)
        m_files.removeLast();
}

void CRecentFiles::Load(QSettings& settings) {
    m_files.clear();
    settings.beginGroup(kRecentGroup);
    // Keys count from File1. Missing or empty entries are skipped, so gaps close up in the loaded
    // list.
    for (int i = 1; i <= m_nCapacity; ++i) {
        const QString path = settings.value(QStringLiteral("File%1").arg(i)).toString();
        if (!path.isEmpty()) m_files.append(path);
    }
    settings.endGroup();
}

void CRecentFiles::Save(QSettings& settings) const {
    settings.beginGroup(kRecentGroup);
    // Empties the whole group first; otherwise a list shorter than the stored one would leave old
    // FileN keys behind.
    settings.remove(QString());
    for (int i = 0; i < m_files.size(); ++i)
        settings.setValue(QStringLiteral("File%1").arg(i + 1), m_files[i]);
    settings.endGroup();
}

// --- application

CWinApplication::CWinApplication(const char* pszAppName) {
    if (pszAppName) m_appName = QString::fromUtf8(pszAppName);
    g_pApp = this;
}

CWinApplication::~CWinApplication() {
    // Windows can only be destroyed while Qt still runs; after that the process is ending anyway.
    if (QCoreApplication::instance()) ExitInstance();
    // An application constructed later may already have taken the pointer, which must then stay.
    if (g_pApp == this) g_pApp = nullptr;
}

CWinApplication* CWinApplication::Instance() {
    return g_pApp;
}

const QString& CWinApplication::AppName() {
    if (m_appName.isEmpty()) m_appName = LoadText(kStrAppTitle);
    return m_appName;
}

int CWinApplication::ExitInstance() {
    // On a second call the main window is already null, so the geometry stored by the first call
    // is not overwritten. The geometry has to be read before the templates are cleared.
    if (m_bSettings && m_pRecent) {
        QSettings settings;
        m_pRecent->Save(settings);
        if (m_pMainWnd) settings.setValue(kGeometryKey, m_pMainWnd->saveGeometry());
        if (!LastFileFolder().isEmpty()) settings.setValue(kLastFolderKey, LastFileFolder());
    }
    m_pMainWnd = nullptr;
    m_templates.clear();
    return 0;
}

namespace {
// Globals because a signal handler receives no context pointer; -1 marks a closed end.
int s_endPipe[2] = {-1, -1};
int s_watchPipe[2] = {-1, -1};
// The signal that the loop has not yet answered, 0 for none.
std::atomic<int> s_nUnanswered{0};

// Runs as a signal handler, so it does no more than an atomic exchange and two writes. The
// exchange succeeds only from 0: if SIGTERM arrives while SIGINT is unanswered, SIGINT stays
// recorded.
void OnEndSignal(int nSignal) {
    int nNone = 0;
    s_nUnanswered.compare_exchange_strong(nNone, nSignal);
    const char c = 1;
    (void)!write(s_endPipe[1], &c, 1);
    (void)!write(s_watchPipe[1], &c, 1);
}

// How long the loop has to answer a signal before the signal's own action ends the program: the
// main thread may be held in a system call (a FIFO's open, a stalled network file) that no event
// reaches.
constexpr auto kAnswerTime = std::chrono::seconds(2);

// Waits for the signals on its own thread; a byte 0 ends it.
void WatchSignals() {
    for (;;) {
        char c = 0;
        const ssize_t n = read(s_watchPipe[0], &c, 1);
        // An interrupted read is retried; end of file, another error or the byte 0 ends the
        // thread.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == 0) return;
        const auto until = std::chrono::steady_clock::now() + kAnswerTime;
        // Polls every 20 ms for up to two seconds. If the loop resets the signal to 0 in that
        // time, the thread goes back to waiting for the next byte.
        while (s_nUnanswered.load() != 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (const int nSignal = s_nUnanswered.load()) {
            // With the default action restored, sending the signal again ends the process. It is
            // sent to the process because this thread has the signals blocked.
            std::signal(nSignal, SIG_DFL);
            kill(getpid(), nSignal);
        }
    }
}

// While the message loop runs, logging out (SIGTERM, SIGHUP) and Ctrl+C in the terminal
// end it as closing the main window does, so that the settings are saved; the handler only wakes
// the loop through a pipe. A loop that cannot answer in time is ended by the signal itself.
class EndSignals {
public:
    EndSignals() {
        // The loop's pipe is non-blocking so that draining it stops when it is empty; the
        // watcher's pipe blocks so that the thread sleeps in read.
        if (pipe2(s_endPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        if (pipe2(s_watchPipe, O_CLOEXEC) != 0) {
            close(s_endPipe[0]);
            close(s_endPipe[1]);
            s_endPipe[0] = s_endPipe[1] = -1;
            return;
        }
        // A non-null notifier also tells the destructor that set-up got past the pipes. It needs a
        // running Qt application, which Run creates first.
        m_pNotifier = std::make_unique<QSocketNotifier>(s_endPipe[0], QSocketNotifier::Read);
        QObject::connect(m_pNotifier.get(), &QSocketNotifier::activated, [] {
            // Tells the watcher that the loop is alive, before the pipe is drained and the loop
            // told to exit.
            s_nUnanswered = 0;
            char buf[16];
            while (read(s_endPipe[0], buf, sizeof buf) > 0) {
            }
            QCoreApplication::exit(0);
        });
        // The watcher takes none of the signals itself, so that its wait is never cut short.
        sigset_t set, old;
        sigemptyset(&set);
        for (const int nSignal : kSignals)
            sigaddset(&set, nSignal);
        // A new thread inherits its creator's signal mask, so the signals are blocked just while
        // the watcher is created and the old mask is put back afterwards.
        pthread_sigmask(SIG_BLOCK, &set, &old);
        try {
            m_watcher = std::thread(WatchSignals);
        } catch (const std::exception&) {
            // Without the watcher the loop still answers every signal it can reach.
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        struct sigaction sa {};
        sa.sa_handler = OnEndSignal;
        sigemptyset(&sa.sa_mask);
        // System calls interrupted by the handler are restarted where the system allows it,
        // instead of failing with EINTR.
        sa.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], &sa, &m_old[i]);
    }
    ~EndSignals() {
        if (!m_pNotifier) return;
        // The old handlers come back first, so that OnEndSignal can no longer write to pipes about
        // to be closed.
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], &m_old[i], nullptr);
        if (m_watcher.joinable()) {
            // Ends a wait in progress, so that the watcher reads the 0 byte and join returns
            // promptly.
            s_nUnanswered = 0;
            const char c = 0;
            (void)!write(s_watchPipe[1], &c, 1);
            m_watcher.join();
        }
        // The notifier goes before the descriptor it watches is closed.
        m_pNotifier.reset();
        for (int* pPipe : {s_endPipe, s_watchPipe}) {
            close(pPipe[0]);
            close(pPipe[1]);
            pPipe[0] = pPipe[1] = -1;
        }
    }
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

private:
    static constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
    struct sigaction m_old[std::size(kSignals)]{};
    std::unique_ptr<QSocketNotifier> m_pNotifier;
    std::thread m_watcher;
};
} // namespace

// The application object is declared before the signal handling and so outlives it. ExitInstance
// runs even when InitInstance returns 0, in which case the exit code is 1.
int CWinApplication::Run(int argc, char** argv) {
    std::optional<QApplication> app;
    if (!QCoreApplication::instance()) app.emplace(argc, argv);
    const EndSignals endSignals;
    LoadQtTranslations();
    int nCode = 0;
    if (InitInstance())
        nCode = QApplication::exec();
    else
        nCode = 1;
    ExitInstance();
    return nCode;
}

// The two names decide where every default-constructed QSettings here reads and writes.
void CWinApplication::SetSettingsKey(const char* pszKey) {
    QCoreApplication::setOrganizationName(QString::fromUtf8(pszKey));
    QCoreApplication::setApplicationName(AppName());
    m_bSettings = true;
}

void CWinApplication::LoadSettings(int nRecentFiles) {
    // The list exists even without a settings key, so recent files still work for the session.
    m_pRecent = std::make_unique<CRecentFiles>(nRecentFiles);
    if (!m_bSettings) return;
    QSettings settings;
    m_pRecent->Load(settings);
    SetLastFileFolder(settings.value(kLastFolderKey).toString());
}

void CWinApplication::AddTemplate(CSdiTemplate* pTemplate) {
    m_templates.emplace_back(pTemplate);
}

void CWinApplication::ParseCmdLine(CCmdLine& info) const {
    info = CCmdLine{};
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i].startsWith(QLatin1Char('-'))) {
            // Skips the option's value. If -o is a value option, the arguments "-o out.txt a.dat"
            // open a.dat; otherwise out.txt would be taken as the file.
            if (m_valueOptions.contains(args[i])) ++i;
            continue;
        }
        info.m_nCommand = CCmdLine::kOpen;
        info.m_fileName = args[i];
        break;
    }
}

bool CWinApplication::RunStartupCommand(const CCmdLine& info) {
    CSdiTemplate* pTemplate = Template();
    bool bOk = false;
    switch (info.m_nCommand) {
    case CCmdLine::kNew:
        bOk = pTemplate && pTemplate->OpenNew();
        break;
    case CCmdLine::kOpen:
        bOk = pTemplate && pTemplate->OpenFile(info.m_fileName);
        if (bOk) AddToRecentFiles(info.m_fileName);
        break;
    }
    // Done only after success, when the template has had its chance to set the main window.
    if (bOk) RestoreMainWindowGeometry();
    return bOk;
}

void CWinApplication::RestoreMainWindowGeometry() {
    if (!m_bSettings || !m_pMainWnd) return;
    const QByteArray geometry = QSettings().value(kGeometryKey).toByteArray();
    if (geometry.isEmpty() || !m_pMainWnd->restoreGeometry(geometry)) return;
    // Qt moves a window that would be off every screen; one larger than its screen (a smaller screen
    // since, a lower resolution) is made to fit as the first window's size is.
    const QScreen* pScreen = m_pMainWnd->screen();
    if (!pScreen || m_pMainWnd->isMaximized() || m_pMainWnd->isFullScreen()) return;
    const QRect avail = pScreen->availableGeometry();
    QRect rect = m_pMainWnd->geometry();
    if (avail.contains(rect)) return;
    // Shrinking first keeps the upper bound of each clamp from falling below the lower one, which
    // std::clamp requires. QRect's right() is left + width - 1, hence the + 1: on a screen from 0
    // to 1279, a window 1000 wide at left 500 moves to 1279 - 1000 + 1 = 280.
    rect.setSize(rect.size().boundedTo(avail.size()));
    rect.moveLeft(std::clamp(rect.left(), avail.left(), avail.right() - rect.width() + 1));
    rect.moveTop(std::clamp(rect.top(), avail.top(), avail.bottom() - rect.height() + 1));
    m_pMainWnd->setGeometry(rect);
}

bool CWinApplication::LoadQtTranslations() {
    if (m_pQtTranslator) return true;
    auto pTranslator = std::make_unique<QTranslator>();
    if (!pTranslator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(pTranslator.get());
    // Qt does not take ownership of an installed translator, so the member keeps it alive; it also
    // makes later calls return early.
    m_pQtTranslator = std::move(pTranslator);
    return true;
}

void CWinApplication::AddToRecentFiles(const QString& path) {
    if (m_pRecent) m_pRecent->Add(path);
}

bool CWinApplication::RouteCmd(CmdId nID) {
    if (m_pMainWnd) return m_pMainWnd->RouteCmd(nID);
    return OnCmdMsg(nID);
}

bool CWinApplication::RouteHasCmd(CmdId nID) const {
    if (m_pMainWnd) return m_pMainWnd->RouteHasCmd(nID);
    return HasCmd(nID);
}

bool CWinApplication::OnCmdMsg(CmdId nID) {
    // The application's own table is tried first, and the base class only if no entry matches.
    return DispatchCmd(this, kAppCmds, nID) || CCmdTarget::OnCmdMsg(nID);
}
bool CWinApplication::HasCmd(CmdId nID) const {
    return TableHas(kAppCmds, nID) || CCmdTarget::HasCmd(nID);
}

void CWinApplication::OnFileNew() {
    if (CSdiTemplate* p = Template()) p->OpenNew();
}

void CWinApplication::OnFileOpen() {
    CSdiTemplate* pTemplate = Template();
    if (!pTemplate) return;
    CFileDialog dlg(true, nullptr, nullptr, kFileHideReadOnly | kFileMustExist);
    if (dlg.DoModal() != 1) return;
    // A file enters the recent list only once it has opened; a cancelled dialog or a failed open
    // leaves the list as it was.
    if (pTemplate->OpenFile(dlg.GetPathName())) AddToRecentFiles(dlg.GetPathName());
}

void CWinApplication::OnFilePrintSetup() {
    CPrintSetupDialog dlg(&AppPrinter(), m_pMainWnd);
    dlg.exec();
}

void CWinApplication::OnAppExit() {
    // Closes the window instead of stopping the loop directly, so leaving by command takes the
    // same path as closing the window by hand.
    if (m_pMainWnd) m_pMainWnd->close();
}

} // namespace fw
