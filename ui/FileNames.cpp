/*
 * Turns the raw bytes of a file name into a QString and a QString back into bytes. NameFromBytes
 * walks the input with DecodeUtf8 and, where that finds no valid sequence, stores the byte there
 * as kEscapeBase plus its value; BytesOfName subtracts the base again. ShownName goes back to
 * bytes before it asks for the printable form.
 */
#include "ui/FileNames.h"

#include "wave/base/ShownName.h"

namespace {

constexpr char16_t kEscapeBase = 0xDC80;

// The code point of the UTF-8 sequence at p (n bytes left) and its length; 0 for a length when the
// bytes there are no shortest, valid sequence.
std::size_t DecodeUtf8(const unsigned char* p, std::size_t n, char32_t& c) {
    const unsigned char b = p[0];
    std::size_t nLen = 0;
    char32_t nMin = 0;
    if (b < 0x80) {
        c = b;
        return 1;
    }
    if ((b & 0xE0) == 0xC0) {
        nLen = 2, nMin = 0x80, c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        nLen = 3, nMin = 0x800, c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        nLen = 4, nMin = 0x10000, c = b & 0x07;
    } else {
        return 0;
    }
    // Must precede the loop, which would otherwise read past the end of a truncated sequence.
    if (nLen > n) return 0;
    for (std::size_t i = 1; i < nLen; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    // The bytes C0 AF give 0x2F, below nMin 0x80; accepted, they would be written back as the
    // single byte 2F.
    if (c < nMin || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return nLen;
}

} // namespace

QString NameFromBytes(const QByteArray& bytes) {
    QString name;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto n = static_cast<std::size_t>(bytes.size());
    for (std::size_t i = 0; i < n;) {
        char32_t c = 0;
        const std::size_t nLen = DecodeUtf8(p + i, n - i, c);
        if (nLen == 0) {
            // Only one byte is consumed, so E9 41 gives U+DD69 and then a plain A.
            name += QChar(static_cast<char16_t>(kEscapeBase + p[i]));
            ++i;
        } else {
            name += QString::fromUcs4(&c, 1);
            i += nLen;
        }
    }
    return name;
}

std::string BytesOfName(const QString& name) {
    std::string bytes;
    QString run; // text between escaped bytes, encoded as UTF-8 in one go
    const auto flush = [&] {
        const QByteArray utf8 = run.toUtf8();
        bytes.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        run.clear();
    };
    for (const QChar ch : name) {
        const char16_t u = ch.unicode();
        if (u >= kEscapeBase && u <= kEscapeBase + 0xFF) {
            flush();
            bytes += static_cast<char>(u - kEscapeBase);
        } else {
            run += ch;
        }
    }
    // Text after the last escaped byte is still in run.
    flush();
    return bytes;
}

QString ShownName(const QString& name) {
    const std::string shown = tamzu::ShownName(BytesOfName(name));
    return QString::fromLocal8Bit(shown.data(), static_cast<qsizetype>(shown.size()));
}
