// The view: holds the wave state, draws the introduction or the three waveform panels, and prints
// the same picture on one page.
#pragma once

#include "framework/View.h"
#include "wave/WaveState.h"

#include <string>

namespace fw {
class CDrawSurface;
}

class CTamzuView : public fw::CView, public tamzu::CWaveState {
    Q_OBJECT

public:
    CTamzuView();
    ~CTamzuView() override;

    // The texts beside and below a panel: full scale, its negative, zero, and the times that half
    // and all of the trace span.
    struct PanelLabels {
        std::string top, bottom, zero, middleTime, endTime;
    };
    static PanelLabels FormatLabels(int nVMax, double dSampleRate);

    void OnDraw(fw::CDrawSurface* pDC) override;
    // One panel: frame and grid centred on (x, y), labels, and the trace of samples from the start
    // point on (bDoubled: samples at twice the input rate). Points past the buffer are drawn as 0.
    void DrawWave(fw::CDrawSurface* pDC, int x, int y, const tamzu::SampleBuffer& samples, int bDoubled) const;

    int OnPreparePrinting(fw::CPrintInfo* pInfo) override;
    void OnBeginPrinting(fw::CDrawSurface* pDC, fw::CPrintInfo* pInfo) override;
    void OnPrint(fw::CDrawSurface* pDC, fw::CPrintInfo* pInfo) override;
    void OnEndPrinting(fw::CDrawSurface* pDC, fw::CPrintInfo* pInfo) override;

    bool OnCmdMsg(fw::CmdId nID) override;
    bool HasCmd(fw::CmdId nID) const override;

private:
    static const fw::CmdEntry<CTamzuView> s_cmdTable[];
};
