#include "msgbase/msg_base.h"

#include "msgbase/msg_as_msg.h"
#include "msgbase/pkt_base.h"
#include "msgbase/squish_base.h"
#include "run/config_error.h"

std::unique_ptr<MsgBase> CreateMsgBase(const std::string& name, PktPasswordLookup passwords) {
  const char first = name.empty() ? '\0' : name[0];
  switch (first) {
    case '$':
    case '@':
      return std::make_unique<SQUISH>(first);
    case '#':
      return std::make_unique<PKTBASE>(passwords);
    default:
      return std::make_unique<MSGASMSG>();
  }
}

std::string ProblemSuffix(MsgBase& base) {
  const std::string problem = base.LastProblem();
  return problem.empty() ? "" : ": " + problem;
}
