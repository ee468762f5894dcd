#include "outbound/outbound_name.h"

#include <cstdio>

#include "ftn/own_address.h"
#include "message/cmsg.h"
#include "outbound/outbound_settings.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "run/settings.h"

std::string OutboundBaseName(const FtnAddr& destination) {
  const std::string& outbound = OutboundDirectory();
  const unsigned zone = ComponentNumber(destination.zone);
  const unsigned net = ComponentNumber(destination.net);
  const unsigned node = ComponentNumber(destination.node);
  const unsigned point = ComponentNumber(destination.point);
  char buf[64];

  if (Cfg.UseASO) {
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", zone, net, node, point);
    return platform::WithTrailingSeparator(outbound) + buf;
  }

  std::string name = platform::WithoutTrailingSeparator(outbound);
  // Zone 0 is no zone: no mailer sends from an "outbound.000".
  if (zone != 0 && zone != ComponentNumber(MainAddress.zone)) {
    std::snprintf(buf, sizeof buf, ".%03x", zone);
    name += buf;
  }
  std::snprintf(buf, sizeof buf, "/%04x%04x", net, node);
  name += buf;
  if (point != 0) {
    std::snprintf(buf, sizeof buf, ".pnt/0000%04x", point);
    name += buf;
  }
  return name;
}

std::string TempPacketName() {
  const std::string dir = platform::WithoutTrailingSeparator(APktDirectory());
  char buf[32];
  for (;;) {
    std::snprintf(buf, sizeof buf, "/%08lx.pkt", static_cast<unsigned long>(NextMsgIdSerial()));
    std::string path = dir + buf;
    if (!platform::FileExists(path)) return path;
  }
}
