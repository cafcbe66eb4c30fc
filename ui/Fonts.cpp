#include "ui/Fonts.h"

#include <QApplication>
#include <QLocale>
#include <QStringList>

QFont JapaneseUiFont() {
    QFont font;
    // Both faces carry half-width katakana; the second is the pan-CJK face's Japanese family.
    font.setFamilies(QStringList{QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(9);
    return font;
}

void ApplyJapaneseUiFont() {
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    QApplication::setFont(JapaneseUiFont());
}
