// The outbound unpack: every packet of the outbound tree (main outbound,
// zone outbounds, point directories) and every APktDir packet that a flow
// file lists goes back into a message base, so that the mail can be routed
// again under the current rules. Each outbound file is handled under its
// destination's busy flag; a destination that is busy is passed over.
//
// Each message leaves its packet (rewritten under a temporary name and
// renamed) as soon as it was written to the target base, so that a run
// killed half-way writes at most the message in flight twice; the packet
// is deleted after its last message. The attached files of its messages
// leave the flow files.
#pragma once

class MsgBase;

// Unpacks the outbound into target, a base bound for writing. 1 when every
// message found went into target; 0 when target refused one (its packet
// and its flow-file line then stay, and the unpack stops).
int DoRepack(MsgBase& target);
