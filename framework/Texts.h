// The framework's own texts, in one table: what its dialogs and documents show whatever the
// application's string table holds.
#pragma once

#include <QString>

namespace fw {

enum class FwText {
    EnterInteger,      // a data exchange that refuses a field that is not a whole number
    Untitled,          // the title of a document without a file
    PrinterSetupTitle, // the printer set-up dialog: its title, labels and buttons
    PrinterName,
    PaperSize,
    Orientation,
    Portrait,
    Landscape,
    PdfFile, // the printer entry that writes a PDF file
    Ok,
    Cancel,
};

QString FrameworkText(FwText id);

} // namespace fw
