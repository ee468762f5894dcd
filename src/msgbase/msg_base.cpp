/*
 * Makes an unbound base object of the kind the name selects, and turns a base's last problem into
 * a log-line ending.
 */
#include "msgbase/msg_base.h"

#include "msgbase/base_kinds.h"

std::unique_ptr<MsgBase> CreateMsgBase(const std::string& name, PktPasswordLookup passwords) {
  return BaseKindOf(name).make(passwords);
}

std::string ProblemSuffix(MsgBase& base) {
  const std::string problem = base.LastProblem();
  // An empty problem gives "", so the log line gets no bare ": " at its end.
  return problem.empty() ? "" : ": " + problem;
}
