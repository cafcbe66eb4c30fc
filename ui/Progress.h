// A long job's progress where the user sees it: a computation's in the status line, a streaming
// save's in a dialog whose Cancel stops it. Each reports from the job's first report on, which the
// engine gives once the job has taken about half a second.
#pragma once

#include "wave/dsp/FilterEngine.h"
#include "wave/stream/Stream.h"

#include <QString>
#include <memory>

class QProgressDialog;
class QWidget;

namespace fw {
class IFrameServices;
}

// "計算中... N%" in the status line, which is given back as it was when this ends. User input waits
// meanwhile, so that no command can start. Nothing is shown without a status line.
class CStatusLineProgress {
public:
    explicit CStatusLineProgress(fw::IFrameServices* pFrame);
    ~CStatusLineProgress();
    CStatusLineProgress(const CStatusLineProgress&) = delete;
    CStatusLineProgress& operator=(const CStatusLineProgress&) = delete;

    // For the job; empty when there is nowhere to show it.
    const tamzu::ProgressFn& Fn() const { return m_fn; }

private:
    fw::IFrameServices* m_pFrame;
    QString m_saved;
    int m_nShown = -1; // the percentage shown; -1 before the first report
    tamzu::ProgressFn m_fn;
};

// A dialog modal to pParent's window, so that only its Cancel reaches the window meanwhile.
class CSaveProgress {
public:
    explicit CSaveProgress(QWidget* pParent);
    ~CSaveProgress();
    CSaveProgress(const CSaveProgress&) = delete;
    CSaveProgress& operator=(const CSaveProgress&) = delete;

    const tamzu::ProgressFn& Fn() const { return m_fn; }
    // Whether the user has cancelled; never before the dialog shows.
    const tamzu::CancelFn& Cancelled() const { return m_cancelled; }

private:
    // Shows the new dialog and paints it whole before the job goes on.
    void ShowWhole();

    QWidget* m_pParent;
    std::unique_ptr<QProgressDialog> m_pDlg;
    tamzu::ProgressFn m_fn;
    tamzu::CancelFn m_cancelled;
};
