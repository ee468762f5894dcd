#include "platform/shell.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

int RunShell(const std::string& command) {
  std::fflush(nullptr);
  int status = std::system(command.c_str());
  if (status == -1) return -1;
  if (!WIFEXITED(status)) return -1;
  int code = WEXITSTATUS(status);
  // 127 from system() means /bin/sh itself could not be run.
  return code;
}

std::string ShellQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

}  // namespace platform
