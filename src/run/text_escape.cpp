/*
 * Turns outside text into JSON strings, HTML text and terminal text. JsonString and HtmlText walk
 * the input with NextCodePoint, which decodes one UTF-8 sequence or yields U+FFFD for a single bad
 * byte. Each code point is then either written as an escape or re-encoded with AppendUtf8, so the
 * output is always valid UTF-8. ScreenText works byte by byte and does no decoding.
 */
#include "run/text_escape.h"

#include <cstdio>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the UTF-8 sequence at text[*at]; advances *at past it. An
// invalid, overlong, surrogate or cut-off sequence yields U+FFFD for its
// first byte alone, so the next byte is looked at afresh.
char32_t NextCodePoint(std::string_view text, std::size_t* at) {
  // The cast makes bytes above 0x7F compare as 0x80..0xFF instead of negative values.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(*at);
  if (lead < 0x80) {
    ++*at;
    return lead;
  }
  int length = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
  // The lead byte 110xxxxx starts two bytes, 1110xxxx three and 11110xxx four. A continuation byte
  // or a lead from 0xF8 up falls to the else branch. The minimum is the smallest value that needs
  // this length, so C0 80, which decodes to 0, is rejected as overlong.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    ++*at;
    return kReplacement;
  }
  // A sequence cut off by the end of the text.
  if (*at + length > text.size()) {
    ++*at;
    return kReplacement;
  }
  for (int i = 1; i < length; ++i) {
    const unsigned char next = byte(*at + i);
    if ((next & 0xC0) != 0x80) {
      ++*at;
      return kReplacement;
    }
    // E2 82 AC gives 0x2, then 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
    cp = (cp << 6) | (next & 0x3F);
  }
  // F4 90 80 80 decodes to 0x110000, above the Unicode range, and is replaced like an overlong
  // form or a surrogate.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++*at;
    return kReplacement;
  }
  *at += length;
  return cp;
}

// Callers pass only what NextCodePoint returns or kReplacement, so every value is at most 0x10FFFF
// and the four-byte branch is enough.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendUnicodeEscape(std::string& out, char32_t cp) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
  out += buf;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out;
  // Room for the text and both quotes; escapes may grow the string further.
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    const char32_t cp = NextCodePoint(text, &at);
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // U+2028 and U+2029 are allowed raw in JSON but end a line in JavaScript source, so they
        // are escaped as well.
        if (cp < 0x20 || cp == 0x7F || cp == 0x2028 || cp == 0x2029)
          AppendUnicodeEscape(out, cp);
        else
          AppendUtf8(out, cp);
    }
  }
  out += '"';
  return out;
}

std::string HtmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const char32_t cp = NextCodePoint(text, &at);
    switch (cp) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // C0 controls other than tab and line feed (so CR too), DEL and the C1 controls 0x80..0x9F
        // all become U+FFFD. The C1 controls arrive here as decoded two-byte sequences C2 80..C2
        // 9F.
        if ((cp < 0x20 && cp != '\t' && cp != '\n') || cp == 0x7F || (cp >= 0x80 && cp < 0xA0))
          AppendUtf8(out, kReplacement);
        else
          AppendUtf8(out, cp);
    }
  }
  return out;
}

std::string ScreenText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    // Only bytes below 0x20 and 0x7F are changed; bytes from 0x80 up stay, so a UTF-8 name keeps
    // its characters.
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return out;
}
