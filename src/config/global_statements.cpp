/*
 * Checks and stores the global configuration statements once the parser has read their arguments.
 * Each function tests whether the setting was already given and whether its value is usable. It
 * then stores the value in Cfg or hands it to the module that owns it. It returns 0 when the
 * statement is accepted, otherwise the result of Fail or FailWith, or -1. The order of the tests
 * decides which message a bad statement gets. The scoped statements at the end write into the
 * current block's settings when ConfigRead has a block, and into Cfg otherwise.
 */
#include "config/global_statements.h"

#include <array>
#include <memory>

#include "config/config_check_points.h"
#include "config/config_state.h"
#include "config/statement_error.h"
#include "ftn/own_address.h"
#include "msgbase/base_kinds.h"
#include "msgbase/base_problem.h"
#include "msgbase/special_bases.h"
#include "nodelist/node_lists.h"
#include "outbound/outbound_settings.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "run/ascii_case.h"
#include "run/check_point.h"
#include "run/config_error.h"
#include "run/file_helpers.h"
#include "run/log_stream.h"
#include "run/settings.h"
#include "run/timestamp.h"
#include "run/version.h"

namespace {

// Ties a flag keyword to the Settings member it controls, through a pointer to member, and to the
// message shown when the flag is repeated.
struct FlagEntry {
  Kw keyword;
  bool Settings::*flag;
  const char* repeated;
};

// "NoLogIgnore" clears its flag; every other flag statement sets its own.
constexpr std::array<FlagEntry, 11> kFlags = {{
    {Kw::UseOwnZone, &Settings::UseOwnZone, "UseOwnZone already set."},
    {Kw::ForceINTL, &Settings::ForceINTL, "ForceINTL already set."},
    {Kw::UseNewVia, &Settings::UseNewVia, "NewVIA mode already set."},
    {Kw::SetViaAlways, &Settings::SetViaAlways, "SetViaAlways already set."},
    {Kw::NoLogIgnore, &Settings::LogIgnore, "NoLogIgnore already set."},
    {Kw::SkipHiddenFiles, &Settings::SkipHiddenFiles, "SkipHiddenFiles already set."},
    {Kw::CreateMissingBase, &Settings::CreateMissingBase, "CreateMissingBase already set."},
    {Kw::SoftCheckInNodelists, &Settings::SoftCheckInNodelists,
     "SoftCheckInNodelists already set."},
    {Kw::AddToNullPkt, &Settings::AddToNullPkt, "AddToNullPkt is already set."},
    {Kw::UseASO, &Settings::UseASO, "UseASO already set."},
    {Kw::SyncOutbound, &Settings::SyncOutbound, "SyncOutbound already set."},
}};

// Linear search; null for a keyword with no entry, and then FlagStatement returns -1 without a
// message.
const FlagEntry* FindFlag(Kw kw) {
  for (const FlagEntry& entry : kFlags) {
    if (entry.keyword == kw) return &entry;
  }
  return nullptr;
}

// A string setting given once: the repetition test comes first.
int SetOnce(std::optional<std::string>& setting, const std::string& value, const char* repeated,
            const char* missing) {
  // Repetition is tested before emptiness, so an empty value given a second time is reported as
  // repeated.
  if (setting) return Fail(repeated);
  if (value.empty()) return Fail(missing);
  setting = value;
  return 0;
}

int TextLine(std::optional<std::string>& setting, const std::string& text, const char* repeated,
             const char* missing, const char* too_long) {
  if (setting) return Fail(repeated);
  if (text.empty()) return Fail(missing);
  // The limit counts bytes; a text of exactly 70 is accepted.
  if (text.size() > 70) return Fail(too_long);
  setting = text;
  return 0;
}

}  // namespace

int FlagStatement(Kw kw) {
  const FlagEntry* entry = FindFlag(kw);
  if (entry == nullptr) return -1;
  // Only NoLogIgnore stores false. A flag already holding the value its statement would store
  // counts as repeated; a second NoLogIgnore finds LogIgnore false and is refused.
  const bool clears = kw == Kw::NoLogIgnore;
  bool& flag = Cfg.*(entry->flag);
  if (flag != clears) return Fail(entry->repeated);
  flag = !clears;
  return 0;
}

int LogFileStatement(const std::string& name) {
  // The log is opened as soon as the statement is read, and a start line with the version is
  // written at once.
  if (Cfg.LogFile) return Fail("Log file already defined.");
  if (name.empty()) return Fail("Missed parameter: Log file name.");
  Cfg.LogFile = name;
  Log.Open(name);
  Log.StartRunLine() << "--- Velkor " << kVelkorVersion << " started." << '\n';
  return 0;
}

int LogLevelStatement(std::uint32_t level) {
  // -1 marks an unset level; 0..65535 are accepted, and the threshold takes effect immediately.
  if (Cfg.LogLevel != -1) return Fail("LogLevel already set.");
  if (level > 65535) return Fail("Parameter must be a number between 0 and 65535.");
  Cfg.LogLevel = static_cast<int>(level);
  Log.SetThreshold(Cfg.LogLevel);
  return 0;
}

int TimeStampFileStatement(const std::string& name) {
  if (Cfg.TimeStampFile) return Fail("Timestamp file already defined.");
  if (name.empty()) return Fail("Missed parameter: Timestamp file name.");
  return SetTimeStampFile(name);
}

int SemaphoreStatement(std::uint32_t wait, const std::string& name) {
  if (Cfg.SemaphoreFile) return Fail("Semaphore is already set");
  Cfg.SemaphoreFile = name;
  Cfg.SemaphoreWait = wait;
  return 0;
}

int TrafficLogStatement(const std::string& name) {
  return SetOnce(Cfg.TrafficLog, name, "Traffic log already defined.",
                 "Missed parameter: Traffic log file name.");
}

int TrafficLogTemplateStatement(const std::string& name) {
  return SetOnce(Cfg.TrafficLogTemplate, name, "Template for Traffic log already defined.",
                 "Missed parameter: File name of Template for traffic Log.");
}

int AddressStatement(const FtnAddr& addr) {
  std::string error;
  return SetMainAddress(addr, &error) ? 0 : Fail(error);
}

int AkaStatement(const FtnAddr& own, const FtnAddr& dest_mask) {
  std::string error;
  return AddAka(own, dest_mask, &error) ? 0 : Fail(error);
}

int SysopNameStatement(const std::string& name) {
  // Here the empty name is tested before the repetition.
  if (name.empty()) return Fail("Missed parameter: Sysop name.");
  if (Cfg.SysopName) return Fail("Sysop name already defined.");
  Cfg.SysopName = name;
  return 0;
}

int OriginStatement(const std::string& text) {
  return TextLine(Cfg.Origin, text, "Origin already defined.", "Missed parameter: Origin string.",
                  "Origin string too long. Max Origin length is a 70 characters.");
}

int TearlineStatement(const std::string& text) {
  return TextLine(Cfg.Tearline, text, "Tearline already defined.",
                  "Missed parameter: Tearline string.",
                  "Tearline string too long. Max Tearline length is a 70 characters.");
}

int UtcStatement(char sign, std::uint32_t hours) {
  // 99 marks an unset offset. Hours must lie in 0..12, and a '-' sign negates them, so "-5" stores
  // -5.
  if (Cfg.UTC != 99) return Fail("UTC offset already defined.");
  if (hours > 12) return Fail("UTC offset must be a number between -12 and +12.");
  Cfg.UTC = sign == '-' ? -static_cast<int>(hours) : static_cast<int>(hours);
  return 0;
}

int NodelistStatement(const std::string& name, std::optional<std::uint32_t> zone) {
  if (name.empty()) return Fail("Missed parameter: nodelist name or mask.");
  // A given zone is range-checked before the nodelist is added, so 0 or 70000 fail without
  // touching NodeLists.
  if (zone && (*zone < 1 || *zone > 65535)) {
    return Fail("Zone number must be between 1 and 65535");
  }
  std::string error;
  const int zone_arg = zone ? static_cast<int>(*zone) : -3;
  return NodeLists::Add(name, zone_arg, &error) == 0 ? 0 : FailWith(error);
}

int NodelistPathStatement(const std::string& path) {
  if (path.empty()) return Fail("Missed parameter: Nodelists path.");
  // The directory must exist while the configuration is read.
  if (!DirExists(path)) return Fail("Directory not found.");
  std::string error;
  return SetNodelistPath(path, &error) == 0 ? 0 : FailWith(error);
}

int IndexFileStatement(const std::string& name) {
  if (name.empty()) return Fail("Missed parameter: Index file name.");
  NodeLists::SetIndexFile(name);
  return 0;
}

int StateDirStatement(const std::string& dir) {
  if (Cfg.StateDir) return Fail("StateDir already defined.");
  if (dir.empty()) return Fail("Missed parameter: state directory.");
  if (!DirExists(dir)) return Fail("Directory not found.");
  Cfg.StateDir = dir;
  return 0;
}

int MaxNodelistAgeStatement(std::uint32_t days) {
  std::string error;
  return SetMaxNodelistAge(static_cast<long>(days), &error) == 0 ? 0 : FailWith(error);
}

int MaxOutboundAgeStatement(std::uint32_t hours) {
  // Repetition is tracked by a separate flag rather than by the value; 0 hours is refused.
  if (Cfg.MaxOutboundAgeGiven) return Fail("MaxOutboundAge already defined.");
  if (hours == 0) return Fail("MaxOutboundAge must be 1 hour or more.");
  Cfg.MaxOutboundAge = hours;
  Cfg.MaxOutboundAgeGiven = true;
  return 0;
}

int CheckPointsStatement(Kw mode) {
  std::string error;
  // The mode keyword's text is handed to SetCheckPoints, which reports its own errors.
  return SetCheckPoints(KeywordText(mode), &error) == 0 ? 0 : FailWith(error);
}

namespace {
// Packets unpacked into the outbound itself would be found again by the
// mailer: the two settings must name different directories, however
// written.
bool SameOutboundAndAPktDir(const std::string& outbound, const std::string& apkt) {
  // Names that match with case and any trailing separator ignored, such as "C:\Out\" and "c:\out",
  // count as the same, as do any two paths SameDirectory reports as one.
  return EqualNoCase(platform::WithoutTrailingSeparator(outbound),
                     platform::WithoutTrailingSeparator(apkt)) ||
         platform::SameDirectory(outbound, apkt);
}
}  // namespace

int OutboundStatement(const std::string& dir) {
  if (HasOutbound()) return Fail("Outbound directory already defined.");
  if (dir.empty()) return Fail("Missed parameter: Outbound directory name.");
  // Both this statement and APktDir run the test, so the clash is found whichever of the two comes
  // first in the file.
  if (HasAPktDir() && SameOutboundAndAPktDir(dir, APktDirectory())) {
    return Fail("APKT directory and Outbound directory should be in different place.");
  }
  SetOutboundDirectory(dir);
  return 0;
}

int APktDirStatement(const std::string& dir) {
  if (HasAPktDir()) return Fail("APktDir already defined.");
  if (dir.empty()) return Fail("Missed parameter: directory name.");
  // Unlike Outbound, the APKT directory must already exist.
  if (!DirExists(dir)) return Fail("Directory not exists.");
  if (HasOutbound() && SameOutboundAndAPktDir(OutboundDirectory(), dir)) {
    return Fail("APKT directory and Outbound directory should be in different place.");
  }
  SetAPktDirectory(dir);
  return 0;
}

int TempMailStatement(const std::string& name) {
  if (TempMailBase) return Fail("Directory for TempMail already defined.");
  if (name.empty()) return Fail("Missed parameter: TempMail base name.");
  std::unique_ptr<MsgBase> base = CreateMsgBase(name, PasswordFor);
  if (!base) return -1;
  // The base is opened for writing and checked for writability, and it becomes TempMailBase only
  // after both pass.
  if (base->Set(name, ForWrite) != 1) {
    return Fail(WithHint("Unable to open TempMail base.", BaseProblem(name)));
  }
  if (base->CheckWritable() != 1) return -1;
  TempMailBase = std::move(base);
  return 0;
}

int PasswordLengthCheck(const std::string& password) {
  // A password of exactly kPasswordLength characters is accepted; one character more is refused.
  if (password.size() > kPasswordLength) {
    return Fail("Password too long. Max password length is a 8 characters.");
  }
  return 0;
}

int PasswordStatement(const std::string& password, const FtnAddr& addr) {
  if (password.empty()) return Fail("Missed parameter: Password.");
  if (!addr.IsValid()) return Fail("Invalid addres.");
  AddPassword(addr, password);
  return 0;
}

int KillRoutedMessageStatement(Kw mode) {
  // Never stores 0, Flag stores 2, and every other mode stores 1.
  Cfg.KillRoutedMessage = mode == Kw::Never ? 0 : mode == Kw::Flag ? 2 : 1;
  return 0;
}

int BadMessagesStatement(Kw mode, const std::string& base_name) {
  if (Cfg.BadMessagesGiven) return Fail("BadMessages: already defined.");
  // The flag is set before any test, so a failed BadMessages still counts as given, and a second
  // one is reported as repeated.
  Cfg.BadMessagesGiven = true;
  // Skip (0), Exit (1) and Delete (3) need no base and return at once; every other mode stores 2
  // and needs a base.
  switch (mode) {
    case Kw::Skip:
      Cfg.BadMessageMode = 0;
      return 0;
    case Kw::Exit:
      Cfg.BadMessageMode = 1;
      return 0;
    case Kw::Delete:
      Cfg.BadMessageMode = 3;
      return 0;
    default:
      Cfg.BadMessageMode = 2;
      break;
  }
  if (base_name.empty()) return Fail("Missed Message base name.");
  // A bad message is moved as the bytes it is stored as.
  if (BaseKindOf(base_name).writes != BaseWrites::StoredBytes) {
    return Fail("You can use only MSG base as base for bad mail.");
  }
  std::unique_ptr<MsgBase> base = CreateMsgBase(base_name, PasswordFor);
  if (!base) return -1;
  // Here writability is checked before Set, the reverse of the TempMail order; the base is kept
  // only if both succeed.
  if (base->CheckWritable() != 1) return -1;
  if (base->Set(base_name, ForWrite) != 1) {
    return Fail(WithHint("Invalid message base name.", BaseProblem(base_name)));
  }
  // A *.MSG base learns its highest number; a base that cannot be read
  // shows when a bad message is written into it.
  base->Rewind();
  BadBase = std::move(base);
  return 0;
}

int MaxAgeStatement(std::uint32_t days) {
  RuleSettings* block = ConfigRead.block_settings;
  // The reference picks the block's value or the global one once; 0 means unset, so each scope
  // accepts one MaxAge, and the block and global values are independent.
  unsigned& target = block ? block->MaxAge : Cfg.MaxAge;
  if (target != 0) {
    return Fail(block ? "MaxAge for this ScanDir already defined."
                      : "Global MaxAge already defined.");
  }
  // Accepted range 1..65535, tested after repetition.
  if (days < 1 || days > 65535) return Fail("Parameter must be a number between 1 and 65535.");
  target = days;
  return 0;
}

int MaxAttachSizeStatement(std::uint32_t size) {
  RuleSettings* block = ConfigRead.block_settings;
  unsigned& target = block ? block->MaxAttachSize : Cfg.MaxAttachSize;
  if (target != 0) {
    return Fail(block ? "MaxAttachSize for this ScanDir already defined."
                      : "Global MaxAttachSize already defined.");
  }
  // Any size from 1 up is accepted.
  if (size == 0) return Fail("Parameter must be a number great than 0.");
  target = size;
  return 0;
}

int LoopStrStatement(const std::string& text) {
  RuleSettings* block = ConfigRead.block_settings;
  // The block's own string when a block exists, otherwise the global one; each may be given once.
  std::optional<std::string>& target = block ? block->LoopStr : Cfg.LoopStr;
  if (target) {
    return Fail(block ? "Loop string for this ScanDir already defined."
                      : "Loop string already defined.");
  }
  if (text.empty()) return Fail("Missed parameter: Loop string.");
  target = text;
  return 0;
}

int FileInboundStatement(const std::string& dir) {
  RuleSettings* block = ConfigRead.block_settings;
  std::optional<std::string>& target = block ? block->FileInbound : Cfg.FileInbound;
  if (target) {
    return Fail(block ? "File inbound directory for this scandir aready defined."
                      : "File inbound directory aready defined.");
  }
  if (dir.empty()) return Fail("Missed parameter: Inbound directory name.");
  // The directory must exist at read time.
  if (!DirExists(dir)) return Fail("Unable to open file inbound directory.");
  // Stored with a trailing separator added, whichever way it was written.
  target = platform::WithTrailingSeparator(dir);
  return 0;
}
