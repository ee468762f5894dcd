/*
 * Both functions run one Template over a single text, with the message bound as both msg and
 * newMsg and no rule, and return its output. They differ only in whether macro values are quoted
 * as shell words.
 */
#include "compose/expand_text.h"

#include "compose/compose_check_points.h"
#include "compose/template.h"
#include "run/check_point.h"

namespace {
std::string Expand(const cMSG* message, std::string_view text, bool shell_words) {
  SetCheckPoint(kCpExpandText);
  Template tpl;
  tpl.msg = message;
  tpl.newMsg = message;
  tpl.shellWords = shell_words;
  tpl.ExpandLine(text);
  return std::move(tpl.output);
}
}  // namespace

std::string ExpandText(const cMSG* message, std::string_view text) {
  return Expand(message, text, false);
}

std::string ExpandCommandLine(const cMSG* message, std::string_view text) {
  return Expand(message, text, true);
}
