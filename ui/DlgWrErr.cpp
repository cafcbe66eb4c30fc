/*
 * Supplies only the template to show; fw::CModalDialog does the rest.
 */
#include "ui/DlgWrErr.h"

#include "res/ResourceIds.h"

CDlgWrErr::CDlgWrErr(QWidget* pParent) : fw::CModalDialog(res::kDlgWriteError, pParent) {}
