// One line of a flow file: a file path, optionally preceded by one prefix:
// "#" (the mailer truncates the file after sending it), "^" (the mailer
// deletes it), "~" (already sent).
#pragma once

#include <string_view>

// A line cut into its prefix ('#', '^', '~', or '\0' for none) and the file
// it names.
struct FlowLineParts {
  char prefix = '\0';
  std::string_view file;
};
FlowLineParts SplitFlowLine(std::string_view line);
