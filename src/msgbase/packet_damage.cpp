/*
 * Walks a packet's packed messages with the shared reader to find damage, judges whether a damaged
 * or changed packet is still being written (a lock, a changed file state, a recent change time),
 * and renames a damaged one to a ".bad" name without replacing any file there. FindPacketDamage
 * moves the file's position as it reads; a caller that reads the messages later must seek back
 * first.
 */
#include "msgbase/packet_damage.h"

#include <cerrno>
#include <cstring>

#include "msgbase/packet_format.h"
#include "platform/little_endian.h"
#include "platform/path.h"
#include "run/log_stream.h"
#include "run/run_counts.h"
#include "run/run_mode.h"

namespace {

std::string Hex4(unsigned value) {
  char text[8];
  // Masked to 16 bits so the text always has four hex digits: 5 gives "0x0005".
  std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFFu);
  return text;
}

// "dir/0001abcd.pkt" gives "dir/0001abcd"; a name without an extension
// stays as it is.
std::string WithoutExtension(const std::string& path) {
  const auto dot = path.rfind('.');
  const auto sep = platform::LastSeparator(path);
  // A dot before the last separator belongs to a directory name: "a.b/pkt" stays as it is.
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return path;
  return path.substr(0, dot);
}

}  // namespace

std::optional<std::string> FindPacketDamage(std::FILE* f) {
  FilePacketSource source(f);
  PackedMsg packed;
  for (;;) {
    // The offset of this message's type word, used in every damage text below.
    const long at = std::ftell(f);
    unsigned char type[2];
    const std::size_t got = std::fread(type, 1, 2, f);
    if (got < 2) {
      if (std::ferror(f)) return "unreadable at offset " + std::to_string(at);
      // A short read without an error is the end of the file before the end word; at + got is the
      // file's length, e.g. at 118 with one byte read gives 119.
      return "no end word (the packet ends at offset " + std::to_string(at + got) + ")";
    }
    const unsigned word = le::Get16(type);
    if (word == 0) return std::nullopt;
    if (word != 2) return "wrong message type " + Hex4(word) + " at offset " + std::to_string(at);
    // Back to the type word, because ReadPackedMessage reads each message from its type on; on
    // success it leaves the position at the next message's type word.
    std::fseek(f, at, SEEK_SET);
    if (ReadPackedMessage(source, &packed) != PackedRead::Message) {
      if (std::ferror(f)) return "unreadable at offset " + std::to_string(at);
      return "cut inside the message at offset " + std::to_string(at);
    }
  }
}

bool PacketStillWritten(std::FILE* f, const platform::OpenFileState& before, bool damaged,
                        std::time_t now) {
  if (platform::LockedByAnotherProcess(f)) return true;
  platform::OpenFileState after;
  if (!platform::ExamineOpenFile(f, &after) || !(after == before)) return true;
  if (!damaged) return false;
  // A time far ahead (a wrong clock) is no sign of a writer at work.
  const std::time_t age = now - after.mtime;
  // Only a damaged packet gets the time test: changed 5 seconds ago gives age 5 and true; 20
  // seconds ahead gives -20 and false.
  return age < kPacketSettleSeconds && age > -kPacketSettleSeconds;
}

bool SetPacketAside(const std::string& path, const std::string& damage) {
  ++Counts.bad;
  Log.Start(100) << "   Error: PKT '" << path << "' is damaged: " << damage << "." << '\n';
  // A read-only run still counts and logs the damage, and reports success without renaming.
  if (WouldChange("rename the damaged PKT '" + path + "'")) return true;
  const std::string stem = WithoutExtension(path);
  // Tries "stem.bad", then "stem.1.bad" up to "stem.999.bad"; RenameNoReplace refusing an existing
  // name with EEXIST moves on to the next number, and any other error stops at once.
  for (int n = 0; n < 1000; ++n) {
    // Appended in steps: GCC 12 warns of an overlap in "." + a string.
    std::string aside = stem;
    if (n != 0) {
      aside += '.';
      aside += std::to_string(n);
    }
    aside += ".bad";
    if (platform::RenameNoReplace(path, aside)) {
      Log.Start(100) << "   PKT '" << path << "' renamed to '" << aside << "'." << '\n';
      return true;
    }
    if (errno != EEXIST) break;
  }
  // errno is from the last failed rename: EEXIST when all 1000 names were taken.
  Log.Start(100) << "   Unable to rename damaged PKT '" << path << "': " << std::strerror(errno)
                 << '\n';
  return false;
}
