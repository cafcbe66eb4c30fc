#include "ui/Fonts.h"

#include <QApplication>
#include <QLocale>
#include <QStringList>

QFont JapaneseUiFont() {
    QFont font;
    // The faces of the fonts the package depends on, one of which is there; each carries half-width
    // katakana, and the second is the pan-CJK face's Japanese family.
    font.setFamilies(QStringList{QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP"),
                                 QStringLiteral("VL PGothic")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(9);
    return font;
}

void ApplyJapaneseUiFont() {
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    QApplication::setFont(JapaneseUiFont());
}
