#include "rules/scan_dir.h"

#include <cstdio>
#include <map>
#include <unordered_set>

#include "message/cmsg.h"
#include "msgbase/base_problem.h"
#include "msgbase/special_bases.h"
#include "outbound/outbound.h"
#include "outbound/outbound_settings.h"
#include "outbound/unpack.h"
#include "platform/charset.h"
#include "platform/file_system.h"
#include "rules/bad_message.h"
#include "rules/rules_check_points.h"
#include "run/check_point.h"
#include "run/config_error.h"
#include "run/log_stream.h"
#include "run/run_counts.h"
#include "run/run_mode.h"
#include "run/run_state.h"
#include "run/settings.h"
#include "run/stop_signal.h"

IndBiList<ScanDir> ScanDirList;
ScanDir* BeforeRouteDir = nullptr;
ScanDir* AfterRouteDir = nullptr;

namespace {

std::optional<TraceFilter> trace_filter;

// The messages counted as scanned this run (file and number), per base
// that more than one block walks: each block reads the message again, but
// the summary counts it once.
std::map<std::string, std::unordered_set<std::string>> counted_in_shared_bases;

// The set of counted messages of dir's base when another block walks the
// same base, else null (a base of one block needs no record).
std::unordered_set<std::string>* CountedInSharedBase(const ScanDir& dir) {
  const std::string name = dir.Base->BaseName();
  for (const ScanDir& other : ScanDirList) {
    if (&other != &dir && other.Base && other.Base->BaseName() == name)
      return &counted_in_shared_bases[name];
  }
  return nullptr;
}

bool TraceWanted(MsgBase& base, const cMSG& message) {
  if (!trace_filter) return true;
  if (trace_filter->number != 0 && base.MsgNumber() != trace_filter->number) return false;
  const std::optional<FtnAddr>& address = trace_filter->address;
  return !address || FtnAddr::Match(*address, message.fromAddr) ||
         FtnAddr::Match(*address, message.toAddr);
}

// Mutes the trace of one message that was not asked for, until it is done.
class TraceScope {
 public:
  TraceScope(MsgBase& base, const cMSG& message) : muted_(!TraceWanted(base, message)) {
    if (muted_) MuteDryRunTrace(true);
  }
  ~TraceScope() {
    if (muted_) MuteDryRunTrace(false);
  }
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;

 private:
  bool muted_;
};

constexpr char kDashes36[] = "------------------------------------";
constexpr char kDashes38[] = "--------------------------------------";

// The name of a "#" flag file, or null when the flag is not one-shot.
const char* OneShotFlagName(const ScanDir& dir) {
  if (dir.FlagFile && !dir.FlagFile->empty() && dir.FlagFile->front() == '#') {
    return dir.FlagFile->c_str() + 1;
  }
  return nullptr;
}

void RemoveOneShotFlag(const ScanDir& dir) {
  const char* name = OneShotFlagName(dir);
  if (name != nullptr && !WouldChange(std::string("delete flag ") + name)) platform::RemoveFile(name);
}

// The dry-run trace: the message, then for each mask list of the block the
// mask that took it or the masks that did not.
void TraceMessage(MsgBase& base, const cMSG& message) {
  if (!DryRunTracing()) return;
  // Names and subject are OEM text: shown in the locale's charset.
  DryRunTrace("Message " + base.MsgName() + " from \"" + platform::OemToFs(message.FromName()) +
              "\" " + message.fromAddr.Text() + " to \"" + platform::OemToFs(message.ToName()) +
              "\" " + message.toAddr.Text() + " subject \"" +
              platform::OemToFs(message.Subject()) + "\"");
}

std::string RuleText(const ScanDir& dir, int list_number) {
  int rule = 1;
  for (const ScanDir& each : ScanDirList) {
    if (&each == &dir) break;
    ++rule;
  }
  std::string name = dir.Base            ? "ScanDir '" + dir.Base->BaseName() + "'"
                     : dir.IsBeforeRoute ? std::string("@BeforeRoute")
                                         : std::string("@AfterRoute");
  return "  rule " + std::to_string(rule) + " (" + name + "), mask list " +
         std::to_string(list_number);
}

// An action as the configuration names it, for the trace: "Route Crash
// 2:5020/50", "Copy", "Delete" ...
std::string ActionTraceText(const Action& action) {
  std::string text = ActionKindText(action.ActionKind);
  if (action.ActionKind == ActionCode::Route || action.ActionKind == ActionCode::Poll) {
    if (action.Flavour <= FlavourNormal) {
      // The keyword: the flavour's name with a capital.
      std::string word = FlavourName(action.Flavour);
      word[0] = static_cast<char>(word[0] - 'a' + 'A');
      text += ' ';
      text += word;
    }
    text += ' ';
    text += action.Addr.Text();
  }
  return text;
}

void TraceMasks(const ScanDir& dir, int list_number, const DoList& list, const Mask* matched) {
  if (!DryRunTracing()) return;
  if (matched != nullptr) {
    DryRunTrace(RuleText(dir, list_number) + " matched by " + matched->Print());
    std::string actions;
    for (const Action& action : list.Actions)
      actions += (actions.empty() ? "" : ", ") + ActionTraceText(action);
    DryRunTrace("    actions: " + (actions.empty() ? std::string("none") : actions));
    return;
  }
  DryRunTrace(RuleText(dir, list_number) + ": no mask matched");
  for (const Mask& mask : list.Masks) DryRunTrace("    not " + mask.Print());
}

}  // namespace

void SetTraceFilter(const TraceFilter& filter) {
  trace_filter = filter;
}


Mask* ScanDir::AppendMask(std::unique_ptr<Mask> mask) {
  if (DoListState != DoListStateCode::CollectingMasks || DoLists.Empty()) {
    DoLists.Append(std::make_unique<DoList>());
  }
  DoListState = DoListStateCode::CollectingMasks;
  return DoLists.Last()->Masks.Append(std::move(mask));
}

std::string ScanDir::ActionStartError() const {
  if (DoListState == DoListStateCode::NoMask || DoLists.Empty()) return "Action without Mask.";
  return "";
}

Action* ScanDir::AppendAction(std::unique_ptr<Action> action) {
  DoListState = DoListStateCode::AfterAction;
  return DoLists.Last()->Actions.Append(std::move(action));
}

void ScanDir::Print() const {
  if (Cfg.LogLevel < 5) return;
  Log.Start(105) << kDashes36 << '\n';
  Log.Start(105) << "ScanDir.Print()" << '\n';
  std::string base_name = Base ? Base->BaseName() : std::string("--NONE--");
  Log.Start(105) << "Base: '" << base_name << "'" << '\n';
  Log.Start(105) << "Renumber: " << (Renumber ? "YES" : "NO") << '\n';
  Log.Start(105) << "Unpack: " << (Unpack ? "YES" : "NO") << '\n';
  Log.Start(105) << "MaxAge: " << MaxAge << '\n';
  Log.Start(105) << "MaxAttachSize: " << MaxAttachSize << '\n';
  auto text_or_none = [](const std::optional<std::string>& text) {
    return text ? *text : std::string("--NONE--");
  };
  Log.Start(105) << "LoopStr: '" << text_or_none(LoopStr) << "'" << '\n';
  Log.Start(105) << "FileInbound: '" << text_or_none(FileInbound) << "'" << '\n';
  Log.Start(105) << "FlagFile: '" << text_or_none(FlagFile) << "'" << '\n';
  Log.Start(105) << "Times: " << TimesText(Times) << '\n';
  Log.Start(105) << "--" << '\n';
  for (const DoList& list : DoLists) {
    for (const Mask& mask : list.Masks) Log.Start(105) << mask.Print() << '\n';
    for (const Action& action : list.Actions) {
      Log.Start(105) << "Action: " << ActionKindText(action.ActionKind) << '\n';
      Log.Start(105) << "--" << '\n';
      Log.Start(105) << TimesText(action.Times) << '\n';
      Log.Start(105) << "--" << '\n';
    }
  }
  if (DoLists.Empty()) Log.Start(105) << "ScanDir without masks and actions" << '\n';
  Log.Start(105) << kDashes36 << '\n';
}

int ScanDir::DoWithRoute(MsgBase& base, cMSG& message, Outbound& outbound) {
  SetCheckPoint(kCpDoWithRoute);
  if (Base) {
    Log.Start(100) << "Internal error. ScanDir::DoWithRoute _Base != NULL" << '\n';
    return 0;
  }
  Log.Start(105) << "" << '\n';
  Log.Start(105) << "----- ScanDir::DoWithRoute -----" << '\n';
  if (!FlagAllows(*this)) {
    Log.Start(102) << "Wrong flag for this base." << '\n';
    return 1;
  }
  if (DoLists.Empty()) {
    Log.Start(105) << "No masks in scandir." << '\n';
  } else {
    Log.Start(105) << "" << '\n';
    if (Cfg.LogLevel >= 5) message.Dump();
    if (ApplyDoLists(*this, base, message, outbound) != 1) return 0;
  }
  RemoveOneShotFlag(*this);
  return 1;
}

std::unique_ptr<ScanDir> MakeBaseScanDir(const std::string& base_name, std::string* error) {
  error->clear();
  auto dir = std::make_unique<ScanDir>();
  dir->Base = CreateMsgBase(base_name, PasswordFor);
  if (!dir->Base) return nullptr;
  if (!dir->Base->Set(base_name, ForScan)) {
    *error = WithHint("Unable to open message base.", BaseProblem(base_name));
    return nullptr;
  }
  if (!dir->Base->CheckScannable()) return nullptr;
  return dir;
}

std::unique_ptr<ScanDir> MakeRouteHookScanDir(bool before_route) {
  auto dir = std::make_unique<ScanDir>();
  dir->IsBeforeRoute = before_route;
  dir->IsAfterRoute = !before_route;
  return dir;
}

ScanDir* AddScanDir(std::unique_ptr<ScanDir> block) {
  ScanDir* dir = ScanDirList.Append(std::move(block));
  if (dir->IsBeforeRoute) BeforeRouteDir = dir;
  if (dir->IsAfterRoute) AfterRouteDir = dir;
  return dir;
}

std::string RenumberOptionError(bool already_set) {
  return already_set ? "Renumber for this base already set." : "";
}

std::string UnpackOptionError(bool already_set, bool outbound_given) {
  if (already_set) return "Unpack for this base already set.";
  if (!outbound_given) return "Outbound directory not specified.";
  return "";
}

void ClearScanDirs() {
  BeforeRouteDir = nullptr;
  AfterRouteDir = nullptr;
  ScanDirList.Clear();
}

bool AnyRouteOrPoll() {
  for (const ScanDir& dir : ScanDirList)
    for (const DoList& list : dir.DoLists)
      for (const Action& action : list.Actions)
        if (action.ActionKind == ActionCode::Route || action.ActionKind == ActionCode::Poll)
          return true;
  return false;
}

bool FlagAllows(const ScanDir& dir) {
  if (!dir.FlagFile) return true;
  const std::string& flag = *dir.FlagFile;
  if (!flag.empty() && flag.front() == '!') return !platform::FileExists(flag.substr(1));
  if (!flag.empty() && flag.front() == '#') return platform::FileExists(flag.substr(1));
  return platform::FileExists(flag);
}

namespace {

// The outbound unpack of an "Unpack" block, into the block's own base.
bool UnpackInto(ScanDir& dir) {
  Log.Start(102) << "Unpack outbound to " << dir.Base->BaseName() << '\n';
  if (WouldChange("unpack the outbound into " + dir.Base->BaseName())) return true;
  if (DoRepack(*dir.Base) != 1) {
    Log.Start(100) << "Unable unpack outbound" << '\n';
    return false;
  }
  return true;
}

// How the walk over a base's messages ended.
enum class WalkEnd {
  Done,        // every message was seen
  Unreadable,  // the base could not be read on: reported, the scan goes on
  Stopped,     // an action failed or a stop signal came: the run ends
};

// Counts the current message as scanned, once per base that several
// blocks walk.
void CountScanned(MsgBase& base, std::unordered_set<std::string>* counted) {
  if (counted == nullptr ||
      counted->insert(base.MessageFile() + "#" + std::to_string(base.MsgNumber())).second)
    ++Counts.scanned;
}

// Walks the messages of an opened, non-empty base.
WalkEnd ScanMessages(ScanDir& dir, Outbound& outbound) {
  MsgBase& base = *dir.Base;
  std::unordered_set<std::string>* counted = CountedInSharedBase(dir);
  const HeaderLook look = HeaderLookFor(dir);
  cMSG message;
  WalkResult step = WalkResult::AtMessage;
  do {
    // A stop signal ends the scan between messages, never inside a write.
    if (StopRequested()) return WalkEnd::Stopped;
    // The name is built only when the debug lines are written.
    if (Log.Threshold() >= 5) {
      Log.Start(105) << "" << '\n';
      Log.Start(105) << "Current message: " << base.MsgName() << '\n';
    }
    SetCheckPoint(kCpScanBaseRead);
    // A message that its names, subject or date already keep from every
    // DoList is not read whole. Anything else (a mask that may take it, a
    // look that did not read clean) is read whole and decided on that.
    if (look != HeaderLook::None && base.ReadHeader(message, look == HeaderLook::NamesAndDate) &&
        !MayBeTaken(dir, message)) {
      CountScanned(base, counted);
      continue;
    }
    switch (base.ReadMsg(message)) {
      case ReadResult::Read: {
        CountScanned(base, counted);
        TraceScope trace(base, message);
        TraceMessage(base, message);
        if (Cfg.LogLevel >= 5) message.Dump();
        if (ApplyDoLists(dir, base, message, outbound) != 1) return WalkEnd::Stopped;
        break;
      }
      case ReadResult::Locked:
        ++Counts.skipped;
        Log.Start(100) << "Message " << base.MsgName() << " Locked by another process." << '\n';
        break;
      case ReadResult::Vanished:
        // Removed by another program (a tosser, an editor) after the listing.
        ++Counts.skipped;
        Log.Start(101) << "Message " << base.MsgName() << " vanished. Skipped." << '\n';
        break;
      case ReadResult::Damaged:
        HandleBadMessage(base);
        break;
    }
  } while ((step = base.Next()) == WalkResult::AtMessage);
  // A stop signal may also have ended the walk inside Next.
  if (StopRequested()) return WalkEnd::Stopped;
  if (step == WalkResult::Failed) {
    // The messages walked so far were handled; the rest waits for a run
    // that can read the base.
    Log.Start(100) << "Unable to read on in base '" << base.BaseName() << "'"
                   << ProblemSuffix(base) << '\n';
    ++Counts.errors;
    return WalkEnd::Unreadable;
  }
  Log.Start(105) << "No more messages." << '\n';
  return WalkEnd::Done;
}

}  // namespace

int ScanBase(ScanDir& dir) {
  SetCheckPoint(kCpScanBase);
  if (!dir.Base) return 1;
  MsgBase& base = *dir.Base;
  if (base.Open() != 1) {
    // A damaged or vanished base is skipped; the bases after it are still
    // scanned, and the run ends with an error status.
    Log.Start(100) << "Skip base '" << base.BaseName() << "', it cannot be opened"
                   << ProblemSuffix(base) << '\n';
    ++Counts.errors;
    ++Counts.unopened;
    return 1;
  }
  if (!FlagAllows(dir)) {
    Log.Start(102) << "Skip base '" << base.BaseName() << "' by Flag." << '\n';
    base.Close();
    return 1;
  }
  if (!IsScheduled(dir.Times)) {
    Log.Start(102) << "Skip base '" << base.BaseName() << "' by Time." << '\n';
    base.Close();
    return 1;
  }
  Log.Start(105) << "" << '\n';
  Log.Start(102) << "Scanning message base " << base.BaseName() << '\n';
  Log.Start(105) << kDashes38 << '\n';
  if (dir.Unpack && !UnpackInto(dir)) {
    base.Close();
    return 0;
  }
  switch (base.Rewind()) {
    case WalkResult::AtMessage:
      break;
    case WalkResult::AtEnd:
      Log.Start(105) << "Base is empty." << '\n';
      base.Close();
      return 1;
    case WalkResult::Failed:
      // Skipped like a base that cannot be opened: the bases after it are
      // still scanned, and the run ends with an error status.
      Log.Start(100) << "Skip base '" << base.BaseName() << "', it cannot be read"
                     << ProblemSuffix(base) << '\n';
      ++Counts.errors;
      ++Counts.unopened;
      base.Close();
      return 1;
  }
  // Messages the actions write into this base (Split, Copy, NewMsg) wait
  // for the next run; walking them now could go on without end.
  base.FreezeWalk();
  if (dir.DoLists.Empty()) {
    Log.Start(105) << "No masks in scandir." << '\n';
  } else {
    // Destinations written during the walk stay open until it ends; the
    // sources that wait for the outbound to reach the disk go with them.
    Outbound outbound;
    switch (ScanMessages(dir, outbound)) {
      case WalkEnd::Done:
        break;
      case WalkEnd::Unreadable:
        // Not scanned to its end: a one-shot flag stays, nothing is
        // renumbered.
        outbound.ReleaseAll();
        base.Close();
        return 1;
      case WalkEnd::Stopped:
        outbound.ReleaseAll();
        base.Close();
        return 0;
    }
    if (!outbound.DeleteWaitingSources()) {
      outbound.ReleaseAll();
      base.Close();
      return 0;
    }
  }
  RemoveOneShotFlag(dir);
  if (dir.Renumber) {
    SetCheckPoint(kCpScanBaseRenumber);
    Log.Start(102) << "Renumber message base " << base.BaseName() << '\n';
    if (!base.Renumber()) {
      base.Close();
      return 0;
    }
  }
  base.Close();
  return 1;
}

int ApplyDoLists(ScanDir& dir, MsgBase& base, cMSG& message, Outbound& outbound) {
  SetCheckPoint(kCpApplyDoLists);
  int list_number = 0;
  for (DoList& list : dir.DoLists) {
    const Mask* matched = nullptr;
    const MasksResult r = EvalMasks(list, message, &matched);
    TraceMasks(dir, ++list_number, list, r == MasksResult::NoMatch ? nullptr : matched);
    if (r == MasksResult::NoMatch) continue;
    const ActionsResult done = RunActions(list, base, message, outbound);
    if (done == ActionsResult::Failed) return 0;
    if (done == ActionsResult::Replaced || r == MasksResult::MatchedStop) break;
  }
  return 1;
}

ActionsResult RunActions(DoList& list, MsgBase& base, cMSG& message, Outbound& outbound) {
  for (Action& action : list.Actions) {
    if (!IsScheduled(action.Times)) continue;
    const bool present = base.HasCurrent();
    if (ExecuteAction(action, base, message, outbound) == 0) return ActionsResult::Failed;
    // The parts of a split message are new messages of their own; the
    // original they replaced gets no further action. A message an earlier
    // action took away was not split, whatever the base says now.
    if (action.ActionKind == ActionCode::Split && present && !base.HasCurrent())
      return ActionsResult::Replaced;
  }
  return ActionsResult::Done;
}

namespace {
[[maybe_unused]] const bool kRunState = RegisterRunState(RunLayer::Rules, [] {
  ClearScanDirs();
  trace_filter.reset();
  counted_in_shared_bases.clear();
});
}  // namespace
