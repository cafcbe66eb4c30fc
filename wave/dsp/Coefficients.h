// The 100-slot coefficient table of the two-times oversampling filter: a low-pass at a quarter of
// the doubled rate, symmetric about slot 49, with slot 99 zero.
#pragma once

#include "wave/dsp/FilterGeometry.h"

namespace tamzu {

extern const double kCoefficients[kTaps];

} // namespace tamzu
