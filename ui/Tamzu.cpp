#include "ui/Tamzu.h"

#include "framework/DocTemplate.h"
#include "framework/Document.h"
#include "framework/FileDialog.h"
#include "framework/FrameWindow.h"
#include "framework/Resource.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"
#include "ui/MainFrm.h"
#include "ui/TamzuDoc.h"
#include "ui/TamzuView.h"

#include <QApplication>
#include <QTimer>
#include <optional>

const fw::CClassRecord kTamzuViewClass = fw::MakeClassRecord<CTamzuView>("CTamzuView", &fw::kViewClass);

CTamzuApp g_theApp;

namespace {
constexpr fw::CmdEntry<CTamzuApp> kAppCmds[] = {
    {res::kCmdAppAbout, &CTamzuApp::OnAppAbout},
    {res::kCmdFileOpen, &CTamzuApp::OnFileOpen},
};
} // namespace

// No name of its own: the framework takes string 57344.
CTamzuApp::CTamzuApp() {
    fw::SetResources(&res::AppResources());
}

int CTamzuApp::InitInstance() {
    // The settings, with a recent-file list of four entries, live under this organisation name.
    SetSettingsKey("Local AppWizard-Generated Applications");
    LoadSettings(4);
    // One template ties the empty document, the main frame and the view together.
    AddTemplate(
        new fw::CSdiTemplate(res::kMainFrame, &CTamzuDoc::kClass, &CMainFrame::kClass, &kTamzuViewClass));
    // A plain start makes a new document, which creates the frame, its status bar and the view; if
    // that fails (no status bar, say) the application ends before any window shows.
    fw::CCmdLine cmdInfo;
    ParseCmdLine(cmdInfo);
    // A plain argument names the wave that main hands to the view, as --load does: it opens no
    // document and enters no recent-file list.
    if (cmdInfo.m_nCommand == fw::CCmdLine::kOpen) cmdInfo = fw::CCmdLine{};
    if (!RunStartupCommand(cmdInfo)) return 0;
    // Painted at once, so the window never shows empty while the event loop starts.
    MainWindow()->show();
    MainWindow()->repaint();
    return 1;
}

void CTamzuApp::OnAppAbout() {
    CAboutDlg aboutDlg;
    aboutDlg.DoModal();
}

void CTamzuApp::OnFileOpen() {
    fw::CFrameWindow* pFrame = MainWindow();
    auto* pView = pFrame ? dynamic_cast<CTamzuView*>(pFrame->GetActiveView()) : nullptr;
    if (!pView) return;
    const QByteArray filter = fw::LoadText(res::kStrWaveFilter).toUtf8();
    fw::CFileDialog dlg(true, "wav", nullptr, fw::kFileHideReadOnly | fw::kFileMustExist, filter.constData());
    dlg.SetFolder(pView->DialogFolder());
    if (dlg.DoModal() != fw::kIdOk) return;
    const QString path = dlg.GetPathName();
    if (pView->LoadWaveFrom(path)) {
        if (fw::CDocument* pDoc = pView->GetDocument()) pDoc->SetPathName(path);
        AddToRecentFiles(path);
        pFrame->OnUpdateFrameTitle();
    }
    pView->Invalidate();
}

bool CTamzuApp::OnCmdMsg(fw::CmdId nID) {
    return fw::DispatchCmd(this, kAppCmds, nID) || fw::CWinApplication::OnCmdMsg(nID);
}

bool CTamzuApp::HasCmd(fw::CmdId nID) const {
    return fw::TableHas(kAppCmds, nID) || fw::CWinApplication::HasCmd(nID);
}

int RunTamzuApp(int argc, char** argv, const QString& loadPath) {
    std::optional<QApplication> app;
    if (!QCoreApplication::instance()) app.emplace(argc, argv);
    // The option's value names the wave to load, not a document to open.
    g_theApp.SetValueOptions({QStringLiteral("--%1").arg(QLatin1String(kLoadOption))});
    // Runs once the message loop turns, as a command would; it dies with this call, so a start that
    // fails never leaves it to fire later.
    QTimer loadTimer;
    loadTimer.setSingleShot(true);
    QObject::connect(&loadTimer, &QTimer::timeout, [loadPath] {
        fw::CFrameWindow* pFrame = g_theApp.MainWindow();
        auto* pView = pFrame ? dynamic_cast<CTamzuView*>(pFrame->GetActiveView()) : nullptr;
        if (!pView) return;
        pView->LoadWaveFrom(loadPath);
        pView->Invalidate();
    });
    if (!loadPath.isEmpty()) loadTimer.start(0);
    return g_theApp.Run(argc, argv);
}

CAboutDlg::CAboutDlg() : fw::CModalDialog(res::kDlgAbout) {}

void CAboutDlg::DoDataExchange(fw::CExchange* pDX) {
    fw::CModalDialog::DoDataExchange(pDX);
}
