// A directory of packets as a message base ("#dir!mask", "##dir!mask"): the
// walk reads every message of every "*.pkt" file whose sender matches the
// mask and whose password is right ("##" skips the password check). The
// base is read-only apart from deletion: deleted messages leave their packet
// when the walk leaves it, through a copy written under a name of its own and
// renamed over the packet, so that a failure leaves the packet as it was.
// The packets are read as streams; what changes them (the copy, its rename,
// the removal of a packet left empty) goes through the file system the base
// is given.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "ftn/ftn_addr.h"
#include "msgbase/msg_base.h"
#include "platform/file_system.h"
#include "platform/file_system_seam.h"

class PKTBASE : public MsgBase {
 public:
  // passwords gives the password expected from each sender (null: none is
  // expected from anyone).
  explicit PKTBASE(PktPasswordLookup passwords = nullptr,
                   platform::FileSystem& fs = platform::RealFileSystem());
  ~PKTBASE() override;

  WalkResult Rewind() override;
  int Set(const std::string& name, SetPurpose purpose) override;
  // Damaged, foreign and vanished packets are logged and passed over: the
  // walk goes on with the next packet.
  WalkResult Next() override;
  // A packet base receives no messages: nothing to keep out of the walk.
  void FreezeWalk() override {}
  ReadResult ReadMsg(cMSG& msg) override;
  int RewriteMsg(cMSG&) override { return 0; }
  // Marks the message read last; it leaves the packet when the packet is
  // finished. 0 when no message was read at the cursor. A message that
  // FindByKey found leaves its packet at once (0 when the packet could not
  // be rewritten).
  int DeleteMsg() override;
  // False once the current message is marked deleted.
  bool HasCurrent() override;
  int WriteNewMsg(cMSG&) override { return 0; }
  std::uint32_t LastWrittenNumber() override { return 0; }
  // Nothing here was written by this object: 0.
  int DeleteMsgNumber(std::uint32_t) override { return 0; }
  void Reset() override;
  std::unique_ptr<RawMsg> ReadRawMsg() override { return nullptr; }
  int WriteRawMsg(const RawMsg&) override { return 0; }
  std::string MsgName() override;
  std::uint32_t MsgNumber() override;
  // "START:LENGTH:HASH:PACKET": where the message read stands in its packet,
  // its length and a hash of its bytes there.
  std::string MessageKey() override;
  // Stands on the message the key names while its packet still holds its
  // bytes where they stood; Gone once they are not there.
  KeyLookup FindByKey(const std::string& key) override;
  bool DeletionsPending() override;
  std::string BaseName() override;
  int Renumber() override { return 1; }
  int CheckWritable() override;
  int CheckScannable() override { return 1; }
  int Open() override { return 1; }
  // Finishes the current packet.
  void Close() override;
  std::string LastProblem() override { return problem_; }

  // The temporary name a packet is rewritten under (tests).
  static std::string TempNameFor(const std::string& packet_path);

 private:
  // Opens pktName_ and checks the whole packet; when it cannot be read
  // (damaged, set aside, left for the next run, foreign) no file is open
  // afterwards and the walk goes on with the next packet.
  void OpenPacket();
  // A damaged packet: left for the next run while another program may
  // still be writing it, otherwise set aside. Closes it either way.
  void LeaveOrSetAside(const platform::OpenFileState& before, const std::string& damage);
  void LeaveForNextRun();
  // Writes out the deletions of the current packet and closes it. 0 when
  // the packet could not be rewritten (it is then left as it was).
  int FinishPacket();
  // Copies the packet without the deleted messages to a temporary file
  // and renames that over the packet.
  int RewritePacket();
  // Closes the packet without writing anything and forgets its marks.
  void DropPacket();

  PktPasswordLookup passwords_;
  platform::FileSystem& fs_;
  FtnAddr ftnMask_;
  std::optional<std::string> dirName_;
  std::optional<std::string> pktName_;
  bool noPasswordCheck_ = false;
  std::FILE* file_ = nullptr;
  std::vector<std::string> entries_;  // the directory listing being walked
  std::size_t nextEntry_ = 0;
  bool listing_ = false;
  std::uint32_t msgNo_ = 0;
  // Per message read (index MsgNo - 1): keep mark and its byte range.
  struct Read {
    bool keep = true;
    long start = 0;
    long end = 0;
  };
  std::vector<Read> read_;
  long msgStart_ = 0;       // offset of the current message's type word
  bool readToEnd_ = false;  // the end word of the packet was reached
  bool foundByKey_ = false;  // the packet was opened by FindByKey
  std::string problem_;     // why the last Rewind failed
};
