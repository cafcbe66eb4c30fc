// What a conversion did to the sound, as the converter tells it: the peaks in dBFS of the format's
// full scale, and the warning for a file that clipped.
#pragma once

#include "wave/stream/Stream.h"

#include <string>

namespace cli {

// A peak in dBFS of header's format; minus infinity for silence.
double Dbfs(double dPeak, const tamzu::WaveHeader& header);
// dB with one decimal and its sign ("+3.6", "-0.0"), "-inf" for silence.
std::string DbText(double dDb);
// A gain factor in dB.
double GainDb(double dGain);
// The output rate of header's conversion, in frames a second.
double OutputRate(const tamzu::WaveHeader& header);

// "44200 samples clipped (first at 0.0012 s); peak -0.0 dBFS in, +3.6 dBFS before the clip", or for
// float "... over full scale ...", with the non-finite samples and a gain other than 0 dB; empty when
// the conversion clipped nothing, stayed within full scale and made no NaN or infinity.
std::string LevelsWarning(const tamzu::StreamResult& r);

} // namespace cli
