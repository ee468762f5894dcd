#include "app/program.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "app/crash_handler.h"
#include "app/options.h"
#include "app/route_view.h"
#include "app/stats_view.h"
#include "app/status_view.h"
#include "config/read_config.h"
#include "ftn/own_address.h"
#include "message/cmsg.h"
#include "msgbase/base_kinds.h"
#include "msgbase/special_bases.h"
#include "nodelist/node_lists.h"
#include "outbound/outbound.h"
#include "outbound/outbound_recovery.h"
#include "outbound/outbound_settings.h"
#include "outbound/route_journal.h"
#include "outbound/outbound_check.h"
#include "outbound/outbound_settings.h"
#include "outbound/traffic_log.h"
#include "outbound/unpack.h"
#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/time_zone.h"
#include "rules/read_only_base.h"
#include "rules/scan_dir.h"
#include "run/check_point.h"
#include "run/file_helpers.h"
#include "run/log_stream.h"
#include "run/run_counts.h"
#include "run/run_mode.h"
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
  kCpInitRecovery = 110,
};

std::string ConfigFileName;
// Keeps the next free MSGID serial across runs.
constexpr const char* kMsgIdSerialFile = "velkor.msgid";

// A state file Velkor names itself: in "StateDir:", or the working
// directory (beside the nodelist index and the timestamp file of a node).
std::string StateFilePath(const char* name) {
  return Cfg.StateDir ? platform::JoinPath(*Cfg.StateDir, name) : std::string(name);
}

// "-n": every file a run keeps its state in must be writable by the user
// the check runs as, or the runs fail (or lose the uniqueness of their
// MSGIDs) long after the check said the configuration is good.
bool CheckStateFiles() {
  std::vector<std::string> files = {StateFilePath(kMsgIdSerialFile)};
  if (NodeLists::Count() > 0) files.push_back(NodeLists::IndexName());
  if (Cfg.TimeStampFile) files.push_back(*Cfg.TimeStampFile);
  bool good = true;
  for (const std::string& file : files) {
    if (platform::CanWriteFile(file)) continue;
    Log.Start(100) << "State file '" << file
                   << "' cannot be written: check its owner and permissions and those of its "
                      "directory"
                   << '\n';
    NoteProblem();
    good = false;
  }
  return good;
}
// Set once the scan has begun: from then on every exit reports the summary.
bool ScanStarted = false;

// "-n": the configuration and everything it names, then the verdict.
int CheckOnly() {
  // A problem noted without failing start-up (a damaged area, a log file
  // that could not be opened) counts too.
  const bool good = Init() == 1 && ProblemCount() == 0;
  const unsigned problems = ProblemCount();
  if (good) {
    Log.Start(102) << "Configuration '" << ConfigFileName << "' is good." << '\n';
    return 0;
  }
  Log.Start(100) << "Configuration '" << ConfigFileName << "': " << problems
                 << (problems == 1 ? " problem" : " problems") << " found." << '\n';
  return 255;
}

// "-d NUMBER" or "-d ADDRESS": the trace of the messages asked for alone,
// without the progress lines of the others. False for a text that is
// neither.
bool NarrowDryRun(const std::string& operand) {
  TraceFilter filter;
  if (AllDigits(operand)) {
    filter.number = static_cast<std::uint32_t>(std::strtoul(operand.c_str(), nullptr, 10));
    if (filter.number == 0) return false;
  } else {
    const FtnAddr address = FtnAddr::FromText(operand);
    if (!address.IsValid()) return false;
    filter.address = address;
  }
  SetTraceFilter(filter);
  return true;
}

// The sysop's views ("-s", "-r", "-S"): the configuration is read as for a
// run, nothing is taken or written, and the view's own output is all that
// reaches the standard output.
int RunView(const CommandLine& cl) {
  SetRunMode(RunMode::View);
  // Errors and warnings only, on the error stream: a monitor's cron line
  // stays silent while all is well.
  Log.SetScreen(stderr);
  Log.SetQuietScreen(true);
  std::atexit(Shutdown);
  if (!Init()) return 255;
  // The bases that actions would write to answer but keep everything.
  UseReadOnlyBases();
  if (cl.outbound_status) return ShowOutboundStatus(cl.json);
  if (cl.stats_days) return ShowStatistics(*cl.stats_days, cl.html_file);
  // The trace of the rules, with the progress lines of its actions, is the
  // answer here.
  Log.SetScreen(stdout);
  Log.SetQuietScreen(cl.quiet);
  RouteQuestion question;
  question.to = *cl.route_to;
  question.from = cl.route_from;
  question.fromName = cl.from_name;
  question.toName = cl.to_name;
  question.subject = cl.subject;
  return ShowRoute(question);
}

}  // namespace

void PrintBanner() {
  std::printf("\nVelkor %s  %s\n", kVelkorVersion, "Copyright (c) the Velkor developers");
  std::fflush(stdout);
}

void PrintUsage(std::FILE* stream) {
  std::fprintf(stream, "\nSyntax: Velkor -c \"ConfigFile\"   - To select configuration file\n");
  std::fprintf(stream, "               -u                - Unpack outbound\n");
  std::fprintf(stream,
               "               -t                - Do ScanDir: with expired date of execution\n");
  std::fprintf(stream, "               -h | -?           - To get this text again\n");
  std::fprintf(stream,
               "               -n                - Check the configuration, change nothing\n");
  std::fprintf(stream, "               -d                - Dry run: trace what a run would do\n");
  std::fprintf(stream,
               "               -q                - Quiet: only errors and warnings on screen\n");
  std::fprintf(stream, "               -V                - Version and formats\n");
  std::fprintf(stream,
               "               -d NUMBER|ADDRESS - Dry run traced for one message or address\n");
  std::fprintf(stream,
               "               -s [--json]       - What waits in the outbound (1: stuck)\n");
  std::fprintf(stream, "               -r ADDRESS        - Where mail to the address would go\n");
  std::fprintf(stream,
               "                  [--from ADDRESS] [--from-name NAME] [--to-name NAME]\n"
               "                  [--subject TEXT]\n");
  std::fprintf(stream,
               "               -S DAYS [--html FILE] - Traffic per link and day\n");
  std::fflush(stream);
}

void PrintVersion() {
  std::printf("Velkor %s\n", kVelkorVersion);
  std::printf("Message bases, chosen by the first character of their names:\n%s",
              BaseKindsText().c_str());
  std::printf("Reads:  nodelists and pointlists (FTS-0005, Pvt lines of point lists),\n");
  std::printf("        its own nodelist index, a Binkley-style outbound (for \"-u\")\n");
  std::printf("Writes: type 2+ packets (FTS-0001, FSC-0039/0048), a Binkley-style outbound\n");
  std::printf("        (.?ut packets, .?lo flow files, .bsy flags), the nodelist index,\n");
  std::printf("        the log and the traffic log\n");
  std::fflush(stdout);
}

int Init() {
  SetCheckPoint(kCpInit);
  InstallCrashHandler();
  platform::SettleTimeZone();
  Log.SetThreshold(2);
  std::string charset_error;
  if (!platform::InitCharsets(&charset_error)) {
    Log.Start(100) << charset_error << '\n';
    return 0;
  }
  if (ConfigFileName.empty()) ConfigFileName = "velkor.cfg";

  SetCheckPoint(kCpInitConfig);
  // A check goes on after a failed step so that it reports every problem;
  // a run stops at the first.
  const bool check = CurrentRunMode() == RunMode::Check;
  bool ok = true;
  auto failed = [&]() {
    NoteProblem();
    ok = false;
    return !check;
  };
  if (ReadConfig(ConfigFileName) != 0) {
    // A check has read on past each error the reader reported and counted;
    // a file that could not be read at all is one problem, and the end.
    ok = false;
    if (!check || ProblemCount() == 0) {
      if (check) NoteProblem();
      return 0;
    }
  }
  if (!MainAddress.IsValid()) {
    std::printf("Error. Own Address is not defined.\n");
    std::fflush(stdout);
    if (failed()) return 0;
  }
  if (Cfg.ForceINTL) Cfg.UseOwnZone = true;
  if (Cfg.StateDir) NodeLists::SetDefaultIndexDirectory(*Cfg.StateDir);
  // A read-only run numbers its MSGIDs without reserving any in the file.
  if (!ReadOnlyRun()) {
    SetMsgIdSerialFile(StateFilePath(kMsgIdSerialFile));
    // The route journals are state files too.
    SetRouteJournalDirectory(Cfg.StateDir ? *Cfg.StateDir : std::string("."));
  }
  if (check && !CheckStateFiles()) ok = false;

  // Checked before the nodelist index may be rebuilt: a run that cannot
  // route touches nothing.
  SetCheckPoint(kCpInitOutbound);
  if (!CheckOutboundSettings(UnpackOutbound, AnyRouteOrPoll()) && failed()) return 0;
  // What a run meets only when it routes: a check finds it now.
  if (check && !CheckTrafficLogFiles() && failed()) return 0;
  SetCheckPoint(kCpInitNodelists);
  if (!NodeLists::Load() && failed()) return 0;
  SetCheckPoint(kCpInitSemaphore);
  if (!AcquireSemaphore() && failed()) return 0;
  // What killed runs left in the outbound is put in order before this run
  // touches it, so that no destination stays busy for the mailer.
  SetCheckPoint(kCpInitRecovery);
  if (!ReadOnlyRun()) {
    RecoverRouteJournals(RouteJournalDirectory());
    RecoverOutbound();
  }
  return ok ? 1 : 0;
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

int ScanAll() {
  SetCheckPoint(kCpScanAll);
  ScanStarted = true;
  for (ScanDir& dir : ScanDirList) {
    if (StopRequested()) break;
    if (!ScanBase(dir)) {
      // A stop by signal is no failed action.
      if (!StopRequested()) ++Counts.errors;
      return 1;
    }
  }
  // A base that could not be opened was skipped: the others were done.
  return Counts.unopened > 0 ? 1 : 0;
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
  CloseLiveOutbound();
  ClearOwnAddresses();
  ClearPasswords();
  if (ScanStarted) Log.Start(102) << SummaryText(Counts) << '\n';
  if (Log.IsOpen()) {
    Log.StartRunLine() << "--- Velkor " << kVelkorVersion << " stopped." << '\n';
    Log.Close();
  }
  if (Cfg.TimeStampFile && !WouldChange("set the time of " + *Cfg.TimeStampFile)) {
    if (!platform::SetFileTimes(*Cfg.TimeStampFile, StartTime.access, StartTime.modification)) {
      int err = errno;
      Log.Start(100) << "Unable to set modification time for file '" << *Cfg.TimeStampFile
                     << "'. Errno: " << platform::ErrnoText(err, *Cfg.TimeStampFile) << '\n';
    }
  }
  ReleaseSemaphore();
}

int VelkorMain(int argc, char** argv) {
  SetCheckPoint(kCpMain);
  // Every allocation of the run is checked: running out of memory ends the
  // run with "Internal Error. Out of memory." through the exit handler.
  std::set_new_handler(OutOfMemory);
  // Under a file-size limit (service managers set one) a write past it must
  // fail with EFBIG and take the path of a full disk, with its error lines,
  // summary and stop line, instead of killing the run without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  StartTime.access = StartTime.modification = std::time(nullptr);
  // The options come first so that "-q" can keep even the banner off the
  // screen; their error lines go to the error stream either way.
  CommandLine cl = ParseCommandLine(argc, argv);
  Log.SetQuietScreen(cl.quiet);
  if (cl.show_version) {
    PrintVersion();
    std::exit(0);
  }
  if (!cl.show_usage && (cl.outbound_status || cl.route_to || cl.stats_days)) {
    if (cl.config_file) ConfigFileName = *cl.config_file;
    return RunView(cl);
  }
  if (!cl.quiet || cl.show_usage) PrintBanner();
  if (cl.show_usage) {
    // A mistyped option in a cron line must not pass for a good run.
    PrintUsage(cl.usage_error ? stderr : stdout);
    std::exit(cl.usage_error ? 255 : 0);
  }
  if (cl.config_file) ConfigFileName = *cl.config_file;
  UnpackOutbound = cl.unpack;
  if (cl.check) {
    SetRunMode(RunMode::Check);
    return CheckOnly();
  }
  if (cl.dry_run) {
    SetRunMode(RunMode::DryRun);
    if (cl.operand && !NarrowDryRun(*cl.operand)) {
      std::fprintf(stderr, "Invalid message number or address '%s'.\n", cl.operand->c_str());
      return 255;
    }
  }
  std::atexit(Shutdown);
  InstallStopSignals();
  if (!Init()) return StopRequested() ? StopBySignal() : 255;
  if (ReadOnlyRun()) UseReadOnlyBases();
  if (cl.clear_last_time) LastTime = 0;
  if (UnpackOutbound && !WouldChange("unpack the outbound into the TempMail base") &&
      !UnpackToTempMail())
    return 255;
  if (Cfg.LogLevel >= 5) {
    for (const ScanDir& dir : ScanDirList) dir.Print();
  }
  // 1 when an action failed and the run stopped early, a base was skipped,
  // or an error the run went on after (a packet that could not be
  // rewritten) was counted.
  const int status = ScanAll() != 0 || Counts.errors > 0 ? 1 : 0;
  return StopRequested() ? StopBySignal() : status;
}

namespace {
[[maybe_unused]] const bool kRunState = RegisterRunState(RunLayer::App, [] {
  StartTime = RunStartTime{};
  UnpackOutbound = false;
  ConfigFileName.clear();
  ScanStarted = false;
});
}  // namespace
