// Lines in the form the peers' dump tools print, built from what the
// storage engines read: one escaping and one date form for every test that
// compares with sqdump.py, jamdump.py or fidonet-jam.sh.
#pragma once

#include <cstdio>
#include <string>

#include "msgbase/area/area_msg.h"

// SOH as ^A, \r, \n, backslash and quote escaped, other control bytes and
// bytes above 0x7F as \xNN.
inline std::string Escaped(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    char buf[8];
    if (c == 1)
      out += "^A";
    else if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c < 0x20 || c >= 0x7F) {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

inline std::string DateText(const area::DateFields& d) {
  if (d.Empty()) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", d.year, d.month, d.day, d.hour,
                d.minute, d.second);
  return buf;
}

inline std::string AddrText(const area::Addr& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node) + "." +
         std::to_string(a.point);
}
