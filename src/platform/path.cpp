/*
 * Text-only path helpers that split on "/" or "\" but write "/". Only AbsolutePath consults the
 * system, through getcwd.
 */
#include "platform/path.h"

#include <unistd.h>

#include <climits>
#include <cstring>

namespace platform {

std::string::size_type LastSeparator(std::string_view path) {
  return path.find_last_of("/\\");
}

std::string::size_type FirstSeparator(std::string_view path) {
  return path.find_first_of("/\\");
}

bool HasSeparator(std::string_view path) {
  return FirstSeparator(path) != std::string_view::npos;
}

bool EndsWithSeparator(std::string_view path) {
  return !path.empty() && IsPathSeparator(path.back());
}

std::string WithTrailingSeparator(std::string_view path) {
  std::string out(path);
  if (!EndsWithSeparator(out)) out += kPathSeparator;
  return out;
}

std::string WithoutTrailingSeparator(std::string_view path) {
  std::string out(path);
  // Only one separator goes ("a//" becomes "a/"), and a lone "/" is kept.
  if (out.size() > 1 && EndsWithSeparator(out)) out.pop_back();
  return out;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  // An empty dir gives the name unchanged, not a root path.
  if (dir.empty()) return std::string(name);
  return WithTrailingSeparator(dir) + std::string(name);
}

std::string AbsolutePath(std::string_view path) {
  if (!path.empty() && path[0] == '/') return std::string(path);
  while (path.size() >= 2 && path[0] == '.' && path[1] == '/') path.remove_prefix(2);
  std::string cwd(PATH_MAX, '\0');
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) return std::string(path);
  // getcwd fills a PATH_MAX buffer, and the string is then cut at its terminating zero.
  cwd.resize(std::strlen(cwd.c_str()));
  return JoinPath(cwd, path);
}

}  // namespace platform
