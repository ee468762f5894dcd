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
    FlowList flows;
    if (flows.Load(flow)) {
      flows.Add("#/node/in/a.zip");
      flows.Add("^/node/in/B.ZIP");
      if (!flows.Lines().empty()) flows.Remove(flows.Lines().front());
      flows.Remove("/node/in/a.zip");
      if (flows.Save(flow) && flows.Load(flow)) flows.Drop();
    }
    flows.Drop();
  });
  return 0;
}
