// The command interpreter: /bin/sh -c COMMAND, waited for.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Runs the command line through /bin/sh and waits for it. Returns the exit
// code, or a negative value when the shell could not be started or did not
// exit normally.
int RunShell(const std::string& command);

// Quotes a text as exactly one /bin/sh word.
std::string ShellQuote(std::string_view text);

}  // namespace platform
