// The command line: classic single-letter options "c:uh?t", and "n", "d",
// "q" and "V" after them.
#pragma once

#include <optional>
#include <string>

struct CommandLine {
  std::optional<std::string> config_file;  // "-c"
  bool unpack = false;                     // "-u"
  bool clear_last_time = false;            // "-t"
  bool show_usage = false;                 // "-h", "-?", a bad option, a lone "-"
  bool usage_error = false;                // an unknown option or a missing argument
  bool check = false;                      // "-n"
  bool dry_run = false;                    // "-d"
  bool quiet = false;                      // "-q"
  bool show_version = false;               // "-V"
};

// Parses argv; error lines for unknown options and a missing argument go to
// the error stream with the program name, as the classic parser prints them.
CommandLine ParseCommandLine(int argc, char** argv);
