// A packed message read from a packet (PackedMsg) turned into the in-memory
// message: the one conversion the packet base and the outbound unpack share.
#pragma once

#include "msgbase/packet_format.h"

class cMSG;

// Clears msg, fills the header fields the packed message carries (names and
// subject as read, nets and nodes, attribute word, cost, date) and splits
// the text into control lines, body and tail lines, which also brings in
// zones and points (INTL, FMPT, TOPT).
void PackedToMessage(const PackedMsg& packed, cMSG& msg);
