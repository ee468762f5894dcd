// Squish ("$" names) and JAM ("@" names) areas as a message base: the
// cursor over message numbers, the mapping between the areas' generic
// header with control block and text and a cMSG, and the log lines of both.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "msgbase/area/area_msg.h"
#include "msgbase/jam/jam_area.h"
#include "msgbase/msg_base.h"
#include "platform/file_system_seam.h"

class SQUISH : public MsgBase {
 public:
  // prefix: '$' Squish, '@' JAM. The areas are written through files.
  explicit SQUISH(char prefix, platform::FileSystem& files = platform::RealFileSystem())
      : prefix_(prefix), files_(files) {}
  ~SQUISH() override { Reset(); }

  WalkResult Rewind() override;
  int Set(const std::string& name, SetPurpose purpose) override;
  WalkResult Next() override;
  void FreezeWalk() override;
  ReadResult ReadMsg(cMSG& msg) override;
  bool ReadHeader(cMSG& msg, bool with_date) override;
  int RewriteMsg(cMSG& msg) override { return WriteOneMsg(MsgNum_, readId_, msg); }
  int DeleteMsg() override;
  bool HasCurrent() override { return !deleted_; }
  int WriteNewMsg(cMSG& msg) override { return WriteOneMsg(0, 0, msg); }
  std::uint32_t LastWrittenNumber() override { return lastWritten_; }
  int DeleteMsgNumber(std::uint32_t number) override;
  void Reset() override;
  std::unique_ptr<RawMsg> ReadRawMsg() override { return nullptr; }
  int WriteRawMsg(const RawMsg&) override { return 0; }
  std::string MsgName() override;
  std::uint32_t MsgNumber() override;
  // "NUMBER:ID:STAMP": the number and the area's id of the message read,
  // and a hash of its header's names, subject, addresses and date.
  std::string MessageKey() override;
  KeyLookup FindByKey(const std::string& key) override;
  std::string BaseName() override { return name_.value_or(""); }
  int Renumber() override { return 1; }
  int CheckWritable() override { return 1; }
  int CheckScannable() override { return 1; }
  int Open() override;
  void Close() override;
  std::string LastProblem() override { return problem_; }

  std::uint32_t MsgNum() const { return MsgNum_; }

 private:
  // Opens the area of name (with its prefix); create makes a missing one.
  area::Code OpenArea(const std::string& name, bool create);
  // The walk's answer when the area's highest number is 0: AtEnd for an
  // empty area, Failed (with the problem) when its header cannot be read.
  WalkResult EmptyOrUnreadable();
  // Writes msg as message n (0: a new one); id as for area::Area::Write.
  int WriteOneMsg(std::uint32_t n, std::uint32_t id, cMSG& msg);
  // Kills message n (found by id, when not 0); a Squish kill moves the
  // later numbers down by one. *killed gets the number it had.
  int Kill(std::uint32_t n, std::uint32_t id, std::uint32_t* killed);

  char prefix_;
  platform::FileSystem& files_;
  std::unique_ptr<area::Area> area_;
  std::optional<std::string> name_;
  std::uint32_t MsgNum_ = 0;
  std::uint32_t tMsgNum_ = 0;
  bool deleted_ = false;
  std::uint32_t readId_ = 0;                // the area's id of the message read at MsgNum_
  std::uint64_t readStamp_ = 0;  // the stamp of its header as stored (MessageKey)
  bool stampKnown_ = false;      // false: rewritten since, to be read again
  std::optional<std::uint32_t> walkEnd_;  // FreezeWalk's last number; none: not frozen
  std::uint32_t lastWritten_ = 0;       // number of the last new message
  area::Code code_ = area::Code::None;  // the last error code
  std::string problem_;                 // the last failure in words
  jam::WriteMemo jamWrites_;            // what this object's last JAM write left
};

// The generic header, control block and text of msg, as written to an area.
area::Message ToAreaMessage(cMSG& msg);
// Fills a cleared msg from a message read from an area.
void FromAreaMessage(const area::Message& in, cMSG& msg);
