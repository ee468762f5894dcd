// Points the global Log's screen at a temporary file for one test, so what
// the program shows can be compared, and optionally opens a log file;
// restores stdout, closes the log file and the threshold afterwards.
#pragma once

#include <cstdio>
#include <string>

class LogCapture {
 public:
  // threshold: the Log threshold while capturing; log_file: opened for the
  // capture's lifetime when not empty.
  explicit LogCapture(int threshold = 2, const std::string& log_file = "");
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything shown on the screen so far.
  std::string Screen() const;

 private:
  std::FILE* screen_;
  int old_threshold_;
};
