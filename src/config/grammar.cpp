// The configuration language in one place: the form of every statement and
// the table that maps statement keywords to their parsers. The checks and
// stores run when a form is complete (global_statements.cpp).
//
// Notation of the forms below: STRING a quoted string, NUMBER decimal digits,
// AddressArg the address forms of ParseAddressArg, EOL the line end, [x]
// optional, a | b one of.

#include "config/grammar.h"

#include <array>
#include <cctype>

#include "config/config_check_points.h"
#include "config/global_statements.h"
#include "config/read_config.h"
#include "config/rule_statements.h"
#include "platform/charset.h"
#include "run/check_point.h"
#include "run/config_error.h"
#include "run/log_stream.h"
#include "run/run_mode.h"

// ---------------------------------------------------------------------------
// Token access

const Token& ConfigParser::Peek() {
  if (ahead_.empty()) ahead_.push_back(lexer_.Next());
  return ahead_.front();
}

Token ConfigParser::Next() {
  if (ahead_.empty()) return lexer_.Next();
  Token token = std::move(ahead_.front());
  ahead_.pop_front();
  return token;
}

int ConfigParser::SyntaxError() {
  ConfigError("parse error");
  return -1;
}

int ConfigParser::UnknownStatement() {
  SyntaxError();
  // The word a statement would begin with: letters, then a ':' when one
  // follows. A word that spells a keyword failed for another reason (a
  // number glued to it, say); an empty one (a ';' comment) is no word.
  const std::string line = reader_.ShownLine();
  std::string::size_type start = line.find_first_not_of(" \t");
  if (start == std::string::npos) return -1;
  std::string::size_type end = start;
  while (end < line.size() && std::isalpha(static_cast<unsigned char>(line[end]))) ++end;
  if (end == start) return -1;
  if (end < line.size() && line[end] == ':') ++end;
  const std::string word = line.substr(start, end - start);
  Kw known;
  std::size_t length = 0;
  if (FindKeyword(word, &known, &length)) return -1;
  Log.Start(100) << "unknown keyword '" << word << "'" << '\n';
  return -1;
}

bool ConfigParser::ExpectEol() {
  if (Next().code == kTokEol) return true;
  SyntaxError();
  return false;
}

bool ConfigParser::ExpectString(std::string* text) {
  Token token = Next();
  if (token.code == kTokString) {
    *text = std::move(token.text);
    return true;
  }
  SyntaxError();
  return false;
}

bool ConfigParser::ExpectMessageText(std::string* text) {
  if (!ExpectString(text)) return false;
  *text = MessageText(std::move(*text));
  return true;
}

std::string ConfigParser::MessageText(std::string text) const {
  return platform::SysopTextToOem(text, file_is_utf8_);
}

bool ConfigParser::ExpectNumber(std::uint32_t* number) {
  Token token = Next();
  if (token.code == kTokNumber) {
    *number = token.number;
    return true;
  }
  SyntaxError();
  return false;
}

bool ConfigParser::ExpectChar(char c) {
  if (Next().IsChar(c)) return true;
  SyntaxError();
  return false;
}

bool ConfigParser::ExpectKeyword(std::initializer_list<Kw> choices, Kw* got) {
  Token token = Next();
  for (Kw kw : choices) {
    if (token.Is(kw)) {
      *got = kw;
      return true;
    }
  }
  SyntaxError();
  return false;
}

void ConfigParser::ResumeAfterInclude() {
  reader_.RequestNewLine();
  lexer_.Restart();
  Token eol;
  eol.code = kTokEol;
  ahead_.push_back(eol);
}

// ---------------------------------------------------------------------------
// AddressArg

// component := NUMBER | "*"      (the point also "&")
bool ConfigParser::ParseComponent(bool point, std::int32_t* value, bool* too_big) {
  Token token = Next();
  if (token.code == kTokNumber) {
    if (token.number > 65535) *too_big = true;
    *value = static_cast<std::int32_t>(token.number & kComponentNumber);
    return true;
  }
  if (token.IsChar('*')) {
    *value = MarkValue(MarkAny);
    return true;
  }
  if (point && token.IsChar('&')) {
    *value = MarkValue(MarkBehind);
    return true;
  }
  SyntaxError();
  return false;
}

bool ConfigParser::ParseAddressArg(FtnAddr* addr) {
  bool negated = false;
  if (PeekIsChar('!')) {
    Next();
    negated = true;
  }
  auto whole = [addr](std::uint32_t mark) {
    *addr = FtnAddr(MarkValue(mark), MarkValue(mark), MarkValue(mark), MarkValue(mark));
  };
  bool too_big = false;
  const Token& first = Peek();
  if (first.IsChar('#') || first.IsChar('@') || first.IsChar('$')) {
    whole(first.IsChar('#') ? MarkListed : first.IsChar('@') ? MarkOwn : MarkFrom);
    Next();
  } else if (first.IsChar('%')) {
    Next();
    whole(MarkTo);
    if (PeekIsChar('.')) {
      // "%" "." 0: the to address with point 0.
      Next();
      std::uint32_t point;
      if (!ExpectNumber(&point)) return false;
      if (point != 0) {
        SyntaxError();
        return false;
      }
      addr->point = 0;
    }
  } else {
    bool lone_star = false;
    if (first.IsChar('*')) {
      Next();
      lone_star = !PeekIsChar(':');
      addr->zone = MarkValue(MarkAny);
    } else if (!ParseComponent(false, &addr->zone, &too_big)) {
      return false;
    }
    if (lone_star) {
      whole(MarkAny);
    } else {
      addr->point = 0;
      if (!ExpectChar(':') || !ParseComponent(false, &addr->net, &too_big) || !ExpectChar('/') ||
          !ParseComponent(false, &addr->node, &too_big)) {
        return false;
      }
      if (PeekIsChar('.')) {
        Next();
        if (!ParseComponent(true, &addr->point, &too_big)) return false;
      }
    }
  }
  if (too_big) addr->Clear();
  if (negated) addr->zone = WithMark(addr->zone, MarkNot);
  return true;
}

// ---------------------------------------------------------------------------
// Statement forms

namespace {

// keyword EOL
int ParseFlag(ConfigParser& p, Kw kw) {
  if (!p.ExpectEol()) return -1;
  return FlagStatement(kw);
}

// keyword STRING EOL
template <int (*Statement)(const std::string&)>
int ParseString(ConfigParser& p, Kw) {
  std::string text;
  if (!p.ExpectString(&text) || !p.ExpectEol()) return -1;
  return Statement(text);
}

// keyword NUMBER EOL
template <int (*Statement)(std::uint32_t)>
int ParseNumber(ConfigParser& p, Kw) {
  std::uint32_t number;
  if (!p.ExpectNumber(&number) || !p.ExpectEol()) return -1;
  return Statement(number);
}

// "Semaphore:" NUMBER STRING EOL
int ParseSemaphore(ConfigParser& p, Kw) {
  std::uint32_t wait;
  std::string name;
  if (!p.ExpectNumber(&wait) || !p.ExpectString(&name) || !p.ExpectEol()) return -1;
  return SemaphoreStatement(wait, name);
}

// "UTC:" ["+" | "-"] NUMBER EOL
int ParseUtc(ConfigParser& p, Kw) {
  char sign = 0;
  if (p.PeekIsChar('+') || p.PeekIsChar('-')) sign = static_cast<char>(p.Next().code);
  std::uint32_t hours;
  if (!p.ExpectNumber(&hours) || !p.ExpectEol()) return -1;
  return UtcStatement(sign, hours);
}

// "Address:" AddressArg EOL
int ParseAddress(ConfigParser& p, Kw) {
  FtnAddr addr;
  if (!p.ParseAddressArg(&addr) || !p.ExpectEol()) return -1;
  return AddressStatement(addr);
}

// "Aka:" AddressArg AddressArg EOL      (own address, destination mask)
int ParseAka(ConfigParser& p, Kw) {
  FtnAddr own;
  FtnAddr mask;
  if (!p.ParseAddressArg(&own) || !p.ParseAddressArg(&mask) || !p.ExpectEol()) return -1;
  return AkaStatement(own, mask);
}

// "Nodelist:" STRING [NUMBER] EOL      (name or mask, default zone)
int ParseNodelist(ConfigParser& p, Kw) {
  std::string name;
  if (!p.ExpectString(&name)) return -1;
  std::optional<std::uint32_t> zone;
  if (p.Peek().code == kTokNumber) zone = p.Next().number;
  if (!p.ExpectEol()) return -1;
  return NodelistStatement(name, zone);
}

// "CheckPoints:" "Never" | "Hard" | "Soft" EOL
int ParseCheckPoints(ConfigParser& p, Kw) {
  Kw mode;
  if (!p.ExpectKeyword({Kw::Never, Kw::Hard, Kw::Soft}, &mode) || !p.ExpectEol()) return -1;
  return CheckPointsStatement(mode);
}

// "Password:" STRING AddressArg EOL
// The password is a secret: an error report shows it as stars.
int ParsePassword(ConfigParser& p, Kw) {
  p.Reader().BeginSecret();
  std::string password;
  if (!p.ExpectString(&password)) return -1;
  p.Reader().EndSecret();
  if (PasswordLengthCheck(password) != 0) return -1;
  FtnAddr addr;
  if (!p.ParseAddressArg(&addr) || !p.ExpectEol()) return -1;
  return PasswordStatement(password, addr);
}

// "KillRoutedMessage:" "Always" | "Never" | "Flag" EOL
int ParseKillRoutedMessage(ConfigParser& p, Kw) {
  Kw mode;
  if (!p.ExpectKeyword({Kw::Always, Kw::Never, Kw::Flag}, &mode) || !p.ExpectEol()) return -1;
  return KillRoutedMessageStatement(mode);
}

// "BadMessages:" "Skip" | "Exit" | "Delete" | "Move" STRING EOL
int ParseBadMessages(ConfigParser& p, Kw) {
  Kw mode;
  std::string base;
  if (!p.ExpectKeyword({Kw::Skip, Kw::Exit, Kw::Delete, Kw::Move}, &mode)) return -1;
  if (mode == Kw::Move && !p.ExpectString(&base)) return -1;
  if (!p.ExpectEol()) return -1;
  return BadMessagesStatement(mode, base);
}

// "Include:" STRING EOL
int ParseInclude(ConfigParser& p, Kw) {
  std::string name;
  if (!p.ExpectString(&name) || !p.ExpectEol()) return -1;
  if (IncludeFile(name) != 0) return -1;
  p.ResumeAfterInclude();
  return 0;
}

struct StatementEntry {
  Kw keyword;
  StatementParser parse;
};

// Every statement keyword and its parser. The rule blocks ("ScanDir:", the
// mask statements, "Action:") have their forms with their parsers
// (rule_statements.h).
const StatementEntry kStatements[] = {
    // Flags: keyword EOL
    {Kw::UseOwnZone, ParseFlag},
    {Kw::ForceINTL, ParseFlag},
    {Kw::UseNewVia, ParseFlag},
    {Kw::SetViaAlways, ParseFlag},
    {Kw::NoLogIgnore, ParseFlag},
    {Kw::SkipHiddenFiles, ParseFlag},
    {Kw::CreateMissingBase, ParseFlag},
    {Kw::SoftCheckInNodelists, ParseFlag},
    {Kw::AddToNullPkt, ParseFlag},
    {Kw::UseASO, ParseFlag},
    {Kw::SyncOutbound, ParseFlag},
    // Log, time stamp, semaphore, traffic log
    {Kw::LogFile, ParseString<LogFileStatement>},
    {Kw::LogLevel, ParseNumber<LogLevelStatement>},
    {Kw::TimeStampFile, ParseString<TimeStampFileStatement>},
    {Kw::Semaphore, ParseSemaphore},
    {Kw::TrafficLog, ParseString<TrafficLogStatement>},
    {Kw::TrafficLogTemplate, ParseString<TrafficLogTemplateStatement>},
    // The node
    {Kw::Address, ParseAddress},
    {Kw::Aka, ParseAka},
    {Kw::SysopName, ParseString<SysopNameStatement>},
    {Kw::Origin, ParseString<OriginStatement>},
    {Kw::Tearline, ParseString<TearlineStatement>},
    {Kw::UTC, ParseUtc},
    // Nodelists
    {Kw::Nodelist, ParseNodelist},
    {Kw::NodelistPath, ParseString<NodelistPathStatement>},
    {Kw::IndexFile, ParseString<IndexFileStatement>},
    {Kw::StateDir, ParseString<StateDirStatement>},
    {Kw::MaxNodelistAge, ParseNumber<MaxNodelistAgeStatement>},
    {Kw::CheckPoints, ParseCheckPoints},
    // Outbound, passwords, bad messages
    {Kw::Outbound, ParseString<OutboundStatement>},
    {Kw::APktDir, ParseString<APktDirStatement>},
    {Kw::TempMail, ParseString<TempMailStatement>},
    {Kw::Password, ParsePassword},
    {Kw::KillRoutedMessage, ParseKillRoutedMessage},
    {Kw::BadMessages, ParseBadMessages},
    // Settings of the current ScanDir block, global before the first one
    {Kw::MaxAge, ParseNumber<MaxAgeStatement>},
    {Kw::MaxAttachSize, ParseNumber<MaxAttachSizeStatement>},
    // The outbound status view
    {Kw::MaxOutboundAge, ParseNumber<MaxOutboundAgeStatement>},
    {Kw::LoopStr, ParseString<LoopStrStatement>},
    {Kw::FileInbound, ParseString<FileInboundStatement>},
    // Files
    {Kw::Include, ParseInclude},
    // Rule blocks: a block, its masks and its actions
    {Kw::ScanDir, ParseScanDirStatement},
    {Kw::Mask, ParseNormalMaskStatement},
    {Kw::StarMask, ParseNormalMaskStatement},
    {Kw::PlusMask, ParseNormalMaskStatement},
    {Kw::KludgeMask, ParseKludgeMaskStatement},
    {Kw::StarKludgeMask, ParseKludgeMaskStatement},
    {Kw::PlusKludgeMask, ParseKludgeMaskStatement},
    {Kw::BodyMask, ParseBodyMaskStatement},
    {Kw::StarBodyMask, ParseBodyMaskStatement},
    {Kw::PlusBodyMask, ParseBodyMaskStatement},
    {Kw::Action, ParseActionStatement},
};

}  // namespace

StatementParser FindStatement(Kw keyword) {
  for (const StatementEntry& entry : kStatements) {
    if (entry.keyword == keyword) return entry.parse;
  }
  return nullptr;
}

// file := { [statement] EOL } end
int ConfigParser::Run() {
  int result = 0;
  for (;;) {
    Token token = Next();
    if (token.code == kTokEnd) return result;
    if (token.code == kTokEol) continue;
    StatementParser parse = token.IsKeyword() ? FindStatement(token.Keyword()) : nullptr;
    SetCheckPoint(kCpStatement);
    const int failed = !token.IsKeyword() ? UnknownStatement()
                       : parse == nullptr ? SyntaxError()
                                          : parse(*this, token.Keyword());
    if (failed == 0) continue;
    // A check reports every problem: the rest of the statement's line is
    // passed over and reading goes on with the next one.
    if (CurrentRunMode() != RunMode::Check) return -1;
    result = -1;
    SkipRestOfLine();
  }
}

void ConfigParser::SkipRestOfLine() {
  const int line = reader_.LineNumber();
  for (;;) {
    const Token& token = Peek();
    if (reader_.LineNumber() != line || token.code == kTokEnd) return;
    const bool end_of_line = token.code == kTokEol;
    Next();
    if (end_of_line) return;
  }
}
