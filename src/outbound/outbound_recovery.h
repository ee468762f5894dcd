// The outbound put in order once at start, after the semaphore is taken:
// what runs killed before left behind, for every destination, whether or
// not this run has mail for it.
#pragma once

// Every stale busy flag of Velkor's own (its process gone) in the outbound,
// its zone directories ("outbound.XXX"), their point directories and ASO
// names is taken over: the destination's packets are cut back to their last
// whole message, its temporary files removed, then the flag removed, each
// with a log line. Flags of other programs and of live runs stay.
void RecoverOutbound();
