// The configuration language: lexer, keywords, includes and every
// statement's checks, fed one configuration text per input.
#include "config/config_state.h"
#include "config/read_config.h"
#include "ftn/own_address.h"
#include "fuzz_support.h"
#include "msgbase/special_bases.h"
#include "nodelist/node_lists.h"
#include "outbound/outbound_settings.h"
#include "rules/scan_dir.h"
#include "run/log_stream.h"
#include "run/settings.h"
#include "run/timestamp.h"

namespace {
// The state a configuration builds, as the configuration tests reset it.
void ResetAll() {
  Log.Close();
  ResetSettings();
  ResetConfigState();
  ClearOwnAddresses();
  ResetOutboundSettings();
  NodeLists::Reset();
  ClearScanDirs();
  TempMailBase.reset();
  BadBase.reset();
  LastTime = 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInit();
  ResetAll();
  const std::string text(AsText(data, size));
  RunGuarded([&] { ReadConfigText(text, "fuzz.cfg"); });
  ResetAll();
  return 0;
}
