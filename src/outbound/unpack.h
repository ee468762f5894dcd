// The outbound unpack: every packet of the outbound tree (main outbound,
// zone outbounds, point directories) and every APktDir packet that a flow
// file lists goes back into a message base, so that the mail can be routed
// again under the current rules. Each outbound file is handled under its
// destination's busy flag; a destination that is busy is passed over.
//
// Each message leaves its packet as soon as it was written to the target
// base, so that a run killed half-way writes at most the message in flight
// twice; the packet is deleted after its last message. A packet of several
// messages is rewritten once, in the opposite order, and each message then
// leaves it by a cut at the end: the unpack takes time in proportion to the
// packet, not to its square. The attached files of its messages
// leave the flow files.
#pragma once

#include "platform/file_system_seam.h"

class MsgBase;

// Unpacks the outbound into target, a base bound for writing. 1 when every
// message found went into target; 0 when target refused one (its packet
// and its flow-file line then stay, and the unpack stops). The packets are
// changed through files.
int DoRepack(MsgBase& target, platform::FileSystem& files = platform::RealFileSystem());
