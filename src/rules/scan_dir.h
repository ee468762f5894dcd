// The rule blocks ("ScanDir:") and the scan of one message base: each
// block names a base, an optional flag file and schedule, and a list of
// DoLists, each made of masks and the actions run on what they take.
//
// Building a block from the configuration:
//   auto block = MakeBaseScanDir(name, &error);      // or MakeRouteHookScanDir
//   block->Renumber / Unpack / FlagFile; AddDailyMoment(block->Times, ...)
//   ScanDir* dir = AddScanDir(std::move(block));     // ScanDirList, hook pointers
//   dir->AppendMask(MakeNormalMask(dir, join));      // opens DoLists as needed
//   if (!dir->ActionStartError().empty()) ...        // "Action without Mask."
//   dir->AppendAction(MakeBaseAction(ActionCode::Move, base, dir, &error));
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "compose/rule_settings.h"
#include "ftn/ftn_addr.h"
#include "msgbase/msg_base.h"
#include "rules/action.h"
#include "rules/mask.h"
#include "rules/times.h"
#include "run/ind_bi_list.h"

class cMSG;
class Outbound;

// One group of a block: its masks decide, its actions act.
struct DoList {
  IndBiList<Mask> Masks;
  IndBiList<Action> Actions;
};

// A rule block. Its own MaxAge, MaxAttachSize, LoopStr and FileInbound
// (RuleSettings) win over the global settings while its masks and actions
// run.
struct ScanDir : RuleSettings {
  ScanDir() = default;
  ScanDir(const ScanDir&) = delete;
  ScanDir& operator=(const ScanDir&) = delete;

  // Where the statements of the block stand in the forming of DoLists.
  enum class DoListStateCode { NoMask = 0, AfterAction = 1, CollectingMasks = 2 };

  // Appends a mask: after an action (or as the block's first mask) it opens
  // a new DoList. Returns the mask.
  Mask* AppendMask(std::unique_ptr<Mask> mask);
  // "Action without Mask." when no mask has been read in this block yet;
  // empty when an action may follow.
  std::string ActionStartError() const;
  // Appends an action to the current DoList (ActionStartError must be
  // empty). Returns the action.
  Action* AppendAction(std::unique_ptr<Action> action);

  // Debug dump at level 105; nothing unless LogLevel is 5 or more.
  void Print() const;

  // Runs this @BeforeRoute / @AfterRoute block on one message of base
  // while a Route action routes it. 1, or 0 on an internal error or when
  // an action of the block failed.
  int DoWithRoute(MsgBase& base, cMSG& message, Outbound& outbound);

  IndBiList<DoList> DoLists;
  // Empty = always due.
  TimesList Times;
  // The base to scan; null for the @BeforeRoute and @AfterRoute blocks
  // (and, in those, the base of the routed message during DoWithRoute).
  std::unique_ptr<MsgBase> Base;
  bool Renumber = false;
  bool Unpack = false;
  // "name": scan while it exists; "!name": while it does not; "#name":
  // while it exists, deleted after the scan.
  std::optional<std::string> FlagFile;
  // The hook kind: the block was declared "@BeforeRoute" / "@AfterRoute".
  bool IsBeforeRoute = false;
  bool IsAfterRoute = false;
  DoListStateCode DoListState = DoListStateCode::NoMask;
};

// Every block in configuration order (hook blocks included).
extern IndBiList<ScanDir> ScanDirList;
// The last "@BeforeRoute" and "@AfterRoute" blocks read, or null.
extern ScanDir* BeforeRouteDir;
extern ScanDir* AfterRouteDir;

// Factories for the configuration. A block for a base: the base is created
// and bound for scanning (null with *error as for the action factories:
// "Unable to open message base." or empty when already reported).
std::unique_ptr<ScanDir> MakeBaseScanDir(const std::string& base_name, std::string* error);
// A hook block; AddScanDir makes it BeforeRouteDir / AfterRouteDir.
std::unique_ptr<ScanDir> MakeRouteHookScanDir(bool before_route);
// Appends a complete block to ScanDirList (a hook block also becomes
// BeforeRouteDir or AfterRouteDir, replacing an earlier one).
ScanDir* AddScanDir(std::unique_ptr<ScanDir> block);
// The checks of the block options.
std::string RenumberOptionError(bool already_set);
// Unpack: a second one, or no "Outbound:" read yet.
std::string UnpackOptionError(bool already_set, bool outbound_given);
// Empties ScanDirList and clears both hook pointers (exit, tests).
void ClearScanDirs();

// True when a block (hook blocks included) has a Route or Poll action: the
// run then writes into the outbound.
bool AnyRouteOrPoll();

// True when the block's flag file lets it run.
bool FlagAllows(const ScanDir& dir);

// "-d NUMBER" or "-d ADDRESS": the dry run traces only the messages with
// that number, or from or to that address (a pattern may have wildcards).
struct TraceFilter {
  std::uint32_t number = 0;  // 0: any number
  std::optional<FtnAddr> address;
};
void SetTraceFilter(const TraceFilter& filter);

// Scans one block's base. 1 when the scan went through or was skipped, 0
// when it failed (the run then ends).
int ScanBase(ScanDir& dir);
// Applies the block's DoLists to one message. 1 to go on, 0 to abort.
int ApplyDoLists(ScanDir& dir, MsgBase& base, cMSG& message, Outbound& outbound);
// What the actions of one DoList left: go on (Done), abort the run
// (Failed), or the message was split into new ones and is gone (Replaced:
// no later action or DoList sees it).
enum class ActionsResult { Done, Failed, Replaced };
// Runs the DoList's due actions in order.
ActionsResult RunActions(DoList& list, MsgBase& base, cMSG& message, Outbound& outbound);
// What the masks of a DoList say about a message.
enum class MasksResult {
  // No group matched: the DoList's actions do not run.
  NoMatch,
  // A group headed by a "*" mask matched: the actions run and the following
  // DoLists still see the message.
  MatchedContinue,
  // Any other group matched: the actions run and the block stops there.
  MatchedStop,
};
// The head mask of the matching group goes to *matched_head when asked for.
MasksResult EvalMasks(const DoList& list, const cMSG& message, const Mask** matched_head = nullptr);

// The first look a scan of the block takes at each message (ReadHeader),
// before it reads the message whole.
enum class HeaderLook {
  None,          // none: some group tests nothing of the names, subject,
                 // date or stored attributes, or every message is traced or
                 // dumped whole
  Names,         // the names, the subject and the stored attributes
  NamesAndDate,  // and the date, for an age test
};
HeaderLook HeaderLookFor(const ScanDir& dir);
// False when the names, the subject, the stored attributes and (with
// NamesAndDate) the date of a message (ReadHeader) already rule out every
// DoList of the block: each of its groups has a mask whose test of them
// fails, so the whole message would match none either.
bool MayBeTaken(const ScanDir& dir, const cMSG& header);
