// Character maps of the Recode action.
#include <string>

#include "fuzz_support.h"
#include "rules/char_map.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInit();
  const std::string file = WriteInput("fuzz.map", AsText(data, size));
  RunGuarded([&] {
    RecodeMap map;
    std::string error;
    // The map and any error are discarded; only the reading path is exercised.
    ReadCharMap(file, &map, &error);
  });
  return 0;
}
