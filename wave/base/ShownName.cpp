#include "wave/base/ShownName.h"

#include <cstdio>
#include <cwchar>
#include <cwctype>

namespace tamzu {

namespace {

// The letter of a C escape that the shell's $'...' knows, or 0.
char EscapeLetter(unsigned char c) {
    switch (c) {
    case '\a':
        return 'a';
    case '\b':
        return 'b';
    case '\f':
        return 'f';
    case '\n':
        return 'n';
    case '\r':
        return 'r';
    case '\t':
        return 't';
    case '\v':
        return 'v';
    default:
        return 0;
    }
}

// The length of the printable character at the start of p (n bytes left), or 0 when the bytes
// there are a control character or no character of the locale.
std::size_t PrintableAt(const char* p, std::size_t n) {
    std::mbstate_t state{};
    wchar_t wc = 0;
    const std::size_t nLen = std::mbrtowc(&wc, p, n, &state);
    if (nLen == 0 || nLen > n || std::iswprint(static_cast<wint_t>(wc)) == 0) return 0;
    return nLen;
}

} // namespace

std::string ShownName(const std::string& sName) {
    bool bPlain = true;
    for (std::size_t i = 0; i < sName.size() && bPlain;) {
        const std::size_t nLen = PrintableAt(sName.data() + i, sName.size() - i);
        bPlain = nLen > 0;
        i += nLen;
    }
    if (bPlain) return sName;

    std::string s = "'";
    bool bInEscape = false; // inside $'...'
    for (std::size_t i = 0; i < sName.size();) {
        const std::size_t nLen = PrintableAt(sName.data() + i, sName.size() - i);
        if (nLen == 0) {
            if (!bInEscape) s += "'$'";
            bInEscape = true;
            const auto c = static_cast<unsigned char>(sName[i]);
            if (const char cLetter = EscapeLetter(c)) {
                s += '\\';
                s += cLetter;
            } else {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned>(c));
                s += buf;
            }
            ++i;
            continue;
        }
        if (bInEscape) s += "''"; // closes $'...' and opens the plain quote again
        bInEscape = false;
        if (sName[i] == '\'')
            s += "'\\''";
        else
            s.append(sName, i, nLen);
        i += nLen;
    }
    return s + "'";
}

} // namespace tamzu
