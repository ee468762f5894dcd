// The one output channel for progress, error and debug lines. A level code
// says where a line may go: 0-99 log file only, 100-199 screen and log file,
// 200 and above screen only; it passes when the code (less 100 or 200) does
// not exceed the threshold.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

class LogStream {
 public:
  LogStream();
  ~LogStream();
  LogStream(const LogStream&) = delete;
  LogStream& operator=(const LogStream&) = delete;

  // Opens the log file for appending; reports failures on stderr. Always 0.
  int Open(const std::string& path);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

  void SetThreshold(int threshold) { threshold_ = threshold; }
  int Threshold() const { return threshold_; }

  // Sets the level code for the following appends.
  LogStream& Start(unsigned code);
  // Whether a line of this code would be written anywhere. Debug lines whose
  // values cost work to build (an address as text, say) ask first: they run
  // for every message of a scan.
  bool Wants(unsigned code) const;
  // A level-100 line that a quiet run keeps off the screen: the "started"
  // and "stopped" lines that mark every run in the log file.
  LogStream& StartRunLine();
  // A line a quiet run keeps off the screen whatever its code: routine
  // news (a busy destination) and the sysop's own "Display" texts.
  LogStream& StartRoutine(unsigned code);
  // A line a quiet run shows whatever its code: a warning that changes what
  // the run does (a nodelist too old to trust).
  LogStream& StartAttention(unsigned code);

  // Quiet runs ("-q"): the screen gets only errors and warnings (codes 100,
  // 101, 200 and 201, and attention lines); the log file is not affected.
  void SetQuietScreen(bool quiet) { quiet_ = quiet; }
  bool QuietScreen() const { return quiet_; }

  // Control characters in strings (values from messages and files) are
  // written as \xNN, so that such a text cannot split or forge a line. A
  // C string is the program's own text: its '\n' ends the line.
  LogStream& operator<<(const char* text);
  LogStream& operator<<(const std::string& text);
  LogStream& operator<<(std::string_view text);
  LogStream& operator<<(char c);
  LogStream& operator<<(int value);
  LogStream& operator<<(unsigned value);
  LogStream& operator<<(long value);
  LogStream& operator<<(unsigned long value);
  LogStream& operator<<(long long value);
  LogStream& operator<<(unsigned long long value);

  // Redirects the screen stream (tests); stdout by default.
  void SetScreen(std::FILE* screen) { screen_ = screen; }

  bool AtLineStart() const { return at_line_start_; }

 private:
  bool Passes() const;
  void Print(std::string_view text);
  void PrintEscaped(std::string_view text);

  std::FILE* file_ = nullptr;
  std::FILE* screen_ = nullptr;
  int threshold_ = 0;
  unsigned code_ = 0;
  bool at_line_start_ = true;
  bool quiet_ = false;
  // What a quiet run does with the current line on the screen.
  enum class QuietRule { ByCode, Hide, Show };
  QuietRule quiet_rule_ = QuietRule::ByCode;
};

// The global log stream of the run.
extern LogStream Log;
