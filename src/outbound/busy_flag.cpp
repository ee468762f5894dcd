#include "outbound/busy_flag.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_system.h"
#include "run/file_helpers.h"

namespace {

// The flags held right now, so that a run that ends while holding one (a
// fatal error or the crash handler, both through exit) still removes them.
// Fixed buffers: the release may run after a crash.
constexpr int kHeldSlots = 4;
char g_held_flags[kHeldSlots][PATH_MAX];

void ReleaseHeldFlags() {
  for (char* flag : g_held_flags) {
    if (flag[0] != '\0') ::unlink(flag);
    flag[0] = '\0';
  }
}

void RememberHeldFlag(const std::string& path) {
  static const bool registered = (std::atexit(ReleaseHeldFlags), true);
  (void)registered;
  if (path.size() >= PATH_MAX) return;
  for (char* flag : g_held_flags) {
    if (flag[0] == '\0') {
      std::memcpy(flag, path.c_str(), path.size() + 1);
      return;
    }
  }
}

void ForgetHeldFlag(const std::string& path) {
  for (char* flag : g_held_flags) {
    if (path == flag) {
      flag[0] = '\0';
      return;
    }
  }
}

}  // namespace

bool TakeBusyFlag(const std::string& base, std::string* flag) {
  // Flags and packets must be readable and writable by the mailer's user.
  static const bool mask_cleared = (platform::ClearCreationMask(), true);
  (void)mask_cleared;
  // Mailers here write lower-case flags; an upper-case one is respected too.
  if (platform::FileExists(base + ".BSY")) return false;
  const std::string path = base + ".bsy";
  int fd = platform::CreateExclusive(path);
  if (fd < 0 && errno == ENOENT) {
    // A zone or point directory is missing: the ".ftr" probe creates it.
    const std::string probe = base + ".ftr";
    std::FILE* f = CreateWithDirs(probe, "wb");
    if (f == nullptr) return false;
    std::fclose(f);
    std::remove(probe.c_str());
    fd = platform::CreateExclusive(path);
  }
  if (fd < 0) return false;
  ::close(fd);
  RememberHeldFlag(path);
  *flag = path;
  return true;
}

void DropBusyFlag(const std::string& flag) {
  std::remove(flag.c_str());
  ForgetHeldFlag(flag);
}
