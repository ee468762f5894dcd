/*
 * Builds outbound paths from the four address components of a destination, as dotted decimal or as
 * lower-case hexadecimal with zone and point directories, and picks a packet path in the APktDir
 * by drawing MSGID serials until one names no existing file.
 */
#include "outbound/outbound_name.h"

#include <cstdio>

#include "ftn/own_address.h"
#include "message/cmsg.h"
#include "outbound/outbound_settings.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "run/settings.h"

namespace {

// value in lower-case hex, at least digits long (printf's "%0*x").
void AppendHex(std::string& out, unsigned value, int digits) {
  // The digits are filled from the end of the buffer backwards and padded with zeros up to digits:
  // value 0x1f with digits 4 gives "001f".
  char buf[8];
  char* p = buf + sizeof buf;
  do {
    *--p = "0123456789abcdef"[value & 15];
    value >>= 4;
    --digits;
  } while (value != 0 || digits > 0);
  out.append(p, buf + sizeof buf);
}

}  // namespace

std::string OutboundBaseName(const FtnAddr& destination) {
  const std::string& outbound = OutboundDirectory();
  const unsigned zone = ComponentNumber(destination.zone);
  const unsigned net = ComponentNumber(destination.net);
  const unsigned node = ComponentNumber(destination.node);
  const unsigned point = ComponentNumber(destination.point);

  if (Cfg.UseASO) {
    return platform::WithTrailingSeparator(outbound) + std::to_string(zone) + '.' +
           std::to_string(net) + '.' + std::to_string(node) + '.' + std::to_string(point);
  }

  // Built without printf: every routed message asks for its destination's.
  std::string name = platform::WithoutTrailingSeparator(outbound);
  // Zone 0 is no zone: no mailer sends from an "outbound.000".
  if (zone != 0 && zone != ComponentNumber(MainAddress.zone)) {
    name += '.';
    AppendHex(name, zone, 3);
  }
  name += '/';
  AppendHex(name, net, 4);
  AppendHex(name, node, 4);
  if (point != 0) {
    name += ".pnt/0000";
    AppendHex(name, point, 4);
  }
  return name;
}

std::string TempPacketName() {
  const std::string dir = platform::WithoutTrailingSeparator(APktDirectory());
  char buf[32];
  // The loop ends only on a free name; each pass draws a new serial.
  for (;;) {
    std::snprintf(buf, sizeof buf, "/%08lx.pkt", static_cast<unsigned long>(NextMsgIdSerial()));
    std::string path = dir + buf;
    if (!platform::FileExists(path)) return path;
  }
}
