// An open JAM area (NAME.jhr, NAME.jdt, NAME.jdx) with native message
// numbers: lookup, reading, and the append, replace and kill of the format,
// each inside the byte-0 lock of .jhr and written text first, then header,
// then index, then the area header.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "msgbase/area/area_msg.h"
#include "msgbase/area/record_block.h"
#include "msgbase/area/undo_log.h"
#include "msgbase/jam/jam_format.h"
#include "platform/file_system_seam.h"

namespace jam {

// The counters and file sizes as a write of this program left them, with
// nothing pointing past the ends of the files. A base object that opens an
// area again and again keeps one, so that its next write, finding them
// unchanged (nobody else wrote), trusts ActiveMsgs and the ends without
// looking at every message.
struct WriteMemo {
  bool valid = false;
  std::uint32_t modCounter = 0;
  std::uint32_t activeMsgs = 0;
  std::uint64_t jhr = 0, jdt = 0, jdx = 0;
  bool operator==(const WriteMemo&) const = default;
};

class JamArea : public area::Area {
 public:
  // Every file operation goes through fs. With create, a missing area is
  // made; two runs creating it at once make one area, which both open. The
  // reason of a failure goes to *problem (when not null).
  static area::Code Open(const std::string& path, bool create, std::unique_ptr<JamArea>* out,
                         platform::FileSystem& fs = platform::RealFileSystem(),
                         std::string* problem = nullptr);
  // .jhr, .jdt and .jdx exist.
  static bool Validate(const std::string& path);

  void Close() override;
  std::uint32_t HighMsg() override;
  area::Code Probe(std::uint32_t n) override;
  area::Code FindPresent(std::uint32_t from, std::uint32_t last, const std::function<bool()>& stop,
                         std::uint32_t* found) override;
  std::string NumberingProblem() const override;
  // Where what this program's writes left is kept between opens.
  void KeepWritesIn(WriteMemo* memo) { memo_ = memo; }
  area::Code Read(std::uint32_t n, area::Message* out) override;
  // Takes the header (with its subfields) that FindPresent read for n at
  // this step, when it did.
  area::Code ReadHead(std::uint32_t n, bool with_date, area::Header* out) override;
  // JAM keeps its numbers: a message's number alone names it, the id is
  // not needed.
  area::Code Write(std::uint32_t n, std::uint32_t id, const area::Message& msg) override;
  area::Code Kill(std::uint32_t n, std::uint32_t id, std::uint32_t* killed) override;
  bool KillRenumbers() const override { return false; }

 private:
  area::Code ReadAreaHeader();
  // Writes ModCounter and ActiveMsgs, the only area header fields a write
  // changes.
  bool WriteAreaHeader();
  bool Records(std::uint32_t* count) const;
  // The number of stored records that no message number can name (past
  // 0xFFFFFFFF).
  std::uint64_t Unnumbered(std::uint64_t records) const;
  // A record's header: None when it is a live message, NoEntry when the
  // record or the header says deleted, BadFile (named) when damaged.
  area::Code RecordState(std::uint32_t n, const IndexRecord& rec, MsgHeader* h) const;
  // Before a write: unless the memo vouches for the files, every index
  // record and the header it names is looked at; ActiveMsgs becomes the
  // number of live messages, and endsFree_ tells whether nothing points at
  // or past the ends of .jhr and .jdt, where new headers and texts go.
  area::Code Survey();
  // NoSpace with the system's reason for the file written.
  area::Code WriteFailure(const platform::File& f) const;
  const std::string& NameOf(const platform::File& f) const;
  area::Code Lookup(std::uint32_t n, IndexRecord* rec, MsgHeader* h) const;
  // The index record of n: NoEntry when n has none, BadFile when it cannot
  // be read.
  area::Code ReadRecord(std::uint32_t n, IndexRecord* rec) const;
  // RecordState of a header already read (bytes).
  area::Code HeaderState(std::uint32_t n, const IndexRecord& rec, const unsigned char* bytes,
                         MsgHeader* h) const;
  area::Code Append(const area::Message& msg);
  area::Code Replace(std::uint32_t n, const area::Message& msg);
  // Writes text and header at the ends of .jdt and .jhr; the header's
  // offset in hdr_offset.
  area::Code Store(Stored& stored, std::uint32_t number, std::uint32_t* hdr_offset);
  // was: the record as read under this write's lock, when known.
  bool WriteIndex(std::uint32_t n, const IndexRecord& rec, const IndexRecord* was = nullptr);
  // old: the n bytes at offset as read under this write's lock, when known
  // (kept for the undo without reading them again; such a write stays
  // inside the file).
  bool Put(platform::File& f, std::uint64_t offset, const void* data, std::size_t n,
           const void* old = nullptr);
  // Runs a write operation inside the lock, putting the files back when it
  // fails.
  template <typename Op>
  area::Code Locked(Op op);
  bool MarkDeleted(std::uint32_t hdr_offset, MsgHeader h);
  // A read with what the walk knows; Read looks again when it fails.
  area::Code ReadKnown(std::uint32_t n, area::Message* out);
  // The header rec names and, usually, its subfields in one read into
  // buffer, within what .jhr held when last looked at (*have bytes; 0 when
  // the header alone was read apart). The state as RecordState says it.
  area::Code HeaderOf(std::uint32_t n, const IndexRecord& rec, std::vector<unsigned char>& buffer,
                      std::size_t* have, MsgHeader* h);
  // The same from the window headers_, read again from the header on when
  // it does not hold the header with its subfields.
  area::Code WindowHeader(std::uint32_t n, const IndexRecord& rec, MsgHeader* h);
  // Whether headers_ holds the header at offset with its subfields.
  bool WindowHolds(std::uint32_t offset, const MsgHeader& h) const;
  // None when the subfields and the text of h lie within their files, else
  // the damage named (or the failure to examine them).
  area::Code PartsWithin(std::uint32_t n, const IndexRecord& rec, const MsgHeader& h);
  // True when end lies within what f held when last looked at; looks again
  // (into *seen) before saying no. False with *failed set when f cannot be
  // examined.
  bool Within(const platform::File& f, std::uint64_t end, std::uint64_t* seen, bool* failed) const;
  // Drops what the reads took as known, so that the next one looks again.
  void Forget();

  std::unique_ptr<platform::File> jhr_;
  std::unique_ptr<platform::File> jdt_;
  std::unique_ptr<platform::File> jdx_;
  std::string jhrName_, jdtName_, jdxName_;
  AreaHeader header_;
  unsigned char countersBytes_[AreaHeader::kCountersSize] = {};  // as read or written last
  area::UndoLog undo_;
  WriteMemo ownMemo_;
  WriteMemo* memo_ = &ownMemo_;
  bool endsFree_ = false;
  WriteMemo surveyed_;  // the counters and sizes the survey of this write found
  bool grew_ = false;   // this write reached past a file's surveyed end
  // What the reads of a walk take as known from one step to the next: the
  // area header (HighMsg reads its counters at every step), the number of
  // index records seen by the latest look (looked at again when ModCounter
  // moved), the file sizes, and the block of index records the walk is
  // crossing. A read that finds a message absent or damaged looks at the
  // files again before it says so.
  bool headerRead_ = false;
  mutable std::uint32_t recordsSeen_ = 0;
  // The ModCounter under which recordsSeen_ was taken by HighMsg or left
  // by a write; none: not since the last Forget.
  std::optional<std::uint32_t> countedAt_;
  bool recordsByWrite_ = false;  // recordsSeen_ as a write left it, not yet taken by HighMsg
  std::uint64_t jhrSeen_ = 0, jdtSeen_ = 0;
  area::RecordBlock block_{kIndexSize};
  std::vector<unsigned char> readBuffer_;  // kept for the next message's read
  // FindPresent's window of .jhr, read ahead over the headers that follow
  // the one it looks at, and the live message it found last in it (number
  // 0: none). Dropped by every write and by Forget. Only a walk that takes
  // quick looks (ReadHead) reads ahead: the others read each header alone.
  bool readAhead_ = false;
  area::RecordBlock headers_{1};
  struct HeldHead {
    std::uint32_t number = 0;
    std::uint32_t offset = kNone;
  };
  HeldHead held_;
};

}  // namespace jam
