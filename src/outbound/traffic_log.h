// The traffic log ("TrafficLog:"): one entry per message packed into the
// outbound, in a fixed form or, with "TrafficLogTemplate:", as the template
// expands it against the routed message.
#pragma once

#include <ctime>
#include <string>

#include "ftn/ftn_addr.h"

class cMSG;

// Appends the entry for a message routed via the given address. Does
// nothing without a traffic log; failures cost only their log line.
void TrafficLogEntry(const cMSG& message, const FtnAddr& via);

// For a check ("-n"): the traffic log can be appended to and its template
// read. Each problem is logged (level 100); false when there was one.
bool CheckTrafficLogFiles();

// The fixed entry as text (lines ended by "\n"), packed at the given time.
std::string FixedTrafficEntry(const cMSG& message, const FtnAddr& via, std::time_t packed);
