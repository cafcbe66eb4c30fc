// The view: holds the wave state, loads wave files, draws the introduction or the three waveform
// panels, and prints the same picture on one page. The save, the reasons' texts, the panels'
// arithmetic and the drop are units of their own.
#pragma once

#include "framework/View.h"
#include "wave/state/Columns.h"
#include "wave/state/SpanSource.h"
#include "wave/state/WaveLoad.h"
#include "wave/state/WaveSource.h"
#include "wave/state/WaveState.h"
#include "wave/state/WaveWrite.h"

#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <vector>

class CPlayback;
class CTamzuDoc;

namespace fw {
class CDrawSurface;
}

class CTamzuView : public fw::CView, public tamzu::CWaveState {
    Q_OBJECT

public:
    CTamzuView();
    ~CTamzuView() override;

    // The whole picture with a margin: what the window makes room for at first.
    QSize sizeHint() const override;

    void OnDraw(fw::CDrawSurface* pDC) override;
    // One panel: frame and grid centred on (x, y), labels, and the trace of samples from the start
    // point on (bDoubled: samples at twice the input rate). Points past the buffer are drawn as 0.
    // At a zoom that puts several samples in a pixel column, each column is a line from the smallest
    // to the largest of its samples; markers are drawn where the points lie kMarkerStep apart.
    void DrawWave(fw::CDrawSurface* pDC, int x, int y, const tamzu::SampleBuffer& samples,
                  int bDoubled) const;
    // The same from a run of samples that holds at least those shown (SamplesShown from ShownFrom).
    void DrawWave(fw::CDrawSurface* pDC, int x, int y, const tamzu::SampleSpan& samples, int bDoubled) const;
    // The same from the ranges of the panel's pixel columns, the first at x.
    void DrawWave(fw::CDrawSurface* pDC, int x, int y, const std::vector<tamzu::SampleRange>& columns) const;
    // The first sample a panel shows at the start point.
    std::ptrdiff_t ShownFrom(int bDoubled) const;
    // The panels' zoom, 0 (the design's 62 frames) to kMaxZoom (Panels.h).
    int Zoom() const { return m_nZoom; }
    // Sets the zoom, held to its range, keeping the middle of the span where it is; the start point
    // becomes an input frame unless the zoom stays as it was.
    void SetZoom(int nZoom);
    // The input frames the panels span at the zoom: 62 at zoom 0.
    std::int64_t SpanFrames() const;
    // Puts the start point at input frame nFrame as a user's move does: the status line says where,
    // and the view repaints.
    void GoToFrame(std::int64_t nFrame);
    // The overview of the channel shown over the whole wave (wave/state/Overview.h), started on a
    // thread of its own at the first call after a load or a change of channel; null while nothing
    // is loaded.
    const tamzu::OverviewJob* Overview();
    // The channel the panels, the print and the picture options show, from 0; 0 after every load.
    int Channel() const { return m_nChannel; }
    // Shows channel nChannel (from 0); false, changing nothing, for one the wave does not have.
    bool SetChannel(int nChannel);
    // Whether the panels show the three signals' spectra at the start point rather than their
    // waveforms: the waveforms at first, and the choice stays over loads.
    bool ShowsSpectrum() const { return m_bSpectrum != 0; }
    // Shows the spectra (true) or the waveforms, and repaints.
    void SetSpectrum(bool bSpectrum);
    // One spectrum panel: frame and grid centred on (x, y), the scale's labels, the levels db (bins
    // from 0 Hz to dNyquist) as a trace; with bImage the band from half dNyquist up shaded, the
    // input's images; with bFilter the filter's response over it in a colour of its own.
    void DrawSpectrum(fw::CDrawSurface* pDC, int x, int y, const std::vector<double>& db, double dNyquist,
                      bool bImage, bool bFilter) const;
    // Puts the start point at input frame nFrame (0 to the frame count), the doubled panels at twice
    // it, until the range dialog or a load sets it from the percentage again.
    void SetStartFrame(std::int64_t nFrame);
    // Moves the start point by nFrames, never before the first frame nor, going on, past the last
    // panel's worth (a start already past it stays reachable going back).
    void MoveStart(std::int64_t nFrames);
    // Whether the file is held open rather than in the buffers: its buffers would pass the memory
    // budget (ViewMemoryBudget) or could not be had, or its data passes the 32-bit size.
    bool HoldsFileOpen() const { return m_source.HoldsFileOpen(); }
    // Computes the signals that the drawing and the save want, with their progress in the status
    // line when they take long; false when memory is short. Nothing to do for a file held open.
    bool ComputeSignals();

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
    // nothing. The slider stands at the start point's percentage, and OK with it where it stood
    // keeps the start point as it is.
    void OnRange();
    // Command 32780 (Ctrl+G), with a wave loaded: the start-time dialog; OK puts the start point at
    // the input frame nearest the time typed, or leaves it where it is for the time as shown.
    void OnStartTime();
    // Command 32781: the channel dialog while a wave is loaded; OK shows the channel chosen.
    void OnChannel();
    // Command 32790 (Ctrl+F): the spectrum panels in place of the waveform's, or back.
    void OnSpectrum();
    // Command 32800 (Space): stops what plays, or plays what was chosen last (the input at first)
    // from the start point. A stop puts the start point where it was heard, and so does the end.
    void OnPlay();
    // Commands 32801 and 32802: the input, or the output at twice its rate, from the start point.
    void OnPlayInput();
    void OnPlayOutput();
    // Command 32803 (Tab): while playing, the other of the two from the moment heard; else the
    // other is chosen for the next play.
    void OnPlaySwitch();
    // Whether something plays, and the input frame heard (while playing) for the overview's cursor.
    bool IsPlaying() const;
    std::int64_t PlayFrame() const;

    // The open dialog, then LoadWaveFrom on the chosen file; cancel stops.
    void LoadWave();
    // The save dialog, then WriteWaveTo on the chosen file once the window is painted again under
    // it; cancel stops and says so in the status line.
    void WriteWave();
    // Where the file dialogs open: the loaded file's folder; empty before a load, for the folder the
    // dialogs used last.
    QString DialogFolder() const;
    // The load of path as after the open dialog. A file that cannot be opened (a FIFO, a device, an
    // unreadable file) or that the reader refuses is reported in a message box, its name above the
    // reason, and changes nothing. A data chunk shorter than stated loads what the file holds, and
    // the status line says so; it names the format of a file that is not 8- or 16-bit PCM with one
    // or two channels, and counts NaN samples (for a file held open, once a pass has read it). True
    // when the wave was loaded; the frame's title then names it and the status bar's span pane
    // shows where the panels are.
    bool LoadWaveFrom(const QString& path);
    // The write to path as after the save dialog, computing first when needed; the formats other
    // than 8- and 16-bit PCM with one or two channels stream from the file loaded, as the converter
    // does, all their channels in their own format. A path that is not a regular file (a FIFO, a
    // device, a socket) is refused in a message box that names what it is, before anything is
    // opened. A failed write shows
    // the write-error dialog and leaves no file; a format the header cannot describe, sizes too
    // large and a lack of memory are reported in a message box. Without bReplace an existing file is
    // kept (and the write fails): the save dialog's overwrite prompt stands for a file there when it
    // took the name, not one that appears meanwhile. A streamed save reads only a file that still
    // holds what the load read (WaveSource.h's SourceCheck).
    void WriteWaveTo(const QString& path, bool bReplace = true);
    // The load of path into this view, whole or held open (WaveSource.h). Nothing is shown.
    tamzu::LoadResult LoadFile(const QString& path);

    // The loaded wave's file name, as a file manager shows it; the document's title before any load.
    QString TitleName() const override;

    bool OnCmdMsg(fw::CmdId nID) override;
    bool HasCmd(fw::CmdId nID) const override;
    // The play commands while there is a device to play on.
    bool CmdEnabled(fw::CmdId nID) const override;

signals:
    // After every drawing: what the overview marks may have moved.
    void Drawn();
    // While playing, a few times a second, and once when it stops: what is heard moved.
    void PlayMoved();

protected:
    // Left and Right move the start point by one input frame, Page Up and Page Down and the wheel
    // by one panel, Home and End to the first and the last panel's worth. Ctrl+Up, + and Ctrl with
    // the wheel turned up narrow the span a zoom step; Ctrl+Down, - and the wheel down widen it.
    // Ctrl+1 to Ctrl+9 show channels 1 to 9.
    void keyPressEvent(QKeyEvent* pEvent) override;
    void wheelEvent(QWheelEvent* pEvent) override;
    // Over a spectrum panel: the filter's gain at the frequency under the mouse, in the status line.
    void mouseMoveEvent(QMouseEvent* pEvent) override;

    bool HasPendingDrawWork() const override;
    void DoPendingDrawWork() override;

private:
    // Left and Right move the start point by one input frame, Page Up and Page Down by one panel,
    // Home and End to the first and the last panel's worth; true for these keys and Up and Down
    // without modifiers, which are the view's even with nothing loaded, so that no scroll bar takes
    // them.
    bool MoveKey(const QKeyEvent* pEvent);
    // The wheel without modifiers moves the start point by one panel; true when it was that wheel.
    // Any other goes on to the scroll bars.
    bool MoveWheel(const QWheelEvent* pEvent);

    void ShowText(const QString& text);
    void ShowReason(unsigned nStringId);
    void SetStatusText(const QString& text);
    // Where the input panel is, in the status bar's span pane.
    void ShowSpan();
    // A panel's labels and its dotted frame and grid, centred on (x, y).
    void DrawPanelFrame(fw::CDrawSurface* pDC, int x, int y) const;
    // The dotted frame and grid alone.
    void DrawPanelGrid(fw::CDrawSurface* pDC, int x, int y) const;
    // The three spectrum panels and their titles, in the waveform panels' places.
    void DrawSpectra(fw::CDrawSurface* pDC);
    // Says once in the status line that the file held open changed under the view.
    void NoteFileChanged();
    // Adds the load's note of NaN samples to the status line once the facts of the samples are known.
    void NoteFacts();
    // The zoom's keys: true when pEvent was one and has been handled.
    bool ZoomKey(const QKeyEvent* pEvent);
    // One zoom step wider (nBy 1) or narrower (-1), repainted and said in the status line.
    void StepZoom(int nBy);
    // The channel's keys: true when pEvent was one and has been handled.
    bool ChannelKey(const QKeyEvent* pEvent);
    // Shows channel nChannel (from 0) when the wave has it, repainted and said in the status line.
    void ShowChannel(int nChannel);
    // Plays the output or the input from input frame nFrame, or says in the status line why not.
    void StartPlay(bool bOutput, std::int64_t nFrame);
    // Stops playing, the start point where it was heard, the time heard in the status line.
    void StopPlay();
    // The time heard in the status line, with what the device converted.
    void ShowPlayTime();

    int m_bComputing = 0;       // a computation runs, with the event loop turning for its progress
    int m_bComputeGaveUp = 0;   // memory was short for this load's signals: drawing stops waiting for them
    QString m_sLoadNote;        // what the last load said in the status line, empty for nothing
    tamzu::WaveSource m_source; // the wave loaded, whole or held open
    int m_bFileChanged = 0;     // the status line said that the file held open changed
    int m_bFactsNoted = 0;      // the facts of this load's samples have been noted
    int m_bClipsNoted = 0;      // and, for a file held open, what the filter does to them
    int m_bStartByFrame = 0;    // the start point is m_nStartFrame, not the percentage
    std::int64_t m_nStartFrame = 0; // the input frame the panels start at when m_bStartByFrame
    int m_nZoom = 0;                // the panels span 62 << m_nZoom input frames
    int m_nChannel = 0;             // the channel shown, from 0
    int m_bSpectrum = 0;            // the panels show spectra
    QString m_sFilterNote;          // the filter's gain under the mouse, last said in the status line
    bool m_bPlayOutput = false;     // what Space plays
    QTimer m_playTick;              // the status line and the overview follow what is heard
    // Created at the first play command, so that a view without a window never touches sound; last,
    // so that it stops before the source it reads goes.
    std::unique_ptr<CPlayback> m_pPlayback;

    static const fw::CmdEntry<CTamzuView> s_cmdTable[];
};
