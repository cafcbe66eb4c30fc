/*
 * Builds one font from the framework's face list and installs it application-wide, after setting
 * the default locale.
 */
#include "ui/Fonts.h"

#include "framework/Dialog.h"

#include <QApplication>
#include <QLocale>
#include <QStringList>

QFont JapaneseUiFont() {
    QFont font;
    font.setFamilies(fw::ProportionalGothicFaces());
    // Guides Qt's choice when none of the listed faces is installed.
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(9);
    return font;
}

void ApplyJapaneseUiFont() {
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    QApplication::setFont(JapaneseUiFont());
}
