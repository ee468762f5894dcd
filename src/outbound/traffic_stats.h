// The statistics file: one machine-readable line per message routed into
// the outbound, separate from the traffic log that sysops read. A line is
// six fields separated by tabs:
//
//   TIME  FROM  TO  VIA  IN  FLAVOUR  BYTES
//
// TIME in seconds since 1970 (UTC), FROM and TO the message's addresses, VIA
// the link it was packed for, IN the link it came from ("-" when it was
// written here), FLAVOUR "crash", "direct", "hold" or "normal", BYTES the
// size of its body. The file is bounded: past kStatisticsLimit bytes it
// becomes "NAME.1" (replacing the older one) and a new file is begun.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "ftn/ftn_addr.h"
#include "outbound/flavour.h"

class cMSG;

inline constexpr long long kStatisticsLimit = 4LL * 1024 * 1024;
inline constexpr char kStatisticsFileName[] = "velkor.stat";

// The statistics file beside the other state files: in "StateDir:", else
// in the working directory.
std::string StatisticsFile();

struct TrafficRecord {
  std::time_t time = 0;
  std::string from, to, via, in;  // address texts; in is "-" when unknown
  std::string flavour;
  long long bytes = 0;
};

// The link a message came in from: the last Via line that is not ours, or
// without one the sender when it is not this system; none when it was
// written here.
std::string IncomingLink(const cMSG& message);

// The line of one record, with its line end.
std::string TrafficLine(const TrafficRecord& record);
// Reads one line; false when it is no record (a damaged or foreign line).
bool ParseTrafficLine(const std::string& line, TrafficRecord* record);

// Appends the record of a routed message. Does nothing in a read-only run;
// a file that cannot be written costs one log line.
void RecordTraffic(const cMSG& message, const FtnAddr& via, Flavour flavour);

// Every record of the older and the current file, oldest first; lines that
// are no record are skipped.
std::vector<TrafficRecord> ReadTrafficRecords();
