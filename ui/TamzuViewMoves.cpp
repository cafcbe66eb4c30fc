// The view's start point, zoom and channel, and the keys and the wheel that move them.
#include "ui/TamzuView.h"

#include "framework/Dialog.h"
#include "framework/FrameServices.h"
#include "framework/Resource.h"
#include "res/ResourceIds.h"
#include "ui/DlgChannel.h"
#include "ui/Panels.h"

#include <QKeyEvent>
#include <QWheelEvent>
#include <cstdint>

// Keeps the view's start point, zoom and channel, and turns keys and wheel turns into changes of
// them. The start is held as a percentage or as a frame, and ShownFrom gives whichever is in
// force. Moves and zoom steps go through SetStartFrame, which makes it a frame. The setters change
// state alone; the commands above them then call ShowSpan and Invalidate, in that order, so that
// the indicator and the picture follow the new values. A key is offered to the zoom, the channel
// and the move in turn until one takes it.
std::ptrdiff_t CTamzuView::ShownFrom(int bDoubled) const {
    if (m_bStartByFrame != 0)
        return static_cast<std::ptrdiff_t>(bDoubled ? 2 * m_nStartFrame : m_nStartFrame);
    return StartFromPercent(m_nStartPct, m_nFrames, bDoubled);
}

// From here on ShownFrom reads this frame and no longer the percentage.
void CTamzuView::SetStartFrame(std::int64_t nFrame) {
    m_nStartFrame = ClampedStart(nFrame, m_nFrames);
    m_bStartByFrame = 1;
}

// Counts from the start as shown, so a first move from a percentage goes on from where the picture
// stands.
void CTamzuView::MoveStart(std::int64_t nFrames) {
    SetStartFrame(MovedStart(ShownFrom(0), nFrames, m_nFrames, m_nZoom));
}

void CTamzuView::SetZoom(int nZoom) {
    const int nTo = ClampedZoom(nZoom);
    // An unchanged zoom returns before the start is touched, so a start held as a percentage stays
    // one.
    if (nTo == m_nZoom) return;
    // Needs the old zoom as well as the new one, so m_nZoom may change only after this.
    SetStartFrame(ZoomedStart(ShownFrom(0), m_nZoom, nTo, m_nFrames));
    m_nZoom = nTo;
}

std::int64_t CTamzuView::SpanFrames() const {
    // Steps between samples, one fewer than the samples: 63 samples span 62 frames.
    return static_cast<std::int64_t>(SamplesShown(0, m_nZoom)) - 1;
}

void CTamzuView::GoToFrame(std::int64_t nFrame) {
    if (m_bLoaded != 1) return;
    SetStartFrame(nFrame);
    ShowSpan();
    Invalidate();
}

const tamzu::OverviewJob* CTamzuView::Overview() {
    if (m_bLoaded != 1) return nullptr;
    return &m_source.Overview(*this, m_nChannel);
}

// ---- the zoom's keys and wheel

void CTamzuView::StepZoom(int nBy) {
    if (m_bLoaded != 1) return;
    SetZoom(m_nZoom + nBy);
    ShowSpan();
    Invalidate();
}

bool CTamzuView::ZoomKey(const QKeyEvent* pEvent) {
    // + and - as the main keyboard gives them (with or without Shift: "=" shares the + key on many
    // layouts) and as the keypad gives them.
    const Qt::KeyboardModifiers mods = pEvent->modifiers() & ~Qt::KeypadModifier;
    // Shift is let through, but Ctrl, Alt or Meta leaves nBy at 0 and the key untaken.
    const bool bPlain = (mods & ~Qt::ShiftModifier) == Qt::NoModifier;
    int nBy = 0;
    switch (pEvent->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        nBy = bPlain ? -1 : 0;
        break;
    case Qt::Key_Minus:
        nBy = bPlain ? 1 : 0;
        break;
    case Qt::Key_Up:
        nBy = mods == Qt::ControlModifier ? -1 : 0;
        break;
    case Qt::Key_Down:
        nBy = mods == Qt::ControlModifier ? 1 : 0;
        break;
    default:
        break;
    }
    // Without a wave the key is not taken and goes on to the later handlers, whereas MoveKey takes
    // its keys even then.
    if (nBy == 0 || m_bLoaded != 1) return false;
    StepZoom(nBy);
    return true;
}

// ---- the channel shown

bool CTamzuView::SetChannel(int nChannel) {
    // Channels count from 0. A count of 0 is treated as 1, so channel 0 is accepted even then.
    if (nChannel < 0 || nChannel >= std::max<int>(1, m_nChannels)) return false;
    m_nChannel = nChannel;
    return true;
}

void CTamzuView::ShowChannel(int nChannel) {
    if (m_bLoaded != 1 || !SetChannel(nChannel)) return;
    ShowSpan();
    Invalidate();
}

bool CTamzuView::ChannelKey(const QKeyEvent* pEvent) {
    const int nKey = pEvent->key();
    if ((pEvent->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier || nKey < Qt::Key_1 ||
        nKey > Qt::Key_9 || m_bLoaded != 1)
        return false;
    // Ctrl+3 gives index 2. A digit past the last channel changes nothing, yet the key still
    // counts as taken.
    ShowChannel(nKey - Qt::Key_1);
    return true;
}

void CTamzuView::OnChannel() {
    if (m_bLoaded != 1) return;
    try {
        CDlgChannel dlg;
        // The dialog counts from 1, the view from 0; ShowChannel checks the range again on the way
        // back.
        dlg.m_nChannel = m_nChannel + 1;
        dlg.m_nChannels = std::max<int>(1, m_nChannels);
        if (dlg.DoModal() != fw::kIdOk) return;
        ShowChannel(dlg.m_nChannel - 1);
    } catch (const std::exception&) {
        ShowReason(res::kStrOutOfMemory);
    }
}

// ---- moving

void CTamzuView::keyPressEvent(QKeyEvent* pEvent) {
    if (ZoomKey(pEvent) || ChannelKey(pEvent) || MoveKey(pEvent)) return;
    fw::CView::keyPressEvent(pEvent);
}

void CTamzuView::wheelEvent(QWheelEvent* pEvent) {
    const int nDelta = pEvent->angleDelta().y();
    if (pEvent->modifiers() == Qt::ControlModifier && nDelta != 0) {
        // Just the sign of the turn counts: one event is one zoom step, whatever its size.
        StepZoom(nDelta < 0 ? 1 : -1);
        pEvent->accept();
        return;
    }
    if (MoveWheel(pEvent)) return;
    fw::CView::wheelEvent(pEvent);
}

bool CTamzuView::MoveKey(const QKeyEvent* pEvent) {
    // The arrows of the keypad come with its modifier.
    if ((pEvent->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    const std::int64_t nPanel = static_cast<std::int64_t>(SamplesShown(0, m_nZoom)) - 1;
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
        // Home and End ask for a move far beyond the wave and rely on the clamping of the start to
        // stop at its ends.
        nBy = INT32_MIN;
        break;
    case Qt::Key_End:
        nBy = INT32_MAX;
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        return true; // move nothing, and no scroll bar either
    default:
        return false;
    }
    if (m_bLoaded == 1) {
        MoveStart(nBy);
        ShowSpan();
        Invalidate();
    }
    return true;
}

bool CTamzuView::MoveWheel(const QWheelEvent* pEvent) {
    const int nDelta = pEvent->angleDelta().y();
    if (pEvent->modifiers() != Qt::NoModifier || nDelta == 0) return false;
    if (m_bLoaded == 1) {
        // Turning down goes forward by one span: with 63 samples shown, a delta of -120 moves 62
        // frames on, and 120 moves 62 back.
        MoveStart((nDelta < 0 ? 1 : -1) * (static_cast<std::int64_t>(SamplesShown(0, m_nZoom)) - 1));
        ShowSpan();
        Invalidate();
    }
    return true;
}

void CTamzuView::ShowSpan() {
    if (fw::IFrameServices* pFrame = GetFrame())
        pFrame->SetIndicatorText(res::kStrIndicatorSpan, SpanText(ShownFrom(0), m_nFrames, m_dSampleRate,
                                                                  m_nZoom, m_nChannel, m_nChannels));
}
