// File names as the bytes they are. Qt decodes names as UTF-8 and loses the bytes that are not; a
// name here keeps each such byte as a code point of its own (U+DC80 plus the byte, a lone surrogate
// that no decoded text holds), so that a name from the command line opens the file it names.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>

QString NameFromBytes(const QByteArray& bytes);
std::string BytesOfName(const QString& name);
// The name for a message: as it is when the locale can print it, else quoted as
// `ls --quoting-style=shell-escape` quotes it.
QString ShownName(const QString& name);
