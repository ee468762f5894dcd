/*
 * Test helpers over std::filesystem and streams: whole-file writing and reading, sorted directory
 * listings, and splitting text and log files into lines. LogHasLine chains ReadFile, SplitLines
 * and LogLines, then looks for an exact match with HasLine.
 */
#include "support/file_util.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::path p(path);
  // A bare file name has no parent path, so no directory is created for it.
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // With ec given, a missing or unreadable directory yields an end iterator, so the result is an
  // empty list rather than an exception.
  for (const auto& e : fs::directory_iterator(dir, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> FilesBelow(const std::string& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // A final newline adds no empty line: "a\nb\n" and "a\nb" both give two lines, while "a\n\nb"
  // keeps its empty middle line.
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

std::vector<std::string> LogLines(const std::string& path) {
  std::vector<std::string> out;
  // Only lines with dots at offsets 2 and 5, a colon at 13 and a space at 19 lose their first 20
  // characters; all other lines pass through unchanged.
  for (auto& line : SplitLines(ReadFile(path))) {
    // "dd.mm.yyyy hh:mm:ss " is 20 characters.
    if (line.size() >= 20 && line[2] == '.' && line[5] == '.' && line[13] == ':' && line[19] == ' ')
      out.push_back(line.substr(20));
    else
      out.push_back(line);
  }
  return out;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool LogHasLine(const std::string& path, const std::string& line) {
  return HasLine(LogLines(path), line);
}
