// Points the global Log's screen at a temporary file for one test, so what
// the program shows can be compared; restores stdout afterwards.
#pragma once

#include <cstdio>
#include <string>

class LogCapture {
 public:
  // threshold: the Log threshold while capturing.
  explicit LogCapture(int threshold = 2);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything shown on the screen so far.
  std::string Screen() const;

 private:
  std::FILE* screen_;
  int old_threshold_;
};
