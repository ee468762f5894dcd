// The busy flag of one destination in the outbound ("base.bsy"), the one
// lock that the mailer and this program both respect. Flags held are
// removed by an exit handler too, so that a run ending inside a write does
// not leave the destination busy.
#pragma once

#include <string>

// Takes the flag of the destination whose outbound path without extension
// is base: false when "base.BSY" or "base.bsy" exists (another process owns
// the destination) or the flag cannot be created. A missing zone or point
// directory is created first (through the ".ftr" probe). On success flag
// receives the path of the flag created.
bool TakeBusyFlag(const std::string& base, std::string* flag);

// Removes a flag taken by TakeBusyFlag.
void DropBusyFlag(const std::string& flag);
