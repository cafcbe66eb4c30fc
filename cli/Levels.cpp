/*
 * Puts a conversion's peaks and clip counts into words. LevelsWarning merges the channels' tallies
 * into one and builds a sentence from it, with decibels measured against the full scale of the
 * header's format.
 */
#include "cli/Levels.h"

#include "wave/dsp/FilterEngine.h"
#include "wave/format/Format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace cli {

double Dbfs(double dPeak, const tamzu::WaveHeader& header) {
    // Zero and below never reach the logarithm. Otherwise a peak at full scale gives 0 dB and one
    // at half of it about -6.0.
    if (dPeak <= 0.0) return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(dPeak / tamzu::FullScale(tamzu::LayoutOf(header)));
}

std::string DbText(double dDb) {
    // Spelled out here because printf may write an infinity as "inf" or "infinity".
    if (std::isinf(dDb)) return dDb < 0 ? "-inf" : "+inf";
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f", dDb);
    return text;
}

double GainDb(double dGain) {
    return 20.0 * std::log10(dGain);
}

double OutputRate(const tamzu::WaveHeader& header) {
    // Doubled as a double, so a rate of 3000000000 gives 6000000000 instead of wrapping at 32
    // bits.
    return 2.0 * static_cast<double>(static_cast<std::uint32_t>(header.nSampleRate));
}

std::string LevelsWarning(const tamzu::StreamResult& r) {
    tamzu::ClipTally all;
    for (const tamzu::ClipTally& t : r.channels)
        tamzu::AddTally(all, t);
    const std::uint64_t nBeyond = all.nBeyond;
    const std::uint64_t nNonFinite = all.nNonFinite;
    const std::int64_t nFirst = all.nFirstBeyond;
    const double dIn = all.dInPeak;
    const double dOut = all.dOutPeak;
    if (nBeyond == 0 && nNonFinite == 0) return {};
    const bool bFloat = tamzu::LayoutOf(r.header).encoding == tamzu::Encoding::Float;
    std::string s;
    if (nBeyond > 0) {
        char first[64];
        // Positions count output frames, hence the doubled rate: frame 106 of a 44100 Hz input is
        // 106 / 88200, shown as 0.0012 s.
        std::snprintf(first, sizeof first, " (first at %.4f s); ",
                      static_cast<double>(nFirst) / OutputRate(r.header));
        s = std::to_string(nBeyond) + (nBeyond == 1 ? " sample" : " samples") +
            (bFloat ? " over full scale" : " clipped") + first;
    }
    s += "peak " + DbText(Dbfs(dIn, r.header)) + " dBFS in, " + DbText(Dbfs(dOut, r.header)) +
         (bFloat ? " dBFS out" : " dBFS before the clip");
    if (r.dGain != 1.0) s += " at gain " + DbText(GainDb(r.dGain)) + " dB";
    if (nNonFinite > 0)
        s += "; " + std::to_string(nNonFinite) + (nNonFinite == 1 ? " sample" : " samples") +
             " not finite (NaN or infinity)";
    return s;
}

} // namespace cli
