// The view's second picture: the spectra of the three signals over the analysis block at the start
// point, the filter's response over the output's, and the filter's gain under the mouse.
#include "framework/FrameServices.h"
#include "framework/Resource.h"
#include "framework/Surface.h"
#include "res/ResourceIds.h"
#include "ui/Panels.h"
#include "ui/SpectrumPanels.h"
#include "ui/TamzuView.h"
#include "wave/dsp/Coefficients.h"
#include "wave/dsp/Spectrum.h"

#include <QMouseEvent>
#include <array>

namespace {

constexpr fw::Rgb kGreen = fw::RGB(0, 255, 0);
constexpr fw::Rgb kWhite = fw::RGB(255, 255, 255);
constexpr fw::Rgb kImageBand = fw::RGB(232, 232, 232);
constexpr fw::Rgb kResponse = fw::RGB(255, 0, 0);

// The panels' centres, as the waveform panels stand.
constexpr int kPanelX = 80;
constexpr std::array<int, 3> kPanelY = {80, 210, 340};

// The filter's response at each column of a panel that runs to the doubled rate's Nyquist frequency.
const std::vector<double>& ResponseColumns() {
    static const std::vector<double> columns = [] {
        std::vector<double> db(kSpectrumColumns);
        for (int c = 0; c < kSpectrumColumns; ++c)
            db[static_cast<std::size_t>(c)] =
                tamzu::FilterResponseDb(tamzu::kCoefficients, tamzu::kTaps, 0.5 * c / kPanelWidth);
        return db;
    }();
    return columns;
}

void DrawColumns(fw::CDrawSurface* pDC, int x, int y, const std::vector<double>& levels, fw::Rgb colour) {
    fw::CPen pen(fw::PenStyle::Solid, 1, colour);
    fw::CPen* pOldPen = pDC->SelectPen(&pen);
    pDC->MoveTo(x, y + DbOffset(levels[0]));
    for (std::size_t c = 1; c < levels.size(); ++c)
        pDC->LineTo(x + static_cast<int>(c), y + DbOffset(levels[c]));
    pDC->SelectPen(pOldPen);
}

} // namespace

void CTamzuView::SetSpectrum(bool bSpectrum) {
    m_bSpectrum = bSpectrum ? 1 : 0;
    // The waveforms have no filter under the mouse: its note gives way to the load's.
    fw::IFrameServices* pFrame = GetFrame();
    if (!bSpectrum && pFrame != nullptr && !m_sFilterNote.isEmpty() && pFrame->MessageText() == m_sFilterNote)
        pFrame->SetMessageText(m_sLoadNote.isEmpty() ? fw::LoadText(res::kStrIdle) : m_sLoadNote);
    m_sFilterNote.clear();
    Invalidate();
}

void CTamzuView::OnSpectrum() {
    SetSpectrum(m_bSpectrum == 0);
}

void CTamzuView::DrawSpectrum(fw::CDrawSurface* pDC, int x, int y, const std::vector<double>& db,
                              double dNyquist, bool bImage, bool bFilter) const {
    if (bImage) {
        pDC->FillSolidRect(x + kPanelWidth / 2, y - kHalfHeight, kPanelWidth / 2, 2 * kHalfHeight + 1,
                           kImageBand);
        pDC->SetBkColor(kWhite);
    }
    const SpectrumLabels labels = FormatSpectrumLabels(dNyquist);
    pDC->TextOut(x - 55, y - 48, QString::fromStdString(labels.top));
    pDC->TextOut(x - 55, y + 32, QString::fromStdString(labels.bottom));
    const QString middle = QString::fromStdString(labels.middle);
    // The waveform panels' zero label stands at x - 20; a longer one ends where its one digit would.
    pDC->TextOut(x - 20 - pDC->GetTextWidth(middle) + pDC->GetTextWidth(QStringLiteral("0")), y - 8, middle);
    pDC->TextOut(x + 220, y + 48, labels.middleFrequency);
    pDC->TextOut(x + 470, y + 48, labels.endFrequency);
    DrawPanelGrid(pDC, x, y);
    DrawColumns(pDC, x, y, ColumnLevels(db), kGreen);
    if (bFilter) DrawColumns(pDC, x, y, ResponseColumns(), kResponse);
    pDC->SetBkColor(kWhite);
}

void CTamzuView::DrawSpectra(fw::CDrawSurface* pDC) {
    const tamzu::StageSpectra spectra = m_source.Spectra(*this, m_nChannel, ShownFrom(0), SpanFrames());
    pDC->TextOut(100, 20, fw::LoadText(res::kStrSpectrumInput));
    DrawSpectrum(pDC, kPanelX, kPanelY[0], spectra.input, m_dSampleRate / 2.0, false, false);
    pDC->TextOut(100, 150, fw::LoadText(res::kStrSpectrumInterpolated));
    DrawSpectrum(pDC, kPanelX, kPanelY[1], spectra.interpolated, m_dSampleRate, true, false);
    pDC->TextOut(100, 280, fw::LoadText(res::kStrSpectrumOutput));
    DrawSpectrum(pDC, kPanelX, kPanelY[2], spectra.output, m_dSampleRate, true, true);
    if (!spectra.bWhole) NoteFileChanged();
    emit Drawn();
}

void CTamzuView::mouseMoveEvent(QMouseEvent* pEvent) {
    fw::CView::mouseMoveEvent(pEvent);
    if (m_bSpectrum == 0 || m_bLoaded != 1) return;
    const QPoint at = pEvent->position().toPoint();
    for (std::size_t p = 0; p < kPanelY.size(); ++p) {
        if (at.x() < kPanelX || at.x() > kPanelX + kPanelWidth || at.y() < kPanelY[p] - kHalfHeight ||
            at.y() > kPanelY[p] + kHalfHeight)
            continue;
        const double dNyquist = p == 0 ? m_dSampleRate / 2.0 : m_dSampleRate;
        const double dHz = FrequencyAt(at.x() - kPanelX, dNyquist);
        const double dDb =
            tamzu::FilterResponseDb(tamzu::kCoefficients, tamzu::kTaps, dHz / (2.0 * m_dSampleRate));
        m_sFilterNote = fw::LoadText(res::kStrFilterAt).arg(FrequencyText(dHz), QString::number(dDb, 'f', 1));
        SetStatusText(m_sFilterNote);
        return;
    }
}
