// The program's Japanese user-interface font.
#pragma once

#include <QFont>

// A 9-point Japanese gothic in the faces of fw::ProportionalGothicFaces.
QFont JapaneseUiFont();
// Makes JapaneseUiFont the application's font and Japanese the language that fonts are matched
// for, so that shared Han characters take their Japanese forms. Call once a QApplication exists.
void ApplyJapaneseUiFont();
