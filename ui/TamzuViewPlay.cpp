// The view's playback commands: what Space and the play menu do, and what the status line says.
#include "ui/TamzuView.h"

#include "framework/FrameServices.h"
#include "framework/Resource.h"
#include "res/ResourceIds.h"
#include "ui/Panels.h"
#include "ui/Playback.h"

#include <QApplication>

namespace {

// Often enough for a cursor that seems to move on its own.
constexpr int kPlayTickMs = 40;

bool IsPlayCmd(fw::CmdId nID) {
    return nID == res::kCmdPlay || nID == res::kCmdPlayInput || nID == res::kCmdPlayOutput ||
           nID == res::kCmdPlaySwitch;
}

} // namespace

bool CTamzuView::CmdEnabled(fw::CmdId nID) const {
    if (IsPlayCmd(nID)) return GetFrame() != nullptr && CPlayback::Available();
    return fw::CView::CmdEnabled(nID);
}

bool CTamzuView::IsPlaying() const {
    return m_pPlayback && m_pPlayback->Playing();
}

std::int64_t CTamzuView::PlayFrame() const {
    return m_pPlayback ? m_pPlayback->FrameHeard() : ShownFrom(0);
}

void CTamzuView::StartPlay(bool bOutput, std::int64_t nFrame) {
    m_bPlayOutput = bOutput;
    if (!CmdEnabled(res::kCmdPlay)) {
        SetStatusText(fw::LoadText(res::kStrPlayNoDevice));
        return;
    }
    if (m_bLoaded != 1) return;
    if (!m_pPlayback) {
        m_pPlayback = std::make_unique<CPlayback>(*this, m_source);
        connect(m_pPlayback.get(), &CPlayback::Ended, this, [this] { StopPlay(); });
        m_playTick.setInterval(kPlayTickMs);
        connect(&m_playTick, &QTimer::timeout, this, [this] {
            ShowPlayTime();
            emit PlayMoved();
        });
    }
    if (!m_pPlayback->Start(bOutput, nFrame)) {
        SetStatusText(fw::LoadText(res::kStrPlayFailed));
        return;
    }
    m_playTick.start();
    ShowPlayTime();
    emit PlayMoved();
}

void CTamzuView::StopPlay() {
    m_playTick.stop();
    if (!m_pPlayback) return;
    m_pPlayback->Stop();
    const std::int64_t nHeard = m_pPlayback->FrameHeard();
    // The panels show what was heard last, as the start point's other moves do.
    GoToFrame(nHeard);
    SetStatusText(fw::LoadText(res::kStrPlayStopped).arg(SecondsText(nHeard, m_dSampleRate)));
    emit PlayMoved();
}

void CTamzuView::ShowPlayTime() {
    // An open menu's prompt stays readable; the time comes back when it closes.
    if (!IsPlaying() || QApplication::activePopupWidget() != nullptr) return;
    const unsigned nText = m_pPlayback->PlaysOutput() ? res::kStrPlayingOutput : res::kStrPlayingInput;
    QString text = fw::LoadText(nText).arg(SecondsText(m_pPlayback->FrameHeard(), m_dSampleRate));
    if (const QString note = m_pPlayback->ConvertedNote(); !note.isEmpty())
        text += QStringLiteral("  ") + note;
    SetStatusText(text);
}

// From the start point; from the beginning once the start point has reached the end.
void CTamzuView::OnPlay() {
    if (IsPlaying()) {
        StopPlay();
        return;
    }
    const std::int64_t nFrom = ShownFrom(0);
    StartPlay(m_bPlayOutput, nFrom + 1 >= m_nFrames ? 0 : nFrom);
}

void CTamzuView::OnPlayInput() {
    StartPlay(false, ShownFrom(0));
}

void CTamzuView::OnPlayOutput() {
    StartPlay(true, ShownFrom(0));
}

void CTamzuView::OnPlaySwitch() {
    if (!IsPlaying()) {
        m_bPlayOutput = !m_bPlayOutput;
        if (!CmdEnabled(res::kCmdPlay)) SetStatusText(fw::LoadText(res::kStrPlayNoDevice));
        return;
    }
    StartPlay(!m_pPlayback->PlaysOutput(), m_pPlayback->FrameHeard());
}
