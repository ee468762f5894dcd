// An open Squish area (NAME.sqd and NAME.sqi): message lookup by number,
// reading, and the append, replace and kill of the format, each inside the
// byte-0 lock of .sqd and written frame first, base header last.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "msgbase/area/area_msg.h"
#include "msgbase/squish/squish_format.h"
#include "platform/data_file.h"

namespace squish {

class SquishArea : public area::Area {
 public:
  // Opens the area at path (without extension). With create, a missing
  // area is made, with its directories. None, or the reason it failed.
  static area::Code Open(const std::string& path, bool create, std::unique_ptr<SquishArea>* out);
  // Both files exist.
  static bool Validate(const std::string& path);

  void Close() override;
  std::uint32_t HighMsg() override;
  area::Code Probe(std::uint32_t n) override;
  area::Code Read(std::uint32_t n, area::Message* out) override;
  area::Code Write(std::uint32_t n, std::uint32_t id, const area::Message& msg) override;
  area::Code Kill(std::uint32_t n, std::uint32_t id, std::uint32_t* killed) override;

 private:
  struct Space {
    std::uint32_t ofs = 0;
    std::uint32_t frameLength = 0;
    bool reused = false;
    std::uint32_t freePrev = 0, freeNext = 0;
  };

  area::Code ReadBase();
  bool WriteBase();
  bool ReadFrame(std::uint32_t ofs, FrameHeader* fh) const;
  bool WriteFrame(std::uint32_t ofs, const FrameHeader& fh);
  bool SetNext(std::uint32_t ofs, std::uint32_t next);
  bool SetPrev(std::uint32_t ofs, std::uint32_t prev);
  area::Code Lookup(std::uint32_t n, IndexRecord* rec, FrameHeader* fh) const;
  // The number of the message read as n with UMSGID id: n itself when it
  // still carries id, else where the ascending UMSGIDs put it; 0 when it is
  // gone. Without an id, n.
  std::uint32_t NumberNow(std::uint32_t n, std::uint32_t id) const;
  area::Code FindSpace(std::uint32_t total, Space* space) const;
  bool UnlinkFree(const Space& space);
  bool AddFree(std::uint32_t ofs, FrameHeader fh);
  bool WriteMessageFrame(std::uint32_t ofs, const FrameHeader& fh, const area::Message& msg,
                         std::uint32_t umsgid);
  area::Code Append(const area::Message& msg);
  area::Code Replace(std::uint32_t n, const area::Message& msg);
  area::Code KillLocked(std::uint32_t n);

  platform::DataFile sqd_;
  platform::DataFile sqi_;
  BaseHeader base_;
};

}  // namespace squish
