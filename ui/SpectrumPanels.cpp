/*
 * Converts spectrum levels and frequencies to panel offsets, column heights and label texts, by
 * pure functions that share only the panel's constants. ColumnLevels reduces the bins to one level
 * per column, DbOffset places such a level vertically, and FrequencyAt turns a column back into a
 * frequency that FrequencyText can word.
 */
#include "ui/SpectrumPanels.h"

#include "ui/Panels.h"
#include "wave/dsp/Spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

int DbOffset(double dDb) {
    // NaN would pass through clamp and has no defined rounding, so it goes to the bottom line.
    if (std::isnan(dDb)) return kHalfHeight;
    const double dHeld = std::clamp(dDb, tamzu::kSpectrumFloorDb, 0.0);
    // Rounded: the scale is a measure, unlike the waveform's offsets, which truncate samples.
    return static_cast<int>(
        std::lround(-kHalfHeight + (-dHeld) * (2.0 * kHalfHeight) / -tamzu::kSpectrumFloorDb));
}

std::vector<double> ColumnLevels(const std::vector<double>& db) {
    std::vector<double> levels(kSpectrumColumns, tamzu::kSpectrumFloorDb);
    if (db.size() < 2) return levels;
    const auto nLast = static_cast<double>(db.size() - 1);
    for (int c = 0; c < kSpectrumColumns; ++c) {
        // Column c stands for the bins within half a column of it.
        const double dPerColumn = nLast / kPanelWidth;
        // With 1001 bins a column spans 2, so column 3 takes bins 5 to 7 and column 4 bins 7 to 9,
        // sharing the border bin. The limits keep the end columns inside the data.
        const auto nLo = static_cast<std::size_t>(std::max(0.0, std::ceil((c - 0.5) * dPerColumn)));
        const auto nHi = static_cast<std::size_t>(std::min(nLast, std::floor((c + 0.5) * dPerColumn)));
        double dLevel = tamzu::kSpectrumFloorDb;
        // With dLevel as its first argument, std::max passes over a NaN bin.
        for (std::size_t k = nLo; k <= nHi && k < db.size(); ++k)
            dLevel = std::max(dLevel, db[k]);
        levels[static_cast<std::size_t>(c)] = dLevel;
    }
    return levels;
}

QString FrequencyText(double dHz) {
    char sz[32];
    if (std::abs(dHz) < 1000.0) {
        std::snprintf(sz, sizeof sz, "%.0f Hz", dHz);
        return QString::fromLatin1(sz);
    }
    std::snprintf(sz, sizeof sz, "%.3f", dHz / 1000.0);
    QString text = QString::fromLatin1(sz);
    // snprintf takes the locale's decimal point; the labels keep the C locale's.
    text.replace(u',', u'.');
    // Three decimals are always printed, so trimming stops at the point: 48000 Hz goes from
    // "48.000" to "48." and then "48".
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.')) text.chop(1);
    return text + QStringLiteral(" kHz");
}

SpectrumLabels FormatSpectrumLabels(double dNyquist) {
    char szTop[16], szBottom[16], szMiddle[16];
    std::snprintf(szTop, sizeof szTop, "%7d", 0);
    std::snprintf(szBottom, sizeof szBottom, "%6d", static_cast<int>(tamzu::kSpectrumFloorDb));
    std::snprintf(szMiddle, sizeof szMiddle, "%d", static_cast<int>(tamzu::kSpectrumFloorDb / 2));
    return {szTop, szBottom, szMiddle, FrequencyText(dNyquist / 2.0), FrequencyText(dNyquist)};
}

double FrequencyAt(int nColumn, double dNyquist) {
    return dNyquist * std::clamp(nColumn, 0, kPanelWidth) / kPanelWidth;
}
