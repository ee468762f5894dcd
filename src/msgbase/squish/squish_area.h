// An open Squish area (NAME.sqd and NAME.sqi): message lookup by number,
// reading, and the append, replace and kill of the format, each inside the
// byte-0 lock of .sqd. A write publishes last and recycles only what
// nothing points at, so a stop after any of its writes may leak space but
// never loses or damages a message (the comments in squish_area.cpp say
// what each step leaves behind).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "msgbase/area/area_msg.h"
#include "msgbase/area/record_block.h"
#include "msgbase/area/undo_log.h"
#include "msgbase/squish/squish_format.h"
#include "platform/file_system_seam.h"

namespace squish {

class SquishArea : public area::Area {
 public:
  // Opens the area at path (without extension). With create, a missing
  // area is made, with its directories. None, or the reason it failed.
  // Every file operation goes through fs. Two runs creating the same area
  // at once make one area, which both open. The reason of a failure goes
  // to *problem (when not null). With mend, an index that a move of its
  // records stopped part way left with records twice is mended first,
  // under the lock (Mended says how many records went).
  static area::Code Open(const std::string& path, bool create, std::unique_ptr<SquishArea>* out,
                         platform::FileSystem& fs = platform::RealFileSystem(),
                         std::string* problem = nullptr, bool mend = true);
  // Both files exist.
  static bool Validate(const std::string& path);

  ~SquishArea() override { Close(); }
  // Settles the kills left in place first.
  void Close() override;
  std::uint32_t HighMsg() override;
  area::Code Probe(std::uint32_t n) override;
  area::Code FindPresent(std::uint32_t from, std::uint32_t last,
                         const std::function<bool()>& stop, std::uint32_t* found) override;
  area::Code Read(std::uint32_t n, area::Message* out) override;
  // Takes the index record from FindPresent's block while the base header
  // is as it was when the block was read.
  area::Code ReadHead(std::uint32_t n, bool with_date, area::Header* out) override;
  area::Code Write(std::uint32_t n, std::uint32_t id, const area::Message& msg) override;
  area::Code Kill(std::uint32_t n, std::uint32_t id, std::uint32_t* killed) override;
  area::Code Locate(std::uint32_t n, std::uint32_t id, std::uint32_t* now) override;
  // A Squish number is the message's place in the index.
  bool KillRenumbers() const override { return !deferred_; }
  void DeferRenumbering() override { deferred_ = true; }
  area::Code SettleKills() override;
  // The index records the open took out (see Open), 0 when none.
  std::uint32_t Mended() const { return mended_; }

 private:
  struct Space {
    std::uint32_t ofs = 0;
    std::uint32_t frameLength = 0;
    bool reused = false;      // the last frame of the free chain
    std::uint32_t freePrev = 0;  // the free frame before it
  };

  area::Code ReadBase();
  // A read with the base header the walk's step read; Read looks again when
  // it fails.
  area::Code ReadKnown(std::uint32_t n, area::Message* out);
  bool WriteBase();
  bool ReadFrame(std::uint32_t ofs, FrameHeader* fh) const;
  // was: the frame header as read under this operation's lock.
  bool WriteFrame(std::uint32_t ofs, const FrameHeader& fh, const FrameHeader& was);
  area::Code Lookup(std::uint32_t n, IndexRecord* rec, FrameHeader* fh) const;
  // The frame header rec names, read and checked as Lookup does.
  area::Code FrameOf(std::uint32_t n, const IndexRecord& rec, FrameHeader* fh) const;
  // The checks of a frame header read for message n.
  area::Code CheckFrame(std::uint32_t n, const IndexRecord& rec, const FrameHeader& fh) const;
  std::string FrameText(std::uint32_t n, const IndexRecord& rec) const;
  // The number of the message read as n with UMSGID id: n itself when it
  // still carries id, else where the ascending UMSGIDs put it; 0 when it is
  // gone. Without an id, n.
  // *record (when not null) gets the record of the number returned, when
  // it was read to find it.
  std::uint32_t NumberNow(std::uint32_t n, std::uint32_t id,
                          std::optional<IndexRecord>* record = nullptr) const;

  // Writing. Every write passes undo_, so that a failed operation puts the
  // files back; the order of the writes keeps the area sound when even that
  // fails.
  // old: the n bytes at offset as read under this operation's lock, when
  // known (they need not be read again to be kept).
  bool Put(platform::File& f, std::uint64_t offset, const void* data, std::size_t n,
           const void* old = nullptr);
  // Reads the records of the counted messages into index_ and checks that
  // the files still hold everything the header and the index point at.
  area::Code LoadIndex();
  bool Indexed(std::uint32_t from, std::uint64_t to) const;
  // was: the record as read under this operation's lock, when known.
  bool WriteIndex(std::uint32_t n, const IndexRecord& rec, const IndexRecord* was = nullptr);
  // The neighbours of a message frame in the chain; the header names the
  // chain's ends, whatever links an interrupted write left on those frames.
  std::uint32_t PrevOf(std::uint32_t ofs, const FrameHeader& fh) const;
  std::uint32_t NextOf(std::uint32_t ofs, const FrameHeader& fh) const;
  // Sets the next (or prev) link of the message frame at ofs from `from`
  // (any value with kAnyLink) to `to`; a frame that is no message frame or
  // whose link names another frame is left alone (a link an interrupted
  // write left behind).
  static constexpr std::uint32_t kAnyLink = 0xFFFFFFFFu;
  bool Relink(std::uint32_t ofs, bool next, std::uint32_t from, std::uint32_t to);
  area::Code FindSpace(std::uint32_t total, Space* space) const;
  bool TakeFree(const Space& space);
  bool AddFree(std::uint32_t ofs, FrameHeader fh);
  bool WriteMessageFrame(std::uint32_t ofs, const FrameHeader& fh, const area::Message& msg,
                         std::uint32_t umsgid);
  area::Code Append(const area::Message& msg);
  area::Code Replace(std::uint32_t n, const area::Message& msg);
  // The kill that moves the later records down at once, and the kill that
  // leaves its record in place with no frame (DeferRenumbering).
  area::Code KillLocked(std::uint32_t n);
  // read: the record of n, when it was read under this lock.
  area::Code KillInPlace(std::uint32_t n, const std::optional<IndexRecord>& read);
  // Takes every counted record without a frame out of the index (index_
  // holds them).
  area::Code Compact();
  // Writes kept (index_ without the records removed, the first of which
  // stood at first) over the index; below_water of the removed numbers
  // were at or below high_water.
  area::Code RemoveRecords(std::vector<IndexRecord> kept, std::size_t first,
                           std::uint32_t below_water);
  // The header with the count of base_, then .sqi cut to it.
  area::Code PublishCount();
  // Whether the UMSGIDs of the counted records ascend, as they do unless a
  // move of records stopped part way (read without the lock).
  bool IndexAscends() const;
  // What a stopped move left that Locked did not take out already: the
  // all-zero records counted at the end.
  area::Code Mend();
  // Runs a write operation inside the lock, putting the files back when it
  // fails; with_index: the counted records are read into index_ first.
  template <typename Op>
  area::Code Locked(bool with_index, Op op);
  // A failed write's reason, when no step named it.
  area::Code Explained(area::Code c) const;

  std::unique_ptr<platform::File> sqd_;
  std::unique_ptr<platform::File> sqi_;
  std::string sqdName_, sqiName_;
  BaseHeader base_;
  unsigned char baseBytes_[kBaseHeaderSize] = {};  // the header as read or written last
  // The counted records, while a write that takes space or moves records
  // runs.
  std::vector<IndexRecord> index_;
  std::uint32_t countRead_ = 0;  // the count of the header index_ was read with
  bool repeats_ = false;         // index_ held records a stopped move left twice
  std::uint32_t mended_ = 0;     // records the open took out
  bool deferred_ = false;
  std::uint32_t unsettled_ = 0;  // kills left in place since the last settling
  bool endFree_ = false;            // nothing points at or past the end of the frames
  area::UndoLog undo_;
  // The base header is read at every step of a walk (HighMsg), under the
  // lock, and when a read finds a message past its count, absent or
  // damaged; FindPresent and Read take it as known otherwise. The size of
  // .sqd seen last is looked at again only for a message past it.
  bool baseRead_ = false;
  bool baseByWrite_ = false;  // base_ as a write left it, not yet taken by HighMsg
  std::uint64_t sqdSeen_ = 0;
  area::RecordBlock block_{kIndexSize};  // FindPresent's block of index records
  // The base header as it was when block_ was read: while it reads the
  // same, no write has moved a record of the block (every write of the
  // format that places or takes a frame changes the count, the frames'
  // ends, the free chain or the next UMSGID).
  unsigned char blockBase_[kBaseHeaderSize] = {};
  // ReadHead's window of .sqd read ahead over the frames that follow, and
  // the base header as it was then; taken only while it reads the same.
  area::RecordBlock frames_{1};
  unsigned char framesBase_[kBaseHeaderSize] = {};
  std::vector<unsigned char> readBuffer_;  // kept for the next message's read
};

}  // namespace squish
