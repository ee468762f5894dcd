/*
 * Implements each template macro as a function of the Template, reading its processed message
 * (msg), its new message (newMsg), its rule and the global settings. MacroTable lists them all for
 * FindMacro to look up by name. The helpers search the message's control lines and then its via
 * lines for the origin line, the tearline and named control lines, and skip deleted lines. Macros
 * that read the processed message begin with NEEDS_MSG, which returns "Unknown" when none is
 * bound. Values come back as plain text; Template::ExpandInto does the shell quoting.
 */
#include "compose/macros.h"

#include <ctime>

#include "compose/attaches.h"
#include "compose/line_list_text.h"
#include "compose/rule_settings.h"
#include "compose/template.h"
#include "ftn/fts_date.h"
#include "ftn/own_address.h"
#include "message/cmsg.h"
#include "nodelist/node_lists.h"
#include "run/ascii_case.h"
#include "run/settings.h"
#include "run/version.h"

namespace {

constexpr const char* kUnknown = "Unknown";
constexpr const char* kNotAvailable = "NA";
constexpr std::string_view kOriginStart = "* Origin:";
// The nodelist names are listed in a buffer of this size, NUL included.
constexpr std::size_t kNameListBuffer = 4096;

// Used when the configuration gives no tearline: the program's name and version constants joined
// by a space.
std::string DefaultTearlineText() {
  return std::string(kVelkorName) + " " + kVelkorVersion;
}

bool HasText(const std::optional<std::string>& text) {
  return text && !text->empty();
}

// The first live line of kludges, else of vias, that the test accepts.
template <typename Test>
const Kludge* FindLine(const cMSG& msg, Test test) {
  // Kludges are searched in full before vias, so a match among the control lines wins over one
  // among the via lines.
  for (const Kludges* list : {&msg.kludges, &msg.vias})
    for (const Kludge& line : *list)
      if (!line.Deleted() && test(line)) return &line;
  return nullptr;
}

const Kludge* OriginLine(const cMSG& msg) {
  return FindLine(msg,
                  [](const Kludge& l) { return l.value && l.value->starts_with(kOriginStart); });
}

const Kludge* TearLine(const cMSG& msg) {
  return FindLine(msg, [](const Kludge& l) { return *l.name == "---"; });
}

// The value of the first control line with the name (ignoring case);
// "Unknown" when that line has no value or there is none.
std::string ControlValue(const cMSG& msg, std::string_view name) {
  // The whole name is compared, including its SOH byte and colon, so callers pass the full control
  // name. A found line with an empty value also gives "Unknown".
  const Kludge* line =
      FindLine(msg, [name](const Kludge& l) { return EqualNoCase(*l.name, name); });
  if (line == nullptr || !HasText(line->value)) return kUnknown;
  return *line->value;
}

// " + Origin:" and the origin line's text; empty when there is none.
std::string OriginText(const cMSG& msg) {
  const Kludge* line = OriginLine(msg);
  if (line == nullptr) return std::string();
  // Only the text after "* Origin:" is kept: a value "* Origin: My BBS (1:2/3)" gives " + Origin:
  // My BBS (1:2/3)", which no longer starts with "* Origin:".
  return " + Origin:" + line->value->substr(kOriginStart.size());
}

// "-+-" and the tearline's text; empty when there is none.
std::string TearlineText(const cMSG& msg) {
  const Kludge* line = TearLine(msg);
  if (line == nullptr) return std::string();
  // "-+-" rather than "---", so the result does not carry the tearline's name. A tearline without
  // a value gives just "-+-".
  std::string text = "-+-";
  if (HasText(line->value)) text += " " + *line->value;
  return text;
}

// The body with CR left out next to LF, and without its last line end.
std::string BodyText(const cMSG& msg) {
  if (!msg.body) return std::string();
  const std::string& body = *msg.body;
  std::string text;
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    // A CR is dropped only when an LF sits right before or after it, so CR LF and LF CR both
    // become LF and a lone CR stays. For example, "a CR LF b CR LF" becomes "a LF b LF", and then
    // "a LF b".
    if (c == '\r') {
      bool lf_before = i > 0 && body[i - 1] == '\n';
      bool lf_after = i + 1 < body.size() && body[i + 1] == '\n';
      if (lf_before || lf_after) continue;
    }
    text += c;
  }
  // Only one trailing line end is removed, and a trailing lone CR counts as one.
  if (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

int AgeDays(std::time_t date) {
  std::time_t now = std::time(nullptr);
  // A zero date or a future date gives 0. Otherwise whole days are counted by truncation, so 47
  // hours gives 1.
  if (date == 0 || date > now) return 0;
  return static_cast<int>((now - date) / 86400);
}

std::string LocalTimeText(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[128];
  // Two-digit day, the month name indexed by tm_mon (0 to 11), the full year, then HH:MM:SS in
  // local time.
  std::snprintf(buf, sizeof buf, "%02d %s %d %02d:%02d:%02d", tm.tm_mday, MonthNames[tm.tm_mon],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string UnsignedOrNa(unsigned value) {
  // 0 means not set and prints as "NA".
  return value != 0 ? std::to_string(value) : std::string(kNotAvailable);
}

// Macros that read the processed message write "Unknown" without one.
#define NEEDS_MSG(tpl)                       \
  if ((tpl).msg == nullptr) return kUnknown; \
  const cMSG& msg = *(tpl).msg

std::string Nodelists(const Template&) {
  std::string list = NodeLists::NameList();
  // Cut to 4095 characters so the list fits the buffer together with its NUL.
  if (list.size() > kNameListBuffer - 1) list.resize(kNameListBuffer - 1);
  return list;
}

std::string ToName(const Template& tpl) {
  NEEDS_MSG(tpl);
  return msg.ToName();
}

std::string FromName(const Template& tpl) {
  NEEDS_MSG(tpl);
  return msg.FromName();
}

std::string Subject(const Template& tpl) {
  NEEDS_MSG(tpl);
  return msg.Subject();
}

std::string MsgHeader(const Template& tpl) {
  NEEDS_MSG(tpl);
  // Five lines, the last without a line end; the date is in FTS form.
  return "From: " + msg.FromName() + " (" + msg.fromAddr.Text() + ")\n" +  //
         "To  : " + msg.ToName() + " (" + msg.toAddr.Text() + ")\n" +      //
         "Subj: " + msg.Subject() + "\n" +                                 //
         "Date: " + FtsDateText(msg.date) + "\n" +                         //
         "Attr: " + msg.AttrText();
}

std::string MsgKludges(const Template& tpl) {
  NEEDS_MSG(tpl);
  return LineListText(msg.kludges);
}

std::string MsgVias(const Template& tpl) {
  NEEDS_MSG(tpl);
  return LineListText(msg.vias);
}

std::string MsgAttr(const Template& tpl) {
  NEEDS_MSG(tpl);
  return msg.AttrText();
}

std::string Sysop(const Template&) {
  return Cfg.SysopName.value_or(std::string());
}

std::string FromAddr(const Template& tpl) {
  NEEDS_MSG(tpl);
  return msg.fromAddr.Text();
}

std::string ToAddr(const Template& tpl) {
  NEEDS_MSG(tpl);
  return msg.toAddr.Text();
}

std::string MyAddr(const Template& tpl) {
  // Without a new message this is the main address; with one, it is the address ChooseAka returns
  // for the new message's destination.
  if (tpl.newMsg == nullptr) return MainAddress.Text();
  return ChooseAka(tpl.newMsg->toAddr).Text();
}

std::string MsgBody(const Template& tpl) {
  NEEDS_MSG(tpl);
  return BodyText(msg);
}

std::string MsgDate(const Template& tpl) {
  NEEDS_MSG(tpl);
  return FtsDateText(msg.date);
}

std::string Date(const Template&) {
  return LocalTimeText(std::time(nullptr));
}

std::string MsgAge(const Template& tpl) {
  NEEDS_MSG(tpl);
  return std::to_string(AgeDays(msg.date));
}

std::string MaxAge(const Template& tpl) {
  return UnsignedOrNa(EffectiveMaxAge(tpl.rule));
}

std::string MsgOrigin(const Template& tpl) {
  NEEDS_MSG(tpl);
  return OriginText(msg);
}

std::string MsgTearline(const Template& tpl) {
  NEEDS_MSG(tpl);
  return TearlineText(msg);
}

std::string MsgNOrigin(const Template& tpl) {
  NEEDS_MSG(tpl);
  std::string text = OriginText(msg);
  // Without an origin line, a default origin line is built with the processed message's sender
  // address.
  if (text.empty()) return " * Origin: Default Velkor origin. (" + msg.fromAddr.Text() + ")";
  // OriginText starts with " + Origin:", so index 1 is the plus. Making it '*' restores " *
  // Origin:" and keeps the original text after it.
  text[1] = '*';
  return text;
}

std::string MsgNTearline(const Template& tpl) {
  NEEDS_MSG(tpl);
  std::string text = TearlineText(msg);
  if (text.empty()) return "--- " + DefaultTearlineText();
  // TearlineText starts with "-+-"; index 1 turns it back into "---" and keeps any value after it.
  text[1] = '-';
  return text;
}

std::string MsgAttachSize(const Template& tpl) {
  NEEDS_MSG(tpl);
  // The rule's own file inbound, when it has one, holds for its templates.
  FileInboundScope inbound(tpl.rule);
  long long size = AttachSize(msg);
  // A negative AttachSize means no names or an unreadable file, and prints as 0.
  return std::to_string(size < 0 ? 0 : size);
}

std::string MaxAttachSize(const Template& tpl) {
  return UnsignedOrNa(EffectiveMaxAttachSize(tpl.rule));
}

std::string Origin(const Template& tpl) {
  // The sender of the new message when one is bound, else the main address. Without an Origin
  // setting, the text between "Origin: " and the address is empty.
  const FtnAddr& from = tpl.newMsg != nullptr ? tpl.newMsg->fromAddr : MainAddress;
  return " * Origin: " + Cfg.Origin.value_or(std::string()) + " (" + from.Text() + ")";
}

std::string Tearline(const Template&) {
  return "--- " + (Cfg.Tearline ? *Cfg.Tearline : DefaultTearlineText());
}

std::string MsgLoops(const Template& tpl) {
  NEEDS_MSG(tpl);
  const std::string* loop = EffectiveLoopStr(tpl.rule);
  // When neither the rule nor the configuration gives a loop string, CountLoops receives a null
  // pointer.
  return std::to_string(msg.CountLoops(loop != nullptr ? loop->c_str() : nullptr));
}

std::string MsgAreaName(const Template& tpl) {
  NEEDS_MSG(tpl);
  // A message without the Echomail attribute gives "Unknown".
  if (!msg.Has(cMSG::Echomail)) return kUnknown;
  return msg.AreaName();
}

std::string MsgSize(const Template& tpl) {
  // Unlike the macros that use NEEDS_MSG, this one and MsgLines give 0 when no message is bound.
  return std::to_string(tpl.msg != nullptr ? tpl.msg->ByteCount() : 0u);
}

std::string MsgLines(const Template& tpl) {
  return std::to_string(tpl.msg != nullptr ? tpl.msg->LineCount() : 0);
}

std::string MsgRoutedVia(const Template& tpl) {
  NEEDS_MSG(tpl);
  return msg.RoutedVia();
}

std::string MsgID(const Template& tpl) {
  NEEDS_MSG(tpl);
  return ControlValue(msg, "\x01MSGID:");
}

std::string MsgReply(const Template& tpl) {
  NEEDS_MSG(tpl);
  return ControlValue(msg, "\x01REPLY:");
}

#undef NEEDS_MSG

}  // namespace

// Exactly kMacroCount entries. Each name is made only of ASCII letters, since ExpandInto reads a
// macro name as a run of letters, and no two names are equal ignoring case.
const std::array<Macro, kMacroCount> MacroTable = {{
    {"Nodelists", Nodelists},
    {"ToName", ToName},
    {"FromName", FromName},
    {"Subject", Subject},
    {"MsgHeader", MsgHeader},
    {"MsgKludges", MsgKludges},
    {"MsgVias", MsgVias},
    {"MsgAttr", MsgAttr},
    {"Sysop", Sysop},
    {"FromAddr", FromAddr},
    {"ToAddr", ToAddr},
    {"MyAddr", MyAddr},
    {"MsgBody", MsgBody},
    {"MsgDate", MsgDate},
    {"Date", Date},
    {"MsgAge", MsgAge},
    {"MaxAge", MaxAge},
    {"MsgOrigin", MsgOrigin},
    {"MsgTearline", MsgTearline},
    {"MsgNOrigin", MsgNOrigin},
    {"MsgNTearline", MsgNTearline},
    {"MsgAttachSize", MsgAttachSize},
    {"MaxAttachSize", MaxAttachSize},
    {"Origin", Origin},
    {"Tearline", Tearline},
    {"MsgLoops", MsgLoops},
    {"MsgAreaName", MsgAreaName},
    {"MsgSize", MsgSize},
    {"MsgLines", MsgLines},
    {"MsgRoutedVia", MsgRoutedVia},
    {"MsgID", MsgID},
    {"MsgReply", MsgReply},
}};

const Macro* FindMacro(std::string_view name) {
  // A linear search comparing whole names, so "Msg" does not match "MsgID" and no prefix matches.
  for (const Macro& macro : MacroTable)
    if (EqualNoCase(macro.name, name)) return &macro;
  return nullptr;
}
