// Pictures without a window: what the view shows after a load, as a PNG, and the printed page, as
// a PDF, drawn by the view's own paint event and printing hooks. No display is needed.
#pragma once

#include "ui/Picture.h"

#include <QString>

// The most device pixels per unit that a PNG may take.
inline constexpr int kMaxPlotScale = 8;

// What a picture shows of its wave: dStartSeconds, when not negative, puts the start point at the
// input frame nearest that time, as the window's keys set it; nZoom is the panels' zoom (0 to 16),
// nChannel the channel shown, from 0 (a wave without it is refused); bSpectrum shows the spectrum
// panels, as the window's Ctrl+F does.
struct PictureView {
    double dStartSeconds = -1;
    int nZoom = 0;
    int nChannel = 0;
    bool bSpectrum = false;
};

// Both load inPath ("-": nothing, the introduction) and write outPath ("-": standard output) under
// the converter's rules for every output, putting it in place only when all of it is done; a
// picture is never drawn from signals that could not be computed. They return the exit status
// (wave/base/ExitStatus.h): 0, or kExitRefused after "tamzu: FILE: reason" on stderr.
// nScale device pixels per unit: a sharp picture for any pixel density.
int RenderPlot(const QString& inPath, const QString& outPath, int nScale = 1, const PictureView& shown = {});
int RenderPrintPdf(const QString& inPath, const QString& outPath, const PictureView& shown = {});

// Before the QApplication exists: whether argv asks for a job that needs no window (a picture, help
// or version). For such a job it chooses the offscreen platform when none was chosen, and gives Qt
// a private runtime directory, removed at exit, when XDG_RUNTIME_DIR is unset (Qt warns without one).
bool PrepareHeadlessPlatform(int argc, char** argv);

// Before the QApplication exists, for a run that wants the window: true when no platform was chosen
// (QT_QPA_PLATFORM, -platform) and no display is set (DISPLAY, WAYLAND_DISPLAY, -display), where
// Qt would abort. The options are then read on the offscreen platform, and the window must not open.
bool PrepareNoDisplay(int argc, char** argv);
