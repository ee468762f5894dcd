/*
 * Turns one PackedMsg into a cMSG: the message is cleared first, then nets, nodes, attribute word
 * and cost are copied, the date text is parsed, names and subject are set, and ParseText splits
 * the text last.
 */
#include "msgbase/packed_message.h"

#include "ftn/fts_date.h"
#include "message/cmsg.h"
#include "message/control_lines.h"

void PackedToMessage(const PackedMsg& packed, cMSG& msg) {
  msg.Clear();
  msg.fromAddr.node = packed.origNode;
  msg.fromAddr.net = packed.origNet;
  msg.toAddr.node = packed.destNode;
  msg.toAddr.net = packed.destNet;
  msg.FromFtsAttr(packed.attr);
  msg.cost = packed.cost;
  msg.date = ParseFtsDate(packed.date);
  msg.SetToName(packed.toName);
  msg.SetFromName(packed.fromName);
  msg.SetSubject(packed.subject);
  ParseText(msg, packed.text.c_str());
}
