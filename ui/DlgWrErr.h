// The write-error dialog (template 131): a message and OK, nothing exchanged.
#pragma once

#include "framework/Dialog.h"

class CDlgWrErr : public fw::CModalDialog {
public:
    explicit CDlgWrErr(QWidget* pParent = nullptr);
};
