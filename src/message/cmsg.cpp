/*
 * Implements the message's lines and header fields. Kludge turns one line back into name, space,
 * value and CR, either on a stream or into a string, and Kludges splits raw lines at their first
 * space. cMSG keeps its texts in fixed NUL-padded fields through SetField and FieldText. It
 * converts attribute bits to dump words, FLAGS words and FTS-0001 words through the two tables
 * below, and logs a full dump at level 105.
 */
#include "message/cmsg.h"

#include <algorithm>
#include <cstring>

#include "ftn/fts_date.h"
#include "run/ascii_case.h"
#include "run/log_stream.h"
#include "run/oem_text.h"

namespace {

// One attribute bit with its dump word, FLAGS word (written ones only) and
// FTS-0001 attribute bit; in the order of the dump texts.
struct AttrInfo {
  std::uint32_t bit;
  const char* text;
  // 0 means the bit has no FTS-0001 counterpart; ToFtsAttr and FromFtsAttr skip such entries.
  std::uint16_t fts;
};

// Table order is the order of AttrText, e.g. Pvt, KS and AS set give "Pvt K/S A/S". No entry
// carries 0x0400, so that FTS bit is neither produced nor read.
constexpr AttrInfo kAttrTable[] = {
    {cMSG::Pvt, "Pvt", 0x0001}, {cMSG::Cra, "Cra", 0x0002}, {cMSG::Rcv, "Rcv", 0x0004},
    {cMSG::Snt, "Snt", 0x0008}, {cMSG::Att, "Att", 0x0010}, {cMSG::Trn, "Trn", 0x0020},
    {cMSG::Orp, "Orp", 0x0040}, {cMSG::KS, "K/S", 0x0080},  {cMSG::Loc, "Loc", 0x0100},
    {cMSG::Hld, "Hld", 0x0200}, {cMSG::FRQ, "FRQ", 0x0800}, {cMSG::RRQ, "RRQ", 0x1000},
    {cMSG::IRR, "IRR", 0x2000}, {cMSG::ARQ, "ARQ", 0x4000}, {cMSG::FURQ, "FURQ", 0x8000},
    {cMSG::Dir, "Dir", 0},      {cMSG::Imm, "Imm", 0},      {cMSG::Cfm, "Cfm", 0},
    {cMSG::TFS, "TFS", 0},      {cMSG::KFS, "KFS", 0},      {cMSG::Scn, "Scn", 0},
    {cMSG::Lok, "Lok", 0},      {cMSG::AS, "A/S", 0},
};

struct FlagWord {
  std::uint32_t bit;
  const char* word;
};
// The words a written FLAGS line carries, in their order.
constexpr FlagWord kWrittenFlags[] = {
    {cMSG::Dir, "DIR"}, {cMSG::Imm, "IMM"}, {cMSG::Cfm, "CFM"}, {cMSG::TFS, "TFS"},
    {cMSG::KFS, "KFS"}, {cMSG::Lok, "LOK"}, {cMSG::AS, "A/S"},
};

// A field with no NUL yields all size bytes, e.g. a 36-character name that fills fromName
// entirely.
std::string FieldText(const char* field, std::size_t size) {
  const void* nul = std::memchr(field, 0, size);
  std::size_t len = nul ? static_cast<const char*>(nul) - field : size;
  return std::string(field, len);
}

// Copies text into a fixed field, NUL padded; at most max_len characters.
void SetField(char* field, std::size_t size, std::size_t max_len, std::string_view text) {
  // Clearing first pads everything after the text with NUL; when max_len equals size the text can
  // fill the field with no NUL left.
  std::memset(field, 0, size);
  std::size_t len = std::min(text.size(), max_len);
  // A text field ends at its first NUL.
  const void* nul = std::memchr(text.data(), 0, len);
  // An embedded NUL in the view shortens the copy, so the stored text never reads past it.
  if (nul) len = static_cast<const char*>(nul) - text.data();
  std::memcpy(field, text.data(), len);
}

const char kDashes[] = "------------------------------------------------------";

}  // namespace

// ---------------------------------------------------------------- Kludge

void Kludge::Set(std::optional<std::string> n, std::optional<std::string> v) {
  name = std::move(n);
  value = std::move(v);
}

// Stops at the first failing write; the numbers 1 to 4 in the debug line tell which write failed.
// An empty name writes nothing for the name, and an empty value writes neither space nor value.
int Kludge::Save(std::FILE* stream) const {
  if (name && !name->empty() &&
      std::fwrite(name->data(), 1, name->size(), stream) != name->size()) {
    Log.Start(105) << "Kludge::Save!--1>" << '\n';
    return 0;
  }
  if (value && !value->empty()) {
    if (std::fputc(' ', stream) == EOF) {
      Log.Start(105) << "Kludge::Save!--2>" << '\n';
      return 0;
    }
    if (std::fwrite(value->data(), 1, value->size(), stream) != value->size()) {
      Log.Start(105) << "Kludge::Save!--3>" << '\n';
      return 0;
    }
  }
  if (std::fputc('\r', stream) == EOF) {
    Log.Start(105) << "Kludge::Save!--4>" << '\n';
    return 0;
  }
  return 1;
}

// Appends an empty name as nothing, so the bytes match those Save writes.
void Kludge::AppendTo(std::string& out) const {
  if (name) out += *name;
  if (value && !value->empty()) {
    out += ' ';
    out += *value;
  }
  out += '\r';
}

void Kludge::Print() const {
  Log.Start(105);
  if (name) Log << "'" << *name << "'";
  if (value) Log << " --- '" << *value << "'";
  Log << '\n';
}

// ---------------------------------------------------------------- Kludges

void Kludges::Add(std::string_view line) {
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  // A line made only of spaces is empty after trimming and adds no entry.
  if (line.empty()) return;
  std::size_t space = line.find(' ');
  if (space == std::string_view::npos) {
    // No space: the value stays nullopt, e.g. a bare tearline "---" gives name "---" and no value.
    lines_.emplace_back(std::string(line), std::nullopt);
    return;
  }
  // Spaces after the first are skipped, e.g. "SEEN-BY:  1/2 3" gives name "SEEN-BY:" and value
  // "1/2 3".
  std::string_view value = line.substr(space + 1);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  lines_.emplace_back(std::string(line.substr(0, space)), std::string(value));
}

void Kludges::Print() const {
  for (const Kludge& k : lines_) k.Print();
}

// ---------------------------------------------------------------- cMSG

cMSG::cMSG() {
  fromAddr.Clear();
  toAddr.Clear();
  // Clear leaves date alone, so date keeps its member initializer 0.
  Clear();
}

void cMSG::Clear() {
  body.reset();
  std::memset(subject, 0, sizeof subject);
  std::memset(fromName, 0, sizeof fromName);
  std::memset(toName, 0, sizeof toName);
  std::memset(fill, 0, sizeof fill);
  std::memset(areaName, 0, sizeof areaName);
  std::memset(routedVia, 0, sizeof routedVia);
  fromAddr.Clear();
  toAddr.Clear();
  cost = 0;
  timesRead = 0;
  replyTo = 0;
  nextReply = 0;
  // Only Empty is set, matching the body reset above.
  attr = Empty;
  fromPacket = false;
  sentByRoute = false;
  kludges.Clear();
  vias.Clear();
}

void cMSG::SetBody(const char* bytes, std::size_t length) {
  // With length 0 the body becomes an empty string rather than nullopt, and Empty is still
  // cleared.
  const void* nul = length ? std::memchr(bytes, 0, length) : nullptr;
  if (nul) length = static_cast<const char*>(nul) - bytes;
  body = std::string(bytes, length);
  attr &= ~Empty;
}

void cMSG::SetSubject(std::string_view text) {
  SetField(subject, kSubjectSize, kSubjectSize, text);
}
void cMSG::SetFromName(std::string_view text) {
  SetField(fromName, kNameSize, kNameSize, text);
}
void cMSG::SetToName(std::string_view text) {
  SetField(toName, kNameSize, kNameSize, text);
}
void cMSG::SetAreaName(std::string_view text) {
  // The area name and routed-via fields keep one byte for a NUL, so they always end in one;
  // subject and names may fill their fields completely.
  SetField(areaName, kAreaNameSize, kAreaNameSize - 1, text);
}
void cMSG::SetRoutedVia(std::string_view text) {
  SetField(routedVia, kRoutedViaSize, kRoutedViaSize - 1, text);
}
std::string cMSG::Subject() const {
  return FieldText(subject, kSubjectSize);
}
std::string cMSG::FromName() const {
  return FieldText(fromName, kNameSize);
}
std::string cMSG::ToName() const {
  return FieldText(toName, kNameSize);
}
std::string cMSG::AreaName() const {
  return FieldText(areaName, kAreaNameSize);
}
std::string cMSG::RoutedVia() const {
  return FieldText(routedVia, kRoutedViaSize);
}

std::string cMSG::AttrText() const {
  std::string text;
  for (const AttrInfo& a : kAttrTable) {
    if (!(attr & a.bit)) continue;
    if (!text.empty()) text += ' ';
    text += a.text;
  }
  return text;
}

std::string cMSG::FlagsText() const {
  std::string text;
  for (const FlagWord& f : kWrittenFlags) {
    if (!(attr & f.bit)) continue;
    if (!text.empty()) text += ' ';
    text += f.word;
  }
  return text;
}

std::uint16_t cMSG::ToFtsAttr() const {
  std::uint16_t word = 0;
  for (const AttrInfo& a : kAttrTable)
    if (a.fts != 0 && (attr & a.bit)) word |= a.fts;
  return word;
}

void cMSG::FromFtsAttr(std::uint16_t word) {
  for (const AttrInfo& a : kAttrTable)
    if (a.fts != 0 && (word & a.fts)) attr |= a.bit;
}

// table needs 256 entries, since each byte indexes it as an unsigned char. The fixed fields are
// mapped over their full size, padding included; areaName and routedVia are left unmapped.
void cMSG::Recode(const unsigned char* table) {
  auto map = [table](char& c) { c = static_cast<char>(table[static_cast<unsigned char>(c)]); };
  if (body) {
    for (char& c : *body) map(c);
    // A table that maps a byte to NUL ends the body there, as it would end
    // a NUL-terminated text.
    std::size_t nul = body->find('\0');
    if (nul != std::string::npos) body->resize(nul);
  }
  for (char& c : subject) map(c);
  for (char& c : fromName) map(c);
  for (char& c : toName) map(c);
}

// Counts lines in both lists whose name is "\x01VIA" in any case and whose value contains text as
// a substring. Lines with no name or no value are skipped, and a null text gives 0.
int cMSG::CountLoops(const char* text) const {
  if (text == nullptr) return 0;
  int count = 0;
  auto count_in = [&](const Kludges& list) {
    for (const Kludge& k : list) {
      if (!k.name || !k.value) continue;
      if (!EqualNoCase(*k.name, "\x01VIA")) continue;
      if (k.value->find(text) != std::string::npos) ++count;
    }
  };
  count_in(vias);
  count_in(kludges);
  return count;
}

int cMSG::LineCount() const {
  if (!body) return 0;
  // Examples: "a\rb" gives 1 CR plus 1, so 2; "a\rb\r" gives 2; an empty body gives 1.
  int count = static_cast<int>(std::count(body->begin(), body->end(), '\r'));
  if (body->empty() || body->back() != '\r') ++count;
  return count;
}

unsigned cMSG::ByteCount() const {
  return body ? static_cast<unsigned>(body->size()) : 0;
}

void cMSG::Dump() const {
  Log.Start(105) << kDashes << '\n';
  Log.Start(105) << "Message is " << ((attr & Empty) ? "Empty" : "not Empty") << '\n';
  Log.Start(105) << "Message is " << ((attr & Echomail) ? "Echomail" : "Netmail") << '\n';
  if (attr & Echomail) Log.Start(105) << "Area: " << AreaName() << '\n';
  Log.Start(105) << "Kludges:" << '\n';
  kludges.Print();
  Log.Start(105) << "Vias:" << '\n';
  vias.Print();
  Log.Start(105) << kDashes << '\n';
  Log.Start(105) << "From : " << OemText{FromName()} << " (" << fromAddr.Text() << ")" << '\n';
  Log.Start(105) << "To   : " << OemText{ToName()} << " (" << toAddr.Text() << ")" << '\n';
  Log.Start(105) << "Attr : " << AttrText() << '\n';
  Log.Start(105) << "Subj : " << OemText{Subject()} << '\n';
  Log.Start(105) << "Time : " << FtsDateText(date) << '\n';
  std::time_t now = std::time(nullptr);
  // Whole days since date, truncated, e.g. 3.5 days ago gives 3. The age is 0 when the date is
  // unknown (0) or lies in the future.
  long age = (date == 0 || date > now) ? 0 : static_cast<long>((now - date) / 86400);
  Log.Start(105) << "Age  : " << age << '\n';
  Log.Start(105) << "Bytes: " << ByteCount() << '\n';
  Log.Start(105) << "Lines: " << LineCount() << '\n';
  Log.Start(105) << kDashes << '\n';
}
