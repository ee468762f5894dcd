#include "msgbase/jam/jam_area.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "msgbase/area/area_files.h"
#include "platform/data_file.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace jam {

using area::AreaFile;
using area::Code;
using area::LockGuard;

namespace {

// Text and index first, empty; the header file last and whole (written
// under a temporary name, then linked to its own), so that another run
// creating the same area at this moment finds no .jhr (and creates too) or
// a complete one (and opens it). An empty .jdt or .jdx already there is
// taken: another run made it a moment ago, or a creation stopped half-way.
// One holding data, or a .jhr without them, is half an area, which is not
// made whole.
Code CreateArea(platform::FileSystem& fs, const std::string& path, std::string* problem) {
  const auto sep = platform::LastSeparator(path);
  if (sep != std::string::npos && !platform::MakeDirectories(path.substr(0, sep + 1))) {
    *problem = area::SystemFailure("cannot create the directory of", path);
    return Code::BadFile;
  }
  if (platform::FileExists(path + ".jhr")) {
    if (platform::FileExists(path + ".jdt") && platform::FileExists(path + ".jdx"))
      return Code::None;
    *problem = path + ".jdt or " + path + ".jdx is missing while " + path + ".jhr exists";
    return Code::BadFile;
  }
  for (const char* ext : {".jdt", ".jdx"}) {
    const std::string name = path + ext;
    if (fs.Open(name, platform::OpenMode::CreateNew, 0666)) continue;
    long long size = 0;
    if (errno != EEXIST || !platform::FileSize(name, &size)) {
      *problem = area::SystemFailure("cannot create", name);
      return Code::BadFile;
    }
    if (size != 0) {
      *problem = name + " holds data while " + path + ".jhr is missing";
      return Code::BadFile;
    }
  }
  AreaHeader h;
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  h.dateCreated = static_cast<std::uint32_t>(timegm(&tm));
  std::string bytes(kAreaHeaderSize, '\0');
  h.Encode(reinterpret_cast<unsigned char*>(bytes.data()));
  if (!area::CreateWhole(fs, path + ".jhr", bytes, 0666)) {
    *problem = area::SystemFailure("cannot create", path + ".jhr");
    return Code::BadFile;
  }
  return Code::None;
}

}  // namespace

bool JamArea::Validate(const std::string& path) {
  return platform::FileExists(AreaFile(path, ".jhr", ".JHR")) &&
         platform::FileExists(AreaFile(path, ".jdt", ".JDT")) &&
         platform::FileExists(AreaFile(path, ".jdx", ".JDX"));
}

Code JamArea::Open(const std::string& path, bool create, std::unique_ptr<JamArea>* out,
                   platform::FileSystem& fs, std::string* problem) {
  out->reset();
  std::string ignored;
  if (!problem) problem = &ignored;
  problem->clear();
  if (path.empty()) return Code::BadName;
  auto a = std::unique_ptr<JamArea>(new JamArea());
  auto open_all = [&] {
    a->jhrName_ = AreaFile(path, ".jhr", ".JHR");
    a->jdxName_ = AreaFile(path, ".jdx", ".JDX");
    a->jdtName_ = AreaFile(path, ".jdt", ".JDT");
    for (auto [file, name] : {std::pair{&a->jhr_, &a->jhrName_}, std::pair{&a->jdx_, &a->jdxName_},
                              std::pair{&a->jdt_, &a->jdtName_}}) {
      *file = fs.Open(*name, platform::OpenMode::Existing);
      if (!*file) {
        *problem = area::SystemFailure("cannot open", *name);
        return false;
      }
    }
    return true;
  };
  if (!open_all()) {
    a->Close();
    if (!create) return Code::BadFile;
    if (Code c = CreateArea(fs, path, problem); c != Code::None) return c;
    if (!open_all()) return Code::BadFile;
  }
  if (Code c = a->ReadAreaHeader(); c != Code::None) {
    *problem = a->Problem();
    return c;
  }
  *out = std::move(a);
  return Code::None;
}

void JamArea::Close() {
  jhr_.reset();
  jdt_.reset();
  jdx_.reset();
}

const std::string& JamArea::NameOf(const platform::File& f) const {
  return &f == jhr_.get() ? jhrName_ : &f == jdt_.get() ? jdtName_ : jdxName_;
}

Code JamArea::ReadAreaHeader() {
  headerRead_ = false;
  unsigned char bytes[AreaHeader::kUsedSize];
  if (!jhr_) return Fail(Code::BadFile, jhrName_ + " is not open");
  if (!jhr_->ReadAt(0, bytes, sizeof bytes)) {
    std::uint64_t size = 0;
    if (jhr_->Size(&size) && size < sizeof bytes)
      return Fail(Code::BadFile,
                  jhrName_ + " holds no area header (" + std::to_string(size) + " bytes)");
    return Fail(Code::BadFile, area::SystemFailure("cannot read", jhrName_));
  }
  std::memcpy(countersBytes_, bytes + AreaHeader::kCountersOffset, sizeof countersBytes_);
  header_.Decode(bytes);
  if (!header_.signatureOk)
    return Fail(Code::BadFile, jhrName_ + " does not begin with the JAM signature");
  headerRead_ = true;
  return Code::None;
}

void JamArea::Forget() {
  headerRead_ = false;
  recordsSeen_ = 0;
  recordsByWrite_ = false;
  jhrSeen_ = jdtSeen_ = 0;
  countedAt_.reset();
  block_.Clear();
  headers_.Clear();
  held_ = HeldHead{};
}

bool JamArea::WriteAreaHeader() {
  unsigned char bytes[AreaHeader::kCountersSize];
  header_.EncodeCounters(bytes);
  if (!Put(*jhr_, AreaHeader::kCountersOffset, bytes, sizeof bytes, countersBytes_)) return false;
  std::memcpy(countersBytes_, bytes, sizeof bytes);
  return true;
}

bool JamArea::Records(std::uint32_t* count) const {
  std::uint64_t size = 0;
  if (!jdx_->Size(&size)) return false;
  *count = static_cast<std::uint32_t>(std::min<std::uint64_t>(size / kIndexSize, 0xFFFFFFFFu));
  recordsSeen_ = *count;
  return true;
}

std::uint64_t JamArea::Unnumbered(std::uint64_t records) const {
  // The record at position k is number BaseMsgNum + k; numbers end at
  // 0xFFFFFFFF.
  const std::uint64_t numbers = 0x100000000ull - std::max<std::uint32_t>(header_.baseMsgNum, 1);
  return records > numbers ? records - numbers : 0;
}

std::uint32_t JamArea::HighMsg() {
  std::uint32_t records = 0;
  // A write of this object looked at the index under its lock since the
  // last look: that is this step's look.
  if (recordsByWrite_) {
    recordsByWrite_ = false;
    records = recordsSeen_;
  } else {
    // The counters of the area header are read at every step. Every write
    // counts ModCounter up: only when it moved is the size of the index
    // looked at again, and what the walk read ahead of .jhr dropped.
    const bool known = headerRead_ && countedAt_;
    const std::uint32_t counted = header_.modCounter;
    if (ReadAreaHeader() != Code::None) return 0;
    if (known && header_.modCounter == counted && *countedAt_ == counted) {
      records = recordsSeen_;
    } else {
      headers_.Clear();
      held_ = HeldHead{};
      countedAt_.reset();
      if (!Records(&records)) return 0;
      countedAt_ = header_.modCounter;
    }
  }
  if (records == 0) return 0;
  if (header_.baseMsgNum == 0) return records - 1;
  const std::uint64_t high = static_cast<std::uint64_t>(header_.baseMsgNum) + records - 1;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(high, 0xFFFFFFFFu));
}

std::string JamArea::NumberingProblem() const {
  std::uint32_t records = 0;
  if (!jdx_ || !Records(&records)) return "";
  const std::uint64_t lost = Unnumbered(records);
  if (lost == 0) return "";
  return std::to_string(lost) + " of the " + std::to_string(records) + " records of " + jdxName_ +
         " lie past message number 4294967295 (BaseMsgNum " + std::to_string(header_.baseMsgNum) +
         " in " + jhrName_ + "): they have no number and are not read";
}

Code JamArea::RecordState(std::uint32_t n, const IndexRecord& rec, MsgHeader* h) const {
  if (rec.hdrOffset == kNone) return Code::NoEntry;
  unsigned char bytes[kMsgHeaderSize];
  if (!jhr_->ReadAt(rec.hdrOffset, bytes, kMsgHeaderSize))
    return Fail(Code::BadFile, "the index record of message " + std::to_string(n) +
                                   " points to offset " + std::to_string(rec.hdrOffset) +
                                   ", past the end of " + jhrName_);
  return HeaderState(n, rec, bytes, h);
}

Code JamArea::HeaderState(std::uint32_t n, const IndexRecord& rec, const unsigned char* bytes,
                          MsgHeader* h) const {
  h->Decode(bytes);
  if (!h->signatureOk)
    return Fail(Code::BadFile, "no message header (JAM signature) at offset " +
                                   std::to_string(rec.hdrOffset) + " of " + jhrName_ +
                                   " for message " + std::to_string(n));
  if (h->attribute & kDeleted) return Code::NoEntry;
  return Code::None;
}

Code JamArea::Lookup(std::uint32_t n, IndexRecord* rec, MsgHeader* h) const {
  if (Code c = ReadRecord(n, rec); c != Code::None) return c;
  return RecordState(n, *rec, h);
}

Code JamArea::ReadRecord(std::uint32_t n, IndexRecord* rec) const {
  if (n < header_.baseMsgNum) return Code::NoEntry;
  const std::uint32_t position = n - header_.baseMsgNum;
  // The count seen last holds the record, or the index is looked at again.
  std::uint32_t records = recordsSeen_;
  if (position >= records && !Records(&records))
    return Fail(Code::BadFile, area::SystemFailure("cannot examine", jdxName_));
  if (position >= records) return Code::NoEntry;
  unsigned char bytes[kIndexSize];
  if (!jdx_->ReadAt(static_cast<std::uint64_t>(position) * kIndexSize, bytes, kIndexSize)) {
    // Cut short since it was seen: the record is gone.
    if (Records(&records) && position >= records) return Code::NoEntry;
    return Fail(Code::BadFile, area::SystemFailure("cannot read", jdxName_));
  }
  rec->Decode(bytes);
  return Code::None;
}

Code JamArea::Probe(std::uint32_t n) {
  if (n < header_.baseMsgNum) return Code::NoEntry;
  IndexRecord rec;
  MsgHeader h;
  return Lookup(n, &rec, &h);
}

Code JamArea::FindPresent(std::uint32_t from, std::uint32_t last, const std::function<bool()>& stop,
                          std::uint32_t* found) {
  if (!headerRead_ && ReadAreaHeader() != Code::None) {
    // The damage is met by reading the first number asked for.
    *found = from;
    return Code::None;
  }
  held_ = HeldHead{};
  const std::uint32_t base = header_.baseMsgNum;
  if (from < base) from = base;
  // The count HighMsg saw at this step, or a new look when the walk is past
  // it.
  std::uint32_t records = recordsSeen_;
  if (from - base >= records && !Records(&records)) return Code::NoEntry;
  if (records == 0) return Code::NoEntry;
  // The records are read a block at a time, kept for the next steps, with
  // the stop check before each block (and at each call), and one header per
  // record that names one. The read of the message looks at its record
  // again.
  constexpr std::uint32_t kBlock = 512;
  bool fresh = false;  // block_ was read by this call
  for (std::uint64_t n = from; n <= last; ++n) {
    const std::uint64_t position = n - base;
    if (position >= records) return Code::NoEntry;
    const bool held = block_.Holds(position);
    if ((n == from || !held) && stop && stop()) return Code::NoEntry;
    if (!held) {
      const std::uint64_t count = std::min<std::uint64_t>(kBlock, records - position);
      if (!block_.Read(*jdx_, position, count)) {
        *found = static_cast<std::uint32_t>(n);
        return Code::None;
      }
      fresh = true;
    }
    unsigned char* bytes = block_.At(position);
    IndexRecord rec;
    rec.Decode(bytes);
    MsgHeader h;
    // For a walk that takes quick looks the header is read with its
    // subfields, a window at a time, and held for the look (ReadHead).
    const auto header_state = [&] {
      return readAhead_ ? WindowHeader(static_cast<std::uint32_t>(n), rec, &h)
                        : RecordState(static_cast<std::uint32_t>(n), rec, &h);
    };
    Code state = header_state();
    // A record kept from an earlier step that names a header no longer live
    // may have been pointed at a rewritten one since: it is read again. (A
    // record without a header stays so: no write gives it one again.)
    if (state == Code::NoEntry && !fresh && rec.hdrOffset != kNone &&
        jdx_->ReadAt(position * kIndexSize, bytes, kIndexSize)) {
      rec.Decode(bytes);
      state = header_state();
    }
    if (state != Code::NoEntry) {
      if (state == Code::None) held_ = HeldHead{static_cast<std::uint32_t>(n), rec.hdrOffset};
      *found = static_cast<std::uint32_t>(n);
      return Code::None;
    }
  }
  return Code::NoEntry;
}

bool JamArea::Within(const platform::File& f, std::uint64_t end, std::uint64_t* seen,
                     bool* failed) const {
  if (end <= *seen) return true;
  if (!f.Size(seen)) {
    *seen = 0;
    *failed = true;
    return false;
  }
  return end <= *seen;
}

Code JamArea::Read(std::uint32_t n, area::Message* out) {
  const bool looked = !headerRead_;
  if (looked)
    if (Code c = ReadAreaHeader(); c != Code::None) return c;
  const Code c = ReadKnown(n, out);
  if (c == Code::None || looked) return c;
  // Absent or damaged by what was known: so only if it is still so now.
  Forget();
  if (Code h = ReadAreaHeader(); h != Code::None) return h;
  return ReadKnown(n, out);
}

Code JamArea::HeaderOf(std::uint32_t n, const IndexRecord& rec, std::vector<unsigned char>& buffer,
                       std::size_t* have, MsgHeader* h) {
  *have = 0;
  if (rec.hdrOffset == kNone) return Code::NoEntry;
  constexpr std::uint64_t kFirstRead = 1024;
  if (static_cast<std::uint64_t>(rec.hdrOffset) + kMsgHeaderSize <= jhrSeen_) {
    *have = static_cast<std::size_t>(std::min<std::uint64_t>(kFirstRead, jhrSeen_ - rec.hdrOffset));
    if (buffer.size() < *have) buffer.resize(*have);
    if (!jhr_->ReadAt(rec.hdrOffset, buffer.data(), *have)) *have = 0;
  }
  if (*have != 0) return HeaderState(n, rec, buffer.data(), h);
  return RecordState(n, rec, h);
}

bool JamArea::WindowHolds(std::uint32_t offset, const MsgHeader& h) const {
  return headers_.Holds(offset) &&
         headers_.Holds(static_cast<std::uint64_t>(offset) + kMsgHeaderSize + h.subfieldLen - 1);
}

Code JamArea::WindowHeader(std::uint32_t n, const IndexRecord& rec, MsgHeader* h) {
  if (rec.hdrOffset == kNone) return Code::NoEntry;
  if (headers_.Holds(rec.hdrOffset) && headers_.Holds(rec.hdrOffset + kMsgHeaderSize - 1)) {
    const Code c = HeaderState(n, rec, headers_.At(rec.hdrOffset), h);
    if (c != Code::None || WindowHolds(rec.hdrOffset, *h)) return c;
  }
  // Within what .jhr held when last looked at; else the header alone.
  constexpr std::uint64_t kWindow = 8192;
  const std::uint64_t at = rec.hdrOffset;
  if (at + kMsgHeaderSize <= jhrSeen_ &&
      headers_.Read(*jhr_, at, std::min<std::uint64_t>(kWindow, jhrSeen_ - at)))
    return HeaderState(n, rec, headers_.At(at), h);
  return RecordState(n, rec, h);
}

Code JamArea::PartsWithin(std::uint32_t n, const IndexRecord& rec, const MsgHeader& h) {
  bool failed = false;
  if (Within(*jhr_, static_cast<std::uint64_t>(rec.hdrOffset) + kMsgHeaderSize + h.subfieldLen,
             &jhrSeen_, &failed) &&
      Within(*jdt_, static_cast<std::uint64_t>(h.txtOffset) + h.txtLen, &jdtSeen_, &failed))
    return Code::None;
  if (failed) return Fail(Code::BadFile, area::SystemFailure("cannot examine", jhrName_));
  const std::string number = std::to_string(n);
  if (static_cast<std::uint64_t>(rec.hdrOffset) + kMsgHeaderSize + h.subfieldLen > jhrSeen_)
    return Fail(Code::BadFile, "the subfields of message " + number + " (" +
                                   std::to_string(h.subfieldLen) + " bytes) run past the end of " +
                                   jhrName_);
  return Fail(Code::BadFile, "the text of message " + number + " (" + std::to_string(h.txtLen) +
                                 " bytes at offset " + std::to_string(h.txtOffset) +
                                 ") runs past the end of " + jdtName_ + " (" +
                                 std::to_string(jdtSeen_) + " bytes)");
}

Code JamArea::ReadHead(std::uint32_t n, bool with_date, area::Header* out) {
  // Only the header FindPresent found n by at this step is taken, from
  // its window; the walk reads ahead from the next step on.
  readAhead_ = true;
  if (!headerRead_ || held_.number == 0 || held_.number != n) return Code::BadArg;
  const IndexRecord rec{kNone, held_.offset};
  if (!headers_.Holds(rec.hdrOffset) || !headers_.Holds(rec.hdrOffset + kMsgHeaderSize - 1))
    return Code::BadArg;
  const unsigned char* bytes = headers_.At(rec.hdrOffset);
  MsgHeader h;
  if (Code c = HeaderState(n, rec, bytes, &h); c != Code::None) return c;
  if (Code c = PartsWithin(n, rec, h); c != Code::None) return c;
  // Subfields longer than the window are left to Read.
  if (!WindowHolds(rec.hdrOffset, h)) return Code::BadArg;
  if (!ToHead(h, bytes + kMsgHeaderSize, h.subfieldLen, with_date, out))
    return Fail(Code::BadFile, "a subfield of message " + std::to_string(n) +
                                   " runs past its header's " + std::to_string(h.subfieldLen) +
                                   " bytes in " + jhrName_);
  return Code::None;
}

Code JamArea::ReadKnown(std::uint32_t n, area::Message* out) {
  IndexRecord rec;
  MsgHeader h;
  if (Code c = ReadRecord(n, &rec); c != Code::None) return c;
  if (rec.hdrOffset == kNone) return Code::NoEntry;
  // The header and, usually, its subfields in one read, within what .jhr
  // held when last looked at; else the header alone.
  std::vector<unsigned char>& head = readBuffer_;
  std::size_t have = 0;
  if (Code c = HeaderOf(n, rec, head, &have, &h); c != Code::None) return c;
  if (Code c = PartsWithin(n, rec, h); c != Code::None) return c;
  const std::string number = std::to_string(n);
  std::string sub(h.subfieldLen, '\0'), text(h.txtLen, '\0');
  if (kMsgHeaderSize + static_cast<std::uint64_t>(h.subfieldLen) <= have)
    std::memcpy(sub.data(), head.data() + kMsgHeaderSize, sub.size());
  else if (h.subfieldLen && !jhr_->ReadAt(rec.hdrOffset + kMsgHeaderSize, sub.data(), sub.size()))
    return Fail(Code::BadFile, area::SystemFailure("cannot read", jhrName_));
  if (h.txtLen && !jdt_->ReadAt(h.txtOffset, text.data(), text.size()))
    return Fail(Code::BadFile, area::SystemFailure("cannot read", jdtName_));
  std::vector<Subfield> subfields;
  if (!DecodeSubfields(reinterpret_cast<const unsigned char*>(sub.data()), sub.size(), &subfields))
    return Fail(Code::BadFile, "a subfield of message " + number + " runs past its header's " +
                                   std::to_string(h.subfieldLen) + " bytes in " + jhrName_);
  text.resize(strnlen(text.c_str(), text.size()));
  *out = ToMessage(h, subfields, text);
  return Code::None;
}

// ------------------------------------------------------------ writing
//
// Text first, then the header, then the index record that publishes them,
// then the area header: a stop after any write leaves bytes nothing points
// at. Every write passes undo_, so that a failed operation puts the files
// back as they were.

bool JamArea::Put(platform::File& f, std::uint64_t offset, const void* data, std::size_t n,
                  const void* old) {
  if (old) return undo_.WriteOver(f, offset, data, old, n);
  const std::uint64_t end = &f == jhr_.get() ? surveyed_.jhr
                          : &f == jdt_.get() ? surveyed_.jdt
                                             : surveyed_.jdx;
  if (offset + n > end) grew_ = true;
  return undo_.WriteAt(f, offset, data, n);
}

Code JamArea::WriteFailure(const platform::File& f) const {
  return Fail(Code::NoSpace, area::SystemFailure("cannot write", NameOf(f)));
}

Code JamArea::Survey() {
  std::uint64_t jhr_size = 0, jdt_size = 0, jdx_size = 0;
  if (!jhr_->Size(&jhr_size) || !jdt_->Size(&jdt_size) || !jdx_->Size(&jdx_size))
    return Fail(Code::BadFile, area::SystemFailure("cannot examine", jhrName_));
  // Known since our last write, when nobody wrote since.
  const WriteMemo now{true, header_.modCounter, header_.activeMsgs, jhr_size, jdt_size, jdx_size};
  surveyed_ = now;
  if (*memo_ == now) {
    endsFree_ = true;
    return Code::None;
  }
  std::string jdx(static_cast<std::size_t>(jdx_size - jdx_size % kIndexSize), '\0');
  std::string jhr(static_cast<std::size_t>(jhr_size), '\0');
  if (!jdx.empty() && !jdx_->ReadAt(0, jdx.data(), jdx.size()))
    return Fail(Code::BadFile, area::SystemFailure("cannot read", jdxName_));
  if (!jhr.empty() && !jhr_->ReadAt(0, jhr.data(), jhr.size()))
    return Fail(Code::BadFile, area::SystemFailure("cannot read", jhrName_));
  // The stored ActiveMsgs is not trusted (a kill stopped before the area
  // header, another tosser's garbage): the live messages are counted.
  std::uint32_t active = 0;
  endsFree_ = true;
  const auto* idx = reinterpret_cast<const unsigned char*>(jdx.data());
  for (std::size_t k = 0; k + kIndexSize <= jdx.size(); k += kIndexSize) {
    IndexRecord rec;
    rec.Decode(idx + k);
    const std::uint32_t hdr = rec.hdrOffset;
    if (hdr == kNone) continue;
    // New headers go to the end of .jhr, new texts to the end of .jdt: a
    // record or header pointing there (files cut short) refuses the write.
    if (static_cast<std::uint64_t>(hdr) + kMsgHeaderSize > jhr_size) {
      endsFree_ = false;
      continue;
    }
    MsgHeader h;
    h.Decode(reinterpret_cast<const unsigned char*>(jhr.data()) + hdr);
    if (!h.signatureOk || (h.attribute & kDeleted)) continue;
    ++active;
    if (static_cast<std::uint64_t>(h.txtOffset) + h.txtLen > jdt_size) endsFree_ = false;
  }
  header_.activeMsgs = active;
  return Code::None;
}

bool JamArea::WriteIndex(std::uint32_t n, const IndexRecord& rec, const IndexRecord* was) {
  unsigned char bytes[kIndexSize], old[kIndexSize];
  rec.Encode(bytes);
  if (was) was->Encode(old);
  const std::uint64_t position = n - header_.baseMsgNum;
  if (!Put(*jdx_, position * kIndexSize, bytes, kIndexSize, was ? old : nullptr)) return false;
  // The walk's block holds what the index holds now.
  block_.Written(position, bytes);
  return true;
}

bool JamArea::MarkDeleted(std::uint32_t hdr_offset, MsgHeader h) {
  // Attribute, Attribute2, TxtOffset and TxtLen in place: the rest of the
  // header stays as its writer left it.
  unsigned char old[kMsgHeaderSize];
  h.Encode(old);
  h.attribute |= kDeleted;
  h.txtLen = 0;
  unsigned char bytes[kMsgHeaderSize];
  h.Encode(bytes);
  return Put(*jhr_, hdr_offset + kAttributeOffset, bytes + kAttributeOffset, 16,
             old + kAttributeOffset);
}

Code JamArea::Store(Stored& stored, std::uint32_t number, std::uint32_t* hdr_offset) {
  std::uint64_t jdt_size = 0, jhr_size = 0;
  if (!jdt_->Size(&jdt_size) || !jhr_->Size(&jhr_size))
    return Fail(Code::BadFile, area::SystemFailure("cannot examine", jdtName_));
  if (!endsFree_)
    return Fail(Code::BadFile, "a message of " + jhrName_ + " still points past the end of " +
                                   jhrName_ + " or " + jdtName_ +
                                   " (files cut short): nothing is written there");
  const std::string sub = EncodeSubfields(stored.subfields);
  if (jdt_size + stored.text.size() > 0xFFFFFFFFu ||
      jhr_size + kMsgHeaderSize + sub.size() > 0xFFFFFFFFu)
    return Fail(Code::Limit, jdtName_ + " or " + jhrName_ + " would pass 4 GiB");
  MsgHeader& h = stored.header;
  h.subfieldLen = static_cast<std::uint32_t>(sub.size());
  h.messageNumber = number;
  h.txtOffset = static_cast<std::uint32_t>(jdt_size);
  h.txtLen = static_cast<std::uint32_t>(stored.text.size());
  // The text. Left alone: bytes past every message's text.
  if (!stored.text.empty() && !Put(*jdt_, jdt_size, stored.text.data(), stored.text.size()))
    return WriteFailure(*jdt_);
  std::string bytes(kMsgHeaderSize, '\0');
  h.Encode(reinterpret_cast<unsigned char*>(bytes.data()));
  bytes += sub;
  // The header. Left alone: a header no index record names.
  if (!Put(*jhr_, jhr_size, bytes.data(), bytes.size())) return WriteFailure(*jhr_);
  *hdr_offset = static_cast<std::uint32_t>(jhr_size);
  return Code::None;
}

namespace {
std::uint32_t ReceiverCrc(const Stored& stored) {
  for (const Subfield& s : stored.subfields)
    if (s.id == kReceiverName) return Crc(s.data);
  return Crc("");
}
}  // namespace

Code JamArea::Append(const area::Message& msg) {
  std::uint64_t jdx_size = 0;
  if (!jdx_->Size(&jdx_size))
    return Fail(Code::BadFile, area::SystemFailure("cannot examine", jdxName_));
  // A partial record left by a crash is cut off first.
  if (jdx_size % kIndexSize != 0 && !undo_.Truncate(*jdx_, jdx_size - jdx_size % kIndexSize))
    return WriteFailure(*jdx_);
  const std::uint64_t records = jdx_size / kIndexSize;
  if (header_.baseMsgNum + records >= 0xFFFFFFFFu)
    return Fail(Code::Limit, "the next message number would pass 4294967295 (BaseMsgNum " +
                                 std::to_string(header_.baseMsgNum) + ", " +
                                 std::to_string(records) + " records in " + jdxName_ + ")");
  const std::uint32_t number = static_cast<std::uint32_t>(header_.baseMsgNum + records);
  Stored stored = FromMessage(msg);
  std::uint32_t hdr_offset = 0;
  if (Code c = Store(stored, number, &hdr_offset); c != Code::None) return c;
  if (!WriteIndex(number, IndexRecord{ReceiverCrc(stored), hdr_offset})) return WriteFailure(*jdx_);
  header_.activeMsgs += 1;
  header_.modCounter += 1;
  return WriteAreaHeader() ? Code::None : WriteFailure(*jhr_);
}

Code JamArea::Replace(std::uint32_t n, const area::Message& msg) {
  IndexRecord rec;
  MsgHeader old;
  if (Code c = Lookup(n, &rec, &old); c != Code::None) return c;
  Stored stored = FromMessage(msg);
  // What the message does not decide stays as it was: the reply links, the
  // reader's fields and the attribute bits without a meaning here.
  MsgHeader& h = stored.header;
  h.reply1st = old.reply1st;
  h.replyNext = old.replyNext;
  h.timesRead = old.timesRead;
  h.dateReceived = old.dateReceived;
  h.attribute2 = old.attribute2;
  h.passwordCrc = old.passwordCrc;
  h.cost = old.cost;
  h.attribute |= old.attribute & ~MappedJamBits() & ~kDeleted;
  std::uint32_t hdr_offset = 0;
  if (Code c = Store(stored, n, &hdr_offset); c != Code::None) return c;
  if (!WriteIndex(n, IndexRecord{ReceiverCrc(stored), hdr_offset}, &rec))
    return WriteFailure(*jdx_);
  if (!MarkDeleted(rec.hdrOffset, old)) return WriteFailure(*jhr_);
  header_.modCounter += 1;
  return WriteAreaHeader() ? Code::None : WriteFailure(*jhr_);
}

template <typename Op>
Code JamArea::Locked(Op op) {
  problem_.clear();
  if (!jhr_) return Fail(Code::BadFile, jhrName_ + " is not open");
  LockGuard lock(*jhr_);
  if (!lock.held()) return Fail(Code::Share, area::LockFailure(jhrName_));
  undo_.Clear();
  grew_ = false;
  headers_.Clear();
  held_ = HeldHead{};
  Code c = ReadAreaHeader();
  if (c == Code::None) c = Survey();
  if (c == Code::None) c = op();
  if (c != Code::None) {
    undo_.Rollback();
    block_.Clear();
    ReadAreaHeader();
  } else {
    // What this write left is sound and counted; the next one looks again
    // only when another program wrote meanwhile. A write in place (a kill)
    // left the sizes the survey found.
    std::uint64_t jhr = surveyed_.jhr, jdt = surveyed_.jdt, jdx = surveyed_.jdx;
    if (!grew_ || (jhr_->Size(&jhr) && jdt_->Size(&jdt) && jdx_->Size(&jdx))) {
      *memo_ = WriteMemo{true, header_.modCounter, header_.activeMsgs, jhr, jdt, jdx};
      recordsSeen_ =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(jdx / kIndexSize, 0xFFFFFFFFu));
      recordsByWrite_ = headerRead_;
      countedAt_ = header_.modCounter;
    }
  }
  undo_.Clear();
  return c;
}

Code JamArea::Write(std::uint32_t n, std::uint32_t /*id*/, const area::Message& msg) {
  return Locked([&] { return n == 0 ? Append(msg) : Replace(n, msg); });
}

Code JamArea::Kill(std::uint32_t n, std::uint32_t /*id*/, std::uint32_t* killed) {
  if (killed) *killed = n;
  return Locked([&] {
    IndexRecord rec;
    MsgHeader h;
    Code c = Lookup(n, &rec, &h);
    if (c != Code::None) return c;
    // The header marked deleted, then the index record, then the count.
    // Left alone after the first: the number reads as absent, the count is
    // one too high until the next write counts again.
    if (!MarkDeleted(rec.hdrOffset, h)) return WriteFailure(*jhr_);
    if (!WriteIndex(n, IndexRecord{kNone, kNone}, &rec)) return WriteFailure(*jdx_);
    if (header_.activeMsgs > 0) header_.activeMsgs -= 1;
    header_.modCounter += 1;
    return WriteAreaHeader() ? Code::None : WriteFailure(*jhr_);
  });
}

}  // namespace jam
