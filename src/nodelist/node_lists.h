// The nodelist set of the run: the "Nodelist:" records of the configuration,
// the index file compiled from them, and the questions asked of the loaded
// index (is an address listed, does it lie behind a node, hub, host or
// region).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ftn/ftn_addr.h"
#include "platform/file_system_seam.h"

// Progress markers of this subsystem (8xx).
inline constexpr int kCpNodelistAdd = 801;
inline constexpr int kCpNodelistLoad = 802;
inline constexpr int kCpNodelistCompileNeed = 803;
inline constexpr int kCpNodelistCompile = 804;
inline constexpr int kCpNodelistCompileOne = 805;
inline constexpr int kCpNodelistWriteTree = 806;
inline constexpr int kCpNodelistReadTree = 807;
inline constexpr int kCpNodelistRoutedVia = 809;

// First word of a complete index file (bytes 54 20 DA FE).
inline constexpr std::uint32_t IndexSignature = 0xFEDA2054u;

// Kind of an index entry, kept in the top byte of its value.
namespace EntryKind {
inline constexpr std::int32_t Normal = 0x00000000;
inline constexpr std::int32_t Down = 0x01000000;
inline constexpr std::int32_t Hold = 0x02000000;
inline constexpr std::int32_t Hub = 0x03000000;
// Never stored: the lookup answer "treat the address as listed".
inline constexpr std::int32_t NoCheck = 0x04000000;
inline constexpr std::int32_t Pvt = 0x05000000;
inline constexpr std::int32_t Region = 0x06000000;
}  // namespace EntryKind

inline constexpr std::int32_t kEntryKindMask = static_cast<std::int32_t>(0xFF000000u);
// A deleted entry of the compile tree; the end mark of a loaded list.
inline constexpr std::int32_t kEntryEnd = -1;

inline std::int32_t EntryKindOf(std::int32_t value) {
  return value & kEntryKindMask;
}
inline unsigned EntryNumber(std::int32_t value) {
  return static_cast<std::uint32_t>(value) & 0xFFFFu;
}
inline std::int32_t MakeEntry(std::int32_t kind, std::int64_t number) {
  return kind | static_cast<std::int32_t>(number & 0xFFFF);
}

// One "Nodelist:" record; the same 520 bytes in memory and in the index file.
struct NodelistInfo {
  char NName[512];     // full path, NUL-terminated, zero-padded
  std::int32_t NTime;  // modification time of the file when configured
  std::int32_t Zone;   // default zone of the statement, 0 when none
};
static_assert(sizeof(NodelistInfo) == 520, "NodelistInfo is 520 bytes in the index file");

// An element of a loaded index list. Each list is an array ending with an
// entry of value -1. `hashed` is 1 when the children of a long list are
// found through the index's hash table, -1 when they are scanned in order.
struct IndexEntry {
  std::int32_t value;
  std::int32_t hashed;
  const IndexEntry* children;
};

// The nodelist settings of the configuration.
struct NodelistSettings {
  // "NodelistPath:", kept with a trailing separator.
  std::optional<std::string> NodelistPath;
  // "MaxNodelistAge:" in seconds (days x 86400); -1 = unset.
  std::int64_t MaxNodelistAge = -1;
  // "CheckPoints:" Never 0, Hard 1, Soft 2.
  int CheckPointsMode = 0;
  // Existence checking; the age check turns it off for the rest of the run.
  bool CheckExistence = true;
};
extern NodelistSettings NodelistCfg;

// Configuration handlers. Each returns 0 on success and -1 on failure. On
// failure *error holds the configuration error text for the caller to report,
// or is empty when the failure has already been written to the log as a
// plain line. With error null the handler reports through ConfigError
// itself.
int SetNodelistPath(std::string_view text, std::string* error);
int SetMaxNodelistAge(long days, std::string* error);
// "Never", "Hard", "Soft" (without regard to case); -1 for another word,
// with an empty error (the grammar reports it as a syntax error).
int SetCheckPoints(std::string_view word, std::string* error);

// Turns the name or mask of a "Nodelist:" statement into one file path,
// using the NodelistPath in force. 0, or -1 with the configuration error
// text ("Nodelist not found.", "Unable to open Nodelist.") in *error.
int ResolveNodelist(std::string_view text, std::string* path, std::string* error);

inline constexpr int kNoZoneGiven = -3;

// The single nodelist set of the program.
class NodeLists {
 public:
  NodeLists() = delete;

  // "Nodelist:" name-or-mask [zone]; zone is kNoZoneGiven when the statement
  // has none.
  // 0, or -1 with *error as for the configuration handlers above.
  static int Add(std::string_view text, int zone, std::string* error);
  // "IndexFile:"; a later call replaces the earlier name.
  static void SetIndexFile(std::string_view name);
  // Puts the index "velkor.ndl" into dir unless "IndexFile:" named one.
  static void SetDefaultIndexDirectory(std::string_view dir);
  static const std::string& IndexName();

  // Start-up: compile when needed, then load the index. True when loaded
  // or when no nodelist is configured.
  static bool Load();
  // True when the index must be rebuilt; logs why.
  static bool CompileNeed();
  // Compiles every nodelist into a new index file, written through fs.
  static bool Compile(platform::FileSystem& fs = platform::RealFileSystem());

  // -1 not listed; EntryKind::NoCheck treated as listed; otherwise the
  // value of the node's entry.
  static std::int32_t Lookup(const FtnAddr& addr);
  // Does addr lie behind via (a node, a hub, a host or a region)?
  static bool RoutedVia(const FtnAddr& addr, const FtnAddr& via);
  // The nodelist file names (without directories), separated by ", ".
  static std::string NameList();

  static int Count();
  static const std::vector<NodelistInfo>& Records();
  // The root list of the loaded index, or null.
  static const IndexEntry* Index();

  // Forgets records, index and settings (tests).
  static void Reset();
};
