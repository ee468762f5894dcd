/*
 * Turns argv into a CommandLine by reading the words left to right. A word starting with "--" goes
 * to ParseLongOption, which finds the name in a table of member pointers; any other word starting
 * with "-" is read as a cluster of letters checked against kOptionString. Parsing ends at "--", at
 * the first operand, or once show_usage is set. Each error prints one line to stderr and sets both
 * show_usage and usage_error.
 */
#include "app/options.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {
// A letter followed by ':' takes an argument; here that is only c, r and S.
constexpr const char* kOptionString = "c:uh?tndqVsr:S:";

// The long options; each but "--json" takes an argument.
struct LongOption {
  const char* name;
  // A pointer to member lets one loop store the value of any option in the table.
  std::optional<std::string> CommandLine::*value;  // null for "--json"
};
constexpr LongOption kLongOptions[] = {
    {"json", nullptr},
    {"html", &CommandLine::html_file},
    {"from", &CommandLine::route_from},
    {"from-name", &CommandLine::from_name},
    {"to-name", &CommandLine::to_name},
    {"subject", &CommandLine::subject},
};

// "--name" or "--name=value" at argv[*i]; the value may be the next word.
// False (with the error line) for an unknown name or a missing value.
bool ParseLongOption(int argc, char** argv, int* i, const char* prog, CommandLine* cl) {
  // The "--" is skipped: "--from=2:5020/1" gives word "from" and attached "2:5020/1", while
  // "--subject=" attaches an empty string, which is stored as the value.
  std::string_view word = argv[*i] + 2;
  std::optional<std::string> attached;
  if (const auto eq = word.find('='); eq != std::string_view::npos) {
    attached = std::string(word.substr(eq + 1));
    word = word.substr(0, eq);
  }
  for (const LongOption& option : kLongOptions) {
    if (word != option.name) continue;
    if (option.value == nullptr) {
      if (attached) {
        std::fprintf(stderr, "%s: option '--%s' takes no argument\n", prog, option.name);
        return false;
      }
      cl->json = true;
      return true;
    }
    if (attached) {
      cl->*(option.value) = *attached;
    } else if (*i + 1 < argc) {
      cl->*(option.value) = std::string(argv[++*i]);
    } else {
      std::fprintf(stderr, "%s: option requires an argument -- %s\n", prog, option.name);
      return false;
    }
    return true;
  }
  // After an '=' is cut off, word is no longer terminated at its end, hence the length-limited
  // %.*s.
  std::fprintf(stderr, "%s: unrecognized option '--%.*s'\n", prog, static_cast<int>(word.size()),
               word.data());
  return false;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine cl;
  const char* prog = argc > 0 ? argv[0] : "velkor";
  // The loop stops once show_usage is set, so only the first error gets a line.
  for (int i = 1; i < argc && !cl.show_usage; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--") == 0) {
      // Only the word right after "--" becomes the operand; anything after it is ignored.
      if (i + 1 < argc) cl.operand = std::string(argv[i + 1]);
      break;
    }
    if (arg[0] != '-') {  // the first non-option ends the options
      cl.operand = std::string(arg);
      break;
    }
    if (arg[1] == '\0') {  // a lone "-": usage, without an error line
      cl.show_usage = true;
      break;
    }
    // The long forms every GNU/Linux tool answers.
    if (std::strcmp(arg, "--help") == 0) {
      cl.show_usage = true;
      break;
    }
    if (std::strcmp(arg, "--version") == 0) {
      cl.show_version = true;
      continue;
    }
    // "--help" and "--version" are already matched, so every other "--" word goes to the table.
    if (arg[1] == '-') {
      if (!ParseLongOption(argc, argv, &i, prog, &cl)) cl.show_usage = cl.usage_error = true;
      continue;
    }
    for (const char* p = arg + 1; *p; ++p) {
      char letter = *p;
      // ':' is ruled out because strchr would find the argument markers in kOptionString and
      // accept "-:".
      const char* spec = letter == ':' ? nullptr : std::strchr(kOptionString, letter);
      if (spec == nullptr) {
        std::fprintf(stderr, "%s: illegal option -- %c\n", prog, letter);
        cl.show_usage = cl.usage_error = true;
        break;
      }
      // "-cvelkor.cfg" stores "velkor.cfg"; "-uc file" sets unpack and then takes "file". The
      // break ends the cluster, because the letter has used up the rest of the word.
      if (spec[1] == ':') {
        std::optional<std::string>& value = letter == 'c'   ? cl.config_file
                                            : letter == 'r' ? cl.route_to
                                                            : cl.stats_days;
        // The argument follows the letter directly or is the next argument.
        if (p[1] != '\0') {
          value = std::string(p + 1);
        } else if (i + 1 < argc) {
          value = std::string(argv[++i]);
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
        case 's':
          cl.outbound_status = true;
          break;
      }
      // "-hu" stops at h, so unpack stays false.
      if (cl.show_usage) break;
    }
  }
  return cl;
}
