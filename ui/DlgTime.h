// The start-time dialog (template 140): a time typed as seconds or as h:mm:ss.sss, to reach any
// point of a long file at once.
#pragma once

#include "framework/Dialog.h"

#include <QString>
#include <optional>

// The seconds that text gives: "75.25", "1:15.25" (m:ss) or "1:02:03.500" (h:mm:ss), blanks
// around it and a closing "s" allowed; minutes and seconds after a colon are below 60, nothing is
// negative. Nothing for any other text.
std::optional<double> ParseStartTime(const QString& text);

class CDlgTime : public fw::CModalDialog {
public:
    explicit CDlgTime(QWidget* pParent = nullptr);
    ~CDlgTime() override;

    // OK takes the field into m_sTime and its seconds into m_dSeconds; a text that is no time is
    // refused with the dialog left open.
    void DoDataExchange(fw::CExchange* pDX) override;

    QString m_sTime;         // the field 1010
    double m_dSeconds = 0.0; // what m_sTime says, after an OK
};
