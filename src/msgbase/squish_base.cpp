#include "msgbase/squish_base.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "ftn/fts_date.h"
#include "ftn/own_address.h"
#include "message/control_lines.h"
#include "msgbase/jam/jam_area.h"
#include "msgbase/msgbase_check_points.h"
#include "msgbase/squish/squish_area.h"
#include "platform/stored_hash.h"
#include "platform/little_endian.h"
#include "run/check_point.h"
#include "run/log_stream.h"
#include "run/run_mode.h"
#include "run/settings.h"
#include "run/stop_signal.h"

namespace {

area::DateFields ToFields(std::time_t t) {
  if (t == 0) return area::DateFields{};
  std::tm tm{};
  localtime_r(&t, &tm);
  return area::DateFields::FromTm(tm);
}

// A hash of what stays of a stored message's header when another program
// packs the area or marks the message: the names, the subject, the
// addresses and the date written.
std::uint64_t HeaderStamp(const area::Header& h) {
  // The hashes of the texts and the numbers, back to back: nothing to
  // allocate, as it runs for every message read.
  unsigned char bytes[3 * 8 + 14 * 4];
  unsigned char* at = bytes;
  for (const std::string* text : {&h.from, &h.to, &h.subject}) {
    const std::uint64_t hash = StoredHash(*text);
    le::Put32(at, static_cast<std::uint32_t>(hash));
    le::Put32(at + 4, static_cast<std::uint32_t>(hash >> 32));
    at += 8;
  }
  const area::DateFields& d = h.written;
  for (const int field : {int{h.orig.zone}, int{h.orig.net}, int{h.orig.node}, int{h.orig.point},
                          int{h.dest.zone}, int{h.dest.net}, int{h.dest.node}, int{h.dest.point},
                          d.year, d.month, d.day, d.hour, d.minute, d.second}) {
    le::Put32(at, static_cast<std::uint32_t>(field));
    at += 4;
  }
  return StoredHash(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

std::time_t FromFields(const area::DateFields& d) {
  if (d.Empty()) return 0;
  std::tm tm = d.ToTm();
  return std::mktime(&tm);
}

area::Addr ToAddr(const FtnAddr& a) {
  return area::Addr{static_cast<std::uint16_t>(ComponentNumber(a.zone)),
                    static_cast<std::uint16_t>(ComponentNumber(a.net)),
                    static_cast<std::uint16_t>(ComponentNumber(a.node)),
                    static_cast<std::uint16_t>(ComponentNumber(a.point))};
}

FtnAddr FromAddr(const area::Addr& a) {
  return FtnAddr(a.zone, a.net, a.node, a.point);
}

// Adds the bits of the generic attribute word to msg.
void AddAttr(const area::Header& h, cMSG& msg) {
  msg.FromFtsAttr(static_cast<std::uint16_t>(h.attr & 0xFFFF));
  if (h.attr & area::kAttrScanned) msg.attr |= cMSG::Scn;
  if (h.attr & area::kAttrLocked) msg.attr |= cMSG::Lok;
}

// A kludge or tail line as stored, without CR: the name, then a blank and
// the value, as Kludge::Save writes it. A line that began with a blank
// (" * Origin: ...") has an empty name and gets its blank back.
void AppendLine(const Kludge& k, std::string* out) {
  if (k.Deleted()) return;
  std::string line = *k.name;
  if (k.value && !k.value->empty()) {
    line += ' ';
    line += *k.value;
  }
  for (char c : line)
    if (c != '\r') out->push_back(c);
}

}  // namespace

area::Message ToAreaMessage(cMSG& msg) {
  area::Message out;
  area::Header& h = out.header;
  h.from = msg.FromName();
  h.to = msg.ToName();
  h.subject = msg.Subject();
  h.ftscDate = FtsDateText(msg.date);
  h.written = ToFields(msg.date);
  h.arrived = ToFields(std::time(nullptr));
  h.orig = ToAddr(msg.fromAddr);
  h.dest = ToAddr(msg.toAddr);
  h.attr = msg.ToFtsAttr();
  if (msg.Has(cMSG::Scn)) h.attr |= area::kAttrScanned;
  if (msg.Has(cMSG::Lok)) h.attr |= area::kAttrLocked;
  h.replyTo = msg.replyTo;
  NormalizeKludges(msg);
  for (const Kludge& k : msg.kludges) AppendLine(k, &out.control);
  if (!msg.Has(cMSG::Empty) && msg.body) {
    out.text = *msg.body;
    if (!out.text.empty() && out.text.back() != '\r' && out.text.back() != '\n') {
      const char last = out.text.back();
      Log.Start(105) << "MSGAPI::WriteOneMsg: last char == '" << static_cast<int>(last) << "'("
                     << last << ") " << '\n';
      Log.Start(105) << "MSGAPI::WriteOneMsg: Add tail newline. " << '\n';
      out.text += '\r';
    }
  }
  for (const Kludge& k : msg.vias) {
    if (k.Deleted()) continue;
    AppendLine(k, &out.text);
    out.text += '\r';
  }
  Log.Start(105) << "BodyLen: " << out.text.size() << '\n';
  return out;
}

void FromAreaMessage(const area::Message& in, cMSG& msg) {
  area::Header h = in.header;
  area::ConvertControlInfo(in.control, &h);
  msg.SetFromName(h.from);
  msg.SetToName(h.to);
  msg.SetSubject(h.subject);
  msg.date = FromFields(h.written);
  msg.fromAddr = FromAddr(h.orig);
  msg.toAddr = FromAddr(h.dest);
  if (Cfg.UseOwnZone) {
    if (h.orig.zone == 0) FillOwnZone(msg.fromAddr);
    if (h.dest.zone == 0) FillOwnZone(msg.toAddr);
  }
  AddAttr(h, msg);
  msg.replyTo = h.replyTo;
  // Text before the first SOH is one more control line (an "AREA:" line).
  std::size_t pos = 0;
  std::string piece;
  while (pos < in.control.size()) {
    std::size_t end = in.control.find('\x01', pos + 1);
    if (end == std::string::npos) end = in.control.size();
    piece.assign(in.control, pos, end - pos);
    const char* cursor = piece.c_str();
    if (!piece.empty()) ParseKludgeLine(msg, cursor);
    pos = end;
  }
  ParseText(msg, in.text.c_str());
  if (h.dest.net == 0 && h.dest.node == 0) msg.toAddr = ChooseAka(msg.fromAddr);
}

// ------------------------------------------------------------ the base

area::Code SQUISH::OpenArea(const std::string& name, bool create) {
  const std::string path = name.substr(1);
  area_.reset();
  area::Code code;
  problem_.clear();
  if (prefix_ == '$') {
    std::unique_ptr<squish::SquishArea> a;
    // A check or a dry run mends nothing.
    code = squish::SquishArea::Open(path, create, &a, files_, &problem_, !ReadOnlyRun());
    if (a && a->Mended() != 0)
      Log.Start(101) << "Message base '" << name
                     << "': an interrupted write had left index records twice: " << a->Mended()
                     << " taken out\n";
    // A walk that routes or deletes message after message would move the
    // whole index down at every kill; the numbers are settled at the close
    // (or the next Rewind) instead.
    if (a) a->DeferRenumbering();
    area_ = std::move(a);
  } else {
    std::unique_ptr<jam::JamArea> a;
    code = jam::JamArea::Open(path, create, &a, files_, &problem_);
    if (a) a->KeepWritesIn(&jamWrites_);
    area_ = std::move(a);
  }
  return code;
}

void SQUISH::Reset() {
  name_.reset();
  if (area_) area_->Close();
  area_.reset();
  MsgNum_ = 0;
  tMsgNum_ = 0;
  deleted_ = false;
  readId_ = 0;
  readStamp_ = 0;
  stampKnown_ = false;
  walkEnd_.reset();
  lastWritten_ = 0;
  problem_.clear();
  jamWrites_ = jam::WriteMemo{};
}

int SQUISH::Set(const std::string& name, SetPurpose purpose) {
  Reset();
  if (name.empty() || (name[0] != '$' && name[0] != '@')) return 0;
  code_ = area::Code::None;
  // A check or a dry run creates nothing.
  // Nor does finishing a stopped run's deletion.
  const bool create = Cfg.CreateMissingBase && !ReadOnlyRun() && purpose != ForFinish;
  errno = 0;
  code_ = OpenArea(name, create);
  const std::string path = name.substr(1);
  const bool valid =
      name[0] == '$' ? squish::SquishArea::Validate(path) : jam::JamArea::Validate(path);
  if (code_ != area::Code::None && !valid && Cfg.CreateMissingBase && purpose != ForFinish &&
      WouldChange("create message base " + name)) {
    // Only traced; the base stands as made.
    area_.reset();
    name_ = name;
    return 1;
  }
  if (code_ != area::Code::None) {
    Log.Start(105) << (create ? "SQUISH.Set: Unable to create message base '"
                              : "SQUISH.Set: Unable to open message base '")
                   << name << "', code: " << area::Number(code_) << ", errno: " << errno << '\n';
    area_.reset();
    // An area whose files are all there but damaged is no fault of the
    // configuration: the scan reports it and goes on with the other bases.
    if (!valid) return 0;
    Log.Start(105) << "SQUISH.Set: " << problem_ << '\n';
    // A check still counts it: the scan would skip this base.
    if (CurrentRunMode() == RunMode::Check) {
      Log.Start(100) << "Message base '" << name << "' cannot be opened: " << problem_ << '\n';
      NoteProblem();
    }
    name_ = name;
    return 1;
  }
  area_->Close();
  area_.reset();
  if (!valid) return 0;
  name_ = name;
  return 1;
}

int SQUISH::Open() {
  if (!name_) return 0;
  errno = 0;
  code_ = OpenArea(*name_, false);
  if (code_ != area::Code::None) {
    if (problem_.empty()) problem_ = "the area's files cannot be opened";
    Log.Start(100) << "SQUISH.Open: Unable to open message base '" << *name_
                   << "', code: " << area::Number(code_) << ", errno: " << errno << '\n';
    area_.reset();
    return 0;
  }
  return 1;
}

void SQUISH::Close() {
  if (area_) area_->Close();
  area_.reset();
}

std::string SQUISH::MsgName() {
  return name_.value_or("") + "#" + std::to_string(tMsgNum_) + "(" + std::to_string(MsgNum_) + ")";
}

WalkResult SQUISH::EmptyOrUnreadable() {
  // The highest number is 0 for an empty area and for one whose header
  // cannot be read; the search for a message tells them apart, as it
  // stops at the damage.
  std::uint32_t found = 0;
  if (area_->FindPresent(1, 0xFFFFFFFFu, nullptr, &found) != area::Code::None)
    return WalkResult::AtEnd;
  problem_ = area_->Problem();
  if (problem_.empty()) problem_ = "the area's header cannot be read";
  Log.Start(105) << "SQUISH.Rewind: " << problem_ << '\n';
  return WalkResult::Failed;
}

WalkResult SQUISH::Rewind() {
  if (!area_ || !name_) {
    problem_ = "the base is not open";
    return WalkResult::Failed;
  }
  SetCheckPoint(kCpMsgRewind);
  // The area is looked at afresh: what an earlier walk took as known (the
  // header, the file sizes) is read again, so files that can no longer be
  // read fail the walk here instead of passing for an empty area.
  // The area stays open as it was when that fails, for a later Rewind.
  // The kills of the walk before are settled first: the numbers of this
  // walk must not move under it.
  area_->SettleKills();
  std::unique_ptr<area::Area> before = std::move(area_);
  code_ = OpenArea(*name_, false);
  if (code_ != area::Code::None) {
    if (problem_.empty()) problem_ = "the area's files cannot be opened";
    area_ = std::move(before);
    return WalkResult::Failed;
  }
  const std::uint32_t high = area_->HighMsg();
  Log.Start(105) << "-------- Rewind base --------" << '\n';
  Log.Start(105) << "Base name: " << name_.value_or("") << '\n';
  Log.Start(105) << "High message number: " << high << '\n';
  const std::string numbering = area_->NumberingProblem();
  if (!numbering.empty())
    Log.Start(100) << "Message base '" << BaseName() << "': " << numbering << '\n';
  if (high == 0) return EmptyOrUnreadable();
  MsgNum_ = 0;
  tMsgNum_ = 0;
  deleted_ = false;
  readId_ = 0;
  walkEnd_.reset();
  return Next();
}

WalkResult SQUISH::Next() {
  // The debug lines of every step are built only when they are written.
  const bool trace = Log.Wants(105);
  if (trace)
    Log.Start(105) << "(1) SQUISH.Next: MsgNum == " << MsgNum_ << " tMsgNum == " << tMsgNum_
                   << '\n';
  if (!area_) return WalkResult::AtEnd;
  readId_ = 0;
  if (deleted_)
    deleted_ = false;
  else
    ++MsgNum_;
  ++tMsgNum_;
  // The highest number is read once per step. Absent numbers are skipped
  // by the area, which crosses the records it holds, not every number, and
  // gives up the walk when a stop signal comes.
  std::uint32_t high = area_->HighMsg();
  if (high == 0) return EmptyOrUnreadable();
  if (walkEnd_ && *walkEnd_ < high) high = *walkEnd_;
  if (MsgNum_ == 0 || MsgNum_ > high) return WalkResult::AtEnd;
  std::uint32_t found = 0;
  if (area_->FindPresent(MsgNum_, high, StopRequested, &found) != area::Code::None)
    return WalkResult::AtEnd;
  MsgNum_ = found;
  if (trace)
    Log.Start(105) << "(W) SQUISH.Next: MsgNum == " << MsgNum_ << " tMsgNum == " << tMsgNum_
                   << '\n';
  code_ = area::Code::None;
  return WalkResult::AtMessage;
}

ReadResult SQUISH::ReadMsg(cMSG& msg) {
  if (!area_) return ReadResult::Damaged;
  SetCheckPoint(kCpMsgRead);
  const bool trace = Log.Wants(105);
  if (trace) Log.Start(105) << "MSGAPI::ReadMsg CHP == " << kCpMsgRead << '\n';
  area::Message in;
  errno = 0;
  readId_ = 0;
  code_ = area_->Read(MsgNum_, &in);
  if (code_ != area::Code::None) {
    problem_ = area_->Problem();
    Log.Start(105) << "MSGAPI:MsgOpenMsg: Unable to open message '" << MsgName()
                   << "', code: " << area::Number(code_) << ", errno: " << errno << '\n';
    errno = 0;
    // A frame another program is rewriting is busy, and a message another
    // program removed since the walk found it is gone, not damaged.
    if (code_ == area::Code::Share) return ReadResult::Locked;
    return code_ == area::Code::NoEntry ? ReadResult::Vanished : ReadResult::Damaged;
  }
  readId_ = in.id;
  readStamp_ = HeaderStamp(in.header);
  stampKnown_ = true;
  SetCheckPoint(kCpMsgReadText);
  msg.Clear();
  if (trace) {
    Log.Start(105) << "MSGAPI::ReadMsg CHP == " << kCpMsgReadText << '\n';
    Log.Start(105) << "MSGAPI::ReadMsg BodyLen == " << in.text.size() << '\n';
    Log.Start(105) << "MSGAPI::ReadMsg Body == " << in.text << '\n';
  }
  FromAreaMessage(in, msg);
  if (trace) {
    Log.Start(105) << "MSGAPI::ReadMsg FromAddr == " << msg.fromAddr.Text() << '\n';
    Log.Start(105) << "MSGAPI::ReadMsg ToAddr   == " << msg.toAddr.Text() << '\n';
  }
  return ReadResult::Read;
}

bool SQUISH::ReadHeader(cMSG& msg, bool with_date) {
  if (!area_) return false;
  SetCheckPoint(kCpMsgRead);
  area::Header h;
  if (area_->ReadHead(MsgNum_, with_date, &h) != area::Code::None) return false;
  // As FromAreaMessage sets them.
  msg.SetFromName(h.from);
  msg.SetToName(h.to);
  msg.SetSubject(h.subject);
  msg.attr = 0;
  AddAttr(h, msg);
  if (with_date) msg.date = FromFields(h.written);
  return true;
}

void SQUISH::FreezeWalk() {
  walkEnd_ = area_ ? area_->HighMsg() : 0u;
}

int SQUISH::Kill(std::uint32_t n, std::uint32_t id, std::uint32_t* killed) {
  errno = 0;
  *killed = n;
  code_ = area_->Kill(n, id, killed);
  if (code_ != area::Code::None) {
    problem_ = area_->Problem();
    return 0;
  }
  if (area_->KillRenumbers()) {
    // The numbers after the killed message move down, the walk's end and
    // the last new message with them.
    if (walkEnd_ && *killed <= *walkEnd_) --*walkEnd_;
    if (lastWritten_ > *killed) --lastWritten_;
  }
  return 1;
}

int SQUISH::DeleteMsgNumber(std::uint32_t number) {
  if (!area_) return 0;
  std::uint32_t killed = number;
  if (!Kill(number, 0, &killed)) return code_ == area::Code::NoEntry ? 1 : 0;
  // The walk stays on its message, which a Squish kill below it renumbers.
  if (killed == MsgNum_)
    deleted_ = true;
  else if (area_->KillRenumbers() && killed < MsgNum_)
    --MsgNum_;
  return 1;
}

int SQUISH::DeleteMsg() {
  if (!area_) return 0;
  SetCheckPoint(kCpMsgDelete);
  // The message read, wherever other programs' kills have moved it since.
  std::uint32_t killed = MsgNum_;
  Kill(MsgNum_, readId_, &killed);
  if (code_ != area::Code::None) {
    Log.Start(105) << "SQUISH.DeleteMsg: Unable to delete message '" << MsgName()
                   << "', code: " << area::Number(code_) << ", errno: " << errno << '\n';
    return 0;
  }
  // Where another program's kill has moved it since, if it has.
  MsgNum_ = killed;
  deleted_ = true;
  return 1;
}

int SQUISH::WriteOneMsg(std::uint32_t n, std::uint32_t id, cMSG& msg) {
  if (!area_) {
    problem_ = "the base is not open";
    return 0;
  }
  SetCheckPoint(kCpMsgWrite);
  const area::Message out = ToAreaMessage(msg);
  code_ = area_->Write(n, id, out);
  if (code_ != area::Code::None) {
    problem_ = area_->Problem();
    return 0;
  }
  if (n == 0) lastWritten_ = area_->HighMsg();
  else stampKnown_ = false;
  return 1;
}

std::uint32_t SQUISH::MsgNumber() {
  // The area's number of the message, not its place in the walk: the two
  // part where a JAM area's numbers start above 1 or records were deleted.
  return MsgNum_;
}

std::string SQUISH::MessageKey() {
  if (!stampKnown_ && area_) {
    // Rewritten since it was read: the header as the area stores it now
    // (its fields cut to their sizes, its date to the format's steps) is
    // what a later run finds it by.
    area::Message stored;
    std::uint32_t now = 0;
    if (area_->Locate(MsgNum_, readId_, &now) == area::Code::None &&
        area_->Read(now, &stored) == area::Code::None) {
      readStamp_ = HeaderStamp(stored.header);
      stampKnown_ = true;
    }
  }
  if (!stampKnown_) return std::string();
  // Formatted by hand: it is built for every routed message.
  std::string key;
  key.reserve(40);
  char digits[16];
  for (const std::uint32_t value : {MsgNum_, readId_}) {
    key.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    key += ':';
  }
  for (int i = 15; i >= 0; --i) digits[15 - i] = "0123456789abcdef"[(readStamp_ >> (4 * i)) & 15];
  key.append(digits, sizeof digits);
  return key;
}

KeyLookup SQUISH::FindByKey(const std::string& key) {
  unsigned number = 0, id = 0;
  unsigned long long stamp = 0;
  char tail = 0;
  if (!area_ || std::sscanf(key.c_str(), "%u:%u:%llx%c", &number, &id, &stamp, &tail) != 3) {
    problem_ = "no message is named by '" + key + "'";
    return KeyLookup::Failed;
  }
  std::uint32_t now = 0;
  area::Message in;
  code_ = area_->Locate(number, id, &now);
  if (code_ == area::Code::None) code_ = area_->Read(now, &in);
  if (code_ == area::Code::NoEntry) return KeyLookup::Gone;
  if (code_ != area::Code::None) {
    problem_ = area_->Problem();
    return KeyLookup::Failed;
  }
  if (HeaderStamp(in.header) != stamp) return KeyLookup::Other;
  MsgNum_ = tMsgNum_ = now;
  readId_ = in.id;
  readStamp_ = stamp;
  stampKnown_ = true;
  deleted_ = false;
  return KeyLookup::Found;
}
