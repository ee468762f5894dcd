#include "outbound/attach_flow.h"

#include <string>

#include "compose/attaches.h"
#include "message/cmsg.h"
#include "outbound/flow_list.h"
#include "platform/charset.h"

namespace {

const char* FlowPrefix(const cMSG& message) {
  if (message.Has(cMSG::KFS)) return "^";
  if (message.Has(cMSG::TFS)) return "#";
  return "";
}

}  // namespace

// Subjects name files in the OEM charset; flow-file lines are file-system
// names, which the mailer opens as they stand.
int AttachesToFlow(const cMSG& message, FlowList& flows) {
  const std::string prefix = FlowPrefix(message);
  return ForEachAttach(
      [&](const std::string& name) {
        if (AttachAllowed(message, name))
          flows.Add(FlowLine(prefix, platform::OemToFs(ResolveAttach(name))));
        return 1;
      },
      message);
}

int AttachesFromFlow(const cMSG& message, FlowList& flows) {
  return ForEachAttach(
      [&](const std::string& name) {
        if (AttachAllowed(message, name))
          flows.Remove(FlowLine("", platform::OemToFs(ResolveAttach(name))));
        return 1;
      },
      message);
}
