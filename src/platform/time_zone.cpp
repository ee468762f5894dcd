#include "platform/time_zone.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

namespace platform {

namespace {
// The zone file glibc reads when TZ is unset, and the same file named in TZ.
constexpr const char* kSystemZoneFile = "/etc/localtime";
constexpr const char* kSystemZoneByName = ":/etc/localtime";
}

void SettleTimeZone() {
  struct stat st;
  if (std::getenv("TZ") == nullptr && ::stat(kSystemZoneFile, &st) == 0)
    ::setenv("TZ", kSystemZoneByName, 0);
  ::tzset();
}

}  // namespace platform
