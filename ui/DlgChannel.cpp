/*
 * Moves the channel number between its member and the edit field, checking the range on the way
 * back.
 */
#include "ui/DlgChannel.h"

#include "framework/Resource.h"
#include "res/ResourceIds.h"

CDlgChannel::CDlgChannel(QWidget* pParent) : fw::CModalDialog(res::kDlgChannel, pParent) {}

CDlgChannel::~CDlgChannel() = default;

void CDlgChannel::DoDataExchange(fw::CExchange* pDX) {
    fw::CModalDialog::DoDataExchange(pDX);
    // The exchange works on a copy, so a refused number leaves m_nChannel as it was.
    int nChannel = m_nChannel;
    fw::ExchangeInt(pDX, res::kCtlChannelEdit, nChannel);
    if (!pDX->m_bSaveAndValidate || pDX->Failed()) return;
    if (nChannel < 1 || nChannel > m_nChannels) {
        pDX->RefuseField(GetDlgItem(res::kCtlChannelEdit),
                         fw::LoadText(res::kStrChannelRange).arg(m_nChannels));
        return;
    }
    m_nChannel = nChannel;
}
