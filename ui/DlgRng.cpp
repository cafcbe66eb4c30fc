/*
 * Links the range dialog's slider and edit field to m_nSlider and m_nMax, after the base class's
 * own exchange.
 */
#include "ui/DlgRng.h"

#include "res/ResourceIds.h"

CDlgRng::CDlgRng(QWidget* pParent) : fw::CModalDialog(res::kDlgRange, pParent) {}

CDlgRng::~CDlgRng() = default;

void CDlgRng::DoDataExchange(fw::CExchange* pDX) {
    fw::CModalDialog::DoDataExchange(pDX);
    fw::ExchangeSlider(pDX, res::kCtlStartSlider, m_nSlider);
    fw::ExchangeInt(pDX, res::kCtlMaxEdit, m_nMax);
}
