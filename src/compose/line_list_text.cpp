/*
 * Joins the printable lines of a list with LF and puts none after the last line; lines named "---"
 * and lines whose value starts with "* Origin:" are dropped entirely.
 */
#include "compose/line_list_text.h"

namespace {
constexpr char kSoh = '\x01';
constexpr std::string_view kSeenBy = "SEEN-BY:";
constexpr std::string_view kOriginStart = "* Origin:";

bool LeftOut(const Kludge& line) {
  if (line.name && *line.name == "---") return true;
  return line.value && line.value->starts_with(kOriginStart);
}
}  // namespace

std::string LineListText(const Kludges& list) {
  std::string text;
  const auto& lines = list.lines();
  for (auto it = lines.begin(); it != lines.end(); ++it) {
    const Kludge& line = *it;
    if (LeftOut(line)) continue;
    if (line.name) {
      const std::string& name = *line.name;
      // A leading SOH becomes '@', so an SOH MSGID line prints as "@MSGID:". Any name starting
      // with "SEEN-BY:" is replaced by "SEEN+BY:" alone, so any text after that prefix in the name
      // is lost.
      if (!name.empty() && name[0] == kSoh) {
        text += '@';
        text.append(name, 1);
      } else if (name.starts_with(kSeenBy)) {
        text += "SEEN+BY:";
      } else {
        text += name;
      }
    }
    if (line.value && !line.value->empty()) {
      text += ' ';
      text += *line.value;
    }
    if (std::next(it) != lines.end()) text += '\n';
  }
  return text;
}
