/*
 * Lists the parent of the outbound directory and walks each entry that is the outbound itself or a
 * zone directory named after it, then the ".pnt" point directories inside those. In each directory
 * it removes stale temporary flow files and passes every stale ".bsy" flag to TakeBusyFlag and
 * then DropBusyFlag. A directory that cannot be listed is skipped without a log line.
 */
#include "outbound/outbound_recovery.h"

#include <string>
#include <vector>

#include "outbound/busy_flag.h"
#include "outbound/flow_list.h"
#include "outbound/outbound_settings.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "run/stale_temporary.h"

namespace {

constexpr char kFlagExtension[] = ".bsy";

bool EndsWith(const std::string& name, const char* tail) {
  const std::string t(tail);
  // The name must be strictly longer than the tail, so a name that is only ".bsy" does not count.
  return name.size() > t.size() && name.compare(name.size() - t.size(), t.size(), t) == 0;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "outbound" itself, or one of its zone directories "outbound.XXX".
bool IsZoneDirectory(const std::string& name, const std::string& outbound) {
  if (name == outbound) return true;
  // Exactly three hex digits of either case must follow the dot: "outbound.01f" matches,
  // "outbound.1f" does not.
  return name.size() == outbound.size() + 4 && name.compare(0, outbound.size(), outbound) == 0 &&
         name[outbound.size()] == '.' && IsHexDigit(name[outbound.size() + 1]) &&
         IsHexDigit(name[outbound.size() + 2]) && IsHexDigit(name[outbound.size() + 3]);
}

// Takes the stale flag over, which puts its destination in order, and
// drops it again.
void RecoverFlag(const std::string& flag) {
  if (ClassifyBusyFlag(flag) != FlagOwner::Stale) return;
  // The flag path without its four-character extension is the destination's base name, the same
  // form PKT::Lock passes to TakeBusyFlag.
  const std::string base = flag.substr(0, flag.size() - (sizeof kFlagExtension - 1));
  std::string taken;
  int error = 0;
  // Only a flag this call took is dropped; a failed take leaves the flag and the destination as
  // they are.
  if (TakeBusyFlag(base, &taken, &error)) DropBusyFlag(taken);
}

// The stale flags in one directory, and in its point directories.
void RecoverDirectory(const std::string& dir, bool with_points) {
  std::vector<std::string> names;
  if (!platform::ListDirectory(dir, &names)) return;
  RemoveStaleTemporaries(dir, names, kFlowFilePattern);
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    if (EndsWith(name, kFlagExtension)) {
      RecoverFlag(path);
    } else if (with_points && EndsWith(name, ".pnt") && platform::IsDirectory(path)) {
      // Point directories are walked with with_points false, so the recursion stops one level
      // down.
      RecoverDirectory(path, false);
    }
  }
}

}  // namespace

void RecoverOutbound() {
  if (!HasOutbound()) return;
  const std::string outbound = platform::WithoutTrailingSeparator(OutboundDirectory());
  const std::string::size_type sep = platform::LastSeparator(outbound);
  const std::string parent = sep == std::string::npos ? std::string() : outbound.substr(0, sep);
  const std::string leaf = sep == std::string::npos ? outbound : outbound.substr(sep + 1);
  std::vector<std::string> names;
  // An outbound path without a separator is listed from "."; one directly under the root, whose
  // separator is at position 0, from "/".
  if (!platform::ListDirectory(parent.empty() ? (sep == 0 ? "/" : ".") : parent, &names)) return;
  for (const std::string& name : names) {
    if (!IsZoneDirectory(name, leaf)) continue;
    const std::string dir = sep == std::string::npos ? name : parent + "/" + name;
    if (platform::IsDirectory(dir)) RecoverDirectory(dir, true);
  }
}
