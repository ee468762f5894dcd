// The keywords of the configuration language, in the order of the table.
// A keyword is a whole word (up to a space, a tab or the line end), compared
// without regard to the case of ASCII letters; the trailing colon belongs to
// the keyword where it has one.
#pragma once

#include <cstddef>
#include <string_view>

enum class Kw : int {
  // Statements: actions and masks.
  Action,
  Mask,
  StarMask,
  PlusMask,
  // Arguments: action kinds and flavours.
  Route,
  Hold,
  Direct,
  Crash,
  Normal,
  AddNote,
  Copy,
  Rewrite,
  Ignore,
  Display,
  DelFile,
  NewMsg,
  WriteFile,
  AppendToFile,
  Call,
  Poll,
  DeleteAttach,
  ChangePath,
  MoveAttach,
  CopyAttach,
  Split,
  Recode,
  // Statements.
  LogFile,
  TimeStampFile,
  LogLevel,
  Nodelist,
  IndexFile,
  NodelistPath,
  Address,
  SysopName,
  UseOwnZone,
  ForceINTL,
  LoopStr,
  ScanDir,
  BodyMask,
  StarBodyMask,
  PlusBodyMask,
  KludgeMask,
  StarKludgeMask,
  PlusKludgeMask,
  MaxAge,
  BadMessages,
  NoLogIgnore,
  Aka,
  SkipHiddenFiles,
  FileInbound,
  Outbound,
  AddToNullPkt,
  TempMail,
  TrafficLog,
  Password,
  UTC,
  Origin,
  Tearline,
  Include,
  APktDir,
  CreateMissingBase,
  MaxAttachSize,
  KillRoutedMessage,
  MaxNodelistAge,
  UseNewVia,
  SetViaAlways,
  SoftCheckInNodelists,
  CheckPoints,
  TrafficLogTemplate,
  // Arguments.
  Skip,
  Delete,
  Exit,
  Move,
  BeforeRoute,
  AfterRoute,
  Renumber,
  Unpack,
  Daily,
  Weekly,
  Flag,
  Never,
  Hard,
  Soft,
  Always,
  // Statements.
  Semaphore,
  UseASO,
  StateDir,
  MaxOutboundAge,
  SyncOutbound,
};

inline constexpr std::size_t kKeywordCount = 89;

// The keyword's text as written in the table ("LogFile:").
std::string_view KeywordText(Kw kw);

// The keyword that the word at the start of text spells: the word runs to the
// first space or tab (or the end of text). Returns false when the word is
// empty or no keyword; otherwise sets *kw and *length (the word's length).
bool FindKeyword(std::string_view text, Kw* kw, std::size_t* length);
