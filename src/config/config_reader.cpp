#include "config/config_reader.h"

#include <cstring>

#include "platform/text_file.h"

bool FileLineSource::Gets(char* buf, int size) {
  return platform::TextGets(buf, size, file_) != nullptr;
}

bool TextLineSource::Gets(char* buf, int size) {
  if (pos_ >= text_.size() || size < 2) return false;
  int n = 0;
  while (n < size - 1 && pos_ < text_.size()) {
    char c = text_[pos_];
    if (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
      ++pos_;
      continue;
    }
    buf[n++] = c;
    ++pos_;
    if (c == '\n') break;
  }
  buf[n] = '\0';
  return true;
}

bool ConfigLineReader::FetchLine() {
  if (!source_.Gets(line_, kLineBufferSize)) return false;
  need_new_line_ = false;
  pos_ = 0;
  string_fill_ = 0;
  ++line_number_;
  if (char* lf = std::strchr(line_, '\n')) *lf = '\0';
  if (char* cr = std::strchr(line_, '\r')) *cr = '\0';
  if (secret_open_) {
    secret_begin_ = 0;
    secret_end_ = -1;
  } else {
    secret_begin_ = secret_end_ = -1;
  }
  return true;
}

int ConfigLineReader::GetChar(bool at_start) {
  if (need_new_line_ && !FetchLine()) return kEofCode;
  if (line_[pos_] == '\0') {
    need_new_line_ = true;
    return kEolCode;
  }
  if (at_start && keywords_on_) {
    Kw kw;
    std::size_t length;
    if (FindKeyword(line_ + pos_, &kw, &length)) {
      pos_ += static_cast<int>(length);
      return kKeywordCode + static_cast<int>(kw);
    }
  }
  return static_cast<unsigned char>(line_[pos_++]);
}

void ConfigLineReader::BeginSecret() {
  secret_open_ = true;
  secret_begin_ = pos_;
  while (line_[secret_begin_] == ' ' || line_[secret_begin_] == '\t') ++secret_begin_;
  secret_end_ = -1;
}

void ConfigLineReader::EndSecret() {
  secret_open_ = false;
  secret_end_ = pos_;
}

std::string ConfigLineReader::ShownLine() const {
  std::string shown(line_);
  if (secret_begin_ < 0) return shown;
  std::size_t begin = static_cast<std::size_t>(secret_begin_);
  std::size_t end = secret_end_ < 0 ? shown.size() : static_cast<std::size_t>(secret_end_);
  for (std::size_t i = begin; i < end && i < shown.size(); ++i) shown[i] = '*';
  return shown;
}
