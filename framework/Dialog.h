// Modal dialogs built from a dialog template, with data exchange between the dialog's members and
// its controls: towards the controls when it opens, back into the members when OK ends it.
#pragma once

#include "framework/CmdTarget.h"
#include "framework/Resource.h"

#include <QDialog>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <map>

namespace fw {

class CModalDialog;

// One run of DoDataExchange. Saving (from the controls) stops at the first field that fails.
class CExchange {
public:
    CExchange(CModalDialog* pDlg, bool bSaveAndValidate)
        : m_pDlg(pDlg), m_bSaveAndValidate(bSaveAndValidate) {}
    // Refuses the exchange: shows message, then puts the focus on pCtl with its text selected.
    void RefuseField(QWidget* pCtl, const QString& message);
    bool Failed() const { return m_bFailed; }

    CModalDialog* m_pDlg;
    bool m_bSaveAndValidate;

private:
    bool m_bFailed = false;
};

// An int and the text of edit control nIDC, as signed decimal. Blanks around the number are
// trimmed; anything else that is not a number in the range of int (an empty field, "12a", "1e3",
// "99999999999") is refused with "整数を入力してください。" and the field keeps its text.
void ExchangeInt(CExchange* pDX, int nIDC, int& value);
// A text and edit control nIDC, as it stands.
void ExchangeText(CExchange* pDX, int nIDC, QString& value);
// An int and the position of slider control nIDC.
void ExchangeSlider(CExchange* pDX, int nIDC, int& value);
// The parser behind ExchangeInt: true, with value set, when text is such a number.
bool ParseInt(const QString& text, int& value);

// Dialog base units of a font: the average width of a Latin letter and the line height, in pixels.
QSize DialogBaseUnits(const QFont& font);
// A rectangle in dialog units in pixels: x by base width / 4, y by base height / 8.
QRect DialogUnitsToPixels(const QRect& units, const QSize& base);
// The faces that stand in for the Japanese proportional gothic "ＭＳ Ｐゴシック", in order:
// IPAPGothic, else Noto Sans CJK JP.
QStringList ProportionalGothicFaces();
// A template's font: its face (with "ＭＳ Ｐゴシック" found as ProportionalGothicFaces) at nPoints.
QFont DialogFont(const char* pszFace, int nPoints);

// The window a new dialog belongs to: the modal dialog on top, else the application's main window.
QWidget* DialogOwner();
// Makes pDlg a dialog of pOwner (DialogOwner() when null): a window of dialog type, transient for
// its owner, with a title and a close button and no minimise or maximise button, so that no window
// manager can hide it away while it blocks its owner.
void MakeDialogOf(QDialog* pDlg, QWidget* pOwner = nullptr);
// Paints pWindow again where the dialogs that just closed covered it, before a job that holds the
// event loop begins: the window manager takes the dialogs' frames away in its own time, so the
// loop turns (user input waiting) for a moment after the window is painted.
void RepaintUnderClosedDialogs(QWidget* pWindow);

class CModalDialog : public QDialog, public CCmdTarget {
    Q_OBJECT
public:
    // The controls are made from template nIDTemplate at once, so they can be reached before the run.
    // Without a parent the dialog belongs to DialogOwner().
    explicit CModalDialog(int nIDTemplate, QWidget* pParent = nullptr);
    ~CModalDialog() override;

    // Runs the dialog: kIdOk (1) for OK, kIdCancel (2) for Cancel, Esc or the close box; -1 when
    // the template does not exist.
    int DoModal();
    // Control nID of the template, or null.
    QWidget* GetDlgItem(int nID) const;
    int TemplateId() const { return m_nIDTemplate; }
    // Runs DoDataExchange one way; false when saving failed.
    bool UpdateData(bool bSaveAndValidate);

    virtual void DoDataExchange(CExchange* pDX) { (void)pDX; }
    // Fills the controls from the members; returns 1.
    virtual int OnInitDialog();
    // Ends the dialog with kIdOk once the members have taken the controls' values.
    virtual void OnOK();
    // Ends the dialog with kIdCancel.
    virtual void OnCancel();

    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

private:
    void Build(const DlgRes& res);
    // A new control of the template's row, at rect (an icon takes its own size).
    QWidget* MakeControl(const CtlRow& row, const QRect& rect);
    void FrameTheFocus();

    int m_nIDTemplate;
    bool m_bBuilt = false;
    std::map<int, QWidget*> m_controls;
};

} // namespace fw
