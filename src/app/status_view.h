// "-s" and "-s --json": what waits in the outbound, per link, for the sysop
// and for a monitor. Nothing is locked or changed.
#pragma once

#include <ctime>
#include <string>

struct OutboundStatus;

// The outbound is stuck when mail or a poll waits longer than max_age
// seconds, a busy flag is older than that, a flag is stale, or a directory
// of the outbound cannot be read.
bool OutboundStuck(const OutboundStatus& status, std::time_t now, long max_age);

std::string OutboundStatusText(const OutboundStatus& status, std::time_t now, long max_age);
std::string OutboundStatusJson(const OutboundStatus& status, std::time_t now, long max_age);

// Collects and prints the outbound's status; the exit status: 0 when
// nothing is stuck, 1 when something is, 255 without an outbound.
int ShowOutboundStatus(bool json);

// "2d 03h", "5h 07m", "12m", "45s".
std::string AgeText(long seconds);
