// The range dialog (template 130): the vertical full scale as an integer, the start point as a
// slider position from 0 to 100.
#pragma once

#include "framework/Dialog.h"

class CDlgRng : public fw::CModalDialog {
public:
    explicit CDlgRng(QWidget* pParent = nullptr);
    ~CDlgRng() override;

    void DoDataExchange(fw::CExchange* pDX) override;

    int m_nSlider = 0; // the start point, slider 1001
    int m_nMax = 0;    // the vertical full scale, edit field 1000
};
