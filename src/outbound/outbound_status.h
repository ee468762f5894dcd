// What waits in the outbound, per destination ("link"): packets with their
// messages and bytes, flow files with the files they name, the busy flag
// and whose it is, null packets and temporary files left behind. Read
// without taking any flag and without changing a file, so a mailer or a run
// working on the outbound meanwhile is never disturbed.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "ftn/ftn_addr.h"
#include "outbound/busy_flag.h"

// "foreign", "live", "stale"; "none" for a flag that is gone.
const char* FlagOwnerText(FlagOwner owner);

struct WaitingPacket {
  std::string path;
  char flavour = 'o';  // the extension's first letter, lower case
  long long bytes = 0;
  int messages = 0;
  bool damaged = false;  // no valid header, or ends inside a message
  std::time_t changed = 0;
};

struct FlowLine {
  char prefix = '\0';  // '#', '^', '~' (sent) or none
  std::string file;
  bool exists = false;
  long long bytes = 0;
};

struct WaitingFlow {
  std::string path;
  char flavour = 'f';
  std::time_t changed = 0;
  std::vector<FlowLine> lines;
};

struct LinkStatus {
  FtnAddr address;
  std::string base;  // the outbound path without extension
  std::vector<WaitingPacket> packets;
  std::vector<WaitingFlow> flows;
  FlagOwner flag = FlagOwner::Gone;  // Gone: no busy flag
  std::string flagPath;
  std::time_t flagChanged = 0;
  long flagPid = 0;  // the process of a Velkor flag
  std::vector<std::string> temporaries;

  // The oldest waiting packet or flow file with lines; 0 when none waits.
  std::time_t OldestWaiting() const;
  int Messages() const;
  long long PacketBytes() const;
  int NullPackets() const;
  // Flow lines still to be sent, and those of them whose file is gone.
  int WaitingFiles() const;
  int MissingFiles() const;
};

struct OutboundStatus {
  std::vector<LinkStatus> links;  // ordered by address
  std::vector<std::string> unreadable;  // directories that could not be listed
};

// Walks the outbound directory (the zone outbounds beside it and the point
// directories in them, or the dotted names with "UseASO").
OutboundStatus CollectOutboundStatus();
