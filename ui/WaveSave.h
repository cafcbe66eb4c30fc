// The window's save of the wave it shows: written whole from the buffers, the signals computed
// first with their progress, or streamed from the file loaded as the converter streams it, with its
// progress in a dialog whose Cancel stops it; then how it ended, told to the user.
#pragma once

#include "wave/state/WaveLoad.h"
#include "wave/state/WaveSource.h"
#include "wave/state/WaveState.h"
#include "wave/state/WaveWrite.h"

#include <QString>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace fw {
class IFrameServices;
}

class CWaveSave {
public:
    // The save of state, loaded through source, for the view pView in pFrame (nullptr: none, and no
    // one to tell); compute computes the signals with their progress, false when memory is short.
    CWaveSave(tamzu::CWaveState& state, tamzu::WaveSource& source, fw::IFrameServices* pFrame, QWidget* pView,
              std::function<bool()> compute);

    // The save to path (see CTamzuView::WriteWaveTo).
    void WriteTo(const QString& path, bool bReplace);
    // Shows why the loaded wave's format cannot be written, if it cannot; true when it cannot.
    bool RefuseUnwritable();

private:
    // The streaming save of the file loaded to path: refused, with nothing written, when the file
    // no longer holds what the load read, and stopped when it changes meanwhile.
    tamzu::WriteStatus StreamTo(const std::string& path, bool bReplace, bool& bCancelled,
                                std::string& sWriteReason);
    // The success in the status line, a failure by its dialog or message, and a failed write's step
    // and reason in the status line and on standard error.
    void Report(tamzu::WriteStatus status, const QString& path, std::string sReason);
    void SetStatusText(const QString& text);
    void ShowText(const QString& text);
    void ShowReason(unsigned nStringId);

    tamzu::CWaveState& m_state;
    tamzu::WaveSource& m_source;
    fw::IFrameServices* m_pFrame;
    QWidget* m_pView;
    std::function<bool()> m_compute;
    std::vector<tamzu::ClipTally> m_clips; // what the filter did to the sound written, for the report
};
