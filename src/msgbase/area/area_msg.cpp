#include "msgbase/area/area_msg.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/data_file.h"

namespace area {

std::string SystemFailure(const char* what, const std::string& file) {
  const int err = errno;
  return std::string(what) + " " + file + ": " +
         (err != 0 ? std::strerror(err) : "the file ended early");
}

std::string LockFailure(const std::string& file) {
  const int ms = platform::LockWait();
  const std::string wait =
      ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
  return "another program held the lock on " + file + " past the wait of " + wait;
}

bool FindControlLine(const std::string& control, const char* prefix, std::string* value) {
  const std::string key = std::string("\x01") + prefix;
  const auto at = control.find(key);
  if (at == std::string::npos) return false;
  const auto start = at + key.size();
  const auto end = control.find('\x01', start);
  *value = control.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return true;
}

namespace {

// "zone:net/node[.point]" with the parts present; false when no digits.
bool ParseAddr(const char*& p, Addr* out, bool* has_point) {
  while (*p == ' ') ++p;
  char* end = nullptr;
  long zone = std::strtol(p, &end, 10);
  if (end == p || *end != ':') return false;
  p = end + 1;
  long net = std::strtol(p, &end, 10);
  if (end == p || *end != '/') return false;
  p = end + 1;
  long node = std::strtol(p, &end, 10);
  if (end == p) return false;
  p = end;
  out->zone = static_cast<std::uint16_t>(zone);
  out->net = static_cast<std::uint16_t>(net);
  out->node = static_cast<std::uint16_t>(node);
  *has_point = false;
  if (*p == '.') {
    long point = std::strtol(p + 1, &end, 10);
    if (end != p + 1) {
      out->point = static_cast<std::uint16_t>(point);
      *has_point = true;
      p = end;
    }
  }
  return true;
}

}  // namespace

void ConvertControlInfo(const std::string& control, Header* header) {
  std::string value;
  if (FindControlLine(control, "INTL", &value)) {
    Addr dest = header->dest, orig = header->orig;
    bool dest_point = false, orig_point = false;
    const char* p = value.c_str();
    if (ParseAddr(p, &dest, &dest_point) && ParseAddr(p, &orig, &orig_point) &&
        dest.net == header->dest.net && dest.node == header->dest.node &&
        orig.net == header->orig.net && orig.node == header->orig.node) {
      header->dest = dest;
      header->orig = orig;
    }
  }
  if (FindControlLine(control, "FMPT", &value))
    header->orig.point = static_cast<std::uint16_t>(std::atoi(value.c_str()));
  if (FindControlLine(control, "TOPT", &value))
    header->dest.point = static_cast<std::uint16_t>(std::atoi(value.c_str()));
}

std::tm DateFields::ToTm() const {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return tm;
}

DateFields DateFields::FromTm(const std::tm& tm) {
  DateFields d;
  d.year = tm.tm_year + 1900;
  d.month = tm.tm_mon + 1;
  d.day = tm.tm_mday;
  d.hour = tm.tm_hour;
  d.minute = tm.tm_min;
  d.second = tm.tm_sec;
  return d;
}

}  // namespace area
