#include "ui/TamzuView.h"

#include "framework/FileDialog.h"
#include "framework/FrameWindow.h"
#include "framework/Printing.h"
#include "framework/Resource.h"
#include "framework/Surface.h"
#include "framework/WinApp.h"
#include "res/ResourceIds.h"
#include "ui/DlgRng.h"
#include "ui/DlgWrErr.h"
#include "ui/FileNames.h"
#include "ui/Headless.h"
#include "ui/TamzuDoc.h"
#include "wave/base/InputFile.h"
#include "wave/state/MemoryBudget.h"
#include "wave/state/WaveLoad.h"
#include "wave/state/WaveWrite.h"
#include "wave/stream/Stream.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPanelWidth = 500;
constexpr int kHalfHeight = 40;
constexpr int kInputStep = 8;   // units between points at the input rate
constexpr int kDoubledStep = 4; // units between points at twice the input rate
constexpr int kPointBound = 200;

constexpr fw::Rgb kGreen = fw::RGB(0, 255, 0);
constexpr fw::Rgb kBlue = fw::RGB(0, 0, 255);
constexpr fw::Rgb kWhite = fw::RGB(255, 255, 255);

// Vertical offset of a sample from the centre line: the full scale maps to the top line.
int SampleOffset(double v, int nVMax) {
    const double q = (-40.0 * v) / nVMax;
    if (!std::isfinite(q)) return 0; // a full scale of 0
    // Clamping first keeps the conversion defined for any quotient; it truncates as the clamp of
    // the truncated value would.
    return static_cast<int>(std::clamp(q, -40.0, 40.0));
}

// The name of an encoding that is not PCM, for the user.
QString EncodingText(const tamzu::WaveHeader& h) {
    switch (tamzu::EncodingOf(h)) {
    case tamzu::Encoding::Adpcm:
        return fw::LoadText(res::kStrEncodingAdpcm);
    case tamzu::Encoding::MuLaw:
        return fw::LoadText(res::kStrEncodingMuLaw);
    case tamzu::Encoding::ALaw:
        return fw::LoadText(res::kStrEncodingALaw);
    case tamzu::Encoding::Float:
        return fw::LoadText(res::kStrEncodingFloat);
    case tamzu::Encoding::Gsm:
        return fw::LoadText(res::kStrEncodingGsm);
    case tamzu::Encoding::Mpeg:
        return fw::LoadText(res::kStrEncodingMpeg);
    case tamzu::Encoding::Pcm:
    case tamzu::Encoding::Other:
        break;
    }
    return fw::LoadText(res::kStrEncodingTag).arg(tamzu::EffectiveTag(h));
}

// A refusal's text from the string table, with the arguments that the core's table names.
QString RefusalReason(tamzu::Refusal why, const tamzu::WaveHeader& h) {
    std::string sArg1, sArg2;
    tamzu::RefusalArguments(why, h, sArg1, sArg2);
    // The encoding's name in the user's words rather than the core's.
    const bool bNamesEncoding = why == tamzu::Refusal::Encoding || why == tamzu::Refusal::G711Width;
    QString text = fw::LoadText(tamzu::RefusalRowOf(why).nStringId);
    if (text.contains(QStringLiteral("%1")))
        text = text.arg(bNamesEncoding ? EncodingText(h) : QString::fromStdString(sArg1));
    if (text.contains(QStringLiteral("%1")))
        text = text.arg(QString::fromStdString(sArg2)); // %2, renumbered by arg()
    return text;
}

// Why a file's format cannot be written, for the user; empty when it can.
QString UnwritableReason(const tamzu::WaveHeader& h) {
    const tamzu::Refusal why = tamzu::CheckFormat(h);
    return why == tamzu::Refusal::None ? QString() : RefusalReason(why, h);
}

// Why a load was refused, for the user.
QString LoadReason(const tamzu::LoadResult& result) {
    switch (result.status) {
    case tamzu::LoadStatus::Ok:
    case tamzu::LoadStatus::CannotOpen:
    case tamzu::LoadStatus::ReadFailed:
        return fw::LoadText(res::kStrLoadReadFailed);
    default:
        return RefusalReason(tamzu::RefusalOf(result.status, result.header), result.header);
    }
}

// What a file that is not a regular file is, for the user; empty for a regular file.
QString KindText(mode_t mode) {
    if (S_ISREG(mode)) return {};
    if (S_ISFIFO(mode)) return fw::LoadText(res::kStrKindFifo);
    if (S_ISSOCK(mode)) return fw::LoadText(res::kStrKindSocket);
    if (S_ISDIR(mode)) return fw::LoadText(res::kStrKindDirectory);
    return fw::LoadText(res::kStrKindDevice);
}

// Why a file could not be opened to read it: what it is, when it is no regular file, or the
// system's reason. Asked again of the system, without waiting on a FIFO's writer.
QString CannotOpenReason(const std::string& path) {
    struct stat st {};
    int nErr = 0;
    if (::stat(path.c_str(), &st) != 0) {
        nErr = errno;
    } else if (!S_ISREG(st.st_mode)) {
        return fw::LoadText(res::kStrLoadNotRegular).arg(KindText(st.st_mode));
    } else {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        nErr = fd < 0 ? errno : 0;
        if (fd >= 0) ::close(fd);
    }
    return fw::LoadText(res::kStrLoadCannotOpen)
        .arg(QString::fromLocal8Bit(std::strerror(nErr != 0 ? nErr : EIO)));
}

// value right-aligned in nWidth columns, as printf's "%7d" or "%7.4f" gives it in the C locale. Qt
// puts the process in the user's locale, where printf would write a decimal comma; the picture's
// texts are the same everywhere.
template <class T, class... Format> std::string RightAligned(std::size_t nWidth, T value, Format... format) {
    char buf[400]; // the widest double in fixed notation with four decimals
    const auto [pEnd, ec] = std::to_chars(buf, buf + sizeof buf, value, format...);
    std::string s(buf, ec == std::errc() ? pEnd : buf);
    if (s.size() < nWidth) s.insert(0, nWidth - s.size(), ' ');
    return s;
}

std::ptrdiff_t TruncIndex(double d) {
    if (!std::isfinite(d)) return 0;
    return static_cast<std::ptrdiff_t>(std::clamp(d, -1e15, 1e15));
}

} // namespace

CTamzuView::CTamzuView() {
    setAcceptDrops(true);
}

CTamzuView::~CTamzuView() = default;

CTamzuView::PanelLabels CTamzuView::FormatLabels(int nVMax, double dSampleRate) {
    const int n = kPanelWidth / kInputStep; // 62 intervals, the span of an input trace
    const double t = n / dSampleRate;
    // Built in place: GCC 12 warns (-Wrestrict, its bug 105329) on assigning the texts one by one.
    return PanelLabels{
        RightAligned(7, nVMax),
        // The negation of the smallest int has no int value; its magnitude reads as printf's would.
        RightAligned(6, -static_cast<long long>(nVMax)),
        std::string(1, '0'),
        RightAligned(7, t / 2.0, std::chars_format::fixed, 4),
        RightAligned(7, t, std::chars_format::fixed, 4),
    };
}

QSize CTamzuView::sizeHint() const {
    return {kPlotWidth, kPlotHeight};
}

void CTamzuView::DrawWave(fw::CDrawSurface* pDC, int x, int y, const tamzu::SampleBuffer& samples,
                          int bDoubled) const {
    DrawWave(pDC, x, y, tamzu::SampleSpan{samples.get(), 0, samples.size()}, bDoubled);
}

std::ptrdiff_t CTamzuView::ShownFrom(int bDoubled) const {
    if (m_bStartByFrame != 0)
        return static_cast<std::ptrdiff_t>(bDoubled ? 2 * m_nStartFrame : m_nStartFrame);
    const double dStart =
        bDoubled ? (m_nStartPct / 100.0) * m_nFrames * 2 : (m_nStartPct / 100.0) * m_nFrames;
    return TruncIndex(dStart);
}

std::size_t CTamzuView::SamplesShown(int bDoubled) {
    const int nStep = bDoubled ? kDoubledStep : kInputStep;
    int l = 0;
    while (l < kPointBound && (l + 1) * nStep < kPanelWidth)
        ++l;
    return static_cast<std::size_t>(l) + 1;
}

void CTamzuView::SetStartFrame(std::int64_t nFrame) {
    m_nStartFrame = std::clamp<std::int64_t>(nFrame, 0, std::max(m_nFrames, 0));
    m_bStartByFrame = 1;
}

void CTamzuView::MoveStart(std::int64_t nFrames) {
    const std::int64_t nNow = ShownFrom(0);
    const std::int64_t nLast =
        std::max<std::int64_t>(0, std::int64_t{m_nFrames} - std::int64_t(SamplesShown(0)));
    SetStartFrame(nFrames < 0 ? nNow + nFrames : std::min(nNow + nFrames, std::max(nNow, nLast)));
}

QString CTamzuView::SpanText() const {
    const auto seconds = [this](double dFrames) {
        const double d = m_dSampleRate > 0 ? dFrames / m_dSampleRate : 0.0;
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 4);
        return QString::fromLatin1(buf, static_cast<int>(r.ptr - buf)) + QStringLiteral(" s");
    };
    const auto nFrom = static_cast<double>(ShownFrom(0));
    return seconds(nFrom) + QStringLiteral(" – ") +
           seconds(nFrom + static_cast<double>(SamplesShown(0) - 1)) + QStringLiteral(" / ") +
           seconds(static_cast<double>(m_nFrames));
}

void CTamzuView::keyPressEvent(QKeyEvent* pEvent) {
    const std::int64_t nPanel = static_cast<std::int64_t>(SamplesShown(0)) - 1;
    std::int64_t nBy = 0;
    switch (pEvent->key()) {
    case Qt::Key_Left:
        nBy = -1;
        break;
    case Qt::Key_Right:
        nBy = 1;
        break;
    case Qt::Key_PageUp:
        nBy = -nPanel;
        break;
    case Qt::Key_PageDown:
        nBy = nPanel;
        break;
    case Qt::Key_Home:
        nBy = INT32_MIN;
        break;
    case Qt::Key_End:
        nBy = INT32_MAX;
        break;
    default:
        fw::CView::keyPressEvent(pEvent);
        return;
    }
    if (m_bLoaded != 1 || pEvent->modifiers() != Qt::NoModifier) {
        fw::CView::keyPressEvent(pEvent);
        return;
    }
    MoveStart(nBy);
    ShowSpan();
    Invalidate();
}

void CTamzuView::wheelEvent(QWheelEvent* pEvent) {
    const int nDelta = pEvent->angleDelta().y();
    if (m_bLoaded != 1 || nDelta == 0) {
        fw::CView::wheelEvent(pEvent);
        return;
    }
    MoveStart((nDelta < 0 ? 1 : -1) * (static_cast<std::int64_t>(SamplesShown(0)) - 1));
    ShowSpan();
    Invalidate();
    pEvent->accept();
}

void CTamzuView::ShowSpan() {
    SetStatusText(SpanText());
}

void CTamzuView::DrawWave(fw::CDrawSurface* pDC, int x, int y, const tamzu::SampleSpan& samples,
                          int bDoubled) const {
    const PanelLabels labels = FormatLabels(m_nVMax, m_dSampleRate);
    pDC->TextOut(x - 55, y - 48, QString::fromStdString(labels.top));
    pDC->TextOut(x - 55, y + 32, QString::fromStdString(labels.bottom));
    pDC->TextOut(x - 20, y - 8, QString::fromStdString(labels.zero));
    pDC->TextOut(x + 220, y + 48, QString::fromStdString(labels.middleTime));
    pDC->TextOut(x + 470, y + 48, QString::fromStdString(labels.endTime));

    {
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

    fw::CPen tracePen(fw::PenStyle::Solid, 1, kGreen);
    fw::CPen* pOldPen = pDC->SelectPen(&tracePen);
    const int nStep = bDoubled ? kDoubledStep : kInputStep;
    const std::ptrdiff_t start = ShownFrom(bDoubled);
    // At() reads past the data as 0, as a zero-filled tail would: a short input buffer, a start at
    // 100 % or a buffer that could not be obtained never leads outside the memory.
    for (int l = 0; l < kPointBound && (l + 1) * nStep < kPanelWidth; ++l) {
        const int y1 = SampleOffset(samples.At(start + l), m_nVMax);
        pDC->MoveTo(x + l * nStep, y + y1);
        const int y2 = SampleOffset(samples.At(start + l + 1), m_nVMax);
        pDC->LineTo(x + (l + 1) * nStep, y + y2);
        pDC->FillSolidRect(x + (l + 1) * nStep - 1, y + y2 - 1, 3, 3, kBlue);
    }
    // The markers leave the background blue; the next texts want white.
    pDC->SetBkColor(kWhite);
    pDC->SelectPen(pOldPen);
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
    if (m_spans.IsOpen()) {
        DrawFromFile(pDC);
        return;
    }
    // Each step runs just before the panel that shows its result, at the first drawing after a load,
    // whether on screen, on paper or in the preview. Only Filter sets m_bComputed.
    if (m_bComputed == 0) SetCoefficients();
    pDC->TextOut(100, 20, fw::LoadText(res::kStrPanelInput));
    DrawWave(pDC, 80, 80, m_pInL, 0);
    // A buffer that could not be obtained is drawn as 0 and the step is tried again next time.
    if (m_bComputed == 0) (void)Interpolate();
    pDC->TextOut(100, 150, fw::LoadText(res::kStrPanelInterpolated));
    DrawWave(pDC, 80, 210, m_pIntpL, 1);
    if (m_bComputed == 0) (void)Filter();
    pDC->TextOut(100, 280, fw::LoadText(res::kStrPanelOutput));
    DrawWave(pDC, 80, 340, m_pOutL, 1);
}

void CTamzuView::DrawFromFile(fw::CDrawSurface* pDC) {
    if (m_bComputed == 0) SetCoefficients();
    const std::size_t nInput = SamplesShown(0);
    const std::size_t nDoubled = SamplesShown(1);
    std::vector<double> input(nInput), interp(nDoubled), output(nDoubled);
    const std::ptrdiff_t nFrom = ShownFrom(0);
    const std::ptrdiff_t nDoubledFrom = ShownFrom(1);
    bool bWhole = m_spans.ReadInput(nFrom, nInput, input.data());
    bWhole = m_spans.Interpolated(nDoubledFrom, nDoubled, interp.data()) && bWhole;
    const double dClip = tamzu::LayoutOf(m_spans.Header()).dClip;
    bWhole = m_spans.Filtered(m_dCoef, dClip, nDoubledFrom, nDoubled, output.data()) && bWhole;
    // The output is there for any span from now on, as the filter's would be.
    m_bComputed = 1;
    pDC->TextOut(100, 20, fw::LoadText(res::kStrPanelInput));
    DrawWave(pDC, 80, 80, tamzu::SampleSpan{input.data(), nFrom, nInput}, 0);
    pDC->TextOut(100, 150, fw::LoadText(res::kStrPanelInterpolated));
    DrawWave(pDC, 80, 210, tamzu::SampleSpan{interp.data(), nDoubledFrom, nDoubled}, 1);
    pDC->TextOut(100, 280, fw::LoadText(res::kStrPanelOutput));
    DrawWave(pDC, 80, 340, tamzu::SampleSpan{output.data(), nDoubledFrom, nDoubled}, 1);
    if (!bWhole || m_spans.Changed()) NoteFileChanged();
}

void CTamzuView::NoteFileChanged() {
    if (m_bFileChanged != 0) return;
    m_bFileChanged = 1;
    auto* pFrame = dynamic_cast<fw::CFrameWindow*>(window());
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
    if (bPrint != 0 && m_bLoaded == 1 && m_bComputed == 0) (void)ComputeWithProgress();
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
        dlg.m_nSlider = m_nStartPct;
        if (dlg.DoModal() != fw::kIdOk) return;
        m_nVMax = dlg.m_nMax;
        m_nStartPct = dlg.m_nSlider;
        m_bStartByFrame = 0;
        ShowSpan();
        Invalidate();
    } catch (const std::exception&) {
        // Only memory can run out here; the settings are stored last, so they stay as they were.
        ShowReason(res::kStrOutOfMemory);
    }
}

void CTamzuView::LoadWave() {
    try {
        fw::CFileDialog dlg(true, "NULL", "*.wav", fw::kFileHideReadOnly | fw::kFileAskOverwrite, nullptr,
                            nullptr);
        if (dlg.DoModal() != fw::kIdOk) return;
        LoadWaveFrom(dlg.GetPathName());
    } catch (const std::exception&) {
        ShowReason(res::kStrOutOfMemory);
    }
}

void CTamzuView::WriteWave() {
    try {
        // Refused before the dialog: no name needs choosing for a file that cannot be written.
        if (RefuseUnwritable()) return;
        fw::CFileDialog dlg(false, "NULL", "test1.wav", fw::kFileHideReadOnly | fw::kFileAskOverwrite,
                            nullptr, nullptr);
        if (dlg.DoModal() != fw::kIdOk) return;
        const QString path = dlg.GetPathName();
        // Confirmed in the dialog when it was there; a file that appears after it closed is kept.
        WriteWaveTo(path, QFileInfo::exists(path));
    } catch (const std::exception&) {
        ShowReason(res::kStrOutOfMemory);
    }
}

bool CTamzuView::FitsInMemory(const tamzu::WaveHeader& header) {
    // The system grants far larger requests than it can back, and the first drawing would then die
    // touching them: what the computed state writes must fit in the machine.
    const std::uint64_t nMemory = tamzu::PhysicalMemory();
    return nMemory == 0 || tamzu::ComputedBytes(header) <= nMemory;
}

tamzu::LoadResult CTamzuView::LoadFile(const QString& path) {
    const std::string sPath = BytesOfName(path);
    const std::uint64_t nBudget = tamzu::ViewMemoryBudget();
    tamzu::LoadResult result = tamzu::LoadWaveFile(sPath, *this, [nBudget](const tamzu::WaveHeader& h) {
        return tamzu::ComputedBytes(h) <= nBudget && FitsInMemory(h);
    });
    const bool bTooLarge =
        result.status == tamzu::LoadStatus::TooLongForView && result.header.nFrames <= INT32_MAX;
    if (result.status == tamzu::LoadStatus::OutOfMemory || bTooLarge)
        result = m_spans.Open(sPath, *this);
    else if (result.ok())
        m_spans.Close();
    if (result.ok()) {
        m_sLoadedPath = sPath;
        m_loadedHeader = result.header;
        m_bFileChanged = 0;
        m_bStartByFrame = 0;
        m_nStartFrame = 0;
    }
    return result;
}

namespace {

// Whether two readings of a file's header describe the same samples.
bool SameSamples(const tamzu::WaveHeader& a, const tamzu::WaveHeader& b) {
    return a.nFormatTag == b.nFormatTag && a.nSubFormat == b.nSubFormat && a.nChannels == b.nChannels &&
           a.nSampleRate == b.nSampleRate && a.nBitsPerSample == b.nBitsPerSample &&
           a.nValidBits == b.nValidBits && a.nChannelMask == b.nChannelMask && a.bHasMask == b.bHasMask &&
           a.nDataSize == b.nDataSize && a.nFrames == b.nFrames;
}

} // namespace

tamzu::StreamResult CTamzuView::StreamWithProgress(const std::string& path, bool bReplace) {
    // Shown by the engine's first report, once the write has taken half a second; modal, so that
    // only its Cancel reaches the window meanwhile.
    std::unique_ptr<QProgressDialog> pDlg;
    const tamzu::ProgressFn progress = [&](double dFraction) {
        const int nPct = static_cast<int>(std::clamp(dFraction, 0.0, 1.0) * 100.0);
        if (!pDlg) {
            pDlg = std::make_unique<QProgressDialog>(fw::LoadText(res::kStrSaving).arg(0),
                                                     fw::LoadText(res::kStrSaveCancel), 0, 100, window());
            pDlg->setWindowTitle(fw::LoadText(fw::kStrAppTitle));
            pDlg->setWindowModality(Qt::WindowModal);
            pDlg->setMinimumDuration(0);
            pDlg->setAutoReset(false);
        }
        pDlg->setValue(nPct);
        pDlg->setLabelText(fw::LoadText(res::kStrSaving).arg(nPct));
        QCoreApplication::processEvents();
    };
    const tamzu::CancelFn cancelled = [&] {
        if (pDlg) QCoreApplication::processEvents();
        return pDlg && pDlg->wasCanceled();
    };
    return tamzu::ConvertStream(m_sLoadedPath, path, {}, progress, bReplace, cancelled);
}

tamzu::WriteStatus CTamzuView::StreamTo(const std::string& path, bool bReplace, bool& bCancelled,
                                        std::string& sWriteReason) {
    tamzu::WaveHeader now;
    std::string sReason;
    std::FILE* pFile = tamzu::ReadStreamOf(tamzu::OpenRegularFile(m_sLoadedPath, sReason), sReason);
    bool bSame = false;
    if (pFile != nullptr) {
        tamzu::FileSource src(pFile);
        bSame = tamzu::ReadHeader(src, now) == tamzu::LoadStatus::Ok && SameSamples(now, m_loadedHeader);
        std::fclose(pFile);
    }
    if (!bSame) return tamzu::WriteStatus::SourceChanged;
    const tamzu::StreamResult r = StreamWithProgress(path, bReplace);
    bCancelled = r.bCancelled;
    if (r.load != tamzu::LoadStatus::Ok) return tamzu::WriteStatus::SourceChanged;
    sWriteReason = r.sReason;
    if (r.write == tamzu::WriteStatus::Ok) {
        tamzu::OutputHeader out;
        if (tamzu::MakeOutputHeader(now, out) == tamzu::WriteStatus::Ok) {
            // The design's 32-bit members hold what fits them.
            m_nOutRiffSize = static_cast<int>(static_cast<std::uint32_t>(out.nRiffSize));
            m_nOutSampleRate = static_cast<int>(out.nSampleRate);
            m_nOutByteRate = static_cast<int>(out.nByteRate);
            m_nOutDataSize = static_cast<int>(static_cast<std::uint32_t>(out.nDataSize));
        }
    }
    return r.write.value_or(tamzu::WriteStatus::WriteFailed);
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
    switch (result.status) {
    case tamzu::LoadStatus::Ok: {
        m_bComputeGaveUp = 0;
        ShowWaveName();
        // What the load did with a file that is not what it seems is said, not passed over: a data
        // chunk shorter than stated, a format that is only shown as the reader decodes it.
        QStringList notes;
        if (result.header.bDataShort)
            notes << fw::LoadText(res::kStrLoadShortData).arg(result.header.nFrames);
        // Formats other than the classic ones are named, as the window shows them at their scale.
        const tamzu::SampleLayout layout = tamzu::LayoutOf(result.header);
        if (!layout.bClassic)
            notes << fw::LoadText(res::kStrLoadFormat)
                         .arg(QString::fromStdString(tamzu::FormatName(result.header)))
                         .arg(result.header.nChannels);
        auto* pFrame = dynamic_cast<fw::CFrameWindow*>(window());
        if (pFrame == nullptr) return true;
        const QString note = notes.join(QStringLiteral("  "));
        // An earlier load's note that still shows would speak of this file too.
        if (note.isEmpty() && !m_sLoadNote.isEmpty() && pFrame->MessageText() == m_sLoadNote)
            pFrame->SetMessageText(fw::LoadText(res::kStrIdle));
        if (!note.isEmpty()) pFrame->SetMessageText(note);
        m_sLoadNote = note;
        return true;
    }
    case tamzu::LoadStatus::CannotOpen:
        // A FIFO, a device or an unreadable file chosen or dropped gets the word the command line gives.
        ShowText(ShownName(QFileInfo(path).fileName()) + u'\n' + CannotOpenReason(BytesOfName(path)));
        return false;
    default:
        // A file the reader refuses is reported, its name above the reason, so that a dropped or
        // named file is recognised; the wave held before stays as it was.
        ShowText(ShownName(QFileInfo(path).fileName()) + u'\n' + LoadReason(result));
        return false;
    }
}

void CTamzuView::ShowWaveName() {
    if (auto* pFrame = dynamic_cast<fw::CFrameWindow*>(window())) pFrame->OnUpdateFrameTitle();
}

QString CTamzuView::TitleName() const {
    // The name the path was given by, links not followed, as the file manager lists it.
    if (m_bLoaded == 1 && !m_sLoadedPath.empty())
        return QFileInfo(QFile::decodeName(QByteArray::fromStdString(m_sLoadedPath))).fileName();
    return fw::CView::TitleName();
}

bool CTamzuView::RefuseUnwritable() {
    const QString reason = UnwritableReason(tamzu::HeaderOf(*this));
    if (reason.isEmpty()) return false;
    ShowText(reason);
    return true;
}

void CTamzuView::WriteWaveTo(const QString& path, bool bReplace) {
    tamzu::WriteStatus status = tamzu::WriteStatus::OutOfMemory;
    bool bCancelled = false;
    std::string sReason;
    try {
        if (m_bLoaded == 1 && RefuseUnwritable()) return;
        // A FIFO would hold the window until a reader came, a device would take the file: neither is
        // opened. A name that becomes one meanwhile is refused by the write itself.
        const std::string sPath = BytesOfName(path);
        struct stat st {};
        if (m_bLoaded == 1 && ::stat(sPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            ShowText(ShownName(QFileInfo(path).fileName()) + u'\n' +
                     fw::LoadText(res::kStrWriteNotRegular).arg(KindText(st.st_mode)));
            return;
        }
        if (m_bLoaded == 1 && m_spans.IsOpen())
            // What the panels showed must still be there to be written.
            status = m_spans.Changed() ? tamzu::WriteStatus::SourceChanged
                                       : StreamTo(sPath, bReplace, bCancelled, sReason);
        else if (m_bLoaded == 1 && !tamzu::LayoutOf(tamzu::HeaderOf(*this)).bClassic)
            status = StreamTo(sPath, bReplace, bCancelled, sReason);
        // The writer would compute too, but without the progress in the status line.
        else if (m_bComputed == 1 || ComputeWithProgress())
            status = tamzu::WriteWaveFile(sPath, *this, bReplace, true, &sReason);
    } catch (const std::bad_alloc&) {
        status = tamzu::WriteStatus::OutOfMemory;
    } catch (const std::exception&) {
        status = tamzu::WriteStatus::WriteFailed;
    }
    if (bCancelled) return; // the user's choice, with nothing written
    ReportWrite(status, path, sReason);
}

void CTamzuView::ReportWrite(tamzu::WriteStatus status, const QString& path, std::string sReason) {
    switch (status) {
    case tamzu::WriteStatus::Ok:
        SetStatusText(fw::LoadText(res::kStrWritten).arg(ShownName(QFileInfo(path).fileName())));
        return;
    case tamzu::WriteStatus::NotLoaded:
        return;
    case tamzu::WriteStatus::CannotOpen:
    case tamzu::WriteStatus::WriteFailed: {
        // A write that fails once the file is open is reported as well; no partial file is left.
        CDlgWrErr dlg;
        (void)dlg.DoModal();
        // The dialog blames no one in particular: the reason is said where it stays readable.
        if (sReason.empty()) sReason = tamzu::WriteStatusText(status);
        std::fprintf(stderr, "tamzu: %s: %s\n", BytesOfName(path).c_str(), sReason.c_str());
        SetStatusText(fw::LoadText(res::kStrWriteFailedReason)
                          .arg(ShownName(QFileInfo(path).fileName()), QString::fromLocal8Bit(sReason)));
        return;
    }
    case tamzu::WriteStatus::BadFormat:
        (void)RefuseUnwritable();
        return;
    case tamzu::WriteStatus::TooLarge:
        ShowReason(res::kStrWriteTooLarge);
        return;
    case tamzu::WriteStatus::OutOfMemory:
        ShowReason(res::kStrOutOfMemory);
        return;
    case tamzu::WriteStatus::SourceChanged:
        ShowReason(res::kStrWriteSourceChanged);
        return;
    }
}

void CTamzuView::SetStatusText(const QString& text) {
    if (auto* pFrame = dynamic_cast<fw::CFrameWindow*>(window()); pFrame && pFrame->StatusBar())
        pFrame->SetMessageText(text);
}

void CTamzuView::ShowReason(unsigned nStringId) {
    try {
        ShowText(fw::LoadText(nStringId));
    } catch (const std::exception&) {
        // Nothing is left to tell the user with.
    }
}

void CTamzuView::ShowText(const QString& text) {
    try {
        QMessageBox::warning(window(), fw::LoadText(fw::kStrAppTitle), text);
    } catch (const std::exception&) {
        // Nothing is left to tell the user with.
    }
}

// ---- files dropped from the desktop

namespace {
// The one local file that a drag carries; empty for anything else.
QString DroppedFile(const QMimeData* pData) {
    if (!pData || !pData->hasUrls()) return {};
    const QList<QUrl> urls = pData->urls();
    if (urls.size() != 1 || !urls.constFirst().isLocalFile()) return {};
    const QUrl& url = urls.constFirst();
    if (!url.host().isEmpty()) return url.toLocalFile();
    // The path's bytes as the URL carries them: a name that is not UTF-8 comes percent-encoded, and
    // decoding it as text would lose those bytes.
    return NameFromBytes(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

// A viewer takes a copy (or a link), never a move: a file manager that honours Move would delete
// the dragged file. Whether the drag is taken.
bool TakeAsCopy(QDropEvent* pEvent) {
    const Qt::DropActions actions = pEvent->possibleActions();
    if (actions & Qt::CopyAction)
        pEvent->setDropAction(Qt::CopyAction);
    else if (actions & Qt::LinkAction)
        pEvent->setDropAction(Qt::LinkAction);
    else
        return false;
    pEvent->accept();
    return true;
}
} // namespace

void CTamzuView::dragEnterEvent(QDragEnterEvent* pEvent) {
    if (m_bComputing == 0 && !DroppedFile(pEvent->mimeData()).isEmpty()) (void)TakeAsCopy(pEvent);
}

void CTamzuView::dragMoveEvent(QDragMoveEvent* pEvent) {
    if (m_bComputing == 0 && !DroppedFile(pEvent->mimeData()).isEmpty())
        (void)TakeAsCopy(pEvent);
    else
        pEvent->ignore();
}

void CTamzuView::dropEvent(QDropEvent* pEvent) {
    const QString path = DroppedFile(pEvent->mimeData());
    if (path.isEmpty() || m_bComputing != 0 || !TakeAsCopy(pEvent)) return;
    // From the event loop, as a command runs: the drag ends at once, and a refusal's message box
    // does not hold the program the file came from.
    QTimer::singleShot(0, this, [this, path] {
        if (m_bComputing != 0) return;
        LoadWaveFrom(path);
        Invalidate();
    });
}

// ---- computation with progress

bool CTamzuView::HasPendingDrawWork() const {
    // A file held open computes what it shows as it draws.
    return m_bLoaded == 1 && m_bComputed == 0 && !m_spans.IsOpen() &&
           (m_bComputing != 0 || m_bComputeGaveUp == 0);
}

void CTamzuView::DoPendingDrawWork() {
    if (m_bComputing != 0) return; // the running computation repaints when it ends
    if (!ComputeWithProgress()) ShowReason(res::kStrOutOfMemory);
}

bool CTamzuView::ComputeWithProgress() {
    if (m_spans.IsOpen()) {
        SetCoefficients();
        m_bComputed = 1;
        return true;
    }
    auto* pFrame = dynamic_cast<fw::CFrameWindow*>(window());
    QString saved;
    int nShown = -1;
    tamzu::ProgressFn progress;
    if (pFrame && pFrame->StatusBar()) {
        progress = [&](double dFraction) {
            const int nPct = static_cast<int>(std::clamp(dFraction, 0.0, 1.0) * 100.0);
            if (nPct == nShown) return;
            if (nShown < 0) saved = pFrame->MessageText();
            nShown = nPct;
            pFrame->SetMessageText(fw::LoadText(res::kStrComputing).arg(nPct));
            // Paints the status line; user input waits, so no command can start meanwhile.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        };
    }
    m_bComputing = 1;
    bool bOk = false;
    try {
        bOk = Compute(progress);
    } catch (const std::exception&) {
        bOk = false;
    }
    m_bComputing = 0;
    if (nShown >= 0) pFrame->SetMessageText(saved);
    if (!bOk) m_bComputeGaveUp = 1;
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
