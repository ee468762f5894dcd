// Flow files: loaded, changed as Route and the unpack change them, saved
// and loaded again.
#include <sys/stat.h>

#include "fuzz_support.h"
#include "outbound/flow_list.h"
#include "run/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInit();
  ResetSettings();
  ::mkdir("out", 0777);
  const std::string flow = WriteInput("out/00010001.flo", AsText(data, size));
  RunGuarded([&] {
    if (FlowList::Load(flow)) {
      FlowList::Add("#/node/in/a.zip");
      FlowList::Add("^/node/in/B.ZIP");
      if (!FlowList::Lines().empty()) FlowList::Remove(FlowList::Lines().front());
      FlowList::Remove("/node/in/a.zip");
      if (FlowList::Save(flow) && FlowList::Load(flow)) FlowList::Drop();
    }
    FlowList::Drop();
  });
  return 0;
}
