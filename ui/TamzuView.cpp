#include "ui/TamzuView.h"

#include "framework/Dialog.h"
#include "framework/FileDialog.h"
#include "framework/FrameServices.h"
#include "framework/Printing.h"
#include "framework/Resource.h"
#include "framework/Surface.h"
#include "res/ResourceIds.h"
#include "ui/DlgRng.h"
#include "ui/DlgTime.h"
#include "ui/FileDrop.h"
#include "ui/FileNames.h"
#include "ui/Panels.h"
#include "ui/Picture.h"
#include "ui/Playback.h"
#include "ui/Progress.h"
#include "ui/Reasons.h"
#include "ui/TamzuDoc.h"
#include "ui/WaveSave.h"

#include <QFileInfo>
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <exception>
#include <new>

namespace {

constexpr fw::Rgb kGreen = fw::RGB(0, 255, 0);
constexpr fw::Rgb kBlue = fw::RGB(0, 0, 255);
constexpr fw::Rgb kWhite = fw::RGB(255, 255, 255);

} // namespace

CTamzuView::CTamzuView() {
    // The spectrum panels say the filter's gain under the mouse, no button pressed.
    setMouseTracking(true);
    // From the pass's own thread: noted on this one, once the events before it are done.
    m_source.SetFactsListener([this] {
        QMetaObject::invokeMethod(
            this, [this] { NoteFacts(); }, Qt::QueuedConnection);
    });
    // From the event loop, as a command runs.
    new CFileDrop(
        this, [this] { return m_bComputing != 0; },
        [this](const QString& path) {
            LoadWaveFrom(path);
            Invalidate();
        });
}

CTamzuView::~CTamzuView() = default;

QSize CTamzuView::sizeHint() const {
    return {kPlotWidth, kPlotHeight};
}

void CTamzuView::DrawWave(fw::CDrawSurface* pDC, int x, int y, const tamzu::SampleBuffer& samples,
                          int bDoubled) const {
    DrawWave(pDC, x, y, tamzu::SampleSpan{samples.get(), 0, samples.size()}, bDoubled);
}

namespace {

// The ranges of a panel's columns from a run that holds its samples.
std::vector<tamzu::SampleRange> ColumnsOf(const tamzu::SampleSpan& samples, std::ptrdiff_t nFrom,
                                          std::size_t nCount, std::size_t nPer) {
    std::vector<tamzu::SampleRange> columns((nCount + nPer - 1) / nPer);
    std::vector<double> run;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        run.clear();
        for (std::size_t k = c * nPer; k < std::min(nCount, (c + 1) * nPer); ++k)
            run.push_back(samples.At(nFrom + static_cast<std::ptrdiff_t>(k)));
        columns[c] = tamzu::RangeOf(run.data(), run.size());
    }
    return columns;
}

} // namespace

void CTamzuView::DrawPanelFrame(fw::CDrawSurface* pDC, int x, int y) const {
    const PanelLabels labels = FormatLabels(m_nVMax, m_dSampleRate, m_nZoom);
    const auto amplitude = [pDC, x](int yText, const std::string& label) {
        const QString text = QString::fromStdString(label);
        pDC->TextOut(IsWideLabel(label) ? x - kWideLabelGap - pDC->GetTextWidth(text) : x - 55, yText, text);
    };
    amplitude(y - 48, labels.top);
    amplitude(y + 32, labels.bottom);
    pDC->TextOut(x - 20, y - 8, QString::fromStdString(labels.zero));
    pDC->TextOut(x + 220, y + 48, QString::fromStdString(labels.middleTime));
    pDC->TextOut(x + 470, y + 48, QString::fromStdString(labels.endTime));
    DrawPanelGrid(pDC, x, y);
}

void CTamzuView::DrawPanelGrid(fw::CDrawSurface* pDC, int x, int y) const {
    fw::CPen gridPen(fw::PenStyle::Dotted, 1, kGreen);
    fw::CPen* pOldPen = pDC->SelectPen(&gridPen);
    const auto line = [pDC](int x1, int y1, int x2, int y2) {
        pDC->MoveTo(x1, y1);
        pDC->LineTo(x2, y2);
    };
    line(x, y, x + kPanelWidth, y);
    line(x, y - kHalfHeight, x + kPanelWidth, y - kHalfHeight);
    line(x, y + kHalfHeight, x + kPanelWidth, y + kHalfHeight);
    for (int k = 0; k <= 4; ++k) {
        const int xk = x + kPanelWidth * k / 4;
        line(xk, y - kHalfHeight, xk, y + kHalfHeight);
    }
    pDC->SelectPen(pOldPen);
}

void CTamzuView::DrawWave(fw::CDrawSurface* pDC, int x, int y, const tamzu::SampleSpan& samples,
                          int bDoubled) const {
    const PanelScale scale = ScaleOf(bDoubled, m_nZoom);
    const std::ptrdiff_t start = ShownFrom(bDoubled);
    if (scale.nStep == 0) {
        DrawWave(pDC, x, y, ColumnsOf(samples, start, SamplesShown(bDoubled, m_nZoom), scale.nPerColumn));
        return;
    }
    DrawPanelFrame(pDC, x, y);
    fw::CPen tracePen(fw::PenStyle::Solid, 1, kGreen);
    fw::CPen* pOldPen = pDC->SelectPen(&tracePen);
    const int nStep = scale.nStep;
    const auto nSegments = static_cast<int>(SamplesShown(bDoubled, m_nZoom) - 1);
    // At() reads past the data as 0, as a zero-filled tail would: a short input buffer, a start at
    // 100 % or a buffer that could not be obtained never leads outside the memory.
    for (int l = 0; l < nSegments; ++l) {
        const int y1 = SampleOffset(samples.At(start + l), m_nVMax);
        pDC->MoveTo(x + l * nStep, y + y1);
        const int y2 = SampleOffset(samples.At(start + l + 1), m_nVMax);
        pDC->LineTo(x + (l + 1) * nStep, y + y2);
        if (nStep >= kMarkerStep) pDC->FillSolidRect(x + (l + 1) * nStep - 1, y + y2 - 1, 3, 3, kBlue);
    }
    // The markers leave the background blue; the next texts want white.
    pDC->SetBkColor(kWhite);
    pDC->SelectPen(pOldPen);
}

void CTamzuView::DrawWave(fw::CDrawSurface* pDC, int x, int y,
                          const std::vector<tamzu::SampleRange>& columns) const {
    DrawPanelFrame(pDC, x, y);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const int yHi = SampleOffset(columns[c].dHi, m_nVMax);
        const int yLo = SampleOffset(columns[c].dLo, m_nVMax);
        // A negative full scale draws the largest sample lowest.
        const int yTop = std::min(yHi, yLo);
        pDC->FillSolidRect(x + static_cast<int>(c), y + yTop, 1, std::max(yHi, yLo) - yTop + 1, kGreen);
    }
    pDC->SetBkColor(kWhite);
}

CTamzuDoc* CTamzuView::GetDocument() const {
    fw::CDocument* pDoc = fw::CView::GetDocument();
    assert(pDoc == nullptr || dynamic_cast<CTamzuDoc*>(pDoc) != nullptr);
    return static_cast<CTamzuDoc*>(pDoc);
}

void CTamzuView::OnDraw(fw::CDrawSurface* pDC) {
#ifndef NDEBUG
    if (const CTamzuDoc* pDoc = GetDocument()) pDoc->AssertValid();
#endif
    if (m_bLoaded == 0) {
        pDC->TextOut(50, 50, fw::LoadText(res::kStrIntroName));
        pDC->TextOut(50, 80, fw::LoadText(res::kStrIntroPurpose));
        pDC->TextOut(50, 110, fw::LoadText(res::kStrIntroRates));
        pDC->TextOut(50, 140, fw::LoadText(res::kStrIntroHowTo));
        pDC->TextOut(50, 170, fw::LoadText(res::kStrIntroCopyright));
        return;
    }
    if (m_bSpectrum != 0) {
        DrawSpectra(pDC);
        return;
    }
    // At the first drawing after a load, whether on screen, on paper or in the preview, the signals
    // are computed; a buffer that could not be obtained is drawn as 0.
    const auto request = [this](int bDoubled) {
        return tamzu::PanelRequest{ShownFrom(bDoubled), SamplesShown(bDoubled, m_nZoom),
                                   ScaleOf(bDoubled, m_nZoom).nPerColumn};
    };
    const tamzu::ShownSignals shown = m_source.Shown(*this, m_nChannel, request(0), request(1));
    const auto draw = [&](int y, const tamzu::SampleSpan& samples,
                          const std::vector<tamzu::SampleRange>& columns, int bDoubled) {
        if (columns.empty())
            DrawWave(pDC, 80, y, samples, bDoubled);
        else
            DrawWave(pDC, 80, y, columns);
    };
    pDC->TextOut(100, 20, fw::LoadText(res::kStrPanelInput));
    draw(80, shown.input, shown.inputColumns, 0);
    pDC->TextOut(100, 150, fw::LoadText(res::kStrPanelInterpolated));
    draw(210, shown.interpolated, shown.interpolatedColumns, 1);
    pDC->TextOut(100, 280, fw::LoadText(res::kStrPanelOutput));
    draw(340, shown.output, shown.outputColumns, 1);
    if (!shown.bWhole) NoteFileChanged();
    emit Drawn();
}

void CTamzuView::NoteFileChanged() {
    if (m_bFileChanged != 0) return;
    m_bFileChanged = 1;
    fw::IFrameServices* pFrame = GetFrame();
    if (pFrame == nullptr) return;
    // Kept as the load's note, so that the next load takes it away.
    m_sLoadNote = fw::LoadText(res::kStrViewFileChanged);
    pFrame->SetMessageText(m_sLoadNote);
}

int CTamzuView::OnPreparePrinting(fw::CPrintInfo* pInfo) {
    // No page count: the job is the first page only.
    const int bPrint = DoPreparePrinting(pInfo);
    // The page would compute at its drawing, inside the printer's painter, where the status line
    // cannot be repainted; computing once the job is confirmed lets it show the progress.
    if (bPrint != 0 && m_bLoaded == 1) (void)ComputeSignals();
    return bPrint;
}

void CTamzuView::OnBeginPrinting(fw::CDrawSurface* pDC, fw::CPrintInfo* pInfo) {
    (void)pDC, (void)pInfo;
}

void CTamzuView::OnPrint(fw::CDrawSurface* pDC, fw::CPrintInfo* pInfo) {
    // The screen picture stretched 5.5 across and 7 down.
    pDC->SetMapMode(fw::MapMode::Anisotropic);
    pDC->SetWindowOrg(0, 0);
    pDC->SetWindowExt(100, 50);
    pDC->SetViewportOrg(0, 0);
    pDC->SetViewportExt(550, 350);

    fw::FontDesc desc = pDC->GetCurrentFont()->GetDesc();
    desc.nHeight = 12;
    desc.nWidth = 6;
    fw::CFont font(desc);
    fw::CFont* pOldFont = pDC->SelectFont(&font);
    fw::CView::OnPrint(pDC, pInfo);
    pDC->SelectFont(pOldFont);
}

void CTamzuView::OnEndPrinting(fw::CDrawSurface* pDC, fw::CPrintInfo* pInfo) {
    (void)pDC, (void)pInfo;
}

// ---- commands

void CTamzuView::OnWaveLoad() {
    LoadWave();
    Invalidate();
}

void CTamzuView::OnWaveWrite() {
    if (m_bLoaded == 1) WriteWave();
    Invalidate();
}

void CTamzuView::OnRange() {
    try {
        CDlgRng dlg;
        dlg.m_nMax = m_nVMax;
        const int nShownPct = m_bStartByFrame != 0 ? PercentAt(m_nStartFrame, m_nFrames) : m_nStartPct;
        dlg.m_nSlider = nShownPct;
        if (dlg.DoModal() != fw::kIdOk) return;
        m_nVMax = dlg.m_nMax;
        m_nStartPct = dlg.m_nSlider;
        // Only a slider that moved says where to start: one left as it stood keeps the frame that the
        // keys, the wheel or a typed time reached.
        if (dlg.m_nSlider != nShownPct) m_bStartByFrame = 0;
        ShowSpan();
        Invalidate();
    } catch (const std::exception&) {
        // Only memory can run out here; the settings are stored last, so they stay as they were.
        ShowReason(res::kStrOutOfMemory);
    }
}

void CTamzuView::OnStartTime() {
    if (m_bLoaded != 1) return;
    try {
        CDlgTime dlg;
        const QString shown = SecondsText(ShownFrom(0), m_dSampleRate);
        dlg.m_sTime = shown;
        if (dlg.DoModal() != fw::kIdOk) return;
        // The text shows the start to a tenth of a millisecond only: as it stood it stands for the
        // start as it is.
        if (dlg.m_sTime != shown) SetStartFrame(FrameNearest(dlg.m_dSeconds, m_dSampleRate));
        ShowSpan();
        Invalidate();
    } catch (const std::exception&) {
        ShowReason(res::kStrOutOfMemory);
    }
}

QString CTamzuView::DialogFolder() const {
    if (m_bLoaded != 1 || m_source.LoadedPath().empty()) return {};
    return QFileInfo(QFile::decodeName(QByteArray::fromStdString(m_source.LoadedPath()))).absolutePath();
}

void CTamzuView::LoadWave() {
    try {
        // "wav" where the design's "NULL" made names that no player takes for a wave.
        fw::CFileDialog dlg(true, "wav", "*.wav", fw::kFileHideReadOnly | fw::kFileAskOverwrite, nullptr,
                            nullptr);
        dlg.SetFolder(DialogFolder());
        if (dlg.DoModal() != fw::kIdOk) return;
        LoadWaveFrom(dlg.GetPathName());
    } catch (const std::exception&) {
        ShowReason(res::kStrOutOfMemory);
    }
}

void CTamzuView::WriteWave() {
    try {
        CWaveSave save(*this, m_source, GetFrame(), this, [this] { return ComputeSignals(); });
        // Refused before the dialog: no name needs choosing for a file that cannot be written.
        if (save.RefuseUnwritable()) return;
        // The loaded file's own container, unless it is one that is never written.
        const tamzu::Container loaded = m_source.LoadedContainer();
        const QByteArray ext(tamzu::IsLossy(loaded) ? "wav" : tamzu::ContainerExtension(loaded));
        const QByteArray name = "test1." + ext;
        fw::CFileDialog dlg(false, ext.constData(), name.constData(),
                            fw::kFileHideReadOnly | fw::kFileAskOverwrite, nullptr, nullptr);
        dlg.SetFolder(DialogFolder());
        if (dlg.DoModal() != fw::kIdOk) {
            SetStatusText(fw::LoadText(res::kStrSaveCancelled));
            return;
        }
        const QString path = dlg.GetPathName();
        // The save holds the event loop; what the dialog covered is painted first.
        fw::RepaintUnderClosedDialogs(window());
        // Replaced when the overwrite question was answered Yes; a file that appears after the
        // dialog took the name is kept.
        save.WriteTo(path, dlg.ReplaceConfirmed());
    } catch (const std::exception&) {
        ShowReason(res::kStrOutOfMemory);
    }
}

void CTamzuView::WriteWaveTo(const QString& path, bool bReplace) {
    CWaveSave(*this, m_source, GetFrame(), this, [this] { return ComputeSignals(); }).WriteTo(path, bReplace);
}

tamzu::LoadResult CTamzuView::LoadFile(const QString& path) {
    // What plays reads the wave loaded now.
    if (IsPlaying()) StopPlay();
    tamzu::LoadResult result = m_source.Load(BytesOfName(path), *this);
    if (result.ok()) {
        m_bFileChanged = 0;
        m_bFactsNoted = 0;
        m_bClipsNoted = 0;
        m_bStartByFrame = 0;
        m_nStartFrame = 0;
        m_nChannel = 0;
    }
    return result;
}

bool CTamzuView::LoadWaveFrom(const QString& path) {
    tamzu::LoadResult result;
    try {
        result = LoadFile(path);
    } catch (const std::bad_alloc&) {
        result.status = tamzu::LoadStatus::OutOfMemory;
    } catch (const std::exception&) {
        result.status = tamzu::LoadStatus::ReadFailed;
    }
    if (!result.ok()) {
        // A file the reader refuses or that cannot be opened (a FIFO, a device, an unreadable file)
        // is reported, its name above the reason, so that a dropped or named file is recognised; the
        // wave held before stays as it was.
        ShowText(ShownName(QFileInfo(path).fileName()) + u'\n' + LoadReason(result));
        return false;
    }
    m_bComputeGaveUp = 0;
    // The window shows the facts of its samples and saves against them.
    m_source.ReadFacts();
    // Kept for the next run's dialogs, however the file came: the command line and a drop included.
    fw::SetLastFileFolder(QFileInfo(path).absolutePath());
    fw::IFrameServices* pFrame = GetFrame();
    if (pFrame == nullptr) return true;
    pFrame->OnUpdateFrameTitle();
    ShowSpan();
    // What the load did with a file that is not what it seems is said, not passed over.
    QString note = LoadNotes(result);
    if (result.container != tamzu::Container::Wave) {
        const QString kind = fw::LoadText(res::kStrLoadContainer)
                                 .arg(QString::fromLatin1(tamzu::ContainerName(result.container)));
        note = note.isEmpty() ? kind : kind + QStringLiteral("  ") + note;
    }
    // An earlier load's note that still shows would speak of this file too.
    if (note.isEmpty() && !m_sLoadNote.isEmpty() && pFrame->MessageText() == m_sLoadNote)
        pFrame->SetMessageText(fw::LoadText(res::kStrIdle));
    if (!note.isEmpty()) pFrame->SetMessageText(note);
    m_sLoadNote = note;
    NoteFacts();
    return true;
}

void CTamzuView::NoteFacts() {
    if (m_bLoaded != 1) return;
    QString note;
    if (tamzu::SampleFacts facts; m_bFactsNoted == 0 && m_source.Facts(facts)) {
        m_bFactsNoted = 1;
        note = NaNNote(facts.nNaNs);
    }
    // A file held open is never computed whole: what the filter does to it comes from the pass.
    if (const std::vector<tamzu::ClipTally> clips = m_source.ClipFacts();
        m_bClipsNoted == 0 && m_source.HoldsFileOpen() && !clips.empty()) {
        m_bClipsNoted = 1;
        const QString clipNote = ClipNotes(clips, tamzu::HeaderOf(*this));
        note =
            note.isEmpty() || clipNote.isEmpty() ? note + clipNote : note + QStringLiteral("  ") + clipNote;
    }
    fw::IFrameServices* pFrame = GetFrame();
    if (note.isEmpty() || pFrame == nullptr) return;
    // Said at once only where the line still shows the load's note: what a save, the playback or a
    // menu said since then stays, and the note comes back with the load's.
    const bool bShowing =
        pFrame->MessageText() == (m_sLoadNote.isEmpty() ? fw::LoadText(res::kStrIdle) : m_sLoadNote);
    m_sLoadNote = m_sLoadNote.isEmpty() ? note : m_sLoadNote + QStringLiteral("  ") + note;
    if (bShowing) pFrame->SetMessageText(m_sLoadNote);
}

QString CTamzuView::TitleName() const {
    // The name the path was given by, links not followed, as the file manager lists it.
    if (m_bLoaded == 1 && !m_source.LoadedPath().empty())
        return QFileInfo(QFile::decodeName(QByteArray::fromStdString(m_source.LoadedPath()))).fileName();
    return fw::CView::TitleName();
}

void CTamzuView::SetStatusText(const QString& text) {
    if (fw::IFrameServices* pFrame = GetFrame()) pFrame->SetMessageText(text);
}

void CTamzuView::ShowText(const QString& text) {
    if (fw::IFrameServices* pFrame = GetFrame()) pFrame->ShowMessage(text);
}

void CTamzuView::ShowReason(unsigned nStringId) {
    if (fw::IFrameServices* pFrame = GetFrame()) pFrame->ShowStringMessage(nStringId);
}

// ---- computation with progress

bool CTamzuView::HasPendingDrawWork() const {
    return m_bLoaded == 1 && m_source.SignalsPending(*this) && (m_bComputing != 0 || m_bComputeGaveUp == 0);
}

void CTamzuView::DoPendingDrawWork() {
    if (m_bComputing != 0) return; // the running computation repaints when it ends
    if (!ComputeSignals()) ShowReason(res::kStrOutOfMemory);
}

bool CTamzuView::ComputeSignals() {
    if (!m_source.SignalsPending(*this)) return true;
    m_bComputing = 1;
    bool bOk = false;
    {
        const CStatusLineProgress progress(GetFrame());
        try {
            bOk = m_source.ComputeSignals(*this, progress.Fn());
        } catch (const std::exception&) {
            bOk = false;
        }
    }
    m_bComputing = 0;
    if (!bOk) m_bComputeGaveUp = 1;
    // What the filter did to the sound, beside the load's note and cleared with it by the next load.
    if (const QString clips = bOk ? ClipNotes(m_source.ClipFacts(), tamzu::HeaderOf(*this)) : QString();
        !clips.isEmpty()) {
        m_sLoadNote = m_sLoadNote.isEmpty() ? clips : m_sLoadNote + QStringLiteral("  ") + clips;
        SetStatusText(m_sLoadNote);
    }
    // A paint met while computing only erased the view.
    Invalidate();
    return bOk;
}

// One row per command.
// clang-format off
const fw::CmdEntry<CTamzuView> CTamzuView::s_cmdTable[] = {
    {res::kCmdWaveLoad,     &CTamzuView::OnWaveLoad},
    {res::kCmdWaveWrite,    &CTamzuView::OnWaveWrite},
    {res::kCmdRange,        &CTamzuView::OnRange},
    {res::kCmdStartTime,    &CTamzuView::OnStartTime},
    {res::kCmdChannel,      &CTamzuView::OnChannel},
    {res::kCmdSpectrum,     &CTamzuView::OnSpectrum},
    {res::kCmdPlay,         &CTamzuView::OnPlay},
    {res::kCmdPlayInput,    &CTamzuView::OnPlayInput},
    {res::kCmdPlayOutput,   &CTamzuView::OnPlayOutput},
    {res::kCmdPlaySwitch,   &CTamzuView::OnPlaySwitch},
    {res::kCmdPrint,        &CTamzuView::OnFilePrint},
    {res::kCmdPrintDirect,  &CTamzuView::OnFilePrint}, // reached by no menu item or key
    {res::kCmdPrintPreview, &CTamzuView::OnFilePrintPreview},
};
// clang-format on

bool CTamzuView::OnCmdMsg(fw::CmdId nID) {
    return fw::DispatchCmd(this, s_cmdTable, nID) || fw::CView::OnCmdMsg(nID);
}

bool CTamzuView::HasCmd(fw::CmdId nID) const {
    return fw::TableHas(s_cmdTable, nID) || fw::CView::HasCmd(nID);
}
