#include "ui/Panels.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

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

PanelLabels FormatLabels(int nVMax, double dSampleRate, int nZoom) {
    // 62 intervals at zoom 0, the span of an input trace
    const auto n = static_cast<double>(SamplesShown(0, nZoom) - 1);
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

bool IsWideLabel(const std::string& label) {
    return std::count_if(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; }) >= 7;
}

int SampleOffset(double v, int nVMax) {
    // A NaN lies nowhere on the scale: at zero, where the status line's note explains it. An
    // infinity is clamped as the largest finite values are.
    if (nVMax == 0 || std::isnan(v)) return 0;
    const double q = (-40.0 * v) / nVMax;
    // Clamping first keeps the conversion defined for any quotient; it truncates as the clamp of
    // the truncated value would.
    return static_cast<int>(std::clamp(q, -40.0, 40.0));
}

std::size_t SamplesShown(int bDoubled) {
    const int nStep = bDoubled ? kDoubledStep : kInputStep;
    int l = 0;
    while (l < kPointBound && (l + 1) * nStep < kPanelWidth)
        ++l;
    return static_cast<std::size_t>(l) + 1;
}

std::size_t SamplesShown(int bDoubled, int nZoom) {
    return ((SamplesShown(bDoubled) - 1) << ClampedZoom(nZoom)) + 1;
}

PanelScale ScaleOf(int bDoubled, int nZoom) {
    const int nStep = bDoubled ? kDoubledStep : kInputStep;
    const int nShift = ClampedZoom(nZoom);
    // The steps are powers of two, so a step either halves to a whole unit or a column takes whole
    // powers of two of samples.
    if ((nStep >> nShift) >= 1) return PanelScale{nStep >> nShift, 1};
    return PanelScale{0, (std::size_t{1} << nShift) / static_cast<std::size_t>(nStep)};
}

int ClampedZoom(int nZoom) {
    return std::clamp(nZoom, 0, kMaxZoom);
}

std::ptrdiff_t StartFromPercent(int nStartPct, int nFrames, int bDoubled) {
    const double dStart = bDoubled ? (nStartPct / 100.0) * nFrames * 2 : (nStartPct / 100.0) * nFrames;
    return TruncIndex(dStart);
}

std::int64_t ClampedStart(std::int64_t nFrame, int nFrames) {
    return std::clamp<std::int64_t>(nFrame, 0, std::max(nFrames, 0));
}

std::int64_t MovedStart(std::int64_t nNow, std::int64_t nBy, int nFrames, int nZoom) {
    const std::int64_t nLast =
        std::max<std::int64_t>(0, std::int64_t{nFrames} - static_cast<std::int64_t>(SamplesShown(0, nZoom)));
    return ClampedStart(nBy < 0 ? nNow + nBy : std::min(nNow + nBy, std::max(nNow, nLast)), nFrames);
}

int PercentAt(std::int64_t nFrom, int nFrames) {
    if (nFrames <= 0) return 0;
    return static_cast<int>(std::clamp<std::int64_t>(nFrom * 100 / nFrames, 0, 100));
}

std::int64_t FrameNearest(double dSeconds, double dSampleRate) {
    const double dFrame = std::floor(dSeconds * dSampleRate + 0.5);
    if (!(dFrame > 0)) return 0; // negative, or not a number
    return static_cast<std::int64_t>(std::min(dFrame, static_cast<double>(INT32_MAX)));
}

namespace {
QString Seconds(double dFrames, double dSampleRate) {
    const double d = dSampleRate > 0 ? dFrames / dSampleRate : 0.0;
    char buf[400]; // the widest double in fixed notation with four decimals
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 4);
    return QString::fromLatin1(buf, r.ec == std::errc() ? static_cast<int>(r.ptr - buf) : 0);
}
} // namespace

QString SecondsText(std::int64_t nFrom, double dSampleRate) {
    return Seconds(static_cast<double>(nFrom), dSampleRate);
}

std::int64_t ZoomedStart(std::int64_t nNow, int nFrom, int nTo, int nFrames) {
    const auto nSpanFrom = static_cast<std::int64_t>(SamplesShown(0, nFrom)) - 1;
    const auto nSpanTo = static_cast<std::int64_t>(SamplesShown(0, nTo)) - 1;
    return ClampedStart(nNow + (nSpanFrom - nSpanTo) / 2, nFrames);
}

QString SpanText(std::int64_t nFrom, int nFrames, double dSampleRate, int nZoom, int nChannel,
                 int nChannels) {
    const auto dFrom = static_cast<double>(nFrom);
    QString text = Seconds(dFrom, dSampleRate) + QStringLiteral(" s – ") +
                   Seconds(dFrom + static_cast<double>(SamplesShown(0, nZoom) - 1), dSampleRate) +
                   QStringLiteral(" s / ") + Seconds(static_cast<double>(nFrames), dSampleRate) +
                   QStringLiteral(" s");
    if (nChannels > 1) text += QStringLiteral(", ch %1/%2").arg(nChannel + 1).arg(nChannels);
    return text;
}
