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
#include "msgbase/area/undo_log.h"
#include "msgbase/jam/jam_format.h"
#include "platform/file_system_seam.h"

namespace jam {

class JamArea : public area::Area {
 public:
  // Every file operation goes through fs.
  static area::Code Open(const std::string& path, bool create, std::unique_ptr<JamArea>* out,
                         platform::FileSystem& fs = platform::RealFileSystem());
  // .jhr, .jdt and .jdx exist.
  static bool Validate(const std::string& path);

  void Close() override;
  std::uint32_t HighMsg() override;
  area::Code Probe(std::uint32_t n) override;
  area::Code Read(std::uint32_t n, area::Message* out) override;
  // JAM keeps its numbers: a message's number alone names it, the id is
  // not needed.
  area::Code Write(std::uint32_t n, std::uint32_t id, const area::Message& msg) override;
  area::Code Kill(std::uint32_t n, std::uint32_t id, std::uint32_t* killed) override;

 private:
  area::Code ReadAreaHeader();
  bool WriteAreaHeader();
  bool Records(std::uint32_t* count) const;
  area::Code Lookup(std::uint32_t n, IndexRecord* rec, MsgHeader* h) const;
  area::Code Append(const area::Message& msg);
  area::Code Replace(std::uint32_t n, const area::Message& msg);
  // Writes text and header at the ends of .jdt and .jhr; the header's
  // offset in hdr_offset.
  area::Code Store(Stored& stored, std::uint32_t number, std::uint32_t* hdr_offset);
  bool WriteIndex(std::uint32_t n, const IndexRecord& rec);
  bool Put(platform::File& f, std::uint64_t offset, const void* data, std::size_t n);
  // BadFile when an index record or a header still points at or past the
  // ends of the files, where new headers and texts would go.
  area::Code CheckEnds(std::uint64_t jhr_size, std::uint64_t jdt_size, std::uint64_t jdx_size);
  // Runs a write operation inside the lock, putting the files back when it
  // fails.
  template <typename Op>
  area::Code Locked(Op op);
  bool MarkDeleted(std::uint32_t hdr_offset, MsgHeader h);

  std::unique_ptr<platform::File> jhr_;
  std::unique_ptr<platform::File> jdt_;
  std::unique_ptr<platform::File> jdx_;
  AreaHeader header_;
  area::UndoLog undo_;
  // The area's counter and file sizes after our last write, which left
  // nothing pointing past the ends.
  struct Ends {
    std::uint32_t modCounter;
    std::uint64_t jhr, jdt, jdx;
    bool operator==(const Ends&) const = default;
  };
  std::optional<Ends> soundEnds_;
};

}  // namespace jam
