#include "app/program.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/crash_handler.h"
#include "app/options.h"
#include "platform/charset.h"
#include "platform/file_system.h"
#include "run/check_point.h"
#include "run/log_stream.h"
#include "run/semaphore.h"
#include "run/settings.h"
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
  tzset();
  Log.SetThreshold(2);
  std::string charset_error;
  if (!platform::InitCharsets(&charset_error)) {
    Log.Start(100) << charset_error << '\n';
    return 0;
  }
  if (ConfigFileName.empty()) ConfigFileName = "velkor.cfg";

  SetCheckPoint(kCpInitConfig);
  // Configuration: wired in by the configuration reader.

  SetCheckPoint(kCpInitNodelists);
  SetCheckPoint(kCpInitOutbound);
  SetCheckPoint(kCpInitSemaphore);
  if (!AcquireSemaphore()) return 0;
  return 1;
}

int ScanAll() {
  SetCheckPoint(kCpScanAll);
  return 0;
}

void Shutdown() {
  SetCheckPoint(kCpShutdown);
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
  if (!Init()) return 255;
  if (cl.clear_last_time) LastTime = 0;
  if (UnpackOutbound) {
    SetCheckPoint(kCpUnpack);
    // Outbound unpack: wired in with the outbound unpack.
  }
  ScanAll();
  return 0;
}
