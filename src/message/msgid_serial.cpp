// Serials of generated MSGID lines. Downstream duplicate checkers drop a
// message whose MSGID they have seen (FTS-0009 asks for no repeat within
// three years), so a serial must not come back in a later run, nor from a
// second process on the same node: the serial file keeps the next free
// serial, and each process reserves a block of them under the file's lock.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "message/cmsg.h"
#include "platform/file_system.h"
#include "platform/file_system_seam.h"
#include "run/log_stream.h"
#include "run/run_state.h"

namespace {

// Serials reserved per visit to the file.
constexpr std::uint32_t kBlock = 64;

std::string g_file;
platform::FileSystem* g_fs = &platform::RealFileSystem();
bool g_any = false;  // a serial was handed out in this run
std::uint32_t g_last = 0;
bool g_in_block = false;  // serials up to g_block_end are ours
std::uint32_t g_block_end = 0;

[[maybe_unused]] const bool kRunState = RegisterRunState(RunLayer::Message, [] {
  g_file.clear();
  g_fs = &platform::RealFileSystem();
  g_any = false;
  g_last = 0;
  g_in_block = false;
  g_block_end = 0;
});

// Serials wrap around at 2^32 (the time times 8 every 17 years): a comes
// after b when it lies less than half the circle ahead.
bool After(std::uint32_t a, std::uint32_t b) {
  return static_cast<std::int32_t>(a - b) > 0;
}

bool ParseSerial(const std::string& text, std::uint32_t* out) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 16);
  if (end == text.c_str()) return false;
  *out = static_cast<std::uint32_t>(value);
  return true;
}

// Reserves kBlock serials from the file, starting at want or at the file's
// next free serial when that lies ahead; false when the file cannot be used.
// Inside the file's byte-0 lock, so that processes doing the same take
// turns; the new text is one write over the old (then the file is cut to
// it), so a stop leaves the old serial or the new one.
bool ReserveBlock(std::uint32_t want, std::uint32_t* start) {
  *start = want;
  auto f = g_fs->Open(g_file, platform::OpenMode::Existing);
  if (!f && errno == ENOENT) f = g_fs->Open(g_file, platform::OpenMode::CreateNew);
  if (!f && errno == EEXIST) f = g_fs->Open(g_file, platform::OpenMode::Existing);
  if (!f || !platform::LockByteZero(*f)) return false;
  std::uint64_t size = 0;
  if (!f->Size(&size)) return false;
  std::string old(static_cast<std::size_t>(std::min<std::uint64_t>(size, 64)), '\0');
  if (!old.empty() && !f->ReadAt(0, old.data(), old.size())) return false;
  std::uint32_t next_free = 0;
  if (ParseSerial(old, &next_free) && After(next_free, *start)) *start = next_free;
  char buf[16];
  const int n =
      std::snprintf(buf, sizeof buf, "%08lx\n", static_cast<unsigned long>(*start + kBlock));
  if (!f->WriteAt(0, buf, static_cast<std::size_t>(n))) return false;
  if (size > static_cast<std::uint64_t>(n) && !f->Truncate(static_cast<std::uint64_t>(n)))
    return false;
  f->UnlockByteZero();
  return true;
}

}  // namespace

void SetMsgIdSerialFile(std::string_view path, platform::FileSystem& fs) {
  g_file = std::string(path);
  g_fs = &fs;
  g_in_block = false;
}

std::uint32_t NextMsgIdSerial() {
  std::uint32_t serial = static_cast<std::uint32_t>(std::time(nullptr)) * 8u;
  if (g_any && !After(serial, g_last)) serial = g_last + 1;
  if (!g_file.empty() && !(g_in_block && After(g_block_end, serial))) {
    std::uint32_t start = 0;
    if (ReserveBlock(serial, &start)) {
      serial = start;
      g_block_end = start + kBlock;
      g_in_block = true;
    } else {
      const int err = errno;
      Log.Start(100) << "Unable to update MSGID serial file '" << g_file << "', Errno: "
                     << platform::ErrnoText(err, g_file) << '\n';
      g_file.clear();  // counted in this run alone from here on
      g_in_block = false;
    }
  }
  g_any = true;
  g_last = serial;
  return serial;
}
