/*
 * Temporaries are named NAME.PID.tmp after the process that writes them, and those left by gone
 * processes are cleared. TemporaryNameFor builds the name from this process's id. TemporaryOwner
 * reads the id back from a listed name. RemoveStaleTemporaries uses that id to skip plain names,
 * this process's own files and those of live processes, and only then matches NAME against the
 * pattern and unlinks the file.
 */
#include "run/stale_temporary.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_system.h"
#include "platform/path.h"
#include "run/file_helpers.h"
#include "run/log_stream.h"
#include "run/process_mark.h"

namespace {

constexpr std::string_view kTempSuffix = ".tmp";

}  // namespace

std::string TemporaryNameFor(const std::string& path) {
  return path + "." + std::to_string(static_cast<long>(::getpid())) + std::string(kTempSuffix);
}

long TemporaryOwner(std::string_view name) {
  if (name.size() <= kTempSuffix.size() ||
      name.substr(name.size() - kTempSuffix.size()) != kTempSuffix)
    return 0;
  const std::string_view stem = name.substr(0, name.size() - kTempSuffix.size());
  const auto dot = stem.rfind('.');
  // A dot at the start leaves NAME empty and a dot at the end leaves no digits; both count as no
  // temporary.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == stem.size()) return 0;
  const std::string_view digits = stem.substr(dot + 1);
  // At most nine digits keep pid below 10^9, which fits any long. For "a.pkt.4711.tmp" the stem is
  // "a.pkt.4711" and the result is 4711.
  if (digits.size() > 9) return 0;
  long pid = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

int RemoveStaleTemporaries(const std::string& dir, const std::vector<std::string>& names,
                           std::string_view pattern) {
  int removed = 0;
  for (const std::string& name : names) {
    const long pid = TemporaryOwner(name);
    if (pid <= 0 || pid == static_cast<long>(::getpid()) || !ProcessGone(pid)) continue;
    // Cutting at the last dot drops ".tmp" and cutting at the next drops ".PID", so
    // "a.pkt.4711.tmp" leaves "a.pkt" for the pattern.
    const std::string_view stem = std::string_view(name).substr(0, name.rfind('.'));
    if (!FileNameMatch(stem.substr(0, stem.rfind('.')), pattern)) continue;
    const std::string path = platform::JoinPath(dir, name);
    if (!platform::RemoveFile(path)) {
      if (errno == ENOENT) continue;  // another run took it first
      Log.Start(100) << "Unable to remove temporary file '" << path
                     << "' of a stopped run: " << std::strerror(errno) << '\n';
      continue;
    }
    Log.Start(101) << "Temporary file '" << path << "' of a stopped run removed." << '\n';
    ++removed;
  }
  return removed;
}
