// The nodelist statements of the configuration: "Nodelist:" with the
// resolving of names and masks, "NodelistPath:", "IndexFile:",
// "MaxNodelistAge:" and "CheckPoints:".

#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "nodelist/newest_nodelist.h"
#include "nodelist/node_lists.h"
#include "nodelist/node_lists_state.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/text_file.h"
#include "run/ascii_case.h"
#include "run/check_point.h"
#include "run/config_error.h"
#include "run/file_helpers.h"
#include "run/log_stream.h"
#include "run/run_state.h"

// NodeLists::Reset puts both globals back to their defaults; NodeListsData is the state shared
// through node_lists_state.h.
NodelistSettings NodelistCfg;
NodeListsState NodeListsData;

namespace {

// Hands a configuration error to the caller, or reports it when the caller
// wants no text back.
int Refuse(std::string* error, const char* text) {
  if (error)
    *error = text;
  else
    ConfigError(text);
  // Always returns -1, so callers can return it as their own result.
  return -1;
}

// Directory part: up to and including the last separator, else up to and
// including the first ":", else empty. Name part: the rest.
void SplitNodelistName(std::string_view text, std::string* dir, std::string* name) {
  // "/fido/nl/nodelist.*" splits into "/fido/nl/" and "nodelist.*"; "C:nodelist.123", which has no
  // separator, splits into "C:" and "nodelist.123".
  std::string::size_type sep = platform::LastSeparator(text);
  if (sep == std::string::npos) sep = text.find(':');
  if (sep == std::string::npos) {
    dir->clear();
    *name = text;
  } else {
    *dir = text.substr(0, sep + 1);
    *name = text.substr(sep + 1);
  }
}

bool IsAbsoluteDir(const std::string& dir) {
  // A dir counts as absolute when it has a leading separator or a second character ':'. Any other
  // dir, the empty one included, gets NodelistPath put in front.
  return (!dir.empty() && platform::IsPathSeparator(dir[0])) || (dir.size() > 1 && dir[1] == ':');
}

// The issue date in the first line of a nodelist file, when it has one.
std::optional<long> IssueDateOf(const std::string& path) {
  platform::FilePtr file = platform::OpenRegularFile(path, "r");
  std::string line;
  if (!file || !platform::ReadTextLine(file.get(), line)) return std::nullopt;
  return NodelistIssueDate(line);
}

// The newest of the directory's entries that match the mask and have a
// number as extension (NewestNodelist); empty when there is none.
bool NewestNumbered(const std::string& dir, const std::string& mask, std::string* chosen) {
  // The trailing separator is dropped for listing, except for a one-character dir such as "/",
  // which would otherwise become empty.
  std::string listed = dir.size() > 1 ? platform::WithoutTrailingSeparator(dir) : dir;
  std::vector<std::string> names;
  // Returns false only when the directory cannot be listed; when nothing matches it returns true
  // with chosen left empty.
  if (!platform::ListDirectory(listed, &names)) return false;
  chosen->clear();
  std::vector<NumberedNodelist> lists;
  for (const std::string& entry : names) {
    if (!FileNameMatch(entry, mask)) continue;
    std::string::size_type dot = entry.rfind('.');
    if (dot == std::string::npos) continue;
    std::string_view ext = std::string_view(entry).substr(dot + 1);
    if (!AllDigits(ext)) continue;
    long long number = 0;
    // Once number reaches 1e11 further digits are ignored, so long extensions cannot overflow.
    for (char c : ext) number = number < 100000000000LL ? number * 10 + (c - '0') : number;
    lists.push_back({entry, number, std::nullopt});
  }
  // Issue dates are read only for entries that passed the filter, one first line per file; a file
  // without a readable date keeps nullopt.
  for (NumberedNodelist& list : lists) list.issued = IssueDateOf(dir + list.name);
  const std::optional<std::size_t> newest = NewestNodelist(lists);
  if (!newest) return true;
  *chosen = lists[*newest].name;
  Log.Start(2) << "Nodelist '" << dir << *chosen << "' is the newest of " << lists.size()
               << " matching '" << mask << "'" << '\n';
  return true;
}

}  // namespace

int ResolveNodelist(std::string_view text, std::string* path, std::string* error) {
  std::string dir, name;
  SplitNodelistName(text, &dir, &name);
  // NodelistPath always ends with a separator, since SetNodelistPath adds one, so plain
  // concatenation forms the path: "/fido/" + "nodelist.*".
  if (NodelistCfg.NodelistPath && !IsAbsoluteDir(dir)) dir = *NodelistCfg.NodelistPath + dir;
  path->clear();
  // A name without '*' or '?' is used as given; a mask picks the newest numbered match.
  if (name.find_first_of("*?") == std::string::npos) {
    *path = dir + name;
  } else {
    std::string chosen;
    if (!NewestNumbered(dir, name, &chosen)) return Refuse(error, "Nodelist not found.");
    if (!chosen.empty()) *path = dir + chosen;
  }
  if (path->empty()) return Refuse(error, "Nodelist not found.");
  // The index keeps the name in 512 bytes; a longer one cannot be used.
  if (path->size() >= sizeof(NodelistInfo::NName)) return Refuse(error, "Unable to open Nodelist.");
  // The file is opened only as a check; the handle is not kept.
  bool not_regular = false;
  if (!platform::OpenRegularFile(*path, "r", &not_regular))
    return Refuse(error,
                  not_regular ? "Nodelist is not a regular file." : "Unable to open Nodelist.");
  return 0;
}

int NodeLists::Add(std::string_view text, int zone, std::string* error) {
  SetCheckPoint(kCpNodelistAdd);
  if (text.empty()) return Refuse(error, "Missed parameter: nodelist name or mask.");
  // The value -3 means no default zone and is stored as 0.
  if (zone != -3 && (zone < 1 || zone > 65535))
    return Refuse(error, "Zone number must be between 1 and 65535");
  NodeListsData.pendingZone = zone == -3 ? 0 : zone;
  std::string path;
  if (ResolveNodelist(text, &path, error) != 0) return -1;
  std::time_t mtime = 0;
  if (!platform::FileModTime(path, &mtime)) {
    Log.Start(100) << "Unable to get information about nodelist '" << path << "'." << '\n';
    // The failure is already logged, so the caller gets -1 with empty error text.
    if (error) error->clear();
    return -1;
  }
  NodelistInfo info;
  // Zeroing the record leaves NName terminated, because ResolveNodelist rejected any path that
  // would fill it.
  std::memset(&info, 0, sizeof info);
  std::memcpy(info.NName, path.data(), path.size());
  // The modification time is stored truncated to 32 bits.
  info.NTime = static_cast<std::int32_t>(mtime);
  info.Zone = NodeListsData.pendingZone;
  Log.Start(105) << "NTime : " << info.NTime << '\n';
  // Records are kept in configuration order; Count, Records and NameList report them in that
  // order.
  NodeListsData.nodelists.push_back(info);
  return 0;
}

void NodeLists::SetIndexFile(std::string_view name) {
  NodeListsData.indexName = name;
  NodeListsData.indexNamed = true;
}

void NodeLists::SetDefaultIndexDirectory(std::string_view dir) {
  // An explicit IndexFile name wins whichever statement comes first, because SetIndexFile
  // overwrites the name and sets indexNamed.
  if (!NodeListsData.indexNamed) NodeListsData.indexName = platform::JoinPath(dir, "velkor.ndl");
}

const std::string& NodeLists::IndexName() {
  return NodeListsData.indexName;
}

int NodeLists::Count() {
  return static_cast<int>(NodeListsData.nodelists.size());
}

const std::vector<NodelistInfo>& NodeLists::Records() {
  return NodeListsData.nodelists;
}

const IndexEntry* NodeLists::Index() {
  return NodeListsData.index ? NodeListsData.index->Root() : nullptr;
}

std::string NodeLists::NameList() {
  std::string list;
  for (const NodelistInfo& info : NodeListsData.nodelists) {
    std::string_view name(info.NName);
    std::string::size_type sep = platform::LastSeparator(name);
    // Only the part after the last separator is listed.
    if (sep != std::string::npos) name.remove_prefix(sep + 1);
    if (!list.empty()) list += ", ";
    list += name;
  }
  return list;
}

void NodeLists::Reset() {
  // Replacing the state also frees any loaded index tree held by the unique_ptr.
  NodeListsData = NodeListsState{};
  NodelistCfg = NodelistSettings{};
}

int SetNodelistPath(std::string_view text, std::string* error) {
  if (text.empty()) return Refuse(error, "Missed parameter: Nodelists path.");
  if (!platform::IsDirectory(std::string(text))) return Refuse(error, "Directory not found.");
  NodelistCfg.NodelistPath = platform::WithTrailingSeparator(text);
  return 0;
}

int SetMaxNodelistAge(long days, std::string* error) {
  // The value -1 marks the age as unset, so a second MaxNodelistAge statement is refused.
  if (NodelistCfg.MaxNodelistAge != -1) return Refuse(error, "Max nodelists age already set.");
  if (days < 1) return Refuse(error, "Parameter must be a number great than 0.");
  // Stored in seconds and computed in 64 bits: 14 days give 1209600.
  NodelistCfg.MaxNodelistAge = static_cast<std::int64_t>(days) * 86400;
  return 0;
}

int SetCheckPoints(std::string_view word, std::string* error) {
  // The array index is the stored mode. NodeLists::Lookup treats 1 as requiring the point to be
  // listed, and 2 as also accepting points of nodes that have no point list.
  static const char* const kModes[] = {"Never", "Hard", "Soft"};
  for (int mode = 0; mode < 3; ++mode) {
    if (EqualNoCase(word, kModes[mode])) {
      NodelistCfg.CheckPointsMode = mode;
      return 0;
    }
  }
  // An unknown word returns -1 with empty error text.
  if (error) error->clear();
  return -1;
}

namespace {
// Registered during static initialization so the run-state layer can call Reset; the bool exists
// only to make the call happen.
[[maybe_unused]] const bool kRunState = RegisterRunState(RunLayer::Nodelist, NodeLists::Reset);
}  // namespace
