/*
 * Holds one process-wide charset state: the OEM and file-system charset names, three iconv
 * converters and a 256-entry OEM upper-case table. InitCharsets fills it from the environment and
 * the user's locale. The converting and upper-casing calls first run EnsureReady, so the first use
 * initialises the state if nothing did. Convert is the single converting loop, and it copies any
 * byte the converter refuses. DecodeByte and EncodeCodePoint go through UTF-32LE one byte at a
 * time to build the upper-case table.
 */
#include "platform/charset.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cwctype>

namespace platform {
namespace {

// A handle equal to -1 marks a converter that is not open, which is the value iconv_open returns
// on failure; CloseConverters and Convert both test for it.
struct CharsetState {
  std::string oem = "CP866";
  std::string fs = "UTF-8";
  iconv_t oem_to_fs = reinterpret_cast<iconv_t>(-1);
  iconv_t fs_to_oem = reinterpret_cast<iconv_t>(-1);
  iconv_t utf8_to_oem = reinterpret_cast<iconv_t>(-1);
  std::array<unsigned char, 256> upper{};
  bool ready = false;

  void CloseConverters() {
    if (oem_to_fs != reinterpret_cast<iconv_t>(-1)) iconv_close(oem_to_fs);
    if (fs_to_oem != reinterpret_cast<iconv_t>(-1)) iconv_close(fs_to_oem);
    if (utf8_to_oem != reinterpret_cast<iconv_t>(-1)) iconv_close(utf8_to_oem);
    oem_to_fs = fs_to_oem = utf8_to_oem = reinterpret_cast<iconv_t>(-1);
  }
  ~CharsetState() { CloseConverters(); }
};

// A function-local static, so the state is built on first use and its destructor closes the
// converters at exit.
CharsetState& State() {
  static CharsetState state;
  return state;
}

// Converts with iconv; a byte the converter refuses is copied unchanged and
// skipped, so no name is ever lost.
std::string Convert(iconv_t cd, std::string_view in) {
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  // Resets the shift state, since one converter is reused by every call.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  out.reserve(in.size() * 2);
  // iconv takes a non-const input pointer, so the input is copied into a string that can be
  // modified.
  std::string src(in);
  char* inp = src.data();
  size_t inleft = src.size();
  char buf[256];
  while (inleft > 0) {
    char* outp = buf;
    size_t outleft = sizeof buf;
    size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
    out.append(buf, static_cast<size_t>(outp - buf));
    if (r == static_cast<size_t>(-1)) {
      // E2BIG only means the 256-byte buffer filled; what it held was appended above, so the loop
      // goes on from where iconv stopped.
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL: keep the byte as it is.
      out.push_back(*inp);
      ++inp;
      --inleft;
      // After a skipped byte the shift state is reset so that the next byte starts a fresh
      // sequence.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* outp = buf;
  size_t outleft = sizeof buf;
  // Flushes any pending shift sequence of a stateful target charset.
  iconv(cd, nullptr, nullptr, &outp, &outleft);
  out.append(buf, static_cast<size_t>(outp - buf));
  return out;
}

// Decodes one OEM byte to a code point through a UTF-32 converter.
bool DecodeByte(iconv_t to_utf32, unsigned char byte, char32_t* cp) {
  char in[1] = {static_cast<char>(byte)};
  char* inp = in;
  size_t inleft = 1;
  char32_t out[2];
  char* outp = reinterpret_cast<char*>(out);
  size_t outleft = sizeof out;
  iconv(to_utf32, nullptr, nullptr, nullptr, nullptr);
  if (iconv(to_utf32, &inp, &inleft, &outp, &outleft) == static_cast<size_t>(-1)) return false;
  // Only a byte that yields exactly one code point, four bytes of UTF-32, counts as decoded.
  if (sizeof out - outleft != sizeof(char32_t)) return false;
  *cp = out[0];
  return true;
}

bool EncodeCodePoint(iconv_t from_utf32, char32_t cp, unsigned char* byte) {
  char32_t in[1] = {cp};
  char* inp = reinterpret_cast<char*>(in);
  size_t inleft = sizeof in;
  char out[8];
  char* outp = out;
  size_t outleft = sizeof out;
  iconv(from_utf32, nullptr, nullptr, nullptr, nullptr);
  if (iconv(from_utf32, &inp, &inleft, &outp, &outleft) == static_cast<size_t>(-1)) return false;
  // An upper form that takes more than one byte, or none, cannot go into a byte table.
  if (sizeof out - outleft != 1) return false;
  *byte = static_cast<unsigned char>(out[0]);
  return true;
}

// Upper-case table of the OEM charset: decode, simple upper-case mapping
// under C.UTF-8 (independent of the user's locale), encode back; a byte
// whose upper form is not one byte of the charset maps to itself.
bool BuildUpperTable(const std::string& oem, std::array<unsigned char, 256>* table) {
  for (int i = 0; i < 256; ++i) (*table)[i] = static_cast<unsigned char>(i);
  // ASCII letters are mapped directly, so they are upper-cased even when a converter below cannot
  // be opened and the function returns false.
  for (int c = 'a'; c <= 'z'; ++c) (*table)[c] = static_cast<unsigned char>(c - 'a' + 'A');
  iconv_t to = iconv_open("UTF-32LE", oem.c_str());
  if (to == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_t from = iconv_open("UTF-32LE", "UTF-32LE");
  iconv_close(from);
  from = iconv_open(oem.c_str(), "UTF-32LE");
  if (from == reinterpret_cast<iconv_t>(-1)) {
    iconv_close(to);
    return false;
  }
  // If C.UTF-8 cannot be created, newlocale returns 0 and towupper under the current locale is
  // used instead.
  locale_t cutf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  // Bytes below 128 keep the ASCII mapping set above. A byte that does not decode, or whose upper
  // form equals itself, keeps its identity entry.
  for (int i = 128; i < 256; ++i) {
    char32_t cp;
    if (!DecodeByte(to, static_cast<unsigned char>(i), &cp)) continue;
    wint_t up =
        cutf8 ? towupper_l(static_cast<wint_t>(cp), cutf8) : towupper(static_cast<wint_t>(cp));
    if (static_cast<char32_t>(up) == cp) continue;
    unsigned char b;
    if (EncodeCodePoint(from, static_cast<char32_t>(up), &b)) (*table)[i] = b;
  }
  if (cutf8) freelocale(cutf8);
  iconv_close(to);
  iconv_close(from);
  return true;
}

std::string LocaleCodeset() {
  // Read the codeset of the user's locale without changing the program's
  // own locale for anything else.
  const char* old = setlocale(LC_CTYPE, nullptr);
  // The name returned by setlocale may be overwritten by the next setlocale call, so it is copied
  // before LC_CTYPE is switched to the user's locale.
  std::string saved = old ? old : "C";
  std::string codeset;
  if (setlocale(LC_CTYPE, "") != nullptr) {
    const char* cs = nl_langinfo(CODESET);
    if (cs) codeset = cs;
  }
  setlocale(LC_CTYPE, saved.c_str());
  // The "C" locale names ANSI_X3.4-1968; treat it as naming none.
  if (codeset.empty() || codeset == "ANSI_X3.4-1968") codeset = "UTF-8";
  return codeset;
}

}  // namespace

bool InitCharsets(std::string* error) {
  CharsetState& s = State();
  // Closing first means a repeated call starts with no converters open instead of overwriting the
  // earlier handles.
  s.CloseConverters();
  const char* oem_env = std::getenv("VELKOR_OEM_CHARSET");
  const char* fs_env = std::getenv("VELKOR_FS_CHARSET");
  // An empty environment value counts as unset.
  s.oem = (oem_env && *oem_env) ? oem_env : "CP866";
  s.fs = (fs_env && *fs_env) ? fs_env : LocaleCodeset();
  s.oem_to_fs = iconv_open(s.fs.c_str(), s.oem.c_str());
  s.fs_to_oem = iconv_open(s.oem.c_str(), s.fs.c_str());
  s.utf8_to_oem = iconv_open(s.oem.c_str(), "UTF-8");
  // If any one of the three converters is missing, the whole init fails. The converters are then
  // closed, so later conversions return the text unchanged.
  if (s.oem_to_fs == reinterpret_cast<iconv_t>(-1) ||
      s.fs_to_oem == reinterpret_cast<iconv_t>(-1) ||
      s.utf8_to_oem == reinterpret_cast<iconv_t>(-1)) {
    if (error)
      *error = "Unknown character set: conversion from '" + s.oem + "' to '" + s.fs +
               "' is not available.";
    s.CloseConverters();
    s.ready = false;
    return false;
  }
  if (!BuildUpperTable(s.oem, &s.upper)) {
    if (error) *error = "Unknown character set '" + s.oem + "'.";
    s.ready = false;
    return false;
  }
  s.ready = true;
  return true;
}

namespace {
void EnsureReady() {
  // While the state is not ready, each call retries InitCharsets and drops the error text.
  if (!State().ready) InitCharsets(nullptr);
}
}  // namespace

const std::string& OemCharsetName() {
  return State().oem;
}
const std::string& FsCharsetName() {
  return State().fs;
}

std::string OemToFs(std::string_view oem) {
  EnsureReady();
  return Convert(State().oem_to_fs, oem);
}

std::string FsToOem(std::string_view fs) {
  EnsureReady();
  return Convert(State().fs_to_oem, fs);
}

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    unsigned char low = 0x80;  // bounds of the second byte: no overlong
    unsigned char high = 0xBF;  // forms, no surrogates, nothing past U+10FFFF
    // Lead bytes C0 and C1 could only start overlong forms, so they fall to the else branch. For
    // example, E0 80 80 fails because E0 needs a second byte of at least A0. ED A0 80, a
    // surrogate, fails because ED allows at most 9F. F4 90 80 80 lies past U+10FFFF and fails the
    // 8F bound.
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // A sequence cut short by the end of the text is invalid.
    if (n - i < length) return false;
    const unsigned char second = static_cast<unsigned char>(text[i + 1]);
    if (second < low || second > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if (next < 0x80 || next > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

std::string SysopTextToOem(std::string_view text, bool file_is_utf8) {
  // Text that is not UTF-8 is returned as it is, without touching the charset state.
  if (!file_is_utf8) return std::string(text);
  EnsureReady();
  return Convert(State().utf8_to_oem, text);
}

unsigned char UpperOemChar(unsigned char c) {
  EnsureReady();
  return State().upper[c];
}

void UpperOemInPlace(std::string& text) {
  EnsureReady();
  const auto& table = State().upper;
  // Every byte is mapped, including embedded NULs; the char* overload below stops at the first
  // NUL.
  for (char& c : text) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
}

void UpperOemInPlace(char* text) {
  EnsureReady();
  const auto& table = State().upper;
  for (; *text; ++text) *text = static_cast<char>(table[static_cast<unsigned char>(*text)]);
}

}  // namespace platform
