#include "app/program.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>

#include "app/crash_handler.h"
#include "app/options.h"
#include "config/read_config.h"
#include "ftn/own_address.h"
#include "message/cmsg.h"
#include "msgbase/pkt_base.h"
#include "msgbase/special_bases.h"
#include "nodelist/node_lists.h"
#include "outbound/open_destinations.h"
#include "outbound/outbound_check.h"
#include "outbound/outbound_settings.h"
#include "outbound/unpack.h"
#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "rules/scan_dir.h"
#include "run/check_point.h"
#include "run/file_helpers.h"
#include "run/log_stream.h"
#include "run/run_state.h"
#include "run/semaphore.h"
#include "run/settings.h"
#include "run/stop_signal.h"
#include "run/timestamp.h"
#include "run/version.h"

RunStartTime StartTime;
bool UnpackOutbound = false;

namespace {

enum : int {
  kCpMain = 101,
  kCpInit = 102,
  kCpInitConfig = 103,
  kCpInitNodelists = 104,
  kCpInitOutbound = 105,
  kCpInitSemaphore = 106,
  kCpScanAll = 107,
  kCpShutdown = 108,
  kCpUnpack = 109,
};

std::string ConfigFileName;
// Keeps the next free MSGID serial across runs.
constexpr const char* kMsgIdSerialFile = "velkor.msgid";

}  // namespace

void PrintBanner() {
  std::printf("\nVelkor %s  %s\n", kVelkorVersion, "Copyright (c) the Velkor developers");
  std::fflush(stdout);
}

void PrintUsage() {
  std::printf("\nSyntax: Velkor -c \"ConfigFile\"   - To select configuration file\n");
  std::printf("               -u                - Unpack outbound\n");
  std::printf("               -t                - Do ScanDir: with expired date of execution\n");
  std::printf("               -h | -?           - To get this text again\n");
  std::fflush(stdout);
}

int Init() {
  SetCheckPoint(kCpInit);
  InstallCrashHandler();
  // The lower layers reach the packet passwords and the unpack through
  // these seams.
  SetPktPasswordLookup(PasswordFor);
  SetUnpackFunction(DoRepack);
  tzset();
  Log.SetThreshold(2);
  std::string charset_error;
  if (!platform::InitCharsets(&charset_error)) {
    Log.Start(100) << charset_error << '\n';
    return 0;
  }
  if (ConfigFileName.empty()) ConfigFileName = "velkor.cfg";

  SetCheckPoint(kCpInitConfig);
  if (ReadConfig(ConfigFileName) != 0) return 0;
  if (!MainAddress.IsValid()) {
    std::printf("Error. Own Address is not defined.\n");
    std::fflush(stdout);
    return 0;
  }
  if (Cfg.ForceINTL) Cfg.UseOwnZone = true;
  // Beside the configuration, so that every run of this node shares it.
  const std::string::size_type sep = platform::LastSeparator(ConfigFileName);
  SetMsgIdSerialFile(
      (sep == std::string::npos ? std::string() : ConfigFileName.substr(0, sep + 1)) +
      kMsgIdSerialFile);

  // Checked before the nodelist index may be rebuilt: a run that cannot
  // route touches nothing.
  SetCheckPoint(kCpInitOutbound);
  if (!CheckOutboundSettings(UnpackOutbound, AnyRouteOrPoll())) return 0;
  SetCheckPoint(kCpInitNodelists);
  if (!NodeLists::Load()) return 0;
  SetCheckPoint(kCpInitSemaphore);
  if (!AcquireSemaphore()) return 0;
  return 1;
}

int UnpackToTempMail() {
  SetCheckPoint(kCpUnpack);
  MsgBase& base = *TempMailBase;
  if (base.Open() != 1) {
    Log.Start(100) << "Error opening base '" << base.BaseName() << "'" << '\n';
    return 0;
  }
  const int result = DoRepack(base);
  base.Close();
  return result;
}

void ScanAll() {
  SetCheckPoint(kCpScanAll);
  for (ScanDir& dir : ScanDirList) {
    if (StopRequested() || !ScanBase(dir)) break;
  }
}

namespace {

// A stop signal came: the write in progress was finished, the exit handler
// removes what the run holds. The exit status tells the signal.
int StopBySignal() {
  const int signal_number = StopSignal();
  Log.Start(100) << "Stopped by signal " << signal_number << "." << '\n';
  return 128 + signal_number;
}

}  // namespace

void Shutdown() {
  SetCheckPoint(kCpShutdown);
  CloseAllDestinations();
  ClearOwnAddresses();
  ClearPasswords();
  if (Log.IsOpen()) {
    Log.Start(100) << "--- Velkor " << kVelkorVersion << " stopped." << '\n';
    Log.Close();
  }
  if (Cfg.TimeStampFile) {
    if (!platform::SetFileTimes(*Cfg.TimeStampFile, StartTime.access, StartTime.modification)) {
      int err = errno;
      Log.Start(100) << "Unable to set modification time for file '" << *Cfg.TimeStampFile
                     << "'. Errno: " << err << '\n';
    }
  }
  ReleaseSemaphore();
}

int VelkorMain(int argc, char** argv) {
  SetCheckPoint(kCpMain);
  // Every allocation of the run is checked: running out of memory ends the
  // run with "Internal Error. Out of memory." through the exit handler.
  std::set_new_handler(OutOfMemory);
  StartTime.access = StartTime.modification = std::time(nullptr);
  PrintBanner();
  CommandLine cl = ParseCommandLine(argc, argv);
  if (cl.show_usage) {
    PrintUsage();
    std::exit(0);
  }
  if (cl.config_file) ConfigFileName = *cl.config_file;
  UnpackOutbound = cl.unpack;
  std::atexit(Shutdown);
  InstallStopSignals();
  if (!Init()) return StopRequested() ? StopBySignal() : 255;
  if (cl.clear_last_time) LastTime = 0;
  if (UnpackOutbound && !UnpackToTempMail()) return 255;
  if (Cfg.LogLevel >= 5) {
    for (const ScanDir& dir : ScanDirList) dir.Print();
  }
  ScanAll();
  return StopRequested() ? StopBySignal() : 0;
}

namespace {
[[maybe_unused]] const bool kRunState = RegisterRunState(RunLayer::App, [] {
  StartTime = RunStartTime{};
  UnpackOutbound = false;
  ConfigFileName.clear();
});
}  // namespace
