#include "message/control_lines.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "ftn/fts_date.h"
#include "ftn/own_address.h"
#include "run/ascii_case.h"
#include "run/file_helpers.h"
#include "run/log_stream.h"
#include "run/settings.h"
#include "run/version.h"

namespace {

constexpr char kSoh = '\x01';
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr std::string_view kOriginStart = "* Origin:";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool IsOriginValue(const std::optional<std::string>& value) {
  return value && StartsWith(*value, kOriginStart);
}

// The line at the cursor, up to CR or NUL; the cursor moves past it and past
// every following CR and LF. Trailing spaces are removed (the first
// character always stays).
std::string_view TakeLine(const char*& cursor) {
  const char* start = cursor;
  while (*cursor != '\0' && *cursor != kCr) ++cursor;
  std::string_view line(start, static_cast<std::size_t>(cursor - start));
  while (*cursor == kCr || *cursor == kLf) ++cursor;
  while (line.size() > 1 && line.back() == ' ') line.remove_suffix(1);
  return line;
}

// Name before the first space; value after it and any further spaces.
void SplitLine(std::string_view line, std::string_view* name, std::string_view* value) {
  std::size_t space = line.find(' ');
  if (space == std::string_view::npos) {
    *name = line;
    *value = std::string_view();
    return;
  }
  *name = line.substr(0, space);
  std::size_t v = line.find_first_not_of(' ', space);
  *value = v == std::string_view::npos ? std::string_view() : line.substr(v);
}

// The point number of an FMPT or TOPT value; nullopt when it does not fit
// a component (such a value would set marker bits).
std::optional<std::int32_t> PointValue(const std::string& value) {
  long n = std::strtol(value.c_str(), nullptr, 10);
  if (n < 0 || n > 0xFFFF) return std::nullopt;
  return static_cast<std::int32_t>(n);
}

// The address between the last "(" and the last ")" of an origin line.
void ApplyOrigin(cMSG& msg, const std::string& value) {
  std::size_t open = value.rfind('(');
  if (open == std::string::npos) return;
  std::string inside = value.substr(open + 1);
  std::size_t close = inside.rfind(')');
  if (close != std::string::npos) inside.resize(close);
  FtnAddr addr;
  const char* p = inside.c_str();
  addr.Parse(p);
  if (addr.IsValid()) msg.fromAddr = addr;
}

void ApplyFlags(cMSG& msg, const std::string& value) {
  static const struct {
    const char* word;
    std::uint32_t bit;
  } kWords[] = {
      {"DIR", cMSG::Dir}, {"IMM", cMSG::Imm}, {"TFS", cMSG::TFS}, {"KFS", cMSG::KFS},
      {"PVT", cMSG::Pvt}, {"HLD", cMSG::Hld}, {"CRA", cMSG::Cra}, {"K/S", cMSG::KS},
      {"SNT", cMSG::Snt}, {"RCV", cMSG::Rcv}, {"FIL", cMSG::Att}, {"FRQ", cMSG::FRQ},
      {"RRQ", cMSG::RRQ}, {"CFM", cMSG::Cfm}, {"LOK", cMSG::Lok}, {"A/S", cMSG::AS},
  };
  std::size_t pos = 0;
  while (pos < value.size()) {
    std::size_t end = value.find(' ', pos);
    if (end == std::string::npos) end = value.size();
    std::string_view word(value.data() + pos, end - pos);
    for (const auto& w : kWords)
      if (EqualNoCase(word, w.word)) msg.attr |= w.bit;
    pos = end + 1;
  }
}

void ApplyIntl(cMSG& msg, const std::string& value) {
  const char* p = value.c_str();
  FtnAddr to;
  to.Parse(p);
  if (Log.Wants(105)) Log.Start(105) << "Parse INTL: ToAddr   == '" << to.Text() << "'" << '\n';
  if (to.IsValid()) {
    msg.toAddr.zone = to.zone;
    msg.toAddr.net = to.net;
    msg.toAddr.node = to.node;
  }
  FtnAddr from;
  from.Parse(p);
  if (Log.Wants(105)) Log.Start(105) << "Parse INTL: FromAddr == '" << from.Text() << "'" << '\n';
  if (from.IsValid()) {
    msg.fromAddr.zone = from.zone;
    msg.fromAddr.net = from.net;
    msg.fromAddr.node = from.node;
  }
}

void FillAbsent(std::int32_t& component, std::int32_t from) {
  if (component == MarkValue(MarkAbsent)) component = from;
}

void ApplyMsgId(cMSG& msg, const std::string& value) {
  const char* p = value.c_str();
  FtnAddr id;
  id.Parse(p);
  if (!id.IsValid()) return;
  if (Log.Wants(105)) Log.Start(105) << "MSGID is valid. FTN addr == '" << id.Text() << "'" << '\n';
  FillAbsent(msg.toAddr.zone, id.zone);
  FillAbsent(msg.fromAddr.zone, id.zone);
  FillAbsent(msg.fromAddr.net, id.net);
  FillAbsent(msg.fromAddr.node, id.node);
  FillAbsent(msg.fromAddr.point, id.point);
}

void FillOwnZones(cMSG& msg) {
  if (!Cfg.UseOwnZone) return;
  if (msg.fromAddr.zone == MarkValue(MarkAbsent)) FillOwnZone(msg.fromAddr);
  if (msg.toAddr.zone == MarkValue(MarkAbsent)) FillOwnZone(msg.toAddr);
}

// A line that may belong to the tail: SOH lines, SEEN-BY, origin, tearline.
bool IsTailLine(const char* line) {
  return *line == kSoh || std::strncmp(line, "SEEN-BY:", 8) == 0 ||
         std::strncmp(line, " * Origin:", 10) == 0 || std::strncmp(line, "--- ", 4) == 0 ||
         std::strncmp(line, "---\r", 4) == 0;
}

// Start of the tail: walks back from the end over tail lines (empty lines do
// not stop it); the first line of the text is never a tail line.
const char* FindTailStart(const char* text, const char* end) {
  const char* pos = end;
  const char* stop;  // a position inside the line where the walk ended
  for (;;) {
    while (pos > text && pos[-1] == kCr) --pos;
    const char* line = pos;
    while (line > text && line[-1] != kCr) --line;
    if (line == text) {
      stop = text + 1 <= end ? text + 1 : end;
      break;
    }
    if (!IsTailLine(line)) {
      stop = line;
      break;
    }
    pos = line - 1;  // on the CR that ends the line before
  }
  while (stop < end && *stop != kCr) ++stop;
  while (stop < end && *stop == kCr) ++stop;
  return stop;
}

// "zone:net/node" of an address (the point left out).
std::string NodeText(const FtnAddr& addr) {
  FtnAddr node = addr;
  node.point = 0;
  return node.Text();
}

std::string SerialText(std::uint32_t serial) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08lx", static_cast<unsigned long>(serial));
  return buf;
}

std::string MsgIdValue(const cMSG& msg) {
  return msg.fromAddr.Text() + " " + SerialText(NextMsgIdSerial());
}

void ApplyOriginRule(cMSG& msg, Kludge& line) {
  std::string value = *line.value;
  std::size_t open = value.rfind('(');
  if (open != std::string::npos) value.resize(open);
  value += '(';
  value += msg.fromAddr.Text();
  value += ')';
  line.Set(std::string(), std::move(value));
}

bool WriteBytes(std::FILE* stream, std::string_view bytes) {
  return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

// The "UTC:" offset, asked from the system once when the configuration
// gave none.
int UtcOffset() {
  if (Cfg.UTC < -12 || Cfg.UTC > 12) Cfg.UTC = LocalUtcOffset();
  return Cfg.UTC;
}

}  // namespace

void ParseKludgeLine(cMSG& msg, const char*& cursor) {
  if (*cursor == '\0') return;
  const std::string_view line = TakeLine(cursor);
  if (line.empty()) return;
  std::string_view name, value;
  SplitLine(line, &name, &value);
  if (Log.Wants(105))
    Log.Start(105) << "Split kludge. p == '" << name << "', p2 == '" << value << "'" << '\n';

  if (EqualNoCase(name, "\x01VIA")) {
    msg.vias.Add(line);
    return;
  }
  if (EqualNoCase(name, kFmptName)) {
    if (auto point = PointValue(std::string(value))) msg.fromAddr.point = *point;
  } else if (EqualNoCase(name, kToptName)) {
    if (auto point = PointValue(std::string(value))) msg.toAddr.point = *point;
  } else if (name.empty() && StartsWith(value, kOriginStart)) {
    ApplyOrigin(msg, std::string(value));
  } else if (EqualNoCase(name, kIntlName)) {
    ApplyIntl(msg, std::string(value));
  } else if (EqualNoCase(name, kFlagsName)) {
    ApplyFlags(msg, std::string(value));
  } else if (EqualNoCase(name, kMsgIdName)) {
    ApplyMsgId(msg, std::string(value));
  }
  msg.kludges.Add(line);
}

void ParseTailLine(cMSG& msg, const char*& cursor) {
  if (*cursor == '\0') return;
  const std::string_view line = TakeLine(cursor);
  if (line.empty()) return;
  std::string_view name, value;
  SplitLine(line, &name, &value);
  if (Log.Wants(105))
    Log.Start(105) << "Split Via. p == '" << name << "', p2 == '" << value << "'" << '\n';
  if (name.empty() && StartsWith(value, kOriginStart)) ApplyOrigin(msg, std::string(value));
  msg.vias.Add(line);
}

void ParseText(cMSG& msg, const char* text) {
  if (*text == '\0') {
    FillOwnZones(msg);
    return;
  }
  const char* cursor = text;
  // The body starts right after the CR that ends the last control line, so
  // empty lines between control lines and body stay in the body.
  const char* body_start = text;
  auto take_control_line = [&] {
    const char* eol = cursor + std::strcspn(cursor, "\r");
    ParseKludgeLine(msg, cursor);
    body_start = *eol == kCr ? eol + 1 : eol;
  };
  if (std::strncmp(text, "AREA:", 5) == 0) {
    std::size_t len = std::strcspn(text + 5, "\r\n");
    msg.SetAreaName(std::string_view(text + 5, len));
    take_control_line();
    msg.attr |= cMSG::Echomail;
  }
  while (*cursor == kSoh) take_control_line();
  const char* end = cursor + std::strlen(cursor);

  const char* tail_start = FindTailStart(text, end);
  // When the walk went back into the control lines, every line after them
  // is a tail line; empty lines in front of them stay with the body.
  const bool only_tail = tail_start <= body_start && body_start < end;
  if (only_tail) {
    tail_start = body_start;
    while (tail_start < end && *tail_start == kCr) ++tail_start;
  }
  if (tail_start > body_start || only_tail) {
    const char* p = tail_start;
    while (*p != '\0') ParseTailLine(msg, p);
    if (tail_start > body_start) msg.SetBody(body_start, tail_start - body_start);
  }
  FillOwnZones(msg);
}

// Netmail between two known, different zones: the stored and the packed
// message have no zone fields, so only an INTL line carries the zones
// (FTS-4001 asks for one on every inter-zone netmail).
bool IsInterZone(const cMSG& msg) {
  if (msg.Has(cMSG::Echomail)) return false;
  const unsigned from = ComponentNumber(msg.fromAddr.zone), to = ComponentNumber(msg.toAddr.zone);
  return from != 0 && to != 0 && from != to;
}

void NormalizeKludges(cMSG& msg, IntlLine intl) {
  bool have_intl = false, have_msgid = false, have_fmpt = false, have_topt = false,
       have_flags = false;
  const std::string flags = msg.FlagsText();
  for (Kludge& k : msg.kludges) {
    if (!k.name) continue;
    const std::string& name = *k.name;
    if (EqualNoCase(name, kIntlName)) {
      have_intl = true;
      k.value = NodeText(msg.toAddr) + " " + NodeText(msg.fromAddr);
    } else if (EqualNoCase(name, kMsgIdName)) {
      have_msgid = true;
      if (msg.attr & cMSG::NewMsgId) k.value = MsgIdValue(msg);
    } else if (EqualNoCase(name, kFmptName)) {
      have_fmpt = true;
      unsigned point = ComponentNumber(msg.fromAddr.point);
      if (point != 0)
        k.value = std::to_string(point);
      else
        k.Set(std::nullopt, std::nullopt);
    } else if (EqualNoCase(name, kToptName)) {
      have_topt = true;
      unsigned point = ComponentNumber(msg.toAddr.point);
      if (point != 0)
        k.value = std::to_string(point);
      else
        k.Set(std::nullopt, std::nullopt);
    } else if (IsOriginValue(k.value)) {
      ApplyOriginRule(msg, k);
    } else if (EqualNoCase(name, kFlagsName)) {
      have_flags = true;
      if (!flags.empty())
        k.value = flags;
      else
        k.Set(std::nullopt, std::nullopt);
    }
  }
  for (Kludge& k : msg.vias)
    if (k.name && IsOriginValue(k.value)) ApplyOriginRule(msg, k);

  const bool want_intl =
      Cfg.ForceINTL || (intl == IntlLine::BetweenZones && IsInterZone(msg));
  if (want_intl && !have_intl)
    msg.kludges.Append(Kludge(kIntlName, NodeText(msg.toAddr) + " " + NodeText(msg.fromAddr)));
  if (!have_msgid) msg.kludges.Append(Kludge(kMsgIdName, MsgIdValue(msg)));
  if (!have_fmpt && ComponentNumber(msg.fromAddr.point) != 0)
    msg.kludges.Append(Kludge(kFmptName, std::to_string(ComponentNumber(msg.fromAddr.point))));
  if (!have_topt && ComponentNumber(msg.toAddr.point) != 0)
    msg.kludges.Append(Kludge(kToptName, std::to_string(ComponentNumber(msg.toAddr.point))));
  if (!have_flags && !flags.empty()) msg.kludges.Append(Kludge(kFlagsName, flags));

  // Tail order: the first tearline, the first origin line, then the rest.
  auto& lines = msg.vias.lines();
  auto tear = lines.end(), origin = lines.end();
  for (auto it = lines.begin(); it != lines.end(); ++it) {
    if (tear == lines.end() && it->name && *it->name == "---") tear = it;
    if (origin == lines.end() && IsOriginValue(it->value)) origin = it;
  }
  if (tear == lines.end() && origin == lines.end()) return;
  Kludges::List ordered;
  if (tear != lines.end()) ordered.splice(ordered.end(), lines, tear);
  if (origin != lines.end()) ordered.splice(ordered.end(), lines, origin);
  for (auto it = lines.begin(); it != lines.end(); ++it) {
    bool is_tear = it->name && *it->name == "---";
    if (is_tear || IsOriginValue(it->value)) continue;
    ordered.push_back(std::move(*it));
  }
  lines = std::move(ordered);
}

void AppendText(cMSG& msg, std::string& out) {
  NormalizeKludges(msg, IntlLine::BetweenZones);
  for (const Kludge& k : msg.kludges) {
    if (!k.name) continue;
    out += *k.name;
    if (k.value) {
      out += ' ';
      out += *k.value;
    }
    out += kCr;
  }
  if (!(msg.attr & cMSG::Empty) && msg.body && !msg.body->empty()) {
    out += *msg.body;
    if (msg.body->back() != kCr) out += kCr;
  }
  for (const Kludge& k : msg.vias) {
    if (!k.name) continue;
    k.AppendTo(out);
  }
  out += '\0';
}

int WriteText(cMSG& msg, std::FILE* stream) {
  std::string text;
  AppendText(msg, text);
  return WriteBytes(stream, text) ? 1 : 0;
}

void DeleteOurVia(cMSG& msg, Kludges& list) {
  Kludge* last = list.Last();
  if (last == nullptr || !last->name || !last->value) return;
  if (!EqualNoCase(*last->name, kViaName)) return;
  std::string ours = ChooseAka(msg.toAddr).Text() + " ";
  if (!StartsWith(*last->value, ours)) return;
  if (last->value->find(" Velkor ") == std::string::npos) return;
  if (Cfg.LogLevel >= 5) {
    Log.Start(105) << "Delete our via. Via is '" << ours << "'" << '\n';
    Log.Start(105) << " Via (or Klu) in msg: " << *last->name << " '--' " << *last->value << '\n';
  }
  list.RemoveLast();
}

void AddVia(cMSG& msg) {
  DeleteOurVia(msg, msg.vias);
  DeleteOurVia(msg, msg.kludges);
  int offset = UtcOffset();
  std::string our = ChooseAka(msg.toAddr).Text();
  std::time_t now = std::time(nullptr);
  char stamp[64];
  std::string line;
  if (!Cfg.UseNewVia) {
    std::tm tm{};
    localtime_r(&now, &tm);
    line.reserve(80);
    line += kViaName;
    line += ' ';
    line += our;
    line += ' ';
    line += kVelkorName;
    line += ' ';
    line += kVelkorVersion;
    line += ' ';
    // "%02d %s %d %02d:%02d:%02d UTC%+03d00", built without printf: this
    // runs for every routed message.
    auto two_digits = [&line](int n) {
      if (n >= 0 && n < 10) line += '0';
      line += std::to_string(n);
    };
    two_digits(tm.tm_mday);
    line += ' ';
    line += MonthNames[tm.tm_mon];
    line += ' ';
    line += std::to_string(tm.tm_year + 1900);
    line += ' ';
    two_digits(tm.tm_hour);
    line += ':';
    two_digits(tm.tm_min);
    line += ':';
    two_digits(tm.tm_sec);
    line += " UTC";
    line += offset < 0 ? '-' : '+';
    const int hours = offset < 0 ? -offset : offset;
    if (hours < 10) line += '0';
    line += std::to_string(hours);
    line += "00";
  } else {
    std::time_t utc = now - static_cast<std::time_t>(offset) * 3600;
    std::tm tm{};
    localtime_r(&utc, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d.%H%M%S", &tm);
    line = std::string(kViaName) + " " + our + " @" + stamp + ".UTC " + kVelkorName + " " +
           kVelkorVersion;
  }
  // The line has no line end, no trailing blank and no origin: it goes in
  // as it stands, through the general reading only when that is traced.
  if (Log.Wants(105)) {
    const char* p = line.c_str();
    ParseTailLine(msg, p);
  } else {
    msg.vias.Add(line);
  }
}
