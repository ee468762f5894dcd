// Two policies of the scan: the age of a message (the mask letter g) and
// what happens to a message that cannot be read ("BadMessages:").
#pragma once

#include <cstdint>
#include <ctime>

class MsgBase;

// Whole days since the date written; 0 for no date or a date to come.
std::uint32_t MessageAgeDays(std::time_t date);
// True when the message is more than limit whole days old.
bool MessageIsOld(std::time_t date, unsigned limit);

// The current message of base could not be read (not locked): skip it,
// end the run (exit status 255 through the exit handler), move its stored
// bytes into BadBase, or delete it, by Cfg.BadMessageMode.
void HandleBadMessage(MsgBase& base);
