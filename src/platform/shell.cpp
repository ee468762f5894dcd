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
  std::string quoted(1, '\'');
  quoted += ShellEscape(text, ShellQuoting::Single);
  quoted += '\'';
  return quoted;
}

void ShellQuoteTracker::Feed(char c) {
  const char previous = previous_;
  previous_ = c;
  if (escaped_) {
    escaped_ = false;
    previous_ = 0;
    return;
  }
  Level& top = levels_.back();
  if (top.comment) {
    if (c == '\n') top.comment = false;
    return;
  }
  const bool substitution = c == '(' && previous == '$';
  switch (top.quoting) {
    case ShellQuoting::Single:
      if (c == '\'') top.quoting = ShellQuoting::None;
      break;
    case ShellQuoting::Double:
      if (c == '\\')
        escaped_ = true;
      else if (c == '"')
        top.quoting = ShellQuoting::None;
      else if (substitution)
        levels_.push_back(Level{ShellQuoting::None, ')'});
      else if (c == '`')
        levels_.push_back(Level{ShellQuoting::None, '`'});
      break;
    case ShellQuoting::None:
      if (c == '\\') {
        escaped_ = true;
      } else if (c == '\'') {
        top.quoting = ShellQuoting::Single;
      } else if (c == '"') {
        top.quoting = ShellQuoting::Double;
      } else if (c == '`') {
        if (top.closer == '`')
          levels_.pop_back();
        else
          levels_.push_back(Level{ShellQuoting::None, '`'});
      } else if (substitution) {
        levels_.push_back(Level{ShellQuoting::None, ')'});
      } else if (c == '(') {
        ++top.parens;
      } else if (c == ')') {
        if (top.parens > 0)
          --top.parens;
        else if (top.closer == ')')
          levels_.pop_back();
      } else if (c == '#') {
        // A comment starts a word only.
        const bool word_start = previous == ' ' || previous == '\t' || previous == '\n' ||
                                previous == ';' || previous == '&' || previous == '|' ||
                                previous == '(' || previous == '`';
        if (word_start) top.comment = true;
      }
      break;
  }
}

std::string ShellQuoteTracker::Insert(std::string_view value) {
  const Level& top = levels_.back();
  std::string text;
  if (top.comment) {
    // Only a line end could leave the comment.
    text.assign(value);
    for (char& c : text)
      if (c == '\n' || c == '\r') c = ' ';
  } else if (escaped_ && !value.empty()) {
    text = value.front() + ShellEscape(value.substr(1), top.quoting);
  } else {
    text = ShellEscape(value, top.quoting);
  }
  escaped_ = false;
  // Inside `...` the shell first takes a backslash before \ ` $ away, then
  // reads the rest as a command line: once for every level of them.
  for (auto level = levels_.rbegin(); level != levels_.rend(); ++level) {
    if (level->closer != '`') continue;
    std::string escaped;
    for (char c : text) {
      if (c == '\\' || c == '`' || c == '$') escaped += '\\';
      escaped += c;
    }
    text = std::move(escaped);
  }
  return text;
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
