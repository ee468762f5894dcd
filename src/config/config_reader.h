// The character source of the configuration lexer: reads the file line by
// line (4095 characters at most; a longer line goes on as the next line with
// its own number), finds keywords at the start of tokens and keeps what an
// error report shows: the line as read, its number and the read position.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "config/keywords.h"

inline constexpr int kLineBufferSize = 4096;
inline constexpr int kStringAreaSize = 4096;

// Codes delivered besides the bytes 0..255.
inline constexpr int kEofCode = -1;
inline constexpr int kEolCode = -2;
// A keyword is delivered as kKeywordCode + its position in the table.
inline constexpr int kKeywordCode = 0x1000;

// Where the lines come from: a file, or a text (tests parse plain strings).
class LineSource {
 public:
  virtual ~LineSource() = default;
  // Reads at most size-1 characters, up to and including a line feed, a CR LF
  // pair read as one line feed (fgets in text mode). False at the end.
  virtual bool Gets(char* buf, int size) = 0;
};

class FileLineSource : public LineSource {
 public:
  explicit FileLineSource(std::FILE* file) : file_(file) {}
  bool Gets(char* buf, int size) override;

 private:
  std::FILE* file_;
};

class TextLineSource : public LineSource {
 public:
  explicit TextLineSource(std::string text) : text_(std::move(text)) {}
  bool Gets(char* buf, int size) override;

 private:
  std::string text_;
  std::size_t pos_ = 0;
};

class ConfigLineReader {
 public:
  explicit ConfigLineReader(LineSource& source) : source_(source) {}

  // The next character or code. at_start: the lexer is in its start state,
  // so a keyword may begin here (when keywords are on).
  int GetChar(bool at_start);

  // Keyword recognition, switched off by the grammar around mask flags.
  void SetKeywords(bool on) { keywords_on_ = on; }
  bool KeywordsOn() const { return keywords_on_; }

  // The next read fetches a new line.
  void RequestNewLine() { need_new_line_ = true; }

  // String area of the current line: room for the text of quoted strings,
  // emptied with every new line.
  int StringFill() const { return string_fill_; }
  void SetStringFill(int fill) { string_fill_ = fill; }

  const char* Line() const { return line_; }
  int Position() const { return pos_; }
  int LineNumber() const { return line_number_; }

  // A secret (a packet password) is being read from here on: the error
  // report shows it as stars. EndSecret marks where it ends; a secret still
  // open when a new line is read covers that line from its start.
  void BeginSecret();
  void EndSecret();
  // The current line as an error report shows it: every secret, and the
  // string after a "Password:" that starts the line however it is written,
  // replaced by a mask of fixed length.
  std::string ShownLine() const;
  // The read position within ShownLine.
  int ShownPosition() const;

 private:
  bool FetchLine();
  // The secrets of the current line, in order, not overlapping.
  std::vector<std::pair<std::size_t, std::size_t>> SecretSpans() const;

  LineSource& source_;
  char line_[kLineBufferSize] = {};
  int pos_ = 0;
  int line_number_ = 0;
  bool need_new_line_ = true;
  int string_fill_ = 0;
  bool keywords_on_ = true;
  // Secret span of the current line; end -1 = to the end of the line.
  bool secret_open_ = false;
  int secret_begin_ = -1;
  int secret_end_ = -1;
};
