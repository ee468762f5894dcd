// The command line: classic single-letter options "c:uh?t", and "n", "d",
// "q", "V", "s", "r:" and "S:" after them; "--help" and "--version" stand for
// "-h" and "-V"; the long options of the sysop's views ("--json",
// "--html FILE", "--from ADDRESS", "--from-name NAME", "--to-name NAME",
// "--subject TEXT"), each with its argument as the next word or after "=".
#pragma once

#include <optional>
#include <string>

struct CommandLine {
  std::optional<std::string> config_file;  // "-c"
  bool unpack = false;                     // "-u"
  bool clear_last_time = false;            // "-t"
  bool show_usage = false;                 // "-h", "-?", "--help", a bad option, a lone "-"
  bool usage_error = false;                // an unknown option or a missing argument
  bool check = false;                      // "-n"
  bool dry_run = false;                    // "-d"
  bool quiet = false;                      // "-q"
  bool show_version = false;               // "-V", "--version"
  bool outbound_status = false;            // "-s"
  bool json = false;                       // "--json" (with "-s")
  std::optional<std::string> route_to;     // "-r ADDRESS"
  std::optional<std::string> route_from;   // "--from"
  std::optional<std::string> from_name;    // "--from-name"
  std::optional<std::string> to_name;      // "--to-name"
  std::optional<std::string> subject;      // "--subject"
  std::optional<std::string> stats_days;   // "-S DAYS"
  std::optional<std::string> html_file;    // "--html FILE" (with "-S")
  // The first argument that is no option: with "-d" the one message number
  // or address whose trace is shown.
  std::optional<std::string> operand;
};

// Parses argv; error lines for unknown options and a missing argument go to
// the error stream with the program name, as the classic parser prints them.
CommandLine ParseCommandLine(int argc, char** argv);
