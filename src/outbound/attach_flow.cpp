#include "outbound/attach_flow.h"

#include <string>

#include "compose/attaches.h"
#include "message/cmsg.h"
#include "outbound/flow_list.h"

namespace {

const char* FlowPrefix(const cMSG& message) {
  if (message.Has(cMSG::KFS)) return "^";
  if (message.Has(cMSG::TFS)) return "#";
  return "";
}

}  // namespace

int AttachesToFlow(const cMSG& message) {
  const std::string prefix = FlowPrefix(message);
  return ForEachAttach(
      [&](const std::string& name) {
        if (AttachAllowed(message, name)) FlowList::Add(prefix + ResolveAttach(name));
        return 1;
      },
      message);
}

int AttachesFromFlow(const cMSG& message) {
  return ForEachAttach(
      [&message](const std::string& name) {
        if (AttachAllowed(message, name)) FlowList::Remove(ResolveAttach(name));
        return 1;
      },
      message);
}
