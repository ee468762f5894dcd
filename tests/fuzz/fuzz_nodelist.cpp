// Nodelists and pointlists: compiled into the index file, the index loaded
// and asked about a few addresses.
#include <cstdio>
#include <string>

#include "ftn/ftn_addr.h"
#include "fuzz_support.h"
#include "nodelist/node_lists.h"
#include "run/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInit();
  NodeLists::Reset();
  ResetSettings();
  // The first byte picks the statement's default zone (none, or 1 to 4).
  int zone = kNoZoneGiven;
  if (size > 0) {
    zone = data[0] % 5 == 0 ? kNoZoneGiven : data[0] % 5;
    ++data;
    --size;
  }
  const std::string list = WriteInput("fuzz.lst", AsText(data, size));
  std::remove("fuzz.ndl");  // compiled anew for every input
  RunGuarded([&] {
    NodeLists::SetIndexFile("fuzz.ndl");
    std::string error;
    if (NodeLists::Add(list, zone, &error) == 0 && NodeLists::Load()) {
      const FtnAddr asked[] = {FtnAddr(2, 5020, 1, 0), FtnAddr(1, 1, 0, 0), FtnAddr(2, 5020, 1, 1),
                               FtnAddr(3, 0, 0, 0), FtnAddr(2, 2, 0, 0)};
      for (const FtnAddr& addr : asked) {
        NodeLists::Lookup(addr);
        NodeLists::RoutedVia(addr, FtnAddr(2, 5020, 0, 0));
      }
    }
  });
  NodeLists::Reset();
  return 0;
}
