#include "platform/path.h"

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
  if (out.size() > 1 && EndsWithSeparator(out)) out.pop_back();
  return out;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  return WithTrailingSeparator(dir) + std::string(name);
}

}  // namespace platform
