// The picture's size in units, in the window and without one; the whole picture fits with a margin.
#pragma once

inline constexpr int kPlotWidth = 640;
inline constexpr int kPlotHeight = 420;
