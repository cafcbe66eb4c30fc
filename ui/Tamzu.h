// The application: one static object that, at start, registers the single-document template of
// resource set 128 and opens the main window; and the About dialog.
#pragma once

#include "framework/ClassRecord.h"
#include "framework/Dialog.h"
#include "framework/WinApp.h"

#include <QString>

class CTamzuApp : public fw::CWinApplication {
public:
    CTamzuApp();

    // Start-up; 0 when the main window could not be made.
    int InitInstance() override;
    // Command 57664: the About dialog, modal.
    void OnAppAbout();
    // Command 57601: the framework's open dialog, wave files first; the chosen file is loaded as the
    // menu's load loads it, and only a loaded file becomes the document's and enters the recent list.
    void OnFileOpen();

    bool OnCmdMsg(fw::CmdId nID) override;
    bool HasCmd(fw::CmdId nID) const override;
};

// The one application object.
extern CTamzuApp g_theApp;

// The record by which the template creates the view.
extern const fw::CClassRecord kTamzuViewClass;

// The program's main routine for the window: start-up, message loop, ending. With loadPath, the
// window starts with that wave file loaded as the load command loads a file chosen in its dialog.
// Returns the exit code.
int RunTamzuApp(int argc, char** argv, const QString& loadPath = QString());
// The option of the program's main that names the wave file to start with.
inline constexpr const char* kLoadOption = "load";

class CAboutDlg : public fw::CModalDialog {
public:
    CAboutDlg();
    void DoDataExchange(fw::CExchange* pDX) override;
};
