#include "msgbase/squish/squish_area.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "msgbase/area/area_files.h"
#include "msgbase/squish/index_repeats.h"
#include "platform/data_file.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace squish {

using area::AreaFile;
using area::Code;
using area::LockGuard;

namespace {

// Whether the n bytes at offset lie within one page of the file. The
// system copies a write into the file a page at a time and a kill ends it
// only between two pages, so such a write is whole or not done at all.
bool WithinOnePage(std::uint64_t offset, std::uint64_t n) {
  constexpr std::uint64_t kPage = 4096;
  return n != 0 && offset / kPage == (offset + n - 1) / kPage;
}

std::uint32_t Total(const area::Message& msg) {
  // Control block and text are stored with their NULs.
  return static_cast<std::uint32_t>(kMsgHeaderSize + msg.control.size() + 1 + msg.text.size() + 1);
}

// The index first, empty; the data file last and whole (written under a
// temporary name, then linked to its own), so that another run creating
// the same area at this moment finds no .sqd (and creates too) or a
// complete one (and opens it). An empty .sqi already there is taken; one
// holding records, or a .sqd alone, is half an area, which is not made
// whole.
Code CreateArea(platform::FileSystem& fs, const std::string& path, std::string* problem) {
  const auto sep = platform::LastSeparator(path);
  if (sep != std::string::npos && !platform::MakeDirectories(path.substr(0, sep + 1))) {
    *problem = area::SystemFailure("cannot create the directory of", path);
    return Code::NoEntry;
  }
  const std::string sqd_name = path + ".sqd", sqi_name = path + ".sqi";
  if (platform::FileExists(sqd_name)) {
    if (platform::FileExists(sqi_name)) return Code::None;
    *problem = sqi_name + " is missing while " + sqd_name + " exists";
    return Code::NoEntry;
  }
  if (!fs.Open(sqi_name, platform::OpenMode::CreateNew, 0660)) {
    long long size = 0;
    if (errno != EEXIST || !platform::FileSize(sqi_name, &size)) {
      *problem = area::SystemFailure("cannot create", sqi_name);
      return Code::NoEntry;
    }
    if (size != 0) {
      *problem = sqi_name + " holds records while " + sqd_name + " is missing";
      return Code::NoEntry;
    }
  }
  BaseHeader h;
  std::memcpy(h.base, path.data(), std::min<std::size_t>(path.size(), 79));
  std::string bytes(kBaseHeaderSize, '\0');
  h.Encode(reinterpret_cast<unsigned char*>(bytes.data()));
  if (!area::CreateWhole(fs, sqd_name, bytes, 0660)) {
    *problem = area::SystemFailure("cannot create", sqd_name);
    return Code::NoSpace;
  }
  return Code::None;
}

}  // namespace

bool SquishArea::Validate(const std::string& path) {
  return platform::FileExists(AreaFile(path, ".sqd", ".SQD")) &&
         platform::FileExists(AreaFile(path, ".sqi", ".SQI"));
}

Code SquishArea::Open(const std::string& path, bool create, std::unique_ptr<SquishArea>* out,
                      platform::FileSystem& fs, std::string* problem, bool mend) {
  out->reset();
  std::string ignored;
  if (!problem) problem = &ignored;
  problem->clear();
  if (path.empty()) return Code::BadName;
  auto a = std::unique_ptr<SquishArea>(new SquishArea());
  auto open_both = [&] {
    a->sqdName_ = AreaFile(path, ".sqd", ".SQD");
    a->sqiName_ = AreaFile(path, ".sqi", ".SQI");
    for (auto [file, name] :
         {std::pair{&a->sqd_, &a->sqdName_}, std::pair{&a->sqi_, &a->sqiName_}}) {
      *file = fs.Open(*name, platform::OpenMode::Existing);
      if (!*file) {
        *problem = area::SystemFailure("cannot open", *name);
        return false;
      }
    }
    return true;
  };
  if (!open_both()) {
    if (!create) return Code::NoEntry;
    a->Close();
    if (Code c = CreateArea(fs, path, problem); c != Code::None) return c;
    if (!open_both()) return Code::NoEntry;
  }
  if (Code c = a->ReadBase(); c != Code::None) {
    *problem = a->Problem();
    return c;
  }
  // UMSGIDs that do not ascend may be a move of records that a kill cut
  // part way, which shows messages twice: it is finished under the lock
  // before anything is read. When the area cannot be locked or written
  // now, the next write that loads the index finishes it.
  if (mend && !a->IndexAscends()) {
    a->Locked(true, [&] { return a->Mend(); });
    a->problem_.clear();
  }
  *out = std::move(a);
  return Code::None;
}

void SquishArea::Close() {
  // When that fails, the killed numbers stay absent until a later settling.
  if (unsettled_ != 0 && sqd_ && sqi_) SettleKills();
  sqd_.reset();
  sqi_.reset();
}

// ------------------------------------------------------------ records

Code SquishArea::ReadBase() {
  baseRead_ = false;
  baseByWrite_ = false;
  unsigned char bytes[kBaseHeaderSize];
  if (!sqd_) return Fail(Code::BadFile, sqdName_ + " is not open");
  if (!sqd_->ReadAt(0, bytes, sizeof bytes)) {
    std::uint64_t size = 0;
    if (sqd_->Size(&size) && size < sizeof bytes)
      return Fail(Code::BadFile,
                  sqdName_ + " holds no base header (" + std::to_string(size) + " bytes)");
    return Fail(Code::BadFile, area::SystemFailure("cannot read", sqdName_));
  }
  std::memcpy(baseBytes_, bytes, sizeof bytes);
  base_.Decode(bytes);
  const std::string damage = base_.Damage();
  if (!damage.empty()) return Fail(Code::BadFile, "the base header of " + sqdName_ + ": " + damage);
  baseRead_ = true;
  return Code::None;
}

bool SquishArea::WriteBase() {
  unsigned char bytes[kBaseHeaderSize];
  base_.Encode(bytes);
  if (!Put(*sqd_, 0, bytes, sizeof bytes, baseBytes_)) return false;
  std::memcpy(baseBytes_, bytes, sizeof bytes);
  return true;
}

bool SquishArea::ReadFrame(std::uint32_t ofs, FrameHeader* fh) const {
  unsigned char bytes[kFrameHeaderSize];
  if (ofs < kBaseHeaderSize || !sqd_->ReadAt(ofs, bytes, sizeof bytes)) return false;
  fh->Decode(bytes);
  return fh->id == kFrameId;
}

bool SquishArea::WriteFrame(std::uint32_t ofs, const FrameHeader& fh, const FrameHeader& was) {
  unsigned char bytes[kFrameHeaderSize], old[kFrameHeaderSize];
  fh.Encode(bytes);
  was.Encode(old);
  return Put(*sqd_, ofs, bytes, sizeof bytes, old);
}

Code SquishArea::Lookup(std::uint32_t n, IndexRecord* rec, FrameHeader* fh) const {
  if (n < 1 || n > base_.numMsg) return Code::NoEntry;
  unsigned char bytes[kIndexSize];
  if (!sqi_->ReadAt(static_cast<std::uint64_t>(n - 1) * kIndexSize, bytes, sizeof bytes))
    return Fail(Code::BadFile, "the index record of message " + std::to_string(n) +
                                   " is missing from " + sqiName_);
  rec->Decode(bytes);
  return FrameOf(n, *rec, fh);
}

Code SquishArea::FrameOf(std::uint32_t n, const IndexRecord& rec, FrameHeader* fh) const {
  if (rec.ofs == 0) return Code::NoEntry;
  if (rec.ofs >= kBaseHeaderSize && rec.ofs < base_.endFrame && !ReadFrame(rec.ofs, fh))
    return Fail(Code::BadFile, FrameText(n, rec) + " has no frame signature");
  return CheckFrame(n, rec, *fh);
}

std::string SquishArea::FrameText(std::uint32_t n, const IndexRecord& rec) const {
  return "the frame of message " + std::to_string(n) + " at offset " + std::to_string(rec.ofs) +
         " of " + sqdName_;
}

Code SquishArea::CheckFrame(std::uint32_t n, const IndexRecord& rec, const FrameHeader& fh) const {
  if (rec.ofs < kBaseHeaderSize)
    return Fail(Code::BadArg, FrameText(n, rec) + " lies inside the base header");
  if (rec.ofs >= base_.endFrame)
    return Fail(Code::BadFile, FrameText(n, rec) + " lies past the end of the frames");
  if (fh.id != kFrameId) return Fail(Code::BadFile, FrameText(n, rec) + " has no frame signature");
  if (fh.nextFrame > base_.endFrame || fh.prevFrame > base_.endFrame)
    return Fail(Code::BadFile, FrameText(n, rec) + " links past the end of the frames");
  if (fh.frameType == kFree) return Fail(Code::BadMsg, FrameText(n, rec) + " is a free frame");
  if (fh.frameType == kUpdate)
    return Fail(Code::Share, FrameText(n, rec) + " is being rewritten by another program");
  if (fh.frameType != kNormal)
    return Fail(Code::BadFile,
                FrameText(n, rec) + " has the unknown type " + std::to_string(fh.frameType));
  // A frame that runs past the used space or whose parts do not fit.
  if (static_cast<std::uint64_t>(rec.ofs) + kFrameHeaderSize + fh.frameLength > base_.endFrame)
    return Fail(Code::BadFile, FrameText(n, rec) + " runs past the end of the frames");
  if (fh.msgLength > fh.frameLength ||
      fh.msgLength < static_cast<std::uint64_t>(kMsgHeaderSize) + fh.ctrlLen)
    return Fail(Code::BadFile, FrameText(n, rec) + " holds lengths that do not fit it");
  return Code::None;
}

// ------------------------------------------------------------ reading

std::uint32_t SquishArea::HighMsg() {
  // A write of this object read the header under its lock since the last
  // look and left it as it wrote it: that is this step's look.
  if (baseByWrite_) {
    baseByWrite_ = false;
    return base_.numMsg;
  }
  return ReadBase() == Code::None ? base_.numMsg : 0;
}

Code SquishArea::Probe(std::uint32_t n) {
  if (Code c = ReadBase(); c != Code::None) return c;
  IndexRecord rec;
  FrameHeader fh;
  return Lookup(n, &rec, &fh);
}

Code SquishArea::FindPresent(std::uint32_t from, std::uint32_t last,
                             const std::function<bool()>& stop, std::uint32_t* found) {
  if (!baseRead_ && ReadBase() != Code::None) {
    // The damage is met by reading the first number asked for.
    *found = from;
    return Code::None;
  }
  // Squish numbers are the index positions 1 to num_msg: only a record
  // without a frame (a creation that stopped, a kill in place) is absent,
  // so the records alone answer. They are read a block at a time and kept
  // for the next steps; the read of the message looks at its record again.
  // A kept record without a frame is read again before it is passed over:
  // another program's kill may have moved a message into its place since.
  constexpr std::uint32_t kBlock = 512;
  last = std::min(last, base_.numMsg);
  bool fresh = false;  // block_ was read by this call
  for (std::uint64_t n = std::max<std::uint32_t>(from, 1); n <= last; ++n) {
    const std::uint64_t position = n - 1;
    const bool held = block_.Holds(position);
    if ((n == from || !held) && stop && stop()) return Code::NoEntry;
    if (!held) {
      const std::uint64_t count = std::min<std::uint64_t>(kBlock, last - position);
      if (!block_.Read(*sqi_, position, count)) {
        // Met again, with its reason, by the read of this number.
        *found = static_cast<std::uint32_t>(n);
        return Code::None;
      }
      std::memcpy(blockBase_, baseBytes_, sizeof blockBase_);
      fresh = true;
    }
    unsigned char* bytes = block_.At(position);
    IndexRecord rec;
    rec.Decode(bytes);
    if (rec.ofs == 0 && !fresh && sqi_->ReadAt(position * kIndexSize, bytes, kIndexSize))
      rec.Decode(bytes);
    if (rec.ofs != 0) {
      *found = static_cast<std::uint32_t>(n);
      return Code::None;
    }
  }
  return Code::NoEntry;
}

Code SquishArea::Read(std::uint32_t n, area::Message* out) {
  const bool looked = !baseRead_ || n > base_.numMsg;
  if (looked)
    if (Code c = ReadBase(); c != Code::None) return c;
  const Code c = ReadKnown(n, out);
  if (c == Code::None || looked) return c;
  // Absent or damaged by the header read before: so only if it is still so
  // now (another program may have appended or rewritten meanwhile).
  sqdSeen_ = 0;
  if (Code b = ReadBase(); b != Code::None) return b;
  return ReadKnown(n, out);
}

Code SquishArea::ReadHead(std::uint32_t n, bool with_date, area::Header* out) {
  // The base header as this step's HighMsg read it.
  if (!baseRead_ || n < 1 || n > base_.numMsg) return Code::BadArg;
  const std::uint64_t position = n - 1;
  IndexRecord rec;
  if (block_.Holds(position) && std::memcmp(blockBase_, baseBytes_, sizeof blockBase_) == 0) {
    rec.Decode(block_.At(position));
  } else {
    unsigned char record[kIndexSize];
    if (!sqi_->ReadAt(position * kIndexSize, record, sizeof record)) return Code::BadFile;
    rec.Decode(record);
  }
  if (rec.ofs == 0) return Code::NoEntry;
  // A sound frame holds at least both headers before the end of the frames.
  constexpr std::size_t kHead = kFrameHeaderSize + kMsgHeaderSize;
  if (rec.ofs < kBaseHeaderSize || base_.endFrame < kHead || rec.ofs > base_.endFrame - kHead)
    return Code::BadFile;
  // The frames that follow are read with this one: a walk's messages
  // usually lie one after the other.
  constexpr std::uint32_t kWindow = 8192;
  const bool same_base = std::memcmp(framesBase_, baseBytes_, sizeof framesBase_) == 0;
  if (!same_base || !frames_.Holds(rec.ofs) || !frames_.Holds(rec.ofs + kHead - 1)) {
    if (!frames_.Read(*sqd_, rec.ofs, std::min(kWindow, base_.endFrame - rec.ofs)))
      return Code::BadFile;
    std::memcpy(framesBase_, baseBytes_, sizeof framesBase_);
  }
  const unsigned char* bytes = frames_.At(rec.ofs);
  FrameHeader fh;
  fh.Decode(bytes);
  if (Code c = CheckFrame(n, rec, fh); c != Code::None) return c;
  // The message lies within the file, as Read finds when it reads it all.
  const std::uint64_t end = static_cast<std::uint64_t>(rec.ofs) + kFrameHeaderSize + fh.msgLength;
  if (end > sqdSeen_ && !sqd_->Size(&sqdSeen_)) sqdSeen_ = 0;
  if (end > sqdSeen_) return Code::BadFile;
  DecodeMsgHead(bytes + kFrameHeaderSize, with_date, out);
  return Code::None;
}

Code SquishArea::ReadKnown(std::uint32_t n, area::Message* out) {
  IndexRecord rec;
  if (n < 1 || n > base_.numMsg) return Code::NoEntry;
  unsigned char record[kIndexSize];
  if (!sqi_->ReadAt(static_cast<std::uint64_t>(n - 1) * kIndexSize, record, sizeof record))
    return Fail(Code::BadFile, "the index record of message " + std::to_string(n) +
                                   " is missing from " + sqiName_);
  rec.Decode(record);
  if (rec.ofs == 0) return Code::NoEntry;
  // The frame header and, usually, the whole message in one read, as far
  // as the frames go; the rest of a longer message in a second one.
  constexpr std::uint64_t kFirstRead = 4096;
  std::vector<unsigned char>& bytes = readBuffer_;
  FrameHeader fh;
  std::size_t have = 0;
  if (rec.ofs >= kBaseHeaderSize && rec.ofs < base_.endFrame) {
    have = static_cast<std::size_t>(std::min<std::uint64_t>(kFirstRead, base_.endFrame - rec.ofs));
    if (have < kFrameHeaderSize) have = kFrameHeaderSize;
    if (bytes.size() < have) bytes.resize(have);
    // Past the end of a file cut short: the header alone, as a check of
    // the frame reads it.
    if (!sqd_->ReadAt(rec.ofs, bytes.data(), have)) {
      have = kFrameHeaderSize;
      if (!sqd_->ReadAt(rec.ofs, bytes.data(), have))
        return Fail(Code::BadFile, FrameText(n, rec) + " has no frame signature");
    }
    fh.Decode(bytes.data());
  }
  if (Code c = CheckFrame(n, rec, fh); c != Code::None) return c;
  // The header's end of the frames is not trusted with the buffer's size: a
  // damaged area could ask for gigabytes the file does not hold.
  const std::uint64_t end = static_cast<std::uint64_t>(rec.ofs) + kFrameHeaderSize + fh.msgLength;
  if (end > rec.ofs + have) {
    if (end > sqdSeen_ && !sqd_->Size(&sqdSeen_)) sqdSeen_ = 0;
    if (end > sqdSeen_)
      return Fail(Code::BadFile, "the message " + std::to_string(n) + " at offset " +
                                     std::to_string(rec.ofs) + " runs past the end of " +
                                     sqdName_ + " (" + std::to_string(sqdSeen_) + " bytes)");
    bytes.resize(static_cast<std::size_t>(end - rec.ofs));
    if (!sqd_->ReadAt(rec.ofs + have, bytes.data() + have, bytes.size() - have))
      return Fail(Code::BadFile, area::SystemFailure("cannot read", sqdName_));
  }
  const unsigned char* message = bytes.data() + kFrameHeaderSize;
  std::uint32_t umsgid = 0;
  DecodeMsgHeader(message, &out->header, &umsgid);
  out->id = rec.umsgid;
  // Both parts end at their first NUL, whether or not the writer stored one.
  auto part = [&](std::size_t from, std::size_t size) {
    const char* p = reinterpret_cast<const char*>(message) + from;
    return std::string(p, strnlen(p, size));
  };
  out->control = part(kMsgHeaderSize, fh.ctrlLen);
  out->text = part(kMsgHeaderSize + fh.ctrlLen, fh.msgLength - kMsgHeaderSize - fh.ctrlLen);
  return Code::None;
}

// ------------------------------------------------------------ writing
//
// Readers trust the header's count and end of the frames, the index records
// it counts and the frames those name; the writers also the header's ends
// of both chains and the free chain. So each operation writes what nobody
// points at yet, then publishes it with one write (an index record or the
// header), and only then lets go of what is no longer pointed at. The free
// chain gives up only its last frame, which the header lets go of before
// the frame is written into.

bool SquishArea::Put(platform::File& f, std::uint64_t offset, const void* data, std::size_t n,
                     const void* old) {
  if (old ? undo_.WriteOver(f, offset, data, old, n) : undo_.WriteAt(f, offset, data, n))
    return true;
  Fail(Code::NoSpace, area::SystemFailure("cannot write", &f == sqd_.get() ? sqdName_ : sqiName_));
  return false;
}

Code SquishArea::Explained(Code c) const {
  if (!problem_.empty()) return c;
  if (c == Code::NoSpace)
    return Fail(c, area::SystemFailure("cannot write", sqdName_ + " or " + sqiName_));
  if (c == Code::Limit) return Fail(c, sqdName_ + " would pass 4 GiB, or its UMSGIDs have run out");
  if (c == Code::BadFile)
    return Fail(c, "a message of " + sqdName_ +
                       " still points past the end of its frames "
                       "(files cut short): nothing is written there");
  return c;
}

Code SquishArea::LoadIndex() {
  std::uint64_t sqd_size = 0, sqi_size = 0;
  if (!sqd_->Size(&sqd_size) || !sqi_->Size(&sqi_size) ||
      sqi_size < static_cast<std::uint64_t>(base_.numMsg) * kIndexSize)
    return Fail(Code::BadFile, sqiName_ + " holds fewer records than the " +
                                   std::to_string(base_.numMsg) + " messages " + sqdName_ +
                                   " counts: nothing is written");
  countRead_ = base_.numMsg;
  index_.assign(base_.numMsg, IndexRecord{});
  if (base_.numMsg != 0) {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(base_.numMsg) * kIndexSize);
    if (!sqi_->ReadAt(0, bytes.data(), bytes.size())) return Code::BadFile;
    for (std::size_t k = 0; k < index_.size(); ++k) index_[k].Decode(bytes.data() + k * kIndexSize);
  }
  // A kill stopped between its index and its header leaves the last counted
  // record all zero: that number is no message, and this write counts it
  // no more.
  while (!index_.empty() && index_.back().ofs == 0 && index_.back().umsgid == 0 &&
         index_.back().hash == 0) {
    index_.pop_back();
    base_.numMsg -= 1;
    base_.highMsg = base_.numMsg;
  }
  // Records a stopped move left twice are marked absent, to be taken out.
  repeats_ = MarkShiftRepeats(&index_);
  // New frames go to the end of the frames. In a file cut short, or with a
  // record pointing past that end, a message still points there.
  endFree_ = sqd_size >= base_.endFrame;
  for (const IndexRecord& r : index_)
    if (r.ofs >= base_.endFrame) endFree_ = false;
  return Code::None;
}

bool SquishArea::Indexed(std::uint32_t from, std::uint64_t to) const {
  for (const IndexRecord& r : index_)
    if (r.ofs >= from && r.ofs < to) return true;
  return false;
}

bool SquishArea::WriteIndex(std::uint32_t n, const IndexRecord& rec, const IndexRecord* was) {
  unsigned char bytes[kIndexSize], old[kIndexSize];
  rec.Encode(bytes);
  if (was) was->Encode(old);
  const std::uint64_t position = n - 1;
  if (!Put(*sqi_, position * kIndexSize, bytes, sizeof bytes, was ? old : nullptr)) return false;
  // The walk's block holds what the index holds now.
  block_.Written(position, bytes);
  return true;
}

std::uint32_t SquishArea::PrevOf(std::uint32_t ofs, const FrameHeader& fh) const {
  return ofs == base_.beginFrame ? 0 : fh.prevFrame;
}

std::uint32_t SquishArea::NextOf(std::uint32_t ofs, const FrameHeader& fh) const {
  return ofs == base_.lastFrame ? 0 : fh.nextFrame;
}

bool SquishArea::Relink(std::uint32_t ofs, bool next, std::uint32_t from, std::uint32_t to) {
  FrameHeader fh;
  if (ofs >= base_.endFrame || !ReadFrame(ofs, &fh) || fh.frameType != kNormal) return true;
  std::uint32_t& link = next ? fh.nextFrame : fh.prevFrame;
  if (from != kAnyLink && link != from) return true;
  const FrameHeader was = fh;
  link = to;
  return WriteFrame(ofs, fh, was);
}

Code SquishArea::FindSpace(std::uint32_t total, Space* space) const {
  // The free chain is walked whole, so that damage to it stops the write.
  std::uint32_t prev = 0, last = 0, last_prev = 0, last_length = 0;
  std::uint64_t steps = 0;
  for (std::uint32_t f = base_.freeFrame; f != 0;) {
    FrameHeader fh;
    if (f >= base_.endFrame || !ReadFrame(f, &fh) || fh.frameType != kFree ||
        fh.prevFrame != prev || fh.nextFrame == f || ++steps > base_.endFrame / kFrameHeaderSize)
      return Fail(Code::BadFile, "the free chain of " + sqdName_ + " is damaged at offset " +
                                     std::to_string(f) + ": nothing is written");
    if (f == base_.lastFreeFrame) {
      last = f;
      last_prev = prev;
      last_length = fh.frameLength;
      break;  // links past it are left by an interrupted write: not free space
    }
    prev = f;
    f = fh.nextFrame;
  }
  // Only the last free frame is taken: the header lets go of it in one
  // write. Never one an index record still points into (a damaged area).
  if (last != 0 && last_length >= total &&
      !Indexed(last, static_cast<std::uint64_t>(last) + kFrameHeaderSize + last_length)) {
    *space = Space{last, last_length, true, last_prev};
    return Code::None;
  }
  if (!endFree_) return Code::BadFile;
  const std::uint64_t end = static_cast<std::uint64_t>(base_.endFrame) + kFrameHeaderSize + total;
  if (end > 0xFFFFFFFFu) return Code::Limit;
  *space = Space{base_.endFrame, total, false, 0};
  return Code::None;
}

bool SquishArea::TakeFree(const Space& space) {
  if (!space.reused) return true;
  // The header first. Left alone: the frame before still links to the
  // frame, which the header no longer counts as free chain; the next
  // frame freed is linked in after the header's last, so the frame drops
  // out (leaked).
  base_.lastFreeFrame = space.freePrev;
  if (space.freePrev == 0) base_.freeFrame = 0;
  if (!WriteBase()) return false;
  // Then the link to it. Left alone: the frame is off every chain (leaked).
  if (space.freePrev == 0) return true;
  FrameHeader fh;
  if (!ReadFrame(space.freePrev, &fh)) return false;
  const FrameHeader was = fh;
  fh.nextFrame = 0;
  return WriteFrame(space.freePrev, fh, was);
}

bool SquishArea::AddFree(std::uint32_t ofs, FrameHeader fh) {
  // The frame is marked free, linked to the header's last free frame.
  // Left alone: a free frame on no chain (leaked).
  const FrameHeader was = fh;
  fh.frameType = kFree;
  fh.msgLength = 0;
  fh.ctrlLen = 0;
  fh.nextFrame = 0;
  fh.prevFrame = base_.lastFreeFrame;
  if (!WriteFrame(ofs, fh, was)) return false;
  if (base_.lastFreeFrame == 0) {
    // An empty chain gets the frame in the one header write.
    base_.freeFrame = base_.lastFreeFrame = ofs;
    return WriteBase();
  }
  // The last free frame links to it. Left alone: the chain goes on past
  // the header's last free frame, which the walk does not follow.
  FrameHeader last;
  if (!ReadFrame(base_.lastFreeFrame, &last)) return false;
  const FrameHeader last_was = last;
  last.nextFrame = ofs;
  if (!WriteFrame(base_.lastFreeFrame, last, last_was)) return false;
  base_.lastFreeFrame = ofs;
  return WriteBase();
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
  return Put(*sqd_, ofs, bytes.data(), bytes.size());
}

Code SquishArea::Append(const area::Message& msg) {
  // The oldest messages go first; numbers that kills left in place are
  // taken out before, so that the count is the messages'.
  if (base_.maxMsg != 0 && base_.numMsg >= base_.maxMsg && base_.numMsg > base_.skipMsg)
    if (Code c = Compact(); c != Code::None) return c;
  while (base_.maxMsg != 0 && base_.numMsg >= base_.maxMsg && base_.numMsg > base_.skipMsg)
    if (Code c = KillLocked(base_.skipMsg + 1); c != Code::None) return c;
  if (base_.uid == 0xFFFFFFFFu) return Code::Limit;
  const std::uint32_t total = Total(msg);
  Space space;
  if (Code c = FindSpace(total, &space); c != Code::None) return c;
  if (!TakeFree(space)) return Code::NoSpace;
  FrameHeader fh;
  fh.prevFrame = base_.lastFrame;
  fh.frameLength = space.frameLength;
  fh.msgLength = total;
  fh.ctrlLen = static_cast<std::uint32_t>(msg.control.size() + 1);
  // The frame. Left alone: a taken frame on no chain (leaked), or a new one
  // past the end of the frames, which the next append writes over.
  if (!WriteMessageFrame(space.ofs, fh, msg, base_.uid)) return Code::NoSpace;
  // Its index record, past the count. Left alone: readers stop at the
  // count; the next append writes over it.
  const std::uint32_t n = base_.numMsg + 1;
  if (!WriteIndex(n, IndexRecord{space.ofs, base_.uid, IndexHash(msg.header)}))
    return Code::NoSpace;
  // The chain's last frame links to it. Left alone: the header still ends
  // the chain at that frame, so the link is not followed.
  if (base_.lastFrame != 0 && !Relink(base_.lastFrame, true, kAnyLink, space.ofs))
    return Code::NoSpace;
  // The header publishes the message.
  if (base_.lastFrame == 0) base_.beginFrame = space.ofs;
  base_.lastFrame = space.ofs;
  if (!space.reused) base_.endFrame = space.ofs + kFrameHeaderSize + space.frameLength;
  base_.uid += 1;
  base_.numMsg = n;
  base_.highMsg = n;
  return WriteBase() ? Code::None : Code::NoSpace;
}

Code SquishArea::Replace(std::uint32_t n, const area::Message& msg) {
  IndexRecord rec;
  FrameHeader old;
  if (Code c = Lookup(n, &rec, &old); c != Code::None) return c;
  const std::uint32_t total = Total(msg);
  const std::uint32_t ctrl_len = static_cast<std::uint32_t>(msg.control.size() + 1);
  const std::uint32_t hash = IndexHash(msg.header);
  if (old.frameLength >= total && WithinOnePage(rec.ofs, kFrameHeaderSize + total)) {
    // Large enough: rewritten in place in one write, links unchanged; then
    // the index's to-name hash. Left alone: a stale hash, which readers do
    // not use. Only a write within one page of the file: a kill can end a
    // longer one between two pages, which would leave the message part
    // new, part old; such a message moves to another frame instead.
    old.msgLength = total;
    old.ctrlLen = ctrl_len;
    if (!WriteMessageFrame(rec.ofs, old, msg, rec.umsgid)) return Code::NoSpace;
    if (hash == rec.hash) return Code::None;
    rec.hash = hash;
    return WriteIndex(n, rec) ? Code::None : Code::NoSpace;
  }
  Space space;
  if (Code c = FindSpace(total, &space); c != Code::None) return c;
  if (!TakeFree(space)) return Code::NoSpace;
  const std::uint32_t old_ofs = rec.ofs;
  const std::uint32_t prev = PrevOf(old_ofs, old), next = NextOf(old_ofs, old);
  // The new frame goes into the chain next to the old one, which keeps the
  // end of the chain it stands at until the header moves that end: before
  // a last frame, after a first one, in its place in the middle.
  FrameHeader fh;
  fh.prevFrame = (prev == 0 && next != 0) ? old_ofs : prev;
  fh.nextFrame = (next == 0 && prev != 0) ? old_ofs : next;
  fh.frameLength = space.frameLength;
  fh.msgLength = total;
  fh.ctrlLen = ctrl_len;
  // The new frame. Left alone: a frame nothing points at (leaked, or past
  // the end of the frames).
  if (!WriteMessageFrame(space.ofs, fh, msg, rec.umsgid)) return Code::NoSpace;
  // A new frame at the end is taken into the frames; a frame alone in the
  // chain is the chain. Left alone: a frame on no chain (leaked); or the
  // header's chain is the new frame while the index still names the old
  // one, which a kill of it then leaves (leaked).
  if (!space.reused || (prev == 0 && next == 0)) {
    if (!space.reused) base_.endFrame = space.ofs + kFrameHeaderSize + space.frameLength;
    if (prev == 0 && next == 0) base_.beginFrame = base_.lastFrame = space.ofs;
    if (!WriteBase()) return Code::NoSpace;
  }
  // The neighbours link to it. Left alone: the new frame stands in the
  // chain as a message frame no record names (leaked); a link that still
  // names the old frame is mended by a kill of it.
  if (prev != 0 && !Relink(prev, true, old_ofs, space.ofs)) return Code::NoSpace;
  if (prev != 0 && next == 0 && !Relink(old_ofs, false, prev, space.ofs)) return Code::NoSpace;
  if (prev == 0 && next != 0 && !Relink(old_ofs, true, next, space.ofs)) return Code::NoSpace;
  if (next != 0 && !Relink(next, false, old_ofs, space.ofs)) return Code::NoSpace;
  // The index record publishes it. Left alone: the message reads new; the
  // old frame stands in the chain as a message frame no record names
  // (leaked).
  rec.ofs = space.ofs;
  rec.hash = hash;
  if (!WriteIndex(n, rec)) return Code::NoSpace;
  // The header's chain end leaves the old frame.
  if ((prev == 0) != (next == 0)) {
    if (prev == 0) base_.beginFrame = space.ofs;
    if (next == 0) base_.lastFrame = space.ofs;
    if (!WriteBase()) return Code::NoSpace;
  }
  // Nothing counted points at the old frame now: it joins the free chain.
  return AddFree(old_ofs, old) ? Code::None : Code::NoSpace;
}

Code SquishArea::KillLocked(std::uint32_t n) {
  // The frame leaves the chains first, as in a kill in place, so that a
  // stop in the move of the records that follows leaves only the index to
  // mend; then the later records move down over its record.
  if (Code c = KillInPlace(n, std::nullopt); c != Code::None) return c;
  std::vector<IndexRecord> kept = index_;
  kept.erase(kept.begin() + (n - 1));
  return RemoveRecords(std::move(kept), n - 1, base_.highWater >= n ? 1 : 0);
}

Code SquishArea::KillInPlace(std::uint32_t n, const std::optional<IndexRecord>& read) {
  IndexRecord rec;
  FrameHeader fh;
  Code c = Code::None;
  if (read) {
    rec = *read;
    c = FrameOf(n, rec, &fh);
  } else {
    c = Lookup(n, &rec, &fh);
  }
  if (c == Code::BadMsg || c == Code::BadArg) return Code::BadFile;
  if (c != Code::None) return c;
  const std::uint32_t prev = PrevOf(rec.ofs, fh), next = NextOf(rec.ofs, fh);
  // The record loses its frame and keeps its UMSGID, so that the UMSGIDs
  // still ascend. Left alone: the number reads as absent; the frame stays
  // in the chain (leaked).
  if (!WriteIndex(n, IndexRecord{0, rec.umsgid, rec.hash}, &rec)) return Code::NoSpace;
  // The header ends the chain past the frame. Left alone: the neighbours
  // still link to the frame, a message frame on the chain that no record
  // names (leaked).
  if (prev == 0 || next == 0) {
    if (prev == 0) base_.beginFrame = next;
    if (next == 0) base_.lastFrame = prev;
    if (!WriteBase()) return Code::NoSpace;
  }
  // The neighbours link past it, each only while it still names the frame.
  if (prev != 0 && !Relink(prev, true, rec.ofs, next)) return Code::NoSpace;
  if (next != 0 && !Relink(next, false, rec.ofs, prev)) return Code::NoSpace;
  // Nothing points at the frame now: it joins the free chain.
  return AddFree(rec.ofs, fh) ? Code::None : Code::NoSpace;
}

Code SquishArea::Compact() {
  std::vector<IndexRecord> kept;
  kept.reserve(index_.size());
  std::size_t first = index_.size();
  std::uint32_t below_water = 0;
  for (std::size_t k = 0; k < index_.size(); ++k) {
    if (index_[k].ofs != 0) {
      kept.push_back(index_[k]);
      continue;
    }
    first = std::min(first, k);
    if (k + 1 <= base_.highWater) ++below_water;
  }
  if (kept.size() == index_.size()) return Code::None;
  return RemoveRecords(std::move(kept), first, below_water);
}

Code SquishArea::RemoveRecords(std::vector<IndexRecord> kept, std::size_t first,
                               std::uint32_t below_water) {
  block_.Clear();
  // The record that moves into the first place freed is written there
  // first without its frame, an absent number: its UMSGID then stands
  // twice until the move is done, the mark of a move under way. Without
  // it, a stop that cut the next write inside that first record would
  // leave it naming the moved message's frame with the UMSGID of the
  // record it replaced, one message under two numbers that nothing tells
  // apart. Left alone: the number reads as absent, the message is still
  // where it was.
  if (first < kept.size() &&
      !WriteIndex(static_cast<std::uint32_t>(first + 1),
                  IndexRecord{0, kept[first].umsgid, kept[first].hash}))
    return Code::NoSpace;
  // The records after it move down over the removed ones, and the slots
  // this frees at the end become all-zero records, in one write. Left
  // alone: the header still counts those slots, which read as absent
  // numbers and which the next write stops counting. Stopped part way
  // (between two pages of the file): moved records stand twice, which the
  // next open mends (MarkShiftRepeats).
  std::vector<unsigned char> bytes((index_.size() - first) * kIndexSize, 0);
  for (std::size_t k = first; k < kept.size(); ++k)
    kept[k].Encode(bytes.data() + (k - first) * kIndexSize);
  if (!Put(*sqi_, static_cast<std::uint64_t>(first) * kIndexSize, bytes.data(), bytes.size()))
    return Code::NoSpace;
  // The header counts the messages.
  base_.numMsg = static_cast<std::uint32_t>(kept.size());
  base_.highMsg = base_.numMsg;
  base_.highWater -= below_water;
  index_ = std::move(kept);
  return PublishCount();
}

Code SquishArea::PublishCount() {
  if (!WriteBase()) return Code::NoSpace;
  // Records past the count are no messages; the file is cut to the count.
  // Not put back when it fails: the numbers are settled.
  sqi_->Truncate(static_cast<std::uint64_t>(base_.numMsg) * kIndexSize);
  undo_.Resized(*sqi_);
  return Code::None;
}

Code SquishArea::Mend() {
  // Locked took the repeated records out when it loaded the index; what
  // is left is a count that still takes in the all-zero records after the
  // last message.
  if (countRead_ != base_.numMsg) {
    BaseHeader on_disk;
    on_disk.Decode(baseBytes_);
    if (on_disk.numMsg != base_.numMsg)
      if (Code c = PublishCount(); c != Code::None) return c;
    mended_ = countRead_ - base_.numMsg;
  }
  return Code::None;
}

bool SquishArea::IndexAscends() const {
  constexpr std::uint32_t kChunk = 4096;
  std::vector<unsigned char> bytes;
  std::vector<IndexRecord> records;
  std::uint32_t last = 0;
  for (std::uint32_t from = 0; from < base_.numMsg; from += kChunk) {
    const std::uint32_t count = std::min(kChunk, base_.numMsg - from);
    bytes.resize(static_cast<std::size_t>(count) * kIndexSize);
    // A short index is damage that the reads of its messages report.
    if (!sqi_->ReadAt(static_cast<std::uint64_t>(from) * kIndexSize, bytes.data(), bytes.size()))
      return true;
    records.resize(count);
    for (std::uint32_t k = 0; k < count; ++k) records[k].Decode(bytes.data() + k * kIndexSize);
    if (!UmsgidsAscend(records.data(), count, &last)) return false;
  }
  return true;
}

Code SquishArea::SettleKills() {
  if (unsettled_ == 0) return Code::None;
  const Code c = Locked(true, [&] { return Compact(); });
  if (c == Code::None) unsettled_ = 0;
  return c;
}

std::uint32_t SquishArea::NumberNow(std::uint32_t n, std::uint32_t id,
                                    std::optional<IndexRecord>* record) const {
  if (id == 0) return n;
  auto id_at = [&](std::uint32_t k, std::uint32_t* umsgid) {
    unsigned char bytes[kIndexSize];
    if (!sqi_->ReadAt(static_cast<std::uint64_t>(k - 1) * kIndexSize, bytes, sizeof bytes))
      return false;
    IndexRecord rec;
    rec.Decode(bytes);
    *umsgid = rec.umsgid;
    if (record) *record = rec;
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

template <typename Op>
Code SquishArea::Locked(bool with_index, Op op) {
  problem_.clear();
  if (!sqd_) return Fail(Code::BadFile, sqdName_ + " is not open");
  LockGuard lock(*sqd_);
  if (!lock.held()) return Fail(Code::Share, area::LockFailure(sqdName_));
  undo_.Clear();
  Code c = ReadBase();
  if (c == Code::None && with_index) c = LoadIndex();
  // A move of records that a stop left part way is finished first.
  if (c == Code::None && with_index && repeats_) c = Compact();
  if (c == Code::None) c = op();
  if (c != Code::None) {
    // Named before the files are put back, while errno still tells.
    if (c != Code::NoEntry) Explained(c);
    undo_.Rollback();
    // The records written come back as they were: the walk reads its block
    // again.
    block_.Clear();
    ReadBase();
  }
  undo_.Clear();
  index_.clear();
  baseByWrite_ = baseRead_;
  return c;
}

Code SquishArea::Write(std::uint32_t n, std::uint32_t id, const area::Message& msg) {
  return Locked(true, [&] {
    if (n == 0) return Append(msg);
    const std::uint32_t now = NumberNow(n, id);
    if (now == 0) return Code::NoEntry;
    return now > base_.numMsg ? Append(msg) : Replace(now, msg);
  });
}

Code SquishArea::Locate(std::uint32_t n, std::uint32_t id, std::uint32_t* now) {
  *now = 0;
  if (Code c = ReadBase(); c != Code::None) return c;
  *now = NumberNow(n, id);
  return *now == 0 ? Code::NoEntry : Probe(*now);
}

Code SquishArea::Kill(std::uint32_t n, std::uint32_t id, std::uint32_t* killed) {
  // A kill in place needs no index in memory: it neither takes space nor
  // moves records.
  return Locked(!deferred_, [&] {
    std::optional<IndexRecord> read;
    const std::uint32_t now = NumberNow(n, id, &read);
    if (now == 0) return Code::NoEntry;
    if (killed) *killed = now;
    if (!deferred_) return KillLocked(now);
    const Code c = KillInPlace(now, read);
    if (c == Code::None) ++unsettled_;
    return c;
  });
}

}  // namespace squish
