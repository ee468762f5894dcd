// The busy flag of one destination in the outbound ("base.bsy"), the one
// lock that the mailer and this program both respect. A flag of ours carries
// Velkor's mark with its process id, so that a flag left by a killed run can
// be told from one a live program holds. Flags held are removed by an exit
// handler too, so that a run ending inside a write does not leave the
// destination busy.
#pragma once

#include <ctime>
#include <string>

// Takes the flag of the destination whose outbound path without extension
// is base; on success flag receives the path of the flag created. False when
// another program holds the destination ("base.BSY", or a "base.bsy" that is
// not a stale one of ours), with *error 0; or when the flag cannot be created
// (no space, no permission, a read-only disk), with *error the system's
// reason. A missing zone or point directory is created first (through the
// ".ftr" probe). A stale flag of a killed run is taken over with a log line,
// after the destination is put in order (RecoverDestination).
bool TakeBusyFlag(const std::string& base, std::string* flag, int* error);

// The flag that keeps the destination whose outbound path without extension
// is base busy, and how long it has been there, for the busy line:
// "flag 'out/139c0032.bsy', 12 min old". Empty when no flag is there (it
// went meanwhile).
std::string BusyFlagDescription(const std::string& base, std::time_t now);

// Removes a flag taken by TakeBusyFlag.
void DropBusyFlag(const std::string& flag);

// Who a busy flag file belongs to, as far as this program can tell.
enum class FlagOwner {
  Foreign,  // another program's (".BSY", no Velkor mark, another machine's mark)
  Live,     // a Velkor run that is running now
  Stale,    // a Velkor run that was killed: its process is gone
  Gone,     // there is no such file (any more)
};
FlagOwner ClassifyBusyFlag(const std::string& flag);

// What a run killed while it held the destination may have left, put in
// order under the flag now held: its packets cut back to their last whole
// message and its temporary files removed, each with a log line.
void RecoverDestination(const std::string& base);
