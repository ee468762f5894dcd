/*
 * Helpers both storage engines share for failure texts and the control block. Failure texts are
 * built from errno or from the lock wait. A control line's value is found by its name right after
 * an SOH byte, and the first such line wins; FindControlLine and ConvertControlInfo both rely on
 * this. INTL, FMPT and TOPT are turned into header addresses, and calendar fields are copied to
 * and from struct tm.
 */
#include "msgbase/area/area_msg.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/data_file.h"

namespace area {

std::string SystemFailure(const char* what, const std::string& file) {
  // errno is taken before any other call can change it; zero means a read came up short without a
  // system error.
  const int err = errno;
  return std::string(what) + " " + file + ": " +
         (err != 0 ? std::strerror(err) : "the file ended early");
}

std::string LockFailure(const std::string& file) {
  const int ms = platform::LockWait();
  // Whole seconds print as seconds: 5000 gives "5 s", 2500 gives "2500 ms".
  const std::string wait =
      ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
  return "another program held the lock on " + file + " past the wait of " + wait;
}

bool FindControlLine(const std::string& control, const char* prefix, std::string* value) {
  const std::size_t start = ControlLineValue(control, prefix);
  if (start == std::string::npos) return false;
  // The value ends at the next SOH, or runs to the end of the block.
  const auto end = control.find('\x01', start);
  *value = control.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return true;
}

std::size_t ControlLineValue(std::string_view control, std::string_view prefix) {
  for (std::size_t at = control.find('\x01'); at != std::string_view::npos;
       at = control.find('\x01', at + 1)) {
    // The name must follow the SOH directly: prefix "INTL" on "\x01INTL 1:2/3 4:5/6" gives the
    // offset of the space.
    if (control.compare(at + 1, prefix.size(), prefix) == 0) return at + 1 + prefix.size();
  }
  return std::string_view::npos;
}

namespace {

// "zone:net/node[.point]" with the parts present; false when no digits.
bool ParseAddr(const char*& p, Addr* out, bool* has_point) {
  while (*p == ' ') ++p;
  char* end = nullptr;
  long zone = std::strtol(p, &end, 10);
  // Each separator must come right after its digits, or the whole address is rejected.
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
  // A '.' without digits leaves the point and p as they were.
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
  // The values are parsed where they stand: each ends at the next SOH or
  // at the end of the block, where the numbers' digits end too.
  const char* const text = control.c_str();
  if (const std::size_t at = ControlLineValue(control, "INTL"); at != std::string::npos) {
    Addr dest = header->dest, orig = header->orig;
    bool dest_point = false, orig_point = false;
    const char* p = text + at;
    // Zones are taken only when both net/node pairs match the header: with header dest 2/3 and
    // orig 5/6, "1:2/3 4:5/6" sets zones 1 and 4.
    if (ParseAddr(p, &dest, &dest_point) && ParseAddr(p, &orig, &orig_point) &&
        dest.net == header->dest.net && dest.node == header->dest.node &&
        orig.net == header->orig.net && orig.node == header->orig.node) {
      header->dest = dest;
      header->orig = orig;
    }
  }
  // Read after INTL, so FMPT and TOPT override any point INTL carried.
  if (const std::size_t at = ControlLineValue(control, "FMPT"); at != std::string::npos)
    header->orig.point = static_cast<std::uint16_t>(std::atoi(text + at));
  if (const std::size_t at = ControlLineValue(control, "TOPT"); at != std::string::npos)
    header->dest.point = static_cast<std::uint16_t>(std::atoi(text + at));
}

std::tm DateFields::ToTm() const {
  std::tm tm{};
  // Years count from 1900 and months from 0: March 2024 becomes 124 and 2.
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
