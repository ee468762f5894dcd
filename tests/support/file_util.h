// Reading and writing whole files in tests.
#pragma once

#include <string>
#include <vector>

// Writes bytes to a file, creating missing directories.
void WriteFile(const std::string& path, const std::string& bytes);
// Whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
// Names in a directory, sorted.
std::vector<std::string> ListDir(const std::string& dir);
// Regular files below a directory (all levels), relative to it, sorted;
// empty when it does not exist.
std::vector<std::string> FilesBelow(const std::string& root);
// Log file lines without their "dd.mm.yyyy hh:mm:ss " prefix.
std::vector<std::string> LogLines(const std::string& path);
// True when one of the lines is exactly the text.
bool HasLine(const std::vector<std::string>& lines, const std::string& line);
// True when the log file has the line (without its time prefix).
bool LogHasLine(const std::string& path, const std::string& line);
std::vector<std::string> SplitLines(const std::string& text);
