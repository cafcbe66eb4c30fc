// The application object: one per process. Run makes the Qt application, calls InitInstance, runs
// the message loop until the main window closes, then ExitInstance. The application is the last
// command target a command is offered to, and holds the framework's own commands.
#pragma once

#include "framework/CmdTarget.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QSettings;
class QTranslator;

namespace fw {

class CFrameWindow;
class CSdiTemplate;

// Numbers the framework itself answers or shows.
enum : CmdId {
    kCmdFileNew = 57600,
    kCmdFileOpen = 57601,
    kCmdPrintSetup = 57606,
    kCmdAppExit = 57665,
};
enum : unsigned {
    kStrAppTitle = 57344, // the application's name, when the constructor is given none
    kStrIdle = 57345,     // the status line while no prompt is shown
};

// What the command line asks for at start.
struct CCmdLine {
    enum Command { kNew, kOpen };
    Command m_nCommand = kNew;
    QString m_fileName;
};

// Most-recently-used files, newest first, at most Capacity() of them.
class CRecentFiles {
public:
    explicit CRecentFiles(int nCapacity) : m_nCapacity(nCapacity) {}
    // Puts path first, dropping an older entry for the same file and any beyond the capacity.
    void Add(const QString& path);
    const QStringList& Files() const { return m_files; }
    int Capacity() const { return m_nCapacity; }
    void Load(QSettings& settings);
    void Save(QSettings& settings) const;

private:
    int m_nCapacity;
    QStringList m_files;
};

class CWinApplication : public CCmdTarget {
public:
    // Without a name the application takes string kStrAppTitle when it first needs one.
    explicit CWinApplication(const char* pszAppName = nullptr);
    ~CWinApplication() override;
    CWinApplication(const CWinApplication&) = delete;
    CWinApplication& operator=(const CWinApplication&) = delete;

    // The application object of the process (the last one constructed), or null.
    static CWinApplication* Instance();

    // Start-up; nonzero to run the message loop, 0 to end at once. The base only says yes.
    virtual int InitInstance() { return 1; }
    // Saves the settings (the recent files, the main window's size and place, the file dialogs'
    // last folder) and destroys the documents and their windows. Safe to call twice.
    virtual int ExitInstance();
    // The main routine: a QApplication (unless one exists), Qt's own Japanese texts,
    // InitInstance, the message loop, ExitInstance. Returns the process's exit code.
    int Run(int argc, char** argv);

    // Services for InitInstance.
    void SetSettingsKey(const char* pszKey);
    // The recent-file list of nRecentFiles entries and the file dialogs' last folder.
    void LoadSettings(int nRecentFiles);
    void AddTemplate(CSdiTemplate* pTemplate); // takes ownership
    // Reads the process's arguments: a first plain argument names a file to open; options are
    // left to the program's own main.
    void ParseCmdLine(CCmdLine& info) const;
    // Options of the program's own main that take the next argument as their value, which is then
    // not a file to open.
    void SetValueOptions(const QStringList& options) { m_valueOptions = options; }
    // Carries out info's command; false when it fails. The main window then takes the size and place
    // it had when the application last ended, kept within the screen.
    bool RunStartupCommand(const CCmdLine& info);
    // Installs Qt's Japanese translations, so that standard dialogs speak Japanese; false when
    // none are found.
    bool LoadQtTranslations();

    const QString& AppName();
    CFrameWindow* MainWindow() const { return m_pMainWnd; }
    void SetMainWindow(CFrameWindow* pWnd) { m_pMainWnd = pWnd; }
    CSdiTemplate* Template() const { return m_templates.empty() ? nullptr : m_templates.front().get(); }
    CRecentFiles* RecentFiles() const { return m_pRecent.get(); }
    void AddToRecentFiles(const QString& path);

    // Offers nID to the main window's chain (view, document, frame, application) or, without a
    // main window, to the application alone. False when nobody handles it.
    bool RouteCmd(CmdId nID);
    bool RouteHasCmd(CmdId nID) const;

    bool OnCmdMsg(CmdId nID) override;
    bool HasCmd(CmdId nID) const override;

    // The framework's commands.
    void OnFileNew();
    void OnFileOpen();
    void OnFilePrintSetup();
    void OnAppExit();

private:
    void RestoreMainWindowGeometry();

    QString m_appName;
    QStringList m_valueOptions;
    bool m_bSettings = false;
    CFrameWindow* m_pMainWnd = nullptr;
    std::vector<std::unique_ptr<CSdiTemplate>> m_templates;
    std::unique_ptr<CRecentFiles> m_pRecent;
    std::unique_ptr<QTranslator> m_pQtTranslator;
};

} // namespace fw
