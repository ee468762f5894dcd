/*
 * Maps each Kw value to its text by position: entry i of the table is the text of the enumerator
 * whose value is i. KeywordText indexes the table directly, and FindKeyword scans it front to back
 * for the first entry equal to a word without regard to ASCII case.
 */
#include "config/keywords.h"

#include <array>

#include "run/ascii_case.h"

namespace {

// The order must match the Kw enum exactly, because a keyword's enum value is its index here; an
// entry inserted out of place gives every later keyword the wrong text.
constexpr std::array<std::string_view, kKeywordCount> kKeywordTable = {
    "Action:",
    "Mask:",
    "*Mask:",
    "+Mask:",
    "Route",
    "Hold",
    "Direct",
    "Crash",
    "Normal",
    "AddNote",
    "Copy",
    "Rewrite",
    "Ignore",
    "Display",
    "DelFile",
    "NewMsg",
    "WriteFile",
    "AppendToFile",
    "Call",
    "Poll",
    "DeleteAttach",
    "ChangePath",
    "MoveAttach",
    "CopyAttach",
    "Split",
    "Recode",
    "LogFile:",
    "TimeStampFile:",
    "LogLevel:",
    "Nodelist:",
    "IndexFile:",
    "NodelistPath:",
    "Address:",
    "SysopName:",
    "UseOwnZone",
    "ForceINTL",
    "LoopStr:",
    "ScanDir:",
    "BodyMask:",
    "*BodyMask:",
    "+BodyMask:",
    "KludgeMask:",
    "*KludgeMask:",
    "+KludgeMask:",
    "MaxAge:",
    "BadMessages:",
    "NoLogIgnore",
    "Aka:",
    "SkipHiddenFiles",
    "FileInbound:",
    "Outbound:",
    "AddToNullPkt",
    "TempMail:",
    "TrafficLog:",
    "Password:",
    "UTC:",
    "Origin:",
    "Tearline:",
    "Include:",
    "APktDir:",
    "CreateMissingBase",
    "MaxAttachSize:",
    "KillRoutedMessage:",
    "MaxNodelistAge:",
    "UseNewVia",
    "SetViaAlways",
    "SoftCheckInNodelists",
    "CheckPoints:",
    "TrafficLogTemplate:",
    "Skip",
    "Delete",
    "Exit",
    "Move",
    "@BeforeRoute",
    "@AfterRoute",
    "Renumber",
    "Unpack",
    "Daily",
    "Weekly",
    "Flag",
    "Never",
    "Hard",
    "Soft",
    "Always",
    "Semaphore:",
    "UseASO",
    "StateDir:",
    "MaxOutboundAge:",
    "SyncOutbound",
};

// Fails the build when the enum's last member and the table size fall out of step, for example
// when a keyword is appended to one but not the other.
static_assert(static_cast<std::size_t>(Kw::SyncOutbound) + 1 == kKeywordCount);

}  // namespace

std::string_view KeywordText(Kw kw) {
  return kKeywordTable[static_cast<std::size_t>(kw)];
}

bool FindKeyword(std::string_view text, Kw* kw, std::size_t* length) {
  // With no space or tab, find_first_of gives npos and substr takes the rest of the text, so the
  // whole text is the word.
  std::size_t end = text.find_first_of(" \t");
  std::string_view word = text.substr(0, end);
  if (word.empty()) return false;
  for (std::size_t i = 0; i < kKeywordTable.size(); ++i) {
    // For example "LOGLEVEL: 3" gives the word "LOGLEVEL:", which matches "LogLevel:" and yields
    // Kw::LogLevel with length 9.
    if (EqualNoCase(word, kKeywordTable[i])) {
      *kw = static_cast<Kw>(i);
      *length = word.size();
      return true;
    }
  }
  return false;
}
