// File names as messages show them: readable, and never able to break a line or steer a terminal.
#pragma once

#include <string>

namespace tamzu {

// sName as it is when every character is printable in the current locale (LC_CTYPE); otherwise
// quoted as `ls --quoting-style=shell-escape` quotes it: in single quotes, each control character
// or byte that the locale cannot decode written as $'\n' or $'\ooo', so the text pastes back into
// a shell as the same name.
std::string ShownName(const std::string& sName);

} // namespace tamzu
