// What a run did, for the one summary line at its end.
#pragma once

#include <string>

struct RunCounts {
  unsigned long scanned = 0;  // messages read by the scan loop
  unsigned long routed = 0;   // messages written to the outbound
  unsigned long busy = 0;     // routes and polls put off by a busy destination
  unsigned long copied = 0;
  unsigned long moved = 0;
  unsigned long deleted = 0;  // Delete actions and routed messages killed (not split originals)
  unsigned long bad = 0;      // unreadable messages
  unsigned long skipped = 0;  // locked or vanished messages, null or short packets
  unsigned long errors = 0;   // failed actions and programs
  unsigned long unopened = 0; // bases skipped because they could not be opened (also errors)
};

extern RunCounts Counts;

// "Summary: 3 scanned, 1 routed, 0 busy, 0 copied, 0 moved, 1 deleted,
// 0 bad, 0 skipped, 0 errors."
std::string SummaryText(const RunCounts& counts);
