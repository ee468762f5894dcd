#include "outbound/busy_flag.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "msgbase/packet_format.h"
#include "outbound/flavour.h"
#include "outbound/pkt.h"
#include "platform/file_system.h"
#include "run/file_helpers.h"
#include "run/log_stream.h"
#include "run/process_mark.h"
#include "run/run_state.h"
#include "run/stale_temporary.h"

namespace {

// The flags held right now, so that a run that ends inside a scan (a fatal
// error, the crash handler or a signal, all through exit) still removes
// them. Fixed buffers: the release may run after a crash. A slot is used
// while its first byte is not NUL.
constexpr int kHeldSlots = 1024;
char g_held_flags[kHeldSlots][PATH_MAX];
int g_held_high = 0;  // slots below this index may be in use

void ReleaseHeldFlags() {
  for (int i = 0; i < g_held_high; ++i) {
    if (g_held_flags[i][0] != '\0') platform::UnlinkName(g_held_flags[i]);
    g_held_flags[i][0] = '\0';
  }
  g_held_high = 0;
}

[[maybe_unused]] const bool kRunState = RegisterRunState(RunLayer::Outbound, ReleaseHeldFlags);

bool g_release_at_exit = false;  // the exit handler below is installed once

void RememberHeldFlag(const std::string& path) {
  if (!g_release_at_exit) {
    std::atexit(ReleaseHeldFlags);
    g_release_at_exit = true;
  }
  if (path.size() >= PATH_MAX) return;
  for (int i = 0; i < kHeldSlots; ++i) {
    if (g_held_flags[i][0] == '\0') {
      std::memcpy(g_held_flags[i], path.c_str(), path.size() + 1);
      if (i >= g_held_high) g_held_high = i + 1;
      return;
    }
  }
}

void ForgetHeldFlag(const std::string& path) {
  for (int i = 0; i < g_held_high; ++i) {
    if (path == g_held_flags[i]) {
      g_held_flags[i][0] = '\0';
      while (g_held_high > 0 && g_held_flags[g_held_high - 1][0] == '\0') --g_held_high;
      return;
    }
  }
}

}  // namespace

void RecoverDestination(const std::string& base) {
  for (Flavour f : {FlavourDirect, FlavourCrash, FlavourHold, FlavourNormal}) {
    const std::string packet = base + PacketExtension(f);
    if (RepairPacket(packet) == PacketRepair::CutBack)
      Log.Start(101) << "Packet '" << packet << "' cut back to its last whole message." << '\n';
    const std::string temp = base + PacketExtension(f) + kOutboundTempSuffix;
    if (platform::RemoveFile(temp))
      Log.Start(101) << "Stale temporary file '" << temp << "' removed." << '\n';
  }
  // Flow files are saved under temporaries named after their process.
  std::string dir, name;
  DirPart(base, &dir);
  NamePart(base, &name);
  std::vector<std::string> names;
  if (platform::ListDirectory(dir.empty() ? "." : dir, &names))
    RemoveStaleTemporaries(dir, names, name + ".?lo");
}

FlagOwner ClassifyBusyFlag(const std::string& flag) {
  const std::string::size_type dot = flag.rfind('.');
  if (dot != std::string::npos && flag.compare(dot, std::string::npos, ".BSY") == 0)
    return platform::FileExists(flag) ? FlagOwner::Foreign : FlagOwner::Gone;
  long pid = 0;
  switch (ReadMark(flag, &pid)) {
    case MarkState::Alive:
      return FlagOwner::Live;
    case MarkState::Stale:
      return FlagOwner::Stale;
    case MarkState::Missing:
      return FlagOwner::Gone;
    case MarkState::Foreign:
      break;
  }
  return FlagOwner::Foreign;
}

namespace {

// Takes the flag; a missing zone or point directory is made first.
TakeResult TakeFlag(const std::string& base, const std::string& flag, long* stale_pid,
                    int* error) {
  MarkState state = MarkState::Missing;
  TakeResult taken = TakeMarkedFile(flag, stale_pid, &state, error);
  if (taken != TakeResult::Failed || *error != ENOENT) return taken;
  // A zone or point directory is missing: the ".ftr" probe creates it.
  const std::string probe = base + ".ftr";
  std::FILE* f = CreateWithDirs(probe, "wb");
  if (f == nullptr) {
    *error = errno;
    return TakeResult::Failed;
  }
  std::fclose(f);
  platform::RemoveFile(probe);
  return TakeMarkedFile(flag, stale_pid, &state, error);
}

}  // namespace

bool TakeBusyFlag(const std::string& base, std::string* flag, int* error) {
  *error = 0;
  // Mailers here write lower-case flags; an upper-case one is respected too.
  if (platform::FileExists(base + ".BSY")) return false;
  const std::string path = base + ".bsy";
  long stale_pid = 0;
  switch (TakeFlag(base, path, &stale_pid, error)) {
    case TakeResult::Created:
      break;
    case TakeResult::TookOver:
      // Left by a run that was killed: what it left half done goes with it.
      Log.Start(101) << "Stale busy flag '" << path << "' of process " << stale_pid
                     << " removed." << '\n';
      RecoverDestination(base);
      break;
    case TakeResult::Held:
      *error = 0;
      return false;
    case TakeResult::Failed:
      return false;
  }
  RememberHeldFlag(path);
  *flag = path;
  return true;
}

namespace {

std::string AgeText(std::time_t seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds < 120) return std::to_string(seconds) + " s";
  if (seconds < 120 * 60) return std::to_string(seconds / 60) + " min";
  if (seconds < 48 * 3600) return std::to_string(seconds / 3600) + " h";
  return std::to_string(seconds / 86400) + " days";
}

}  // namespace

std::string BusyFlagDescription(const std::string& base, std::time_t now) {
  for (const char* extension : {".bsy", ".BSY"}) {
    const std::string path = base + extension;
    std::time_t mtime = 0;
    if (platform::FileModTime(path, &mtime))
      return "flag '" + path + "', " + AgeText(now - mtime) + " old";
  }
  return std::string();
}

void DropBusyFlag(const std::string& flag) {
  platform::RemoveFile(flag);
  ForgetHeldFlag(flag);
}
