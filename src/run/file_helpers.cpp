/*
 * Small file and text helpers: splitting paths into directory and name parts, wildcard name
 * matching that ignores ASCII case, digit checks, moving files by copy, creating directories and
 * opening files in a way that respects a read-only run, and the local offset from UTC. The path
 * functions use the last platform separator as the boundary or, when there is none, the first
 * colon.
 */
#include "run/file_helpers.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/text_file.h"
#include "run/ascii_case.h"
#include "run/log_stream.h"
#include "run/run_mode.h"
#include "run/wild_match.h"

void OutOfMemory() {
  Log.Start(100) << "Internal Error. Out of memory." << '\n';
  std::exit(255);
}

bool DirExists(const std::string& path) {
  platform::FileIdentity id;
  // A trailing separator is dropped first, so "dir/" is checked as "dir".
  std::string p = platform::WithoutTrailingSeparator(path);
  if (!platform::IdentifyFile(p, &id)) {
    Log.Start(105) << "DirExists: stat return -1. Errno: " << errno << '\n';
    return false;
  }
  if (!id.IsDirectory()) {
    Log.Start(105) << "DirExists: dd.st_mode:" << id.st_mode << '\n';
    return false;
  }
  return true;
}

bool DirPart(std::string_view path, std::string* out) {
  out->clear();
  if (path.empty()) return false;
  auto sep = platform::LastSeparator(path);
  if (sep != std::string_view::npos) {
    *out = std::string(path.substr(0, sep + 1));
    return true;
  }
  // When there is no separator, a prefix up to the first colon counts as the directory: "C:file"
  // gives "C:".
  auto colon = path.find(':');
  if (colon != std::string_view::npos) {
    *out = std::string(path.substr(0, colon + 1));
    return true;
  }
  return false;
}

bool NamePart(std::string_view path, std::string* out) {
  out->clear();
  // A path that ends with a separator names no file, so it has no name part.
  if (path.empty() || platform::EndsWithSeparator(path)) return false;
  auto sep = platform::LastSeparator(path);
  if (sep != std::string_view::npos) {
    *out = std::string(path.substr(sep + 1));
  } else if (auto colon = path.find(':'); colon != std::string_view::npos) {
    *out = std::string(path.substr(colon + 1));
  } else {
    *out = std::string(path);
  }
  return true;
}

bool FileNameMatch(std::string_view name, std::string_view pattern) {
  // A bare "*" matches any name without calling WildMatch; otherwise both sides are upper-cased so
  // that case is ignored.
  if (pattern == "*") return true;
  return WildMatch(AsciiUpperCopy(name), AsciiUpperCopy(pattern)) == WildResult::Match;
}

bool AllDigits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool AllHexDigits(std::string_view text) {
  for (char c : text) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

bool MoveFileByCopy(const std::string& destination, const std::string& source) {
  if (!platform::CopyFileReplace(destination, source)) return false;
  // The source is removed only after the copy succeeded. When the removal fails, the copy remains
  // and the result is false.
  return platform::RemoveFile(source);
}

std::FILE* CreateWithDirs(const std::string& path, const char* mode) {
  // A read-only run creates nothing: a missing directory is only traced,
  // and a file is opened only for reading.
  if (ReadOnlyRun()) {
    auto last = platform::LastSeparator(path);
    if (last != std::string::npos && last > 0 && !DirExists(path.substr(0, last))) {
      WouldChange("create directory " + path.substr(0, last));
    }
    // Any mode that writes, appends or updates fails with EROFS in a read-only run.
    if (std::strpbrk(mode, "wa+") != nullptr) {
      errno = EROFS;
      return nullptr;
    }
    return platform::OpenFile(path, mode).release();
  }
  MakeDirectoriesFor(path);
  return platform::OpenFile(path, mode).release();
}

bool MakeDirectoriesFor(const std::string& path) {
  const auto last = platform::LastSeparator(path);
  if (last == std::string::npos || last == 0) return true;
  // Each prefix that ends at a separator is made in turn, starting at index 1 so that a leading
  // root separator is skipped. Only the result for the last directory is returned: "a/b/c.txt"
  // makes "a" and then "a/b".
  for (std::size_t i = 1; i < last; ++i) {
    if (platform::IsPathSeparator(path[i])) platform::MakeDirectory(path.substr(0, i));
  }
  return platform::MakeDirectory(path.substr(0, last));
}

void UpperOem(std::string& text) {
  platform::UpperOemInPlace(text);
}
void UpperOem(char* text) {
  platform::UpperOemInPlace(text);
}

int UtcOffsetFrom(int local_hour, int local_min, int utc_hour, int utc_min) {
  // The times are compared as HHMM numbers and folded into the range ±1200 across midnight. Local
  // 01:00 against UTC 23:00 gives 100 - 2300 = -2200, plus 2400 = 200, so the offset is 2.
  // Division truncates, so local 05:30 against UTC 00:00 gives 5.
  int diff = (local_hour * 100 + local_min) - (utc_hour * 100 + utc_min);
  if (diff < -1200) diff += 2400;
  if (diff > 1200) diff -= 2400;
  return diff / 100;
}

int LocalUtcOffset() {
  // Uses the wall clock (std::time), not RulesNow.
  std::time_t now = std::time(nullptr);
  std::tm local{}, utc{};
  localtime_r(&now, &local);
  gmtime_r(&now, &utc);
  return UtcOffsetFrom(local.tm_hour, local.tm_min, utc.tm_hour, utc.tm_min);
}
