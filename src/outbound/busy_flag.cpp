#include "outbound/busy_flag.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "msgbase/packet_format.h"
#include "outbound/flavour.h"
#include "outbound/pkt.h"
#include "platform/file_system.h"
#include "platform/whole_file.h"
#include "run/file_helpers.h"
#include "run/log_stream.h"
#include "run/process_mark.h"
#include "run/run_state.h"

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
    if (g_held_flags[i][0] != '\0') ::unlink(g_held_flags[i]);
    g_held_flags[i][0] = '\0';
  }
  g_held_high = 0;
}

[[maybe_unused]] const bool kRunState = RegisterRunState(RunLayer::Outbound, ReleaseHeldFlags);

void RememberHeldFlag(const std::string& path) {
  static const bool registered = (std::atexit(ReleaseHeldFlags), true);
  (void)registered;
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

// The length of the packet up to its first end word, the end word included,
// as readers see it: a message cut short or bytes behind the end word do not
// count. 0 when not even the header is there.
long long ReadableLength(const std::string& b) {
  if (b.size() < kEmptyPktSize) return 0;
  std::size_t at = kPktHeaderSize;
  while (at + 2 <= b.size()) {
    const unsigned type = static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1])
                                                                  << 8;
    if (type != 2 || at + kPackedMsgFixedSize > b.size()) break;
    std::size_t next = at + kPackedMsgFixedSize;
    for (int field = 0; field < 4 && next != std::string::npos; ++field) {
      next = b.find('\0', next);
      if (next != std::string::npos) ++next;
    }
    if (next == std::string::npos) break;
    at = next;
  }
  return static_cast<long long>(at) + 2;
}

// A run killed while appending may leave bytes of its last message behind
// the packet's end word, where the next message would follow them unseen:
// the packet is cut back to its last whole message.
void RepairPacket(const std::string& path) {
  std::vector<char> raw;
  if (platform::ReadRegularFile(path, raw) != platform::ReadFileResult::Read ||
      raw.size() < kEmptyPktSize)
    return;
  const std::string bytes(raw.begin(), raw.end());
  const long long readable = ReadableLength(bytes);
  if (readable == static_cast<long long>(bytes.size()) &&
      bytes.compare(bytes.size() - 2, 2, std::string(2, '\0')) == 0)
    return;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  static const char kEndWord[2] = {0, 0};
  if (ftruncate(fd, readable) == 0 &&
      pwrite(fd, kEndWord, sizeof kEndWord, readable - 2) == sizeof kEndWord)
    Log.Start(101) << "Packet '" << path << "' cut back to its last whole message." << '\n';
  ::close(fd);
}

void RemoveStaleTemporaries(const std::string& base) {
  for (Flavour f : {FlavourDirect, FlavourCrash, FlavourHold, FlavourNormal}) {
    RepairPacket(base + PacketExtension(f));
    for (const char* ext : {PacketExtension(f), FlowExtension(f)}) {
      const std::string temp = base + ext + kOutboundTempSuffix;
      if (std::remove(temp.c_str()) == 0)
        Log.Start(101) << "Stale temporary file '" << temp << "' removed." << '\n';
    }
  }
}

// Creates the marked flag; 0 or the system's error (EEXIST: held).
int CreateFlag(const std::string& base, const std::string& flag) {
  int error = CreateMarkedFile(flag);
  if (error != ENOENT) return error;
  // A zone or point directory is missing: the ".ftr" probe creates it.
  const std::string probe = base + ".ftr";
  std::FILE* f = CreateWithDirs(probe, "wb");
  if (f == nullptr) return errno;
  std::fclose(f);
  std::remove(probe.c_str());
  return CreateMarkedFile(flag);
}

}  // namespace

bool TakeBusyFlag(const std::string& base, std::string* flag, int* error) {
  *error = 0;
  // Mailers here write lower-case flags; an upper-case one is respected too.
  if (platform::FileExists(base + ".BSY")) return false;
  const std::string path = base + ".bsy";
  int result = CreateFlag(base, path);
  if (result == EEXIST) {
    long pid = 0;
    if (ReadMark(path, &pid) != MarkState::Stale) return false;
    // Left by a run that was killed: its temporary files go with it.
    if (std::remove(path.c_str()) != 0 && errno != ENOENT) return false;
    Log.Start(101) << "Stale busy flag '" << path << "' of process " << pid << " removed." << '\n';
    RemoveStaleTemporaries(base);
    result = CreateMarkedFile(path);
    if (result == EEXIST) return false;  // someone else was quicker
  }
  if (result != 0) {
    *error = result;
    return false;
  }
  RememberHeldFlag(path);
  *flag = path;
  return true;
}

void DropBusyFlag(const std::string& flag) {
  std::remove(flag.c_str());
  ForgetHeldFlag(flag);
}
