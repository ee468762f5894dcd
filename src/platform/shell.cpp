#include "platform/shell.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {
// The shell's codes for a command it found but could not execute, and for
// one it did not find (also what system() gives when the shell itself, or
// an over-long command line, could not be executed).
constexpr int kNotExecutable = 126;
constexpr int kNotFound = 127;
}  // namespace

int RunShell(const std::string& command) {
  std::fflush(nullptr);
  int status = std::system(command.c_str());
  if (status == -1) return -1;
  if (!WIFEXITED(status)) return -1;
  int code = WEXITSTATUS(status);
  if (code == kNotExecutable || code == kNotFound) return -1;
  return code;
}

std::string ShellQuote(std::string_view text) {
  return "'" + ShellEscape(text, ShellQuoting::Single) + "'";
}

void ShellQuoteTracker::Feed(char c) {
  if (escaped_) {
    escaped_ = false;
    return;
  }
  switch (state_) {
    case ShellQuoting::None:
      if (c == '\\')
        escaped_ = true;
      else if (c == '\'')
        state_ = ShellQuoting::Single;
      else if (c == '"')
        state_ = ShellQuoting::Double;
      break;
    case ShellQuoting::Single:
      if (c == '\'') state_ = ShellQuoting::None;
      break;
    case ShellQuoting::Double:
      if (c == '\\')
        escaped_ = true;
      else if (c == '"')
        state_ = ShellQuoting::None;
      break;
  }
}

std::string ShellQuoteTracker::Insert(std::string_view value) {
  if (!escaped_ || value.empty()) return ShellEscape(value, state_);
  escaped_ = false;
  return value.front() + ShellEscape(value.substr(1), state_);
}

std::string ShellEscape(std::string_view value, ShellQuoting where) {
  std::string out;
  switch (where) {
    case ShellQuoting::None:
      return ShellQuote(value);
    case ShellQuoting::Single:
      for (char c : value) {
        if (c == '\'')
          out += "'\\''";
        else
          out += c;
      }
      return out;
    case ShellQuoting::Double:
      for (char c : value) {
        if (c == '$' || c == '`' || c == '"' || c == '\\') out += '\\';
        out += c;
      }
      return out;
  }
  return out;
}

}  // namespace platform
