#include "msgbase/msg_base.h"

#include "msgbase/msg_as_msg.h"
#include "msgbase/pkt_base.h"
#include "run/config_error.h"

std::unique_ptr<MsgBase> CreateMsgBase(const std::string& name) {
  const char first = name.empty() ? '\0' : name[0];
  switch (first) {
    case '$':
      ConfigError("Squish message bases are not supported by this build.");
      return nullptr;
    case '@':
      ConfigError("JAM message bases are not supported by this build.");
      return nullptr;
    case '#':
      return std::make_unique<PKTBASE>();
    default:
      return std::make_unique<MSGASMSG>();
  }
}
