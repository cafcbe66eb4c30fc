// The panels' arithmetic, without a window: where a panel starts and how many samples it shows,
// where a sample lies on it, and the texts beside it and in the status line.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr int kPanelWidth = 500;
inline constexpr int kHalfHeight = 40;
inline constexpr int kInputStep = 8;   // units between points at the input rate
inline constexpr int kDoubledStep = 4; // units between points at twice the input rate
inline constexpr int kPointBound = 200;
// Zoom K spans 2^K times the design's 62 input frames: 0 is the design's picture, 16 the widest.
inline constexpr int kMaxZoom = 16;
// Markers drawn where points lie at least this far apart: a 3-unit marker and a gap.
inline constexpr int kMarkerStep = 4;

// The texts beside and below a panel: full scale, its negative, zero, and the times that half and
// all of the trace span.
struct PanelLabels {
    std::string top, bottom, zero, middleTime, endTime;
};
// Right-aligned as printf's "%7d", "%6d" and "%7.4f" give them in the C locale, whatever the locale;
// the times are those of the span at zoom nZoom, from the panel's start.
PanelLabels FormatLabels(int nVMax, double dSampleRate, int nZoom = 0);
// Whether an amplitude label holds seven or more digits: from x − 55 it would reach into the
// panel's frame, so it is drawn to end kWideLabelGap units before the frame instead.
bool IsWideLabel(const std::string& label);
inline constexpr int kWideLabelGap = 3;

// Vertical offset of sample value v from the centre line, full scale nVMax at the top line,
// truncated and clamped to the panel (an infinity too); 0 for a NaN and for a full scale of 0.
int SampleOffset(double v, int nVMax);

// How many samples a panel shows (bDoubled: at twice the input rate).
std::size_t SamplesShown(int bDoubled);
// The same at zoom nZoom: 2^nZoom times the design's intervals between them, and one more.
std::size_t SamplesShown(int bDoubled, int nZoom);
// How a panel lays out its samples at zoom nZoom: nStep units from point to point, each drawn on its
// own; or, where they are more than the units, nPerColumn of them to each unit-wide column (nStep 0).
struct PanelScale {
    int nStep = 0;
    std::size_t nPerColumn = 1;
};
PanelScale ScaleOf(int bDoubled, int nZoom);
// nZoom held to 0 to kMaxZoom.
int ClampedZoom(int nZoom);
// The first sample a panel shows from the range dialog's percentage of nFrames, truncated; the
// doubled panels at twice the product before the truncation.
std::ptrdiff_t StartFromPercent(int nStartPct, int nFrames, int bDoubled);
// Input frame nFrame held to 0 to nFrames.
std::int64_t ClampedStart(std::int64_t nFrame, int nFrames);
// The start nNow moved by nBy frames: never before the first frame nor, going on, past the last
// panel's worth at zoom nZoom (a start already past it stays reachable going back).
std::int64_t MovedStart(std::int64_t nNow, std::int64_t nBy, int nFrames, int nZoom = 0);
// The start that keeps the middle of the span where it is when the zoom goes from nFrom to nTo,
// within 0 to nFrames.
std::int64_t ZoomedStart(std::int64_t nNow, int nFrom, int nTo, int nFrames);

// The percentage of nFrames at which frame nFrom lies, truncated and held to 0 to 100 (0 for no
// frames): where the range dialog's slider stands for a start reached by frame.
int PercentAt(std::int64_t nFrom, int nFrames);
// The input frame nearest dSeconds at dSampleRate (halves upwards), held to 0 to INT32_MAX.
std::int64_t FrameNearest(double dSeconds, double dSampleRate);

// Frame nFrom as seconds with four decimals, "0.2513" (0 at a rate that is not positive).
QString SecondsText(std::int64_t nFrom, double dSampleRate);
// Where the input panel starting at frame nFrom is at zoom nZoom and how long the file of nFrames
// is: "0.2513 s – 0.2541 s / 3.0000 s"; for a file of more than one channel, the one shown (from 0)
// follows as ", ch 2/6".
QString SpanText(std::int64_t nFrom, int nFrames, double dSampleRate, int nZoom = 0, int nChannel = 0,
                 int nChannels = 1);
