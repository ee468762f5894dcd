// One destination in the outbound while mail is written for it: its busy
// flag, its packet of one flavour, its flow file and polls. A PKT lives for
// one Route or Poll action; every operation that takes the busy flag drops
// it again before it returns, and the destructor closes whatever is left.
#pragma once

#include <optional>
#include <string>

#include "ftn/ftn_addr.h"
#include "outbound/flavour.h"

class cMSG;

class PKT {
 public:
  PKT();
  ~PKT();
  PKT(const PKT&) = delete;
  PKT& operator=(const PKT&) = delete;

  // Closes first; then takes the address when it is valid and no pattern.
  bool SetDestination(const FtnAddr& address);

  // Takes the destination's busy flag ("NODE.bsy", created exclusively after
  // the ".ftr" probe has made the zone and point directories). True when
  // this object holds the flag. An existing ".bsy" or ".BSY" means busy.
  bool Lock();
  // Deletes the busy flag this object created, and only that one.
  void Unlock();
  // Closes the packet file, drops the flag, forgets the destination.
  void Close();

  // Opens the destination's packet of the flavour (FlavourAPkt: a new packet
  // in the APktDir) under the busy flag. OpenDone: an existing packet, at
  // its start; OpenNew: a new, empty one; OpenBusy, OpenNullPacket,
  // OpenShortPacket, OpenError as their names say (the flag is dropped).
  OpenResult OpenPacket(Flavour flavour);

  // Appends the message to the destination's packet of the flavour, and its
  // attached files to the flow file (with an APktDir the message gets a
  // packet of its own, listed as "^packet" in the flow file). The header is
  // rewritten with the current time each time. OpenDone only when the
  // packet was completely written and closed without error. Always closes.
  OpenResult WriteMessage(cMSG& message, Flavour flavour);

  // Creates the destination's flow file of the flavour when it is missing
  // (an existing one stays as it is). OpenDone, OpenBusy or OpenError.
  OpenResult Poll(Flavour flavour);

  const FtnAddr& Destination() const { return destination_; }
  bool HoldsBusyFlag() const { return busyFlag_.has_value(); }
  // Path of the packet opened last by OpenPacket.
  const std::string& PacketPath() const { return packetPath_; }

 private:
  // Closes the packet file; false when that failed (data may be lost).
  bool ClosePacketFile();
  // Writes the header and the message. On failure the packet gets its old
  // header and end back (a packet this object created is deleted), so the
  // messages already in it stay readable.
  bool AppendMessage(cMSG& message, bool existing);
  // Forgets the packet file, deleting it when this object created it.
  void DiscardPacket();
  // Takes the message just appended out again: the packet gets its old size
  // and end back, or goes when this object created it.
  void CutBack();

  std::optional<std::string> busyFlag_;
  FtnAddr destination_;
  Flavour flavour_ = FlavourNormal;
  int fd_ = -1;                 // the open packet, or -1
  bool createdPacket_ = false;  // the open packet did not exist before
  long long packetSize_ = 0;    // size of the open packet when it was opened
  std::string packetPath_;
};
