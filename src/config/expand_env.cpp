/*
 * Expands %NAME% references in one left-to-right scan: each % looks for the next %, and the name
 * between them resolves to an environment value first, then to a hexadecimal character code.
 */
#include "config/expand_env.h"

#include <cstdlib>

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The character code of a hexadecimal name modulo 256, or -1 when the name
// has a character that is not a hexadecimal digit.
int HexCode(std::string_view name) {
  int code = 0;
  for (char c : name) {
    int d = HexDigit(c);
    if (d < 0) return -1;
    // Taking the modulo at every step keeps code within 0..255 for any length; "141" gives 1, then
    // 20, then 321 % 256 = 65.
    code = (code * 16 + d) % 256;
  }
  return code;
}

}  // namespace

std::string ExpandEnv(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    std::size_t close = text.find('%', i + 1);
    // A % with no later % is copied as it is.
    if (close == std::string_view::npos) {
      out += c;
      ++i;
      continue;
    }
    std::string name(text.substr(i + 1, close - i - 1));
    if (name.empty()) {
      out += '%';
    } else if (const char* value = std::getenv(name.c_str())) {
      out += value;
    } else if (int code = HexCode(name); code > 0) {
      out += static_cast<char>(code);
    }
    i = close + 1;
  }
  if (out.size() > kExpandLimit) out.resize(kExpandLimit);
  return out;
}
