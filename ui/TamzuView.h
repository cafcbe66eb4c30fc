// The view: holds the wave state, loads and writes wave files, draws the introduction or the three
// waveform panels, and prints the same picture on one page.
#pragma once

#include "framework/View.h"
#include "wave/state/SpanSource.h"
#include "wave/state/WaveLoad.h"
#include "wave/state/WaveState.h"
#include "wave/state/WaveWrite.h"
#include "wave/stream/Stream.h"

#include <QString>
#include <cstdint>
#include <string>

class CTamzuDoc;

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

    // The whole picture with a margin: what the window makes room for at first.
    QSize sizeHint() const override;

    void OnDraw(fw::CDrawSurface* pDC) override;
    // One panel: frame and grid centred on (x, y), labels, and the trace of samples from the start
    // point on (bDoubled: samples at twice the input rate). Points past the buffer are drawn as 0.
    void DrawWave(fw::CDrawSurface* pDC, int x, int y, const tamzu::SampleBuffer& samples,
                  int bDoubled) const;
    // The same from a run of samples that holds at least those shown (SamplesShown from ShownFrom).
    void DrawWave(fw::CDrawSurface* pDC, int x, int y, const tamzu::SampleSpan& samples, int bDoubled) const;
    // The first sample a panel shows at the start point, and how many it shows.
    std::ptrdiff_t ShownFrom(int bDoubled) const;
    static std::size_t SamplesShown(int bDoubled);
    // Puts the start point at input frame nFrame (0 to the frame count), the doubled panels at twice
    // it, until the range dialog or a load sets it from the percentage again.
    void SetStartFrame(std::int64_t nFrame);
    // Moves the start point by nFrames, never before the first frame nor, going on, past the last
    // panel's worth (a start already past it stays reachable going back).
    void MoveStart(std::int64_t nFrames);
    // Where the input panel is and how long the file is: "0.2513 s – 0.2541 s / 3.0000 s".
    QString SpanText() const;
    // Whether the file is held open rather than in the buffers: its buffers would pass the memory
    // budget (ViewMemoryBudget) or could not be had, or its data passes the 32-bit size.
    bool HoldsFileOpen() const { return m_spans.IsOpen(); }

    int OnPreparePrinting(fw::CPrintInfo* pInfo) override;
    void OnBeginPrinting(fw::CDrawSurface* pDC, fw::CPrintInfo* pInfo) override;
    void OnPrint(fw::CDrawSurface* pDC, fw::CPrintInfo* pInfo) override;
    void OnEndPrinting(fw::CDrawSurface* pDC, fw::CPrintInfo* pInfo) override;

    // The document shown; its class is checked in debug builds.
    CTamzuDoc* GetDocument() const;

    // Command 32771: LoadWave, then a repaint whether or not a file was loaded.
    void OnWaveLoad();
    // Command 32772: WriteWave while a wave is loaded, then a repaint in every case.
    void OnWaveWrite();
    // Command 32773: the range dialog; OK stores both settings and repaints, anything else changes
    // nothing.
    void OnRange();

    // The open dialog, then LoadWaveFrom on the chosen file; cancel stops.
    void LoadWave();
    // The save dialog, then WriteWaveTo on the chosen file; cancel stops.
    void WriteWave();
    // The load of path as after the open dialog. A file that cannot be opened (a FIFO, a device, an
    // unreadable file) or that the reader refuses is reported in a message box, its name above the
    // reason, and changes nothing. A data chunk shorter than stated loads what the file holds, and
    // the status line says so; it names the format of a file that is not 8- or 16-bit PCM with one
    // or two channels. True when the wave was loaded; the frame's title then names it.
    bool LoadWaveFrom(const QString& path);
    // The write to path as after the save dialog, computing first when needed; the formats other
    // than 8- and 16-bit PCM with one or two channels stream from the file loaded, as the converter
    // does, all their channels in their own format. A path that is not a regular file (a FIFO, a
    // device, a socket) is refused in a message box that names what it is, before anything is
    // opened. A failed write shows
    // the write-error dialog and leaves no file; a format the header cannot describe, sizes too
    // large and a lack of memory are reported in a message box. Without bReplace an existing file is
    // kept (and the write fails): the save dialog's overwrite prompt stands for a file there when it
    // closed, not one that appears meanwhile.
    void WriteWaveTo(const QString& path, bool bReplace = true);
    // LoadWaveFile of path into this view while its buffers stay within the memory budget and the
    // machine's physical memory; past them, or when they cannot be had, the file is held open and
    // each drawing computes what it shows (SpanSource.h). Nothing is shown.
    tamzu::LoadResult LoadFile(const QString& path);
    // Whether what a load of header and its computation write fits in the machine's physical memory.
    static bool FitsInMemory(const tamzu::WaveHeader& header);

    // The loaded wave's file name, as a file manager shows it; the document's title before any load.
    QString TitleName() const override;

    bool OnCmdMsg(fw::CmdId nID) override;
    bool HasCmd(fw::CmdId nID) const override;

protected:
    // Left and Right move the start point by one input frame, Page Up and Page Down and the wheel
    // by one panel, Home and End to the first and the last panel's worth.
    void keyPressEvent(QKeyEvent* pEvent) override;
    void wheelEvent(QWheelEvent* pEvent) override;

    // A wave file dragged from the desktop: one local file is taken, as a copy, and loaded as the
    // menu's load loads the file chosen in its dialog.
    void dragEnterEvent(QDragEnterEvent* pEvent) override;
    void dragMoveEvent(QDragMoveEvent* pEvent) override;
    void dropEvent(QDropEvent* pEvent) override;

    bool HasPendingDrawWork() const override;
    void DoPendingDrawWork() override;

private:
    // SetCoefficients, Interpolate and Filter, with their progress in the status line when they take
    // long; false when memory is short.
    bool ComputeWithProgress();
    // Puts the loaded wave's name in the frame's title.
    void ShowWaveName();
    void ShowReason(unsigned nStringId);
    void ShowText(const QString& text);
    // Shows why the loaded wave's format cannot be written, if it cannot; true when it cannot.
    bool RefuseUnwritable();
    // The streaming save of the file loaded to path: refused, with nothing written, when the file
    // no longer holds what the load read.
    tamzu::WriteStatus StreamTo(const std::string& path, bool bReplace, bool& bCancelled,
                                std::string& sWriteReason);
    // Tells how a save ended: the success in the status line, a failure by its dialog or message,
    // and a failed write's step and reason in the status line and on standard error.
    void ReportWrite(tamzu::WriteStatus status, const QString& path, std::string sReason);
    void SetStatusText(const QString& text);
    void ShowSpan();
    // The converter's streaming write of the file loaded, its progress in a dialog whose Cancel
    // stops it with no file left.
    tamzu::StreamResult StreamWithProgress(const std::string& path, bool bReplace);
    // The three panels of a file held open, each computed for the span it shows.
    void DrawFromFile(fw::CDrawSurface* pDC);
    // Says once in the status line that the file held open changed under the view.
    void NoteFileChanged();

    int m_bComputing = 0;      // a computation runs, with the event loop turning for its progress
    int m_bComputeGaveUp = 0;  // memory was short for this load's signals: drawing stops waiting for them
    QString m_sLoadNote;       // what the last load said in the status line, empty for nothing
    std::string m_sLoadedPath; // the file of the last load, which a streaming save reads again
    tamzu::WaveHeader m_loadedHeader; // what that load read of it
    tamzu::SpanSource m_spans;        // the file held open when its buffers are not kept
    int m_bFileChanged = 0;           // the status line said that the file held open changed
    int m_bStartByFrame = 0;          // the start point is m_nStartFrame, not the percentage
    std::int64_t m_nStartFrame = 0;   // the input frame the panels start at when m_bStartByFrame

    static const fw::CmdEntry<CTamzuView> s_cmdTable[];
};
