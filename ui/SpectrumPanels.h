// The spectrum panels' arithmetic, without a window: where a level and a frequency lie on a panel,
// what each pixel column shows of a spectrum, and the texts beside the panels and in the status line.
#pragma once

#include <QString>
#include <string>
#include <vector>

// The columns from a panel's 0 Hz at x to its Nyquist frequency at x + kPanelWidth, both ends drawn.
inline constexpr int kSpectrumColumns = 501;

// Vertical offset of a level in dB from the centre line: 0 dB on the top line, -120 dB on the
// bottom one, held to the panel.
int DbOffset(double dDb);
// The level of each column: the highest of the bins nearest it, so that a narrow peak is never
// lost between columns. db holds the bins from 0 Hz to the Nyquist frequency.
std::vector<double> ColumnLevels(const std::vector<double>& db);

// A frequency as the axis says it: "500 Hz" below 1 kHz, "11.025 kHz" above (three decimals at most,
// trailing zeros dropped), in the C locale whatever the locale.
QString FrequencyText(double dHz);

// The scale's texts: "0" on the top line, "-120" on the bottom one and "-60" on the centre line,
// right-aligned as the waveform's amplitude labels ("%7d", "%6d") are; and the middle and the end of
// the axis of a panel whose Nyquist frequency is dNyquist.
struct SpectrumLabels {
    std::string top, bottom, middle;
    QString middleFrequency, endFrequency;
};
SpectrumLabels FormatSpectrumLabels(double dNyquist);

// The frequency under unit column nColumn of a panel (0 to kPanelWidth) whose Nyquist frequency is
// dNyquist.
double FrequencyAt(int nColumn, double dNyquist);
