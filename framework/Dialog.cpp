#include "framework/Dialog.h"

#include "framework/FrameWindow.h"
#include "framework/Resource.h"
#include "framework/Texts.h"
#include "framework/WinApp.h"

#include <QApplication>
#include <QEventLoop>
#include <QFocusFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace fw {

// --- data exchange

void CExchange::RefuseField(QWidget* pCtl, const QString& message) {
    // Set before the message appears: the exchange functions test Failed() first, so the fields
    // after this one are skipped and one attempt shows one message.
    m_bFailed = true;
    CWinApplication* pApp = CWinApplication::Instance();
    const QString title = pApp ? pApp->AppName() : QString();
    QMessageBox::warning(m_pDlg, title, message);
    if (pCtl) {
        // Done after warning() returns, because the message box has the focus while it is open.
        pCtl->setFocus(Qt::OtherFocusReason);
        if (auto* pEdit = qobject_cast<QLineEdit*>(pCtl)) pEdit->selectAll();
    }
}

// Writes value only on success. " +7 " is trimmed, loses its plus and gives 7; "+-7" and a lone
// "+" keep the plus and fail.
bool ParseInt(const QString& text, int& value) {
    const std::string s = text.trimmed().toStdString();
    const char* pBegin = s.data();
    const char* pEnd = s.data() + s.size();
    // from_chars takes a minus but no plus.
    if (pBegin != pEnd && *pBegin == '+' && pEnd - pBegin > 1 && pBegin[1] != '-') ++pBegin;
    int n = 0;
    const auto [ptr, ec] = std::from_chars(pBegin, pEnd, n, 10);
    // The whole text must be consumed: "12a" stops at the "a", so ptr falls short of pEnd, while a
    // number too large for int is reported in ec.
    if (ec != std::errc() || ptr != pEnd || pBegin == pEnd) return false;
    value = n;
    return true;
}

// A control that is missing or is no line edit is skipped without failing the exchange, and value
// stays as it was.
void ExchangeInt(CExchange* pDX, int nIDC, int& value) {
    if (pDX->Failed()) return;
    auto* pEdit = qobject_cast<QLineEdit*>(pDX->m_pDlg->GetDlgItem(nIDC));
    if (!pEdit) return;
    if (!pDX->m_bSaveAndValidate) {
        pEdit->setText(QString::number(value));
        return;
    }
    int n = 0;
    if (!ParseInt(pEdit->text(), n)) {
        pDX->RefuseField(pEdit, FrameworkText(FwText::EnterInteger));
        return;
    }
    value = n;
}

void ExchangeText(CExchange* pDX, int nIDC, QString& value) {
    if (pDX->Failed()) return;
    auto* pEdit = qobject_cast<QLineEdit*>(pDX->m_pDlg->GetDlgItem(nIDC));
    if (!pEdit) return;
    if (pDX->m_bSaveAndValidate)
        value = pEdit->text();
    else
        pEdit->setText(value);
}

// This exchange never refuses. setValue clamps to the slider's range, so with the 0 to 100 of
// MakeControl a value of 130 is shown as 100 and the next save brings back 100.
void ExchangeSlider(CExchange* pDX, int nIDC, int& value) {
    if (pDX->Failed()) return;
    auto* pSlider = qobject_cast<QSlider*>(pDX->m_pDlg->GetDlgItem(nIDC));
    if (!pSlider) return;
    if (pDX->m_bSaveAndValidate)
        value = pSlider->value();
    else
        pSlider->setValue(value);
}

// --- dialog units

QSize DialogBaseUnits(const QFont& font) {
    const QFontMetrics fm(font);
    // The sum over 26 is twice the average width, so adding 1 before halving rounds: 390 pixels
    // give (15 + 1) / 2 = 8 for an average of 7.5.
    const int cxAll =
        fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The average over 52 letters, rounded to the nearest pixel.
    return QSize((cxAll / 26 + 1) / 2, fm.height());
}

// With a base of 7 by 16, an x of 10 gives 70 / 4 = 17.5, rounded to 18, and a y of 10 gives 160 /
// 8 = 20. Position and size are rounded separately, so adjoining rectangles can differ by a pixel.
QRect DialogUnitsToPixels(const QRect& units, const QSize& base) {
    const auto mul = [](int n, int nNum, int nDen) {
        return static_cast<int>(std::lround(static_cast<double>(n) * nNum / nDen));
    };
    return QRect(mul(units.x(), base.width(), 4), mul(units.y(), base.height(), 8),
                 mul(units.width(), base.width(), 4), mul(units.height(), base.height(), 8));
}

QStringList ProportionalGothicFaces() {
    // The faces of the three fonts the package may bring, one of which is there; each carries
    // half-width katakana, and the second is the pan-CJK face's Japanese family.
    return {QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP"), QStringLiteral("VL PGothic")};
}

QFont DialogFont(const char* pszFace, int nPoints) {
    // The static's initialiser runs on the first call only. Qt keeps substitutions for the whole
    // process, so they also apply to fonts made elsewhere with these faces.
    static const bool bSubstituted = [] {
        QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"), ProportionalGothicFaces());
        QFont::insertSubstitutions(QStringLiteral("ＭＳ ゴシック"),
                                   {QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans Mono CJK JP"),
                                    QStringLiteral("VL Gothic")});
        return true;
    }();
    (void)bSubstituted;
    QFont font(QString::fromUtf8(pszFace ? pszFace : "ＭＳ Ｐゴシック"));
    // setPointSize takes only positive sizes, so zero or less becomes 9.
    font.setPointSize(nPoints > 0 ? nPoints : 9);
    return font;
}

// --- the dialog

QWidget* DialogOwner() {
    if (QWidget* pModal = QApplication::activeModalWidget()) return pModal;
    CWinApplication* pApp = CWinApplication::Instance();
    return pApp ? pApp->MainWindow() : nullptr;
}

void MakeDialogOf(QDialog* pDlg, QWidget* pOwner) {
    if (!pOwner) pOwner = pDlg->parentWidget() ? pDlg->parentWidget()->window() : DialogOwner();
    // DialogOwner() may return pDlg itself if it is already the active modal window, and a widget
    // cannot be its own parent.
    if (pOwner == pDlg) pOwner = nullptr;
    // This replaces the window flags as a whole and hides a visible widget, so it belongs before
    // the dialog is shown.
    pDlg->setParent(pOwner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

void RepaintUnderClosedDialogs(QWidget* pWindow) {
    if (!pWindow || !pWindow->isVisible()) return;
    // A window's repaint alone leaves the children that cover it as they are.
    for (QWidget* pChild : pWindow->findChildren<QWidget*>())
        if (pChild->isVisible()) pChild->update();
    pWindow->repaint();
    // Long enough for a window manager on the same machine, short beside any save.
    QEventLoop loop;
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

CModalDialog::CModalDialog(int nIDTemplate, QWidget* pParent)
    : QDialog(pParent ? pParent : DialogOwner()), m_nIDTemplate(nIDTemplate) {
    // For an unknown template m_controls stays empty and m_bBuilt false, which DoModal tests
    // before it runs.
    if (const DlgRes* pRes = FindDialog(nIDTemplate)) Build(*pRes);
}

CModalDialog::~CModalDialog() = default;

void CModalDialog::Build(const DlgRes& res) {
    const QFont font = DialogFont(res.pszFont, res.nPoints);
    // The controls inherit this font, the same one the base units are measured from, so texts and
    // rectangles scale together.
    setFont(font);
    const QSize base = DialogBaseUnits(font);
    setWindowTitle(QString::fromUtf8(res.pszCaption));
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    if (res.fStyle & style::kCaption) flags |= Qt::WindowTitleHint;
    if (res.fStyle & style::kSysMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
    // A modal frame does not resize; the template's size is the client area.
    setFixedSize(DialogUnitsToPixels(QRect(0, 0, res.cx, res.cy), base).size());

    // The last tab stop so far. Linking each new stop to it makes Tab follow the order of the
    // template's rows.
    QWidget* pPrev = nullptr;
    for (const CtlRow& row : res.controls) {
        const QRect rect = DialogUnitsToPixels(QRect(row.x, row.y, row.cx, row.cy), base);
        QWidget* pCtl = MakeControl(row, rect);
        // An icon already has its geometry from MakeControl; setting the template's rectangle here
        // would undo its own size.
        if (row.kind != CtlKind::StaticIcon) pCtl->setGeometry(rect);
        const bool bTab = (row.fStyle & style::kTabStop) != 0;
        // Without the tab stop style a control cannot get the focus by a click either.
        pCtl->setFocusPolicy(bTab ? Qt::StrongFocus : Qt::NoFocus);
        if (bTab) {
            if (pPrev) QWidget::setTabOrder(pPrev, pCtl);
            pPrev = pCtl;
        }
        // Controls with kNoCtlId cannot be looked up. If another number is repeated, the last row
        // wins.
        if (row.nID != kNoCtlId) m_controls[row.nID] = pCtl;
    }
    FrameTheFocus();
    m_bBuilt = true;
}

// The dialog is the Qt parent of each control and destroys it.
QWidget* CModalDialog::MakeControl(const CtlRow& row, const QRect& rect) {
    const QString text = QString::fromUtf8(row.pszText ? row.pszText : "");
    switch (row.kind) {
    case CtlKind::PushButton: {
        auto* pButton = new QPushButton(text, this);
        pButton->setDefault((row.fStyle & style::kDefault) != 0);
        // Push buttons inside a QDialog are auto-default unless told otherwise, and the default
        // role would then move with the focus. Turning it off leaves Enter with the template's
        // default button.
        pButton->setAutoDefault((row.fStyle & style::kDefault) != 0);
        const int nID = row.nID;
        // OnOK and OnCancel are virtual, so a derived dialog's overrides receive the clicks. Other
        // numbers go to this dialog's own OnCmdMsg, not along the frame's route.
        connect(pButton, &QPushButton::clicked, this, [this, nID] {
            if (nID == kIdOk)
                OnOK();
            else if (nID == kIdCancel)
                OnCancel();
            else
                OnCmdMsg(static_cast<CmdId>(nID));
        });
        return pButton;
    }
    case CtlKind::StaticText: {
        // Labels never take "&" as a mnemonic here, so kNoPrefix needs nothing further.
        auto* pLabel = new QLabel(text, this);
        pLabel->setWordWrap(true);
        pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return pLabel;
    }
    case CtlKind::StaticIcon: {
        auto* pLabel = new QLabel(this);
        // The text of an icon row is the icon's number in decimal; text that is not a number gives
        // 0.
        const QIcon icon = MakeIcon(text.toInt());
        // An icon control takes the icon's own size, whatever the template says.
        const QPixmap pixmap = icon.pixmap(32, 32);
        pLabel->setPixmap(pixmap);
        pLabel->setGeometry(QRect(rect.topLeft(), pixmap.isNull() ? rect.size() : pixmap.size()));
        return pLabel;
    }
    case CtlKind::Edit: {
        auto* pEdit = new QLineEdit(text, this);
        pEdit->setFrame((row.fStyle & style::kBorder) != 0);
        return pEdit;
    }
    case CtlKind::Slider: {
        auto* pSlider = new QSlider(Qt::Horizontal, this);
        pSlider->setRange(0, 100);
        pSlider->setTickPosition(QSlider::NoTicks);
        return pSlider;
    }
    }
    return nullptr;
}

// A frame around the control that has the focus: the style's own cue on a button or a slider is a
// faint tint that a keyboard user can hardly find.
void CModalDialog::FrameTheFocus() {
    auto* pFocusFrame = new QFocusFrame(this);
    // The focus frame is the connection's context object, so the connection ends when the dialog
    // destroys it.
    connect(qApp, &QApplication::focusChanged, pFocusFrame, [this, pFocusFrame](QWidget*, QWidget* pNow) {
        // The signal covers the whole application, so focus in other windows must be filtered out.
        // The frame then stays on the last control it marked.
        if (pNow && pNow->window() == this &&
            m_controls.end() != std::find_if(m_controls.begin(), m_controls.end(),
                                             [pNow](const auto& entry) { return entry.second == pNow; }))
            pFocusFrame->setWidget(pNow);
    });
}

QWidget* CModalDialog::GetDlgItem(int nID) const {
    const auto it = m_controls.find(nID);
    return it == m_controls.end() ? nullptr : it->second;
}

// Each run has its own CExchange, so an earlier refusal does not block the next OK. When saving
// fails, members exchanged before the refused field already hold their new values.
bool CModalDialog::UpdateData(bool bSaveAndValidate) {
    CExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return !dx.Failed();
}

int CModalDialog::OnInitDialog() {
    UpdateData(false);
    return 1;
}

void CModalDialog::OnOK() {
    if (!UpdateData(true)) return; // the dialog stays open on the refused field
    // done() rather than accept(), which is overridden to call OnOK and would recurse.
    done(kIdOk);
}

void CModalDialog::OnCancel() {
    // Esc and the close box arrive here through the reject() override, so calling reject() would
    // recurse.
    done(kIdCancel);
}

int CModalDialog::DoModal() {
    if (!m_bBuilt) return -1;
    OnInitDialog();
    // The first control that takes the focus has it, as a freshly opened dialog would. Given as if
    // by Tab, so that the style draws it at once: Qt shows focus only once the keyboard has moved it.
    for (QWidget* pChild : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (pChild->focusPolicy() & Qt::TabFocus) {
            // Direct children come in creation order, which is the order of the template's rows.
            // The dialog is not shown yet; Qt remembers this focus and applies it when the window
            // is activated.
            pChild->setFocus(Qt::TabFocusReason);
            break;
        }
    return exec();
}

} // namespace fw
