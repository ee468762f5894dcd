// The command line: classic single-letter options "c:uh?t".
#pragma once

#include <optional>
#include <string>

struct CommandLine {
  std::optional<std::string> config_file;  // "-c"
  bool unpack = false;                     // "-u"
  bool clear_last_time = false;            // "-t"
  bool show_usage = false;                 // "-h", "-?", a bad option, a lone "-"
};

// Parses argv; error lines for unknown options and a missing argument go to
// the error stream with the program name, as the classic parser prints them.
CommandLine ParseCommandLine(int argc, char** argv);
