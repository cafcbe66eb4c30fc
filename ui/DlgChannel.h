// The channel dialog (template 136): the channel the panels show, a number from 1 to the file's
// channel count.
#pragma once

#include "framework/Dialog.h"

class CDlgChannel : public fw::CModalDialog {
public:
    explicit CDlgChannel(QWidget* pParent = nullptr);
    ~CDlgChannel() override;

    // A number outside 1 to m_nChannels keeps the dialog open with the range in a message box.
    void DoDataExchange(fw::CExchange* pDX) override;

    int m_nChannel = 1;  // the channel shown, from 1, edit field 1010
    int m_nChannels = 1; // the file's channel count
};
