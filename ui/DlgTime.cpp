#include "ui/DlgTime.h"

#include "framework/Resource.h"
#include "res/ResourceIds.h"

#include <QRegularExpression>
#include <charconv>
#include <string>

std::optional<double> ParseStartTime(const QString& text) {
    // Hours and minutes take any count of digits when they lead; the fields after a colon two.
    static const QRegularExpression kTime(
        QStringLiteral(R"(^\s*(?:(?:([0-9]+):)?([0-9]+):)?([0-9]+(?:\.[0-9]*)?|\.[0-9]+)\s*s?\s*$)"));
    // Digits, colons and points typed at their full width, as a Japanese input method gives them.
    const QRegularExpressionMatch m = kTime.match(text.normalized(QString::NormalizationForm_KC));
    if (!m.hasMatch()) return std::nullopt;
    // In the C locale whatever the user's, and "7." too.
    const auto number = [&m](int n) {
        const std::string s = m.captured(n).toStdString();
        double d = 0.0;
        std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::fixed);
        return d;
    };
    const bool bHours = m.capturedLength(1) > 0;
    const bool bMinutes = m.capturedLength(2) > 0;
    const double dSeconds = number(3);
    const double dMinutes = bMinutes ? number(2) : 0.0;
    const double dHours = bHours ? number(1) : 0.0;
    // After a colon a field is a clock's: two digits at most, below 60.
    if (bMinutes && (m.captured(3).section(u'.', 0, 0).size() > 2 || dSeconds >= 60.0)) return std::nullopt;
    if (bHours && (m.capturedLength(2) > 2 || dMinutes >= 60.0)) return std::nullopt;
    return (dHours * 60.0 + dMinutes) * 60.0 + dSeconds;
}

CDlgTime::CDlgTime(QWidget* pParent) : fw::CModalDialog(res::kDlgStartTime, pParent) {}

CDlgTime::~CDlgTime() = default;

void CDlgTime::DoDataExchange(fw::CExchange* pDX) {
    fw::CModalDialog::DoDataExchange(pDX);
    fw::ExchangeText(pDX, res::kCtlStartTimeEdit, m_sTime);
    if (!pDX->m_bSaveAndValidate || pDX->Failed()) return;
    const std::optional<double> dSeconds = ParseStartTime(m_sTime);
    if (!dSeconds) {
        pDX->RefuseField(GetDlgItem(res::kCtlStartTimeEdit), fw::LoadText(res::kStrStartTimeRefused));
        return;
    }
    m_dSeconds = *dSeconds;
}
