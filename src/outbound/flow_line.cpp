/*
 * Splits off at most one leading prefix character, else '\0'.
 */
#include "outbound/flow_line.h"

FlowLineParts SplitFlowLine(std::string_view line) {
  if (!line.empty() && (line[0] == '#' || line[0] == '^' || line[0] == '~'))
    return {line[0], line.substr(1)};
  return {'\0', line};
}
