#include "msgbase/jam/jam_area.h"

#include <cstring>
#include <ctime>

#include "msgbase/area/area_files.h"
#include "platform/data_file.h"
#include "platform/file_system.h"
#include "platform/little_endian.h"
#include "platform/path.h"

namespace jam {

using area::AreaFile;
using area::Code;
using area::LockGuard;

namespace {

Code CreateArea(platform::FileSystem& fs, const std::string& path) {
  const auto sep = platform::LastSeparator(path);
  if (sep != std::string::npos && !platform::MakeDirectories(path.substr(0, sep + 1)))
    return Code::BadFile;
  const char* const exts[] = {".jhr", ".jdt", ".jdx"};
  for (const char* e : exts)
    if (platform::FileExists(path + e)) return Code::BadFile;
  std::unique_ptr<platform::File> files[3];
  for (int i = 0; i < 3; ++i) {
    files[i] = fs.Open(path + exts[i], platform::OpenMode::CreateNew, 0666);
    if (!files[i]) {
      for (int k = 0; k < i; ++k) {
        files[k].reset();
        fs.Remove(path + exts[k]);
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
  if (!files[0]->WriteAt(0, bytes, sizeof bytes)) return Code::BadFile;
  return Code::None;
}

}  // namespace

bool JamArea::Validate(const std::string& path) {
  return platform::FileExists(AreaFile(path, ".jhr", ".JHR")) &&
         platform::FileExists(AreaFile(path, ".jdt", ".JDT")) &&
         platform::FileExists(AreaFile(path, ".jdx", ".JDX"));
}

Code JamArea::Open(const std::string& path, bool create, std::unique_ptr<JamArea>* out,
                   platform::FileSystem& fs) {
  out->reset();
  if (path.empty()) return Code::BadName;
  auto a = std::unique_ptr<JamArea>(new JamArea());
  auto open_all = [&] {
    const auto existing = platform::OpenMode::Existing;
    a->jhr_ = fs.Open(AreaFile(path, ".jhr", ".JHR"), existing);
    a->jdx_ = a->jhr_ ? fs.Open(AreaFile(path, ".jdx", ".JDX"), existing) : nullptr;
    a->jdt_ = a->jdx_ ? fs.Open(AreaFile(path, ".jdt", ".JDT"), existing) : nullptr;
    return a->jdt_ != nullptr;
  };
  if (!open_all()) {
    a->Close();
    if (!create || CreateArea(fs, path) != Code::None || !open_all()) return Code::BadFile;
  }
  if (Code c = a->ReadAreaHeader(); c != Code::None) return c;
  *out = std::move(a);
  return Code::None;
}

void JamArea::Close() {
  jhr_.reset();
  jdt_.reset();
  jdx_.reset();
}

Code JamArea::ReadAreaHeader() {
  unsigned char bytes[AreaHeader::kUsedSize];
  if (!jhr_ || !jhr_->ReadAt(0, bytes, sizeof bytes)) return Code::BadFile;
  header_.Decode(bytes);
  return header_.signatureOk ? Code::None : Code::BadFile;
}

bool JamArea::WriteAreaHeader() {
  unsigned char bytes[AreaHeader::kUsedSize];
  header_.Encode(bytes);
  return Put(*jhr_, 0, bytes, sizeof bytes);
}

bool JamArea::Records(std::uint32_t* count) const {
  std::uint64_t size = 0;
  if (!jdx_->Size(&size)) return false;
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
  if (!jdx_->ReadAt(static_cast<std::uint64_t>(n - header_.baseMsgNum) * kIndexSize, bytes,
                   kIndexSize))
    return Code::BadFile;
  rec->userCrc = le::Get32(bytes);
  rec->hdrOffset = le::Get32(bytes + 4);
  if (rec->hdrOffset == kNone) return Code::NoEntry;
  if (!jhr_->ReadAt(rec->hdrOffset, bytes, kMsgHeaderSize)) return Code::BadFile;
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
  if (!jhr_->Size(&jhr_size) || !jdt_->Size(&jdt_size)) return Code::BadFile;
  if (static_cast<std::uint64_t>(rec.hdrOffset) + kMsgHeaderSize + h.subfieldLen > jhr_size ||
      static_cast<std::uint64_t>(h.txtOffset) + h.txtLen > jdt_size)
    return Code::BadFile;
  std::string sub(h.subfieldLen, '\0'), text(h.txtLen, '\0');
  if ((h.subfieldLen && !jhr_->ReadAt(rec.hdrOffset + kMsgHeaderSize, sub.data(), sub.size())) ||
      (h.txtLen && !jdt_->ReadAt(h.txtOffset, text.data(), text.size())))
    return Code::BadFile;
  std::vector<Subfield> subfields;
  if (!DecodeSubfields(reinterpret_cast<const unsigned char*>(sub.data()), sub.size(), &subfields))
    return Code::BadFile;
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

bool JamArea::Put(platform::File& f, std::uint64_t offset, const void* data, std::size_t n) {
  return undo_.WriteAt(f, offset, data, n);
}

Code JamArea::CheckEnds(std::uint64_t jhr_size, std::uint64_t jdt_size, std::uint64_t jdx_size) {
  // Known sound since our last write, when nobody wrote since.
  const Ends now{header_.modCounter, jhr_size, jdt_size, jdx_size};
  if (soundEnds_ && *soundEnds_ == now) return Code::None;
  std::string jdx(static_cast<std::size_t>(jdx_size - jdx_size % kIndexSize), '\0');
  std::string jhr(static_cast<std::size_t>(jhr_size), '\0');
  if ((!jdx.empty() && !jdx_->ReadAt(0, jdx.data(), jdx.size())) ||
      (!jhr.empty() && !jhr_->ReadAt(0, jhr.data(), jhr.size())))
    return Code::BadFile;
  const auto* idx = reinterpret_cast<const unsigned char*>(jdx.data());
  for (std::size_t k = 0; k + kIndexSize <= jdx.size(); k += kIndexSize) {
    const std::uint32_t hdr = le::Get32(idx + k + 4);
    if (hdr == kNone) continue;
    // New headers go to the end of .jhr, new texts to the end of .jdt: a
    // record or header pointing there (files cut short) refuses the write.
    if (hdr >= jhr_size) return Code::BadFile;
    if (hdr + kMsgHeaderSize > jhr_size) return Code::BadFile;
    MsgHeader h;
    h.Decode(reinterpret_cast<const unsigned char*>(jhr.data()) + hdr);
    if (!h.signatureOk || (h.attribute & kDeleted)) continue;
    if (static_cast<std::uint64_t>(h.txtOffset) + h.txtLen > jdt_size) return Code::BadFile;
  }
  return Code::None;
}

bool JamArea::WriteIndex(std::uint32_t n, const IndexRecord& rec) {
  unsigned char bytes[kIndexSize];
  le::Put32(bytes, rec.userCrc);
  le::Put32(bytes + 4, rec.hdrOffset);
  return Put(*jdx_, static_cast<std::uint64_t>(n - header_.baseMsgNum) * kIndexSize, bytes,
             kIndexSize);
}

bool JamArea::MarkDeleted(std::uint32_t hdr_offset, MsgHeader h) {
  h.attribute |= kDeleted;
  h.txtLen = 0;
  unsigned char bytes[kMsgHeaderSize];
  h.Encode(bytes);
  return Put(*jhr_, hdr_offset, bytes, kMsgHeaderSize);
}

Code JamArea::Store(Stored& stored, std::uint32_t number, std::uint32_t* hdr_offset) {
  std::uint64_t jdt_size = 0, jhr_size = 0, jdx_size = 0;
  if (!jdt_->Size(&jdt_size) || !jhr_->Size(&jhr_size) || !jdx_->Size(&jdx_size))
    return Code::BadFile;
  if (Code c = CheckEnds(jhr_size, jdt_size, jdx_size); c != Code::None) return c;
  const std::string sub = EncodeSubfields(stored.subfields);
  if (jdt_size + stored.text.size() > 0xFFFFFFFFu ||
      jhr_size + kMsgHeaderSize + sub.size() > 0xFFFFFFFFu)
    return Code::Limit;
  MsgHeader& h = stored.header;
  h.subfieldLen = static_cast<std::uint32_t>(sub.size());
  h.messageNumber = number;
  h.txtOffset = static_cast<std::uint32_t>(jdt_size);
  h.txtLen = static_cast<std::uint32_t>(stored.text.size());
  // The text. Left alone: bytes past every message's text.
  if (!stored.text.empty() && !Put(*jdt_, jdt_size, stored.text.data(), stored.text.size()))
    return Code::NoSpace;
  std::string bytes(kMsgHeaderSize, '\0');
  h.Encode(reinterpret_cast<unsigned char*>(bytes.data()));
  bytes += sub;
  // The header. Left alone: a header no index record names.
  if (!Put(*jhr_, jhr_size, bytes.data(), bytes.size())) return Code::NoSpace;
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
  if (!jdx_->Size(&jdx_size)) return Code::BadFile;
  // A partial record left by a crash is cut off first.
  if (jdx_size % kIndexSize != 0 && !undo_.Truncate(*jdx_, jdx_size - jdx_size % kIndexSize))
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

template <typename Op>
Code JamArea::Locked(Op op) {
  if (!jhr_) return Code::BadFile;
  LockGuard lock(*jhr_);
  if (!lock.held()) return Code::Share;
  undo_.Clear();
  Code c = ReadAreaHeader();
  if (c == Code::None) c = op();
  if (c != Code::None) {
    undo_.Rollback();
    ReadAreaHeader();
  } else {
    // What this write left is sound; the next one checks again only when
    // another program wrote meanwhile.
    std::uint64_t jhr = 0, jdt = 0, jdx = 0;
    if (jhr_->Size(&jhr) && jdt_->Size(&jdt) && jdx_->Size(&jdx))
      soundEnds_ = Ends{header_.modCounter, jhr, jdt, jdx};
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
    // one too high until the next write.
    if (!MarkDeleted(rec.hdrOffset, h) || !WriteIndex(n, IndexRecord{kNone, kNone}))
      return Code::NoSpace;
    if (header_.activeMsgs > 0) header_.activeMsgs -= 1;
    header_.modCounter += 1;
    return WriteAreaHeader() ? Code::None : Code::NoSpace;
  });
}

}  // namespace jam
