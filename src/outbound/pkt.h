// One destination in the outbound while mail is written for it: its busy
// flag, its packets (one per flavour), its flow file and polls.
//
// A PKT of its own (a Route or Poll action outside a scan) takes the busy
// flag in each operation and drops it again before the operation returns.
// A PKT kept open (KeepOpen, used by the open destinations of a base scan)
// keeps the flag and its packets open between messages; Close releases
// them. The destructor closes whatever is left.
//
// The packets, the flow files and the poll's flow file are written through
// the file system the object is given (a PKT of its own changes its flow
// files through it too); the busy flag has its own code.
#pragma once

#include <array>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "ftn/ftn_addr.h"
#include "msgbase/packet_format.h"
#include "outbound/flavour.h"
#include "outbound/flow_list.h"
#include "platform/file_system_seam.h"

class cMSG;

// Suffix of the temporary names under which packets and flow files are
// written before they are renamed into place.
inline constexpr char kOutboundTempSuffix[] = ".tmp";

// What an append is about to write: the packet, where the packed message
// will stand and its bytes (its end word included). oldSize is 0 for a new
// packet.
struct AppendPlan {
  const std::string& packet;
  long long oldSize;
  long long start;
  std::string_view packed;
};

// Told of every append before its first byte is written, so that a record
// of it can outlive a stop in the middle. False: the append does not
// happen (errno tells why).
class AppendRecorder {
 public:
  virtual ~AppendRecorder() = default;
  virtual bool BeforeAppend(const AppendPlan& plan) = 0;
};

class PKT {
 public:
  explicit PKT(platform::FileSystem& files = platform::RealFileSystem());
  ~PKT();
  PKT(const PKT&) = delete;
  PKT& operator=(const PKT&) = delete;

  // Closes first; then takes the address when it is valid and no pattern.
  bool SetDestination(const FtnAddr& address);

  // Takes the destination's busy flag ("NODE.bsy", created exclusively with
  // Velkor's mark after the ".ftr" probe has made the zone and point
  // directories). True when this object holds the flag. An existing ".bsy"
  // or ".BSY" means busy, unless it carries Velkor's mark of a process that
  // is gone: that one is removed with a log line, with the temporary files
  // the killed run left under it. When the flag could not be created for
  // another reason, LockError() tells why (it is 0 when busy).
  bool Lock();
  int LockError() const { return lockError_; }
  // Deletes the busy flag this object created, and only that one.
  void Unlock();
  // Closes the packet files, drops the flag, forgets the destination.
  void Close();

  // Keeps the flag and the packets open after WriteMessage succeeded.
  void KeepOpen(bool keep) { keepOpen_ = keep; }
  // The flow files of this destination are changed through flows from now
  // on (its owner's list; by default one of this object's own).
  void SetFlowList(FlowList& flows) { flows_ = &flows; }
  // Tells recorder of every append from now on (null: nobody).
  void SetRecorder(AppendRecorder* recorder) { recorder_ = recorder; }
  // Descriptors held open right now.
  int OpenFiles() const;

  // Opens the destination's packet of the flavour (FlavourAPkt: a new packet
  // in the APktDir) under the busy flag. OpenDone: an existing packet, at
  // its start; OpenNew: no packet yet, the first message creates it;
  // OpenBusy, OpenFlagError, OpenNullPacket, OpenShortPacket, OpenError as
  // their names say (the flag is dropped).
  OpenResult OpenPacket(Flavour flavour);

  // Appends the message to the destination's packet of the flavour, and its
  // attached files to the flow file (with an APktDir the message gets a
  // packet of its own, listed as "^packet" in the flow file). The header
  // carries the time of the latest message. OpenDone only when the message
  // and a packet end are completely written. A new packet is written whole
  // under a temporary name and renamed, so a packet name never holds less
  // than a whole packet. After a failure nothing of the message is left and
  // the destination is closed; after success it is closed unless kept open.
  OpenResult WriteMessage(cMSG& message, Flavour flavour);

  // Creates the destination's flow file of the flavour when it is missing
  // (an existing one stays as it is). OpenDone, OpenBusy, OpenFlagError or
  // OpenError.
  OpenResult Poll(Flavour flavour);

  const FtnAddr& Destination() const { return destination_; }
  bool HoldsBusyFlag() const { return !busyFlag_.empty(); }
  // Path of the packet opened last by OpenPacket.
  const std::string& PacketPath() const { return current_->path; }
  // errno of the last failed file operation (0 when none was recorded).
  int Error() const { return error_; }

 private:
  class WriteScope;

  struct Packet {
    std::unique_ptr<platform::File> file;  // open packet, or null (none yet, or not opened)
    long long size = 0;       // its size, the end word included
    bool exists = false;      // a file of that name is there (OpenPacket)
    bool createdNow = false;  // the last message created it
    std::string path;
    // The header of the latest message; written over the old one when the
    // packet is closed (the old one stays valid meanwhile).
    std::array<unsigned char, kPktHeaderSize> header{};
    bool headerPending = false;
  };

  void ClosePackets();
  bool ClosePacket(Packet& packet);
  // Writes the message (and a header carrying the current time) into the
  // current packet. On failure the packet is as it was before.
  bool AppendMessage(cMSG& message);
  bool CreatePacket(Packet& packet, const unsigned char* header, const std::string& packed);
  bool AppendToPacket(Packet& packet, const unsigned char* header, const std::string& packed);
  // Takes the message just appended to the current packet out again: the
  // packet gets its old size and end back, or goes when the message made it.
  void CutBack(long long old_size);
  bool Fail();  // records errno, false

  platform::FileSystem& files_;
  std::string busyFlag_;  // empty when no flag is held
  FtnAddr destination_;
  Flavour flavour_ = FlavourNormal;
  std::array<Packet, 4> packets_;  // by flavour, Direct to Normal
  Packet apkt_;                    // the separate packet of an attach
  Packet* current_ = &packets_[FlavourNormal];
  bool keepOpen_ = false;
  AppendRecorder* recorder_ = nullptr;
  FlowList ownFlows_;
  FlowList* flows_ = &ownFlows_;
  int lockError_ = 0;
  int error_ = 0;
  // The local time of the packet headers, looked up once a second.
  std::time_t localTimeOf_ = -1;
  std::tm localTime_{};
};
