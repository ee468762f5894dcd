/*
 * Loads a Recode character map from a text file into a 256-entry table that starts as the
 * identity. Each line with at least two tokens maps one source byte to a target byte.
 * CharMapNumber turns a token into a number, and ReadCharMap checks ranges and counts entries
 * before it hands back the table.
 */
#include "rules/char_map.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/text_file.h"
#include "rules/rules_check_points.h"
#include "run/check_point.h"

namespace {

// A whole token as a C number (decimal, 0x hexadecimal, 0 octal); any
// other token counts as 0.
long CharMapNumber(const char* token) {
  char* end = nullptr;
  long value = std::strtol(token, &end, 0);
  // Any trailing text rejects the whole token, so "12x" or "abc" become 0, and the line is then
  // skipped below.
  if (end == token || *end != '\0') return 0;
  return value;
}

}  // namespace

bool ReadCharMap(const std::string& file, RecodeMap* table, std::string* error) {
  SetCheckPoint(kCpReadCharMap);
  bool not_regular = false;
  platform::FilePtr in = platform::OpenRegularFile(file, "rb", &not_regular);
  if (!in) {
    *error = not_regular ? "Not a regular file" : "Unable to open file";
    return false;
  }
  RecodeMap map;
  // Bytes the file never mentions map to themselves.
  for (int i = 0; i < 256; ++i) map[i] = static_cast<unsigned char>(i);
  char line[512];
  int line_number = 0;
  int mappings = 0;
  while (platform::TextGets(line, sizeof line, in.get())) {
    ++line_number;
    const char* separators = " \t\n#";
    char* save = nullptr;
    char* first = strtok_r(line, separators, &save);
    char* second = first ? strtok_r(nullptr, separators, &save) : nullptr;
    // Blank lines and one-token lines are skipped; '#' splits tokens just as a blank does.
    if (!second) continue;
    long from = CharMapNumber(first);
    long to = CharMapNumber(second);
    // Only the source byte is range-checked; a source such as 300 fails the whole file.
    if (from < 0 || from > 255) {
      *error = file + ": Error in line " + std::to_string(line_number) + ".";
      return false;
    }
    // Byte 0 is never remapped or mapped to, and unreadable tokens read as 0, so such lines are
    // ignored.
    if (from == 0 || to == 0) continue;
    // A 257th counted line fails the load, even when lines repeat the same source byte.
    if (++mappings > 256) {
      *error = "Char map table \"" + file + "\" is big";
      return false;
    }
    // Only the low byte of the target is kept: 0x141 maps to 0x41.
    map[from] = static_cast<unsigned char>(to & 0xFF);
  }
  *table = map;
  return true;
}
