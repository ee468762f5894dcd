// "ScanDir:" opens a rule block.
//
//   "ScanDir:" STRING { option } ["Flag" STRING] EOL
//   "ScanDir:" ("@BeforeRoute" | "@AfterRoute") ["Flag" STRING] EOL
//   option := "Renumber" | "Unpack" | schedule        (schedule_items.cpp)
//
// The base is created and bound for scanning as soon as its name is read.
// The block joins ScanDirList when its line is complete; from then on it is
// the last block, which receives the masks, the actions and the scoped
// settings ("MaxAge:", "MaxAttachSize:", "LoopStr:", "FileInbound:") that
// follow, up to the next "ScanDir:".

#include <memory>

#include "config/config_state.h"
#include "config/rule_statements.h"
#include "outbound/outbound_settings.h"
#include "rules/scan_dir.h"
#include "run/config_error.h"
#include "run/run_mode.h"
#include "run/settings.h"

ScanDir* LastBlock() {
  return ScanDirList.Last();
}

namespace {

// { option } after a base name.
int ParseBaseOptions(ConfigParser& p, ScanDir& dir) {
  for (;;) {
    if (p.PeekIs(Kw::Renumber)) {
      p.Next();
      std::string error = RenumberOptionError(dir.Renumber);
      if (!error.empty()) return Fail(error);
      dir.Renumber = true;
    } else if (p.PeekIs(Kw::Unpack)) {
      p.Next();
      std::string error = UnpackOptionError(dir.Unpack, HasOutbound());
      if (!error.empty()) return Fail(error);
      dir.Unpack = true;
    } else if (PeekSchedule(p)) {
      if (ParseSchedule(p, dir.Times) != 0) return -1;
      std::string error = ScanDirScheduleError(Cfg.TimeStampFile.has_value());
      if (!error.empty()) return Fail(error);
    } else {
      return 0;
    }
  }
}

}  // namespace

int ParseScanDirStatement(ConfigParser& p, Kw) {
  std::unique_ptr<ScanDir> dir;
  if (p.PeekIs(Kw::BeforeRoute) || p.PeekIs(Kw::AfterRoute)) {
    dir = MakeRouteHookScanDir(p.Next().Is(Kw::BeforeRoute));
  } else {
    std::string name;
    if (!p.ExpectString(&name)) return -1;
    std::string error;
    dir = MakeBaseScanDir(name, &error);
    if (!dir) {
      // A check reads on with a block that has no base, so that the masks
      // and actions below are checked instead of failing for want of one.
      if (CurrentRunMode() == RunMode::Check) {
        ConfigRead.block_settings = AddScanDir(std::make_unique<ScanDir>());
      }
      return FailWith(error);
    }
    if (ParseBaseOptions(p, *dir) != 0) return -1;
  }
  if (p.PeekIs(Kw::Flag)) {
    p.Next();
    std::string flag;
    if (!p.ExpectString(&flag)) return -1;
    dir->FlagFile = flag;
  }
  if (!p.ExpectEol()) return -1;
  ConfigRead.block_settings = AddScanDir(std::move(dir));
  return 0;
}
