// Before the QApplication exists: whether the display that Qt would connect to can be reached. Qt
// itself aborts with a long text when it cannot; the window says so in one line instead.
#pragma once

#include <string>

// For a run that wants the window: the display that neither X11 nor Wayland can reach ("" when one
// can, or when the platform is left to the command line or is not a display's). When only the
// other kind is reachable, that platform is chosen for Qt. When none is, the display variables are
// cleared, so that the run goes on as one without a display (PrepareNoDisplay), and the window must
// not open.
std::string PrepareReachableDisplay(int argc, char** argv);
