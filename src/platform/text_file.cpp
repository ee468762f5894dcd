#include "platform/text_file.h"

namespace platform {

FilePtr OpenFile(const std::string& path, const char* mode) {
  return FilePtr(std::fopen(path.c_str(), mode));
}

char* TextGets(char* buf, int size, std::FILE* f) {
  if (size <= 0) return nullptr;
  int n = 0;
  while (n < size - 1) {
    int c = std::getc(f);
    if (c == EOF) break;
    if (c == '\r') {
      int next = std::getc(f);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, f);
      }
    }
    buf[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (n == 0) return nullptr;
  buf[n] = '\0';
  return buf;
}

bool ReadTextLine(std::FILE* f, std::string& line) {
  line.clear();
  int c = std::getc(f);
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    if (c == '\r') {
      int next = std::getc(f);
      if (next == '\n') break;
      if (next != EOF) std::ungetc(next, f);
    }
    line.push_back(static_cast<char>(c));
    c = std::getc(f);
  }
  return true;
}

}  // namespace platform
