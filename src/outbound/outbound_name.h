// Names in the outbound: the base name of a destination (packets, flow
// files and busy flags add their extensions to it) and the unique names of
// the separate packets kept in the APktDir.
//
// Hexadecimal layout (default): OUTBOUND/nnnnffff, other zones in
// OUTBOUND.zzz/, points in the node's directory nnnnffff.pnt/0000pppp.
// Dotted layout ("UseASO"): OUTBOUND/zone.net.node.point.
// Directory names are lower case: mailers on this platform skip upper-case
// point and zone directories.
#pragma once

#include <string>

#include "ftn/ftn_addr.h"

// The destination's path without extension. Only the low 16 bits of each
// component are used.
std::string OutboundBaseName(const FtnAddr& destination);

// A path in the APktDir, "xxxxxxxx.pkt" with eight hexadecimal digits of a
// fresh MSGID serial, that no existing file uses yet.
std::string TempPacketName();
