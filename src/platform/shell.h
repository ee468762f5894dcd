// The command interpreter: /bin/sh -c COMMAND, waited for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Runs the command line through /bin/sh and waits for it. Returns the exit
// code, or a negative value when the command could not be started: the
// shell could not run, did not exit normally, or reported the command as
// not found or not executable (126, 127).
int RunShell(const std::string& command);

// Quotes a text as exactly one /bin/sh word.
std::string ShellQuote(std::string_view text);

// Where a text stands in a command line: outside quotes, inside '...' or
// inside "...".
enum class ShellQuoting { None, Single, Double };

// Follows the quoting of a command line written character by character, so
// that a value inserted between the characters can be escaped for the
// place it lands in.
// A command substitution ($(...) or `...`), also inside "...", is a
// command line of its own with its own quoting; a comment runs to the end
// of the line.
class ShellQuoteTracker {
 public:
  void Feed(char c);
  // The quoting at the innermost level.
  ShellQuoting State() const { return levels_.back().quoting; }

  // The value as text for the current place (ShellEscape, and escaped once
  // more for every `...` around it; in a comment, on one line). After a
  // backslash the value's first character is the one it escapes, so it is
  // put first as it stands and cannot open or close a quote.
  std::string Insert(std::string_view value);

 private:
  struct Level {
    ShellQuoting quoting = ShellQuoting::None;
    char closer = 0;  // ')' for $(...), '`' for `...`; 0: the command line itself
    int parens = 0;   // '(' open inside this level
    bool comment = false;
  };
  std::vector<Level> levels_{Level{}};
  bool escaped_ = false;  // the previous character was an escaping backslash
  char previous_ = ' ';   // the previous character, 0 after an escaped one
};

// The value as literal text for its place: outside quotes one quoted word;
// inside '...' only a single quote is escaped (closed, escaped, reopened);
// inside "..." the characters $ ` " and backslash get a backslash.
std::string ShellEscape(std::string_view value, ShellQuoting where);

}  // namespace platform
