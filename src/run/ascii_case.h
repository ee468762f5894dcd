// Letter case of ASCII text, independent of the locale: keywords, control
// line names, file names and directory settings compare this way.
#pragma once

#include <string>
#include <string_view>

inline char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
inline char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Equal when ASCII letters are compared without regard to case.
bool EqualNoCase(std::string_view a, std::string_view b);

// A copy with ASCII letters a-z turned to upper case.
std::string AsciiUpperCopy(std::string_view text);
