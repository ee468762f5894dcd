#include "msgbase/squish/squish_area.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "msgbase/area/area_files.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace squish {

using area::AreaFile;
using area::Code;
using area::LockGuard;

namespace {

std::uint32_t Total(const area::Message& msg) {
  // Control block and text are stored with their NULs.
  return static_cast<std::uint32_t>(kMsgHeaderSize + msg.control.size() + 1 + msg.text.size() + 1);
}

Code CreateArea(const std::string& path) {
  const auto sep = platform::LastSeparator(path);
  if (sep != std::string::npos && !platform::MakeDirectories(path.substr(0, sep + 1)))
    return Code::NoEntry;
  platform::DataFile sqd, sqi;
  const std::string sqd_name = path + ".sqd", sqi_name = path + ".sqi";
  if (platform::FileExists(sqi_name)) return Code::NoEntry;
  if (!sqd.Create(sqd_name, 0660)) return Code::NoEntry;
  BaseHeader h;
  std::memcpy(h.base, path.data(), std::min<std::size_t>(path.size(), 79));
  unsigned char bytes[kBaseHeaderSize];
  h.Encode(bytes);
  if (!sqd.WriteAt(0, bytes, sizeof bytes) || !sqi.Create(sqi_name, 0660)) {
    sqd.Close();
    std::remove(sqd_name.c_str());
    return Code::NoSpace;
  }
  return Code::None;
}

}  // namespace

bool SquishArea::Validate(const std::string& path) {
  return platform::FileExists(AreaFile(path, ".sqd", ".SQD")) &&
         platform::FileExists(AreaFile(path, ".sqi", ".SQI"));
}

Code SquishArea::Open(const std::string& path, bool create, std::unique_ptr<SquishArea>* out) {
  out->reset();
  if (path.empty()) return Code::BadName;
  auto a = std::unique_ptr<SquishArea>(new SquishArea());
  bool opened =
      a->sqd_.Open(AreaFile(path, ".sqd", ".SQD")) && a->sqi_.Open(AreaFile(path, ".sqi", ".SQI"));
  if (!opened) {
    if (!create) return Code::NoEntry;
    a->sqd_.Close();
    if (Code c = CreateArea(path); c != Code::None) return c;
    if (!a->sqd_.Open(path + ".sqd") || !a->sqi_.Open(path + ".sqi")) return Code::NoEntry;
  }
  if (Code c = a->ReadBase(); c != Code::None) return c;
  *out = std::move(a);
  return Code::None;
}

void SquishArea::Close() {
  sqd_.Close();
  sqi_.Close();
}

// ------------------------------------------------------------ records

Code SquishArea::ReadBase() {
  unsigned char bytes[kBaseHeaderSize];
  if (!sqd_.IsOpen() || !sqd_.ReadAt(0, bytes, sizeof bytes)) return Code::BadFile;
  base_.Decode(bytes);
  return base_.Valid() ? Code::None : Code::BadFile;
}

bool SquishArea::WriteBase() {
  unsigned char bytes[kBaseHeaderSize];
  base_.Encode(bytes);
  return sqd_.WriteAt(0, bytes, sizeof bytes);
}

bool SquishArea::ReadFrame(std::uint32_t ofs, FrameHeader* fh) const {
  unsigned char bytes[kFrameHeaderSize];
  if (ofs < kBaseHeaderSize || !sqd_.ReadAt(ofs, bytes, sizeof bytes)) return false;
  fh->Decode(bytes);
  return fh->id == kFrameId;
}

bool SquishArea::WriteFrame(std::uint32_t ofs, const FrameHeader& fh) {
  unsigned char bytes[kFrameHeaderSize];
  fh.Encode(bytes);
  return sqd_.WriteAt(ofs, bytes, sizeof bytes);
}

bool SquishArea::SetNext(std::uint32_t ofs, std::uint32_t next) {
  FrameHeader fh;
  if (!ReadFrame(ofs, &fh)) return false;
  fh.nextFrame = next;
  return WriteFrame(ofs, fh);
}

bool SquishArea::SetPrev(std::uint32_t ofs, std::uint32_t prev) {
  FrameHeader fh;
  if (!ReadFrame(ofs, &fh)) return false;
  fh.prevFrame = prev;
  return WriteFrame(ofs, fh);
}

Code SquishArea::Lookup(std::uint32_t n, IndexRecord* rec, FrameHeader* fh) const {
  if (n < 1 || n > base_.numMsg) return Code::NoEntry;
  unsigned char bytes[kIndexSize];
  if (!sqi_.ReadAt(static_cast<std::uint64_t>(n - 1) * kIndexSize, bytes, sizeof bytes))
    return Code::BadFile;
  rec->Decode(bytes);
  if (rec->ofs == 0) return Code::NoEntry;
  if (rec->ofs < kBaseHeaderSize) return Code::BadArg;
  if (rec->ofs >= base_.endFrame || !ReadFrame(rec->ofs, fh)) return Code::BadFile;
  if (fh->nextFrame > base_.endFrame || fh->prevFrame > base_.endFrame) return Code::BadFile;
  if (fh->frameType == kFree) return Code::BadMsg;
  if (fh->frameType == kUpdate) return Code::Share;
  if (fh->frameType != kNormal) return Code::BadFile;
  // A frame that runs past the used space or whose parts do not fit.
  if (static_cast<std::uint64_t>(rec->ofs) + kFrameHeaderSize + fh->frameLength > base_.endFrame ||
      fh->msgLength > fh->frameLength ||
      fh->msgLength < static_cast<std::uint64_t>(kMsgHeaderSize) + fh->ctrlLen)
    return Code::BadFile;
  return Code::None;
}

// ------------------------------------------------------------ reading

std::uint32_t SquishArea::HighMsg() {
  return ReadBase() == Code::None ? base_.numMsg : 0;
}

Code SquishArea::Probe(std::uint32_t n) {
  if (Code c = ReadBase(); c != Code::None) return c;
  IndexRecord rec;
  FrameHeader fh;
  return Lookup(n, &rec, &fh);
}

Code SquishArea::Read(std::uint32_t n, area::Message* out) {
  if (Code c = ReadBase(); c != Code::None) return c;
  IndexRecord rec;
  FrameHeader fh;
  if (Code c = Lookup(n, &rec, &fh); c != Code::None) return c;
  // The header's end of the frames is not trusted with the buffer's size: a
  // damaged area could ask for gigabytes the file does not hold.
  std::uint64_t file_size = 0;
  if (!sqd_.Size(&file_size) ||
      static_cast<std::uint64_t>(rec.ofs) + kFrameHeaderSize + fh.msgLength > file_size)
    return Code::BadFile;
  std::vector<unsigned char> bytes(fh.msgLength);
  if (!sqd_.ReadAt(rec.ofs + kFrameHeaderSize, bytes.data(), bytes.size())) return Code::BadFile;
  std::uint32_t umsgid = 0;
  DecodeMsgHeader(bytes.data(), &out->header, &umsgid);
  out->id = rec.umsgid;
  // Both parts end at their first NUL, whether or not the writer stored one.
  auto part = [&](std::size_t from, std::size_t size) {
    const char* p = reinterpret_cast<const char*>(bytes.data()) + from;
    return std::string(p, strnlen(p, size));
  };
  out->control = part(kMsgHeaderSize, fh.ctrlLen);
  out->text = part(kMsgHeaderSize + fh.ctrlLen, fh.msgLength - kMsgHeaderSize - fh.ctrlLen);
  return Code::None;
}

// ------------------------------------------------------------ writing

Code SquishArea::FindSpace(std::uint32_t total, Space* space) const {
  std::uint32_t prev = 0;
  std::uint64_t steps = 0;
  for (std::uint32_t f = base_.freeFrame; f != 0;) {
    FrameHeader fh;
    if (!ReadFrame(f, &fh) || fh.frameType != kFree || fh.prevFrame != prev || fh.nextFrame == f ||
        ++steps > base_.endFrame / kFrameHeaderSize)
      return Code::BadFile;
    if (fh.frameLength >= total) {
      *space = Space{f, fh.frameLength, true, fh.prevFrame, fh.nextFrame};
      return Code::None;
    }
    prev = f;
    f = fh.nextFrame;
  }
  const std::uint64_t end = static_cast<std::uint64_t>(base_.endFrame) + kFrameHeaderSize + total;
  if (end > 0xFFFFFFFFu) return Code::Limit;
  *space = Space{base_.endFrame, total, false, 0, 0};
  return Code::None;
}

bool SquishArea::UnlinkFree(const Space& space) {
  if (!space.reused) {
    base_.endFrame = space.ofs + kFrameHeaderSize + space.frameLength;
    return true;
  }
  if (space.freePrev != 0) {
    if (!SetNext(space.freePrev, space.freeNext)) return false;
  } else {
    base_.freeFrame = space.freeNext;
  }
  if (space.freeNext != 0) {
    if (!SetPrev(space.freeNext, space.freePrev)) return false;
  } else {
    base_.lastFreeFrame = space.freePrev;
  }
  return true;
}

bool SquishArea::AddFree(std::uint32_t ofs, FrameHeader fh) {
  fh.frameType = kFree;
  fh.msgLength = 0;
  fh.ctrlLen = 0;
  fh.nextFrame = 0;
  fh.prevFrame = base_.lastFreeFrame;
  if (!WriteFrame(ofs, fh)) return false;
  if (base_.lastFreeFrame != 0) {
    if (!SetNext(base_.lastFreeFrame, ofs)) return false;
  } else {
    base_.freeFrame = ofs;
  }
  base_.lastFreeFrame = ofs;
  return true;
}

bool SquishArea::WriteMessageFrame(std::uint32_t ofs, const FrameHeader& fh,
                                   const area::Message& msg, std::uint32_t umsgid) {
  std::vector<unsigned char> bytes(kFrameHeaderSize + fh.msgLength, 0);
  fh.Encode(bytes.data());
  EncodeMsgHeader(msg.header, umsgid, bytes.data() + kFrameHeaderSize);
  unsigned char* p = bytes.data() + kFrameHeaderSize + kMsgHeaderSize;
  std::memcpy(p, msg.control.data(), msg.control.size());
  p += msg.control.size() + 1;
  std::memcpy(p, msg.text.data(), msg.text.size());
  return sqd_.WriteAt(ofs, bytes.data(), bytes.size());
}

Code SquishArea::Append(const area::Message& msg) {
  while (base_.maxMsg != 0 && base_.numMsg >= base_.maxMsg && base_.numMsg > base_.skipMsg)
    if (Code c = KillLocked(base_.skipMsg + 1); c != Code::None) return c;
  if (base_.uid == 0xFFFFFFFFu) return Code::Limit;
  const std::uint32_t total = Total(msg);
  Space space;
  if (Code c = FindSpace(total, &space); c != Code::None) return c;
  FrameHeader fh;
  fh.prevFrame = base_.lastFrame;
  fh.frameLength = space.frameLength;
  fh.msgLength = total;
  fh.ctrlLen = static_cast<std::uint32_t>(msg.control.size() + 1);
  // The frame first, then the links to it, the index and the base header:
  // a crash in between leaves an unlinked frame, never a lost message.
  if (!WriteMessageFrame(space.ofs, fh, msg, base_.uid) || !UnlinkFree(space)) return Code::NoSpace;
  if (base_.lastFrame != 0) {
    if (!SetNext(base_.lastFrame, space.ofs)) return Code::NoSpace;
  } else {
    base_.beginFrame = space.ofs;
  }
  base_.lastFrame = space.ofs;
  IndexRecord rec{space.ofs, base_.uid, IndexHash(msg.header)};
  unsigned char bytes[kIndexSize];
  rec.Encode(bytes);
  if (!sqi_.WriteAt(static_cast<std::uint64_t>(base_.numMsg) * kIndexSize, bytes, sizeof bytes))
    return Code::NoSpace;
  base_.uid += 1;
  base_.numMsg += 1;
  base_.highMsg = base_.numMsg;
  return WriteBase() ? Code::None : Code::NoSpace;
}

Code SquishArea::Replace(std::uint32_t n, const area::Message& msg) {
  IndexRecord rec;
  FrameHeader old;
  if (Code c = Lookup(n, &rec, &old); c != Code::None) return c;
  const std::uint32_t total = Total(msg);
  const std::uint32_t ctrl_len = static_cast<std::uint32_t>(msg.control.size() + 1);
  std::uint32_t ofs = rec.ofs;
  if (old.frameLength >= total) {
    // Large enough: rewritten in place, links unchanged.
    old.msgLength = total;
    old.ctrlLen = ctrl_len;
    if (!WriteMessageFrame(ofs, old, msg, rec.umsgid)) return Code::NoSpace;
  } else {
    Space space;
    if (Code c = FindSpace(total, &space); c != Code::None) return c;
    FrameHeader fh;
    fh.prevFrame = old.prevFrame;
    fh.nextFrame = old.nextFrame;
    fh.frameLength = space.frameLength;
    fh.msgLength = total;
    fh.ctrlLen = ctrl_len;
    ofs = space.ofs;
    if (!WriteMessageFrame(ofs, fh, msg, rec.umsgid) || !UnlinkFree(space)) return Code::NoSpace;
    if (old.prevFrame != 0) {
      if (!SetNext(old.prevFrame, ofs)) return Code::NoSpace;
    } else {
      base_.beginFrame = ofs;
    }
    if (old.nextFrame != 0) {
      if (!SetPrev(old.nextFrame, ofs)) return Code::NoSpace;
    } else {
      base_.lastFrame = ofs;
    }
    if (!AddFree(rec.ofs, old)) return Code::NoSpace;
  }
  rec.ofs = ofs;
  rec.hash = IndexHash(msg.header);
  unsigned char bytes[kIndexSize];
  rec.Encode(bytes);
  if (!sqi_.WriteAt(static_cast<std::uint64_t>(n - 1) * kIndexSize, bytes, sizeof bytes))
    return Code::NoSpace;
  return WriteBase() ? Code::None : Code::NoSpace;
}

Code SquishArea::KillLocked(std::uint32_t n) {
  IndexRecord rec;
  FrameHeader fh;
  Code c = Lookup(n, &rec, &fh);
  if (c == Code::BadMsg || c == Code::BadArg) return Code::BadFile;
  if (c != Code::None) return c;
  if (fh.prevFrame != 0) {
    if (!SetNext(fh.prevFrame, fh.nextFrame)) return Code::NoSpace;
  } else {
    base_.beginFrame = fh.nextFrame;
  }
  if (fh.nextFrame != 0) {
    if (!SetPrev(fh.nextFrame, fh.prevFrame)) return Code::NoSpace;
  } else {
    base_.lastFrame = fh.prevFrame;
  }
  if (!AddFree(rec.ofs, fh)) return Code::NoSpace;
  // The later records move down one number and the last slot becomes an
  // empty record (offset 0: an absent number) in the same write, so that a
  // crash before the header is written leaves no number twice and none
  // unreadable. The file is cut only once the header counts one less; a
  // record past the count that stays is an empty one, which readers skip.
  const std::uint64_t from = static_cast<std::uint64_t>(n) * kIndexSize;
  const std::size_t tail = static_cast<std::size_t>(base_.numMsg - n) * kIndexSize;
  std::vector<unsigned char> rest(tail + kIndexSize, 0);
  if (tail != 0 && !sqi_.ReadAt(from, rest.data(), tail)) return Code::NoSpace;
  if (!sqi_.WriteAt(from - kIndexSize, rest.data(), rest.size())) return Code::NoSpace;
  base_.numMsg -= 1;
  base_.highMsg = base_.numMsg;
  if (base_.highWater >= n && base_.highWater != 0) base_.highWater -= 1;
  if (!WriteBase()) return Code::NoSpace;
  sqi_.Truncate(static_cast<std::uint64_t>(base_.numMsg) * kIndexSize);
  return Code::None;
}

std::uint32_t SquishArea::NumberNow(std::uint32_t n, std::uint32_t id) const {
  if (id == 0) return n;
  auto id_at = [&](std::uint32_t k, std::uint32_t* umsgid) {
    unsigned char bytes[kIndexSize];
    if (!sqi_.ReadAt(static_cast<std::uint64_t>(k - 1) * kIndexSize, bytes, sizeof bytes))
      return false;
    IndexRecord rec;
    rec.Decode(bytes);
    *umsgid = rec.umsgid;
    return true;
  };
  std::uint32_t found = 0;
  if (n >= 1 && n <= base_.numMsg && id_at(n, &found) && found == id) return n;
  std::uint32_t low = 1, high = base_.numMsg;
  while (low <= high) {
    const std::uint32_t mid = low + (high - low) / 2;
    if (!id_at(mid, &found)) return 0;
    if (found == id) return mid;
    if (found < id)
      low = mid + 1;
    else
      high = mid - 1;
  }
  return 0;
}

Code SquishArea::Write(std::uint32_t n, std::uint32_t id, const area::Message& msg) {
  LockGuard lock(sqd_);
  if (!lock.held()) return Code::Share;
  if (Code c = ReadBase(); c != Code::None) return c;
  if (n == 0) return Append(msg);
  const std::uint32_t now = NumberNow(n, id);
  if (now == 0) return Code::NoEntry;
  return now > base_.numMsg ? Append(msg) : Replace(now, msg);
}

Code SquishArea::Kill(std::uint32_t n, std::uint32_t id, std::uint32_t* killed) {
  LockGuard lock(sqd_);
  if (!lock.held()) return Code::Share;
  if (Code c = ReadBase(); c != Code::None) return c;
  const std::uint32_t now = NumberNow(n, id);
  if (now == 0) return Code::NoEntry;
  if (killed) *killed = now;
  return KillLocked(now);
}

}  // namespace squish
