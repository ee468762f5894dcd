// The destinations a base scan keeps open: once a message has been written
// for a destination, its busy flag stays held and its packet stays open for
// appending until the scan ends, so that each further message costs two
// small writes. The number of open destinations is bounded (the least
// recently used one is closed first).
//
// Everything is closed at the end of the scan (DestinationScope), before a
// Call runs an external program, before a hook block or a Poll touches a
// destination, and when the run ends on any path (the exit handler). Outside
// a scan every message takes and drops its destination's flag.
#pragma once

#include "ftn/ftn_addr.h"
#include "outbound/flavour.h"

class cMSG;

// Keeps destinations open while it lives (scopes may nest); the outermost
// one closes them all when it ends.
class DestinationScope {
 public:
  DestinationScope();
  ~DestinationScope();
  DestinationScope(const DestinationScope&) = delete;
  DestinationScope& operator=(const DestinationScope&) = delete;
};

// Writes the message for the destination (PKT::WriteMessage): through the
// destination kept open when a scope is active, else with a PKT of its own.
// *error gets the system's reason of a failure (errno, 0 when none): the
// flag that could not be created, or the write that failed.
OpenResult WriteToDestination(const FtnAddr& destination, cMSG& message, Flavour flavour,
                              int* error);

// Closes the destination when it is kept open (packets closed, flag gone).
void CloseDestination(const FtnAddr& destination);
// Closes every destination kept open.
void CloseAllDestinations();
// Destinations kept open right now.
int OpenDestinationCount();
