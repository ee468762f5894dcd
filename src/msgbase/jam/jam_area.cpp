#include "msgbase/jam/jam_area.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "msgbase/area/area_files.h"
#include "platform/file_system.h"
#include "platform/little_endian.h"
#include "platform/path.h"

namespace jam {

using area::AreaFile;
using area::Code;
using area::LockGuard;

namespace {

Code CreateArea(const std::string& path) {
  const auto sep = platform::LastSeparator(path);
  if (sep != std::string::npos && !platform::MakeDirectories(path.substr(0, sep + 1)))
    return Code::BadFile;
  const char* const exts[] = {".jhr", ".jdt", ".jdx"};
  for (const char* e : exts)
    if (platform::FileExists(path + e)) return Code::BadFile;
  platform::DataFile files[3];
  for (int i = 0; i < 3; ++i) {
    if (!files[i].Create(path + exts[i], 0666)) {
      for (int k = 0; k < i; ++k) {
        files[k].Close();
        std::remove((path + exts[k]).c_str());
      }
      return Code::BadFile;
    }
  }
  AreaHeader h;
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  h.dateCreated = static_cast<std::uint32_t>(timegm(&tm));
  unsigned char bytes[kAreaHeaderSize] = {};
  h.Encode(bytes);
  if (!files[0].WriteAt(0, bytes, sizeof bytes)) return Code::BadFile;
  return Code::None;
}

}  // namespace

bool JamArea::Validate(const std::string& path) {
  return platform::FileExists(AreaFile(path, ".jhr", ".JHR")) &&
         platform::FileExists(AreaFile(path, ".jdt", ".JDT")) &&
         platform::FileExists(AreaFile(path, ".jdx", ".JDX"));
}

Code JamArea::Open(const std::string& path, bool create, std::unique_ptr<JamArea>* out) {
  out->reset();
  if (path.empty()) return Code::BadName;
  auto a = std::unique_ptr<JamArea>(new JamArea());
  auto open_all = [&] {
    return a->jhr_.Open(AreaFile(path, ".jhr", ".JHR")) &&
           a->jdx_.Open(AreaFile(path, ".jdx", ".JDX")) &&
           a->jdt_.Open(AreaFile(path, ".jdt", ".JDT"));
  };
  if (!open_all()) {
    a->Close();
    if (!create || CreateArea(path) != Code::None || !open_all()) return Code::BadFile;
  }
  if (Code c = a->ReadAreaHeader(); c != Code::None) return c;
  *out = std::move(a);
  return Code::None;
}

void JamArea::Close() {
  jhr_.Close();
  jdt_.Close();
  jdx_.Close();
}

Code JamArea::ReadAreaHeader() {
  unsigned char bytes[AreaHeader::kUsedSize];
  if (!jhr_.IsOpen() || !jhr_.ReadAt(0, bytes, sizeof bytes)) return Code::BadFile;
  header_.Decode(bytes);
  return header_.signatureOk ? Code::None : Code::BadFile;
}

bool JamArea::WriteAreaHeader() {
  unsigned char bytes[AreaHeader::kUsedSize];
  header_.Encode(bytes);
  return jhr_.WriteAt(0, bytes, sizeof bytes);
}

bool JamArea::Records(std::uint32_t* count) const {
  std::uint64_t size = 0;
  if (!jdx_.Size(&size)) return false;
  *count = static_cast<std::uint32_t>(size / kIndexSize);
  return true;
}

std::uint32_t JamArea::HighMsg() {
  std::uint32_t records = 0;
  if (ReadAreaHeader() != Code::None || !Records(&records) || records == 0) return 0;
  return header_.baseMsgNum + records - 1;
}

Code JamArea::Lookup(std::uint32_t n, IndexRecord* rec, MsgHeader* h) const {
  std::uint32_t records = 0;
  if (!Records(&records)) return Code::BadFile;
  if (n < header_.baseMsgNum || n - header_.baseMsgNum >= records) return Code::NoEntry;
  unsigned char bytes[kMsgHeaderSize];
  if (!jdx_.ReadAt(static_cast<std::uint64_t>(n - header_.baseMsgNum) * kIndexSize, bytes,
                   kIndexSize))
    return Code::BadFile;
  rec->userCrc = le::Get32(bytes);
  rec->hdrOffset = le::Get32(bytes + 4);
  if (rec->hdrOffset == kNone) return Code::NoEntry;
  if (!jhr_.ReadAt(rec->hdrOffset, bytes, kMsgHeaderSize)) return Code::BadFile;
  h->Decode(bytes);
  if (!h->signatureOk) return Code::BadFile;
  if (h->attribute & kDeleted) return Code::NoEntry;
  return Code::None;
}

Code JamArea::Probe(std::uint32_t n) {
  if (n < header_.baseMsgNum) return Code::NoEntry;
  IndexRecord rec;
  MsgHeader h;
  return Lookup(n, &rec, &h);
}

Code JamArea::Read(std::uint32_t n, area::Message* out) {
  if (Code c = ReadAreaHeader(); c != Code::None) return c;
  IndexRecord rec;
  MsgHeader h;
  if (Code c = Lookup(n, &rec, &h); c != Code::None) return c;
  std::uint64_t jhr_size = 0, jdt_size = 0;
  if (!jhr_.Size(&jhr_size) || !jdt_.Size(&jdt_size)) return Code::BadFile;
  if (static_cast<std::uint64_t>(rec.hdrOffset) + kMsgHeaderSize + h.subfieldLen > jhr_size ||
      static_cast<std::uint64_t>(h.txtOffset) + h.txtLen > jdt_size)
    return Code::BadFile;
  std::string sub(h.subfieldLen, '\0'), text(h.txtLen, '\0');
  if ((h.subfieldLen && !jhr_.ReadAt(rec.hdrOffset + kMsgHeaderSize, sub.data(), sub.size())) ||
      (h.txtLen && !jdt_.ReadAt(h.txtOffset, text.data(), text.size())))
    return Code::BadFile;
  std::vector<Subfield> subfields;
  if (!DecodeSubfields(reinterpret_cast<const unsigned char*>(sub.data()), sub.size(), &subfields))
    return Code::BadFile;
  text.resize(strnlen(text.c_str(), text.size()));
  *out = ToMessage(h, subfields, text);
  return Code::None;
}

// ------------------------------------------------------------ writing

bool JamArea::WriteIndex(std::uint32_t n, const IndexRecord& rec) {
  unsigned char bytes[kIndexSize];
  le::Put32(bytes, rec.userCrc);
  le::Put32(bytes + 4, rec.hdrOffset);
  return jdx_.WriteAt(static_cast<std::uint64_t>(n - header_.baseMsgNum) * kIndexSize, bytes,
                      kIndexSize);
}

bool JamArea::MarkDeleted(std::uint32_t hdr_offset, MsgHeader h) {
  h.attribute |= kDeleted;
  h.txtLen = 0;
  unsigned char bytes[kMsgHeaderSize];
  h.Encode(bytes);
  return jhr_.WriteAt(hdr_offset, bytes, kMsgHeaderSize);
}

Code JamArea::Store(Stored& stored, std::uint32_t number, std::uint32_t* hdr_offset) {
  std::uint64_t jdt_size = 0, jhr_size = 0;
  if (!jdt_.Size(&jdt_size) || !jhr_.Size(&jhr_size)) return Code::BadFile;
  const std::string sub = EncodeSubfields(stored.subfields);
  if (jdt_size + stored.text.size() > 0xFFFFFFFFu ||
      jhr_size + kMsgHeaderSize + sub.size() > 0xFFFFFFFFu)
    return Code::Limit;
  MsgHeader& h = stored.header;
  h.subfieldLen = static_cast<std::uint32_t>(sub.size());
  h.messageNumber = number;
  h.txtOffset = static_cast<std::uint32_t>(jdt_size);
  h.txtLen = static_cast<std::uint32_t>(stored.text.size());
  if (!stored.text.empty() && !jdt_.WriteAt(jdt_size, stored.text.data(), stored.text.size()))
    return Code::NoSpace;
  std::string bytes(kMsgHeaderSize, '\0');
  h.Encode(reinterpret_cast<unsigned char*>(bytes.data()));
  bytes += sub;
  if (!jhr_.WriteAt(jhr_size, bytes.data(), bytes.size())) return Code::NoSpace;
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
  if (!jdx_.Size(&jdx_size)) return Code::BadFile;
  // A partial record left by a crash is cut off first.
  if (jdx_size % kIndexSize != 0 && !jdx_.Truncate(jdx_size - jdx_size % kIndexSize))
    return Code::NoSpace;
  const std::uint64_t records = jdx_size / kIndexSize;
  if (header_.baseMsgNum + records >= 0xFFFFFFFFu) return Code::Limit;
  const std::uint32_t number = static_cast<std::uint32_t>(header_.baseMsgNum + records);
  Stored stored = FromMessage(msg);
  std::uint32_t hdr_offset = 0;
  if (Code c = Store(stored, number, &hdr_offset); c != Code::None) return c;
  if (!WriteIndex(number, IndexRecord{ReceiverCrc(stored), hdr_offset})) return Code::NoSpace;
  // The stored count is not trusted: never more than the records.
  header_.activeMsgs = std::min<std::uint64_t>(header_.activeMsgs, records) + 1;
  header_.modCounter += 1;
  return WriteAreaHeader() ? Code::None : Code::NoSpace;
}

Code JamArea::Replace(std::uint32_t n, const area::Message& msg) {
  IndexRecord rec;
  MsgHeader old;
  if (Code c = Lookup(n, &rec, &old); c != Code::None) return c;
  Stored stored = FromMessage(msg);
  stored.header.reply1st = old.reply1st;
  stored.header.replyNext = old.replyNext;
  std::uint32_t hdr_offset = 0;
  if (Code c = Store(stored, n, &hdr_offset); c != Code::None) return c;
  if (!WriteIndex(n, IndexRecord{ReceiverCrc(stored), hdr_offset}) ||
      !MarkDeleted(rec.hdrOffset, old))
    return Code::NoSpace;
  header_.modCounter += 1;
  return WriteAreaHeader() ? Code::None : Code::NoSpace;
}

Code JamArea::Write(std::uint32_t n, std::uint32_t /*id*/, const area::Message& msg) {
  LockGuard lock(jhr_);
  if (!lock.held()) return Code::Share;
  if (Code c = ReadAreaHeader(); c != Code::None) return c;
  return n == 0 ? Append(msg) : Replace(n, msg);
}

Code JamArea::Kill(std::uint32_t n, std::uint32_t /*id*/, std::uint32_t* killed) {
  if (killed) *killed = n;
  LockGuard lock(jhr_);
  if (!lock.held()) return Code::Share;
  if (Code c = ReadAreaHeader(); c != Code::None) return c;
  IndexRecord rec;
  MsgHeader h;
  Code c = Lookup(n, &rec, &h);
  if (c != Code::None) return c;
  if (!MarkDeleted(rec.hdrOffset, h) || !WriteIndex(n, IndexRecord{kNone, kNone}))
    return Code::NoSpace;
  if (header_.activeMsgs > 0) header_.activeMsgs -= 1;
  header_.modCounter += 1;
  return WriteAreaHeader() ? Code::None : Code::NoSpace;
}

}  // namespace jam
