#include "app/options.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr const char* kOptionString = "c:uh?tndqV";
}

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine cl;
  const char* prog = argc > 0 ? argv[0] : "velkor";
  for (int i = 1; i < argc && !cl.show_usage; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--") == 0) break;
    if (arg[0] != '-') break;  // the first non-option ends the options
    if (arg[1] == '\0') {      // a lone "-": usage, without an error line
      cl.show_usage = true;
      break;
    }
    for (const char* p = arg + 1; *p; ++p) {
      char letter = *p;
      const char* spec = letter == ':' ? nullptr : std::strchr(kOptionString, letter);
      if (spec == nullptr) {
        std::fprintf(stderr, "%s: illegal option -- %c\n", prog, letter);
        cl.show_usage = cl.usage_error = true;
        break;
      }
      if (spec[1] == ':') {
        // The argument follows the letter directly or is the next argument.
        if (p[1] != '\0') {
          cl.config_file = std::string(p + 1);
        } else if (i + 1 < argc) {
          cl.config_file = std::string(argv[++i]);
        } else {
          std::fprintf(stderr, "%s: option requires an argument -- %c\n", prog, letter);
          cl.show_usage = cl.usage_error = true;
        }
        break;
      }
      switch (letter) {
        case 'u':
          cl.unpack = true;
          break;
        case 't':
          cl.clear_last_time = true;
          break;
        case 'h':
        case '?':
          cl.show_usage = true;
          break;
        case 'n':
          cl.check = true;
          break;
        case 'd':
          cl.dry_run = true;
          break;
        case 'q':
          cl.quiet = true;
          break;
        case 'V':
          cl.show_version = true;
          break;
      }
      if (cl.show_usage) break;
    }
  }
  return cl;
}
