// /bin/sh: exit codes, and commands that cannot be started.
#include "platform/shell.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RunShellTest, ExitCodesAndCommandsThatCannotStart) {
  struct {
    std::string command;
    int result;
  } cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"exit 125", 125},
      {"no-such-program-velkor-test", -1},        // not found: 127
      {"/dev/null", -1},                          // not executable: 126
      {"kill -TERM $$", -1},                      // did not exit normally
      {"true " + std::string(4 << 20, 'x'), -1},  // too long for exec: E2BIG
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::RunShell(c.command), c.result) << c.command.substr(0, 40);
}

TEST(ShellQuoteTrackerTest, FollowsQuotesAndEscapes) {
  using platform::ShellQuoting;
  struct {
    const char* text;
    ShellQuoting after;
  } cases[] = {
      {"prog ", ShellQuoting::None},
      {"prog '", ShellQuoting::Single},
      {"prog '\\'", ShellQuoting::None},  // no escape inside '...'
      {"prog \"", ShellQuoting::Double},
      {"prog \"\\\"", ShellQuoting::Double},  // an escaped quote does not close
      {"prog \\'", ShellQuoting::None},       // nor open
      {"prog \"'\"", ShellQuoting::None},
      {"prog '\"'", ShellQuoting::None},
      {"a'b'\"c", ShellQuoting::Double},
      // A command substitution has quoting of its own, inside "..." too.
      {"prog \"$(", ShellQuoting::None},
      {"prog \"$(echo '", ShellQuoting::Single},
      {"prog \"$(echo (a) x)", ShellQuoting::Double},
      {"prog \"`", ShellQuoting::None},
      {"prog \"`echo`", ShellQuoting::Double},
      {"prog \"\\$(", ShellQuoting::Double},  // an escaped $ starts none
      {"prog # '", ShellQuoting::None},      // a quote in a comment opens nothing
      {"prog a#'", ShellQuoting::Single},     // # inside a word is no comment
  };
  for (const auto& c : cases) {
    platform::ShellQuoteTracker tracker;
    for (const char* p = c.text; *p; ++p) tracker.Feed(*p);
    EXPECT_EQ(tracker.State(), c.after) << c.text;
  }
}

}  // namespace
