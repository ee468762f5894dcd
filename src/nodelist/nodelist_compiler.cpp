/*
 * Builds one tree of zones, nets, nodes and points from nodelist and pointlist records, then
 * writes it as nested blocks of 32-bit words, each block a count followed by that many values.
 * CompileNodelist reads lines through ReadNodelistLine and passes each one to ParseNodelistRecord.
 * Between records the parser keeps the current zone, net, hub anchor and boss, so records must
 * arrive in nodelist order. All tree elements live in pool_ and link to each other by index.
 * Replaced entries stay in their chains holding kEntryEnd, and every walk skips them;
 * WriteIndexTree and TreeWords produce the same layout.
 */
#include "nodelist/nodelist_compiler.h"

#include <cctype>
#include <cstring>

#include "platform/text_file.h"
#include "run/check_point.h"
#include "run/log_stream.h"

namespace {

// The decimal number at a fixed position of a record: leading blanks and a
// sign allowed, reading stops at the first non-digit. A record shorter than
// the position gives 0.
std::int64_t NumberAt(const char* line, std::size_t offset) {
  // A record exactly as long as the offset leaves p on the terminator, so "Zone," also yields 0.
  if (std::strlen(line) < offset) return 0;
  const char* p = line + offset;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  std::int64_t n = 0;
  while (*p >= '0' && *p <= '9') {
    // Accumulation stops once n reaches 0x7FFFFFFF, so n stays below about 21.5e9 and cannot
    // overflow int64; the remaining digits are still consumed.
    if (n < 0x7FFFFFFF) n = n * 10 + (*p - '0');
    ++p;
  }
  return negative ? -n : n;
}

// Character at a position of a record, NUL beyond its end.
char CharAt(const char* line, std::size_t pos) {
  // Each earlier character is checked for NUL first, so the read never passes the terminator:
  // CharAt("Hub", 2) is 'b', while CharAt("H", 2) is NUL.
  for (std::size_t i = 0; i < pos; ++i)
    if (line[i] == '\0') return '\0';
  return line[pos];
}

}  // namespace

NodelistCompiler::NodelistCompiler() {
  // This is only a capacity hint: elements refer to each other by index, so links stay valid when
  // the vector reallocates.
  pool_.reserve(1024);
}

std::int32_t NodelistCompiler::NewElem(std::int32_t value) {
  pool_.push_back(Elem{value, kNone, kNone, kNone});
  return static_cast<std::int32_t>(pool_.size() - 1);
}

std::int32_t NodelistCompiler::FirstChild(std::int32_t parent) const {
  // kNone selects the root list, whose ends are kept outside the pool; its entries are the zones.
  return parent == kNone ? root_first_ : pool_[parent].children;
}

std::int32_t NodelistCompiler::AppendChild(std::int32_t parent, std::int32_t value) {
  std::int32_t e = NewElem(value);
  // The references are taken after NewElem, because the push_back there may reallocate pool_ and
  // would leave references taken earlier dangling.
  std::int32_t& first = parent == kNone ? root_first_ : pool_[parent].children;
  std::int32_t& last = parent == kNone ? root_last_ : pool_[parent].last_child;
  // last_child lets an append happen without walking the chain.
  if (first == kNone)
    first = e;
  else
    pool_[last].next = e;
  last = e;
  return e;
}

std::int32_t NodelistCompiler::FindChild(std::int32_t parent, unsigned number) const {
  for (std::int32_t e = FirstChild(parent); e != kNone; e = pool_[e].next) {
    std::int32_t v = pool_[e].value;
    // Tombstoned entries (kEntryEnd) never match; the first live entry with the number wins.
    if (v != kEntryEnd && EntryNumber(v) == number) return e;
  }
  return kNone;
}

bool NodelistCompiler::FormatError(const char* text) const {
  // Always returns false, so the parser can return FormatError(...) directly; line_ is the
  // physical line counted by ReadNodelistLine.
  Log.Start(100) << "Error in line " << line_ << ", "
                 << "Incorrect nodelist format." << '\n';
  Log.Start(100) << text << '\n';
  return false;
}

void NodelistCompiler::MakeZoneCurrent(std::int32_t zone) {
  zone_ = static_cast<std::int32_t>(EntryNumber(zone));
  // The zone's own net carries the zone number, so node records right after a Zone record go into
  // it: "Zone,2" makes net 2 under zone 2 current.
  net_ = zone_;
  // With the hub anchor cleared, later nodes are appended at the end of the current net's list.
  anchor_ = kNone;
  zone_elem_ = FindChild(kNone, EntryNumber(zone_));
  if (zone_elem_ == kNone) {
    // A new zone gets its own net at once, so net_elem_ is set on this branch too.
    zone_elem_ = AppendChild(kNone, MakeEntry(EntryKind::Normal, zone_));
    net_elem_ = AppendChild(zone_elem_, MakeEntry(EntryKind::Normal, zone_));
  } else {
    net_elem_ = FindChild(zone_elem_, EntryNumber(zone_));
  }
}

void NodelistCompiler::MakeNetCurrent(std::int32_t net, std::int32_t kind) {
  net_ = static_cast<std::int32_t>(EntryNumber(net));
  anchor_ = kNone;
  // Nets are looked up only under zone_elem_, so a zone must have been made current first; the
  // parser checks zone_ before calling.
  net_elem_ = FindChild(zone_elem_, EntryNumber(net_));
  // A Host record for an existing region leaves it a region, because only Region overwrites the
  // kind.
  if (net_elem_ == kNone) {
    net_elem_ = AppendChild(zone_elem_, MakeEntry(kind, net_));
  } else if (kind == EntryKind::Region) {
    // A region that shares its number with a net already made (the zone's
    // own net in "Zone,21" then "Region,21") is a region from here on.
    pool_[net_elem_].value = MakeEntry(kind, net_);
  }
}

void NodelistCompiler::AddNodeEntry(std::int32_t number, std::int32_t kind) {
  unsigned n = EntryNumber(number);
  for (std::int32_t e = pool_[net_elem_].children; e != kNone; e = pool_[e].next) {
    std::int32_t v = pool_[e].value;
    if (v == kEntryEnd || EntryNumber(v) != n) continue;
    if (EntryKindOf(v) != EntryKind::Hub) {
      // A later record for the same node replaces the earlier one.
      pool_[e].value = kEntryEnd;
      break;
    }
    if (kind == EntryKind::Hub) {
      // A known hub repeated: the nodes that follow join its group.
      anchor_ = e;
      return;
    }
    // A hub's own number listed once more as a node: keep looking.
  }
  std::int32_t value = MakeEntry(kind, n);
  // Once a repeated hub has set anchor_, each new entry is spliced in directly after that hub. It
  // therefore lands inside the hub's group, ahead of entries spliced in earlier, rather than at
  // the net's end. last_child follows the new entry when the hub was the tail.
  if (anchor_ != kNone) {
    std::int32_t e = NewElem(value);
    pool_[e].next = pool_[anchor_].next;
    pool_[anchor_].next = e;
    if (pool_[net_elem_].last_child == anchor_) pool_[net_elem_].last_child = e;
  } else {
    AppendChild(net_elem_, value);
  }
}

bool NodelistCompiler::ChooseBoss(const char* address_text) {
  FtnAddr boss;
  const char* cursor = address_text;
  boss.Parse(cursor);
  for (std::int32_t c : {boss.zone, boss.net, boss.node, boss.point})
    if (HasMark(c, kPatternMarks)) return FormatError("Bad BOSS record");
  // A boss is a node, so any point part other than 0 is refused.
  if (ComponentNumber(boss.point) != 0) return FormatError("Bad BOSS record");
  // Cleared only after validation. A boss missing from the tree is not an error: boss_ stays kNone
  // and AddPoint drops its points.
  boss_ = kNone;
  std::int32_t zone = FindChild(kNone, ComponentNumber(boss.zone));
  if (zone == kNone) return true;
  std::int32_t net = FindChild(zone, ComponentNumber(boss.net));
  if (net == kNone) return true;
  boss_ = FindChild(net, ComponentNumber(boss.node));
  return true;
}

void NodelistCompiler::AddPoint(std::int32_t number) {
  // There is no duplicate check, so a repeated point becomes a second entry.
  if (boss_ != kNone) AppendChild(boss_, MakeEntry(EntryKind::Normal, number));
}

bool NodelistCompiler::ParseNodelistRecord(const char* line) {
  // The number is read just past the keyword and its comma: "Zone," 5, "Region," 7, "Host," 5,
  // "Hub," 4, "Hold," 5, "Down," 5, "Pvt," 4, "Point," 6, "Boss," 5, and a bare "," 1.
  switch (line[0]) {
    case 'Z':
      pointlist_ = false;
      MakeZoneCurrent(static_cast<std::int32_t>(NumberAt(line, 5)));
      return true;
    case 'R':
    case 'H':
      // A third letter 's' marks Host; Hub ('b') and Hold ('l') break out to the checks after the
      // switch.
      if (line[0] == 'H' && CharAt(line, 2) != 's') break;
      pointlist_ = false;
      // zone_ comes from a Zone record or from the nodelist's default zone set in CompileNodelist.
      if (zone_ == 0) {
        Log.Start(100) << "Error: You must define default Zone for Regional and Network "
                          "verisons of nodelist."
                       << '\n';
        return false;
      }
      if (line[0] == 'R')
        MakeNetCurrent(static_cast<std::int32_t>(NumberAt(line, 7)), EntryKind::Region);
      else
        MakeNetCurrent(static_cast<std::int32_t>(NumberAt(line, 5)), EntryKind::Normal);
      return true;
    case 'B':
    case 'b':
      pointlist_ = true;
      // A record shorter than "Boss," hands ChooseBoss an empty string instead of a pointer past
      // the end.
      return ChooseBoss(std::strlen(line) < 5 ? "" : line + 5);
    case ',':
      // Inside a pointlist, a bare "," record is a point of the current boss.
      if (pointlist_) {
        AddPoint(static_cast<std::int32_t>(NumberAt(line, 1)));
        return true;
      }
      // net_ is non-zero only after a Zone, Host or Region record in this file, because
      // CompileNodelist clears it.
      if (zone_ == 0 || net_ == 0) return FormatError("Node record without HOST!");
      AddNodeEntry(static_cast<std::int32_t>(NumberAt(line, 1)), EntryKind::Normal);
      return true;
    case 'D':
      if (pointlist_) return FormatError("DOWN record in pointlist!");
      if (zone_ == 0 || net_ == 0) return FormatError("Node record without HOST!");
      AddNodeEntry(static_cast<std::int32_t>(NumberAt(line, 5)), EntryKind::Down);
      return true;
    case 'P':
    case 'p':
      if (CharAt(line, 1) == 'v') {
        if (pointlist_) {
          // Pointlists list private points as "Pvt": they are points of the
          // boss all the same.
          Log.Start(101) << "Line " << line_ << ": Pvt record in pointlist, indexed as a point."
                         << '\n';
          AddPoint(static_cast<std::int32_t>(NumberAt(line, 4)));
          return true;
        }
        if (zone_ == 0 || net_ == 0) return FormatError("Node record without HOST!");
        AddNodeEntry(static_cast<std::int32_t>(NumberAt(line, 4)), EntryKind::Pvt);
        return true;
      }
      if (CharAt(line, 1) == 'o') {
        if (!pointlist_) return FormatError("POINT record not in pointlist!");
        AddPoint(static_cast<std::int32_t>(NumberAt(line, 6)));
        return true;
      }
      break;
    default:
      break;
  }
  // Reached only through a break. 'H' records other than Host are handled here; any other
  // unmatched record, such as one starting "Px", ends as an unknown format.
  if (line[0] == 'H') {
    char third = CharAt(line, 2);
    if (third == 'b') {
      if (pointlist_) return FormatError("HUB record in pointlist!");
      if (zone_ == 0) return FormatError("HUB record without Zone record!");
      if (net_ == 0) return FormatError("Node record without HOST!");
      AddNodeEntry(static_cast<std::int32_t>(NumberAt(line, 4)), EntryKind::Hub);
      return true;
    }
    if (third == 'l') {
      if (pointlist_) return FormatError("Node or point with HOLD flag!");
      if (zone_ == 0) return FormatError("HOLD record without Zone record!");
      if (net_ == 0) return FormatError("Node record without HOST!");
      AddNodeEntry(static_cast<std::int32_t>(NumberAt(line, 5)), EntryKind::Hold);
      return true;
    }
  }
  return FormatError("Unknown format!");
}

int NodelistCompiler::ReadNodelistLine(std::FILE* file, char* buf, int size) {
  for (;;) {
    // Counted before each read, blank and comment lines included, so messages match the file's
    // line numbers; the final read at end of file is counted too.
    ++line_;
    if (platform::TextGets(buf, size, file) == nullptr) {
      buf[0] = '\0';
      return -1;
    }
    // The line is cut at the first LF, CR or character 26; a line holding only those becomes empty
    // and is skipped.
    std::size_t len = std::strcspn(buf, "\n\r\x1a");
    buf[len] = '\0';
    if (len == 0 || buf[0] == ';') continue;
    return static_cast<int>(len);
  }
}

bool NodelistCompiler::CompileNodelist(const NodelistInfo& info) {
  SetCheckPoint(kCpNodelistCompileOne);
  Log.Start(102) << "Compile nodelist '" << info.NName << "'..." << '\n';
  if (info.Zone != 0)
    MakeZoneCurrent(info.Zone);
  else
    zone_ = 0;
  // Cleared even when the default zone has just made its own net current. A regional nodelist must
  // therefore reach a Host or Region record before any node record; until then, node records fail
  // with "Node record without HOST!".
  net_ = 0;
  bool not_regular = false;
  platform::FilePtr file = platform::OpenRegularFile(info.NName, "r", &not_regular);
  if (!file) {
    Log.Start(100) << (not_regular ? "Nodelist is not a regular file '"
                                   : "Unable to open nodelist '")
                   << info.NName << "'" << '\n';
    return false;
  }
  // Reset before reading, so numbering starts at 1 for each file.
  line_ = 0;
  char buf[510];
  while (ReadNodelistLine(file.get(), buf, sizeof buf) >= 0)
    if (!ParseNodelistRecord(buf)) return false;
  file.reset();
  Log.Start(102) << "Done" << '\n';
  return true;
}

void NodelistCompiler::AppendBlock(std::int32_t parent, std::vector<std::int32_t>* words) const {
  // The count slot is reserved and patched afterwards, because tombstones mean the live count is
  // known only after the walk.
  std::size_t count_at = words->size();
  words->push_back(0);
  std::int32_t count = 0;
  for (std::int32_t e = FirstChild(parent); e != kNone; e = pool_[e].next) {
    if (pool_[e].value == kEntryEnd) continue;
    words->push_back(pool_[e].value);
    ++count;
  }
  (*words)[count_at] = count;
  // Every live element, leaves included, gets its own block after all of its siblings' values.
  // Zone 2 holding net 2 (empty) and net 5020 (nodes 1 and 2) gives 1,Z2, 2,N2,N5020, 0, 2,n1,n2,
  // 0, 0.
  for (std::int32_t e = FirstChild(parent); e != kNone; e = pool_[e].next)
    if (pool_[e].value != kEntryEnd) AppendBlock(e, words);
}

std::vector<std::int32_t> NodelistCompiler::TreeWords() const {
  std::vector<std::int32_t> words;
  AppendBlock(kNone, &words);
  return words;
}

bool NodelistCompiler::WriteBlock(std::FILE* file, std::int32_t parent) const {
  // The values are gathered first so the count word can be written ahead of them; this layout must
  // stay identical to AppendBlock's.
  std::vector<std::int32_t> values;
  for (std::int32_t e = FirstChild(parent); e != kNone; e = pool_[e].next)
    if (pool_[e].value != kEntryEnd) values.push_back(pool_[e].value);
  std::int32_t count = static_cast<std::int32_t>(values.size());
  // Words are written in the machine's native byte order.
  if (std::fwrite(&count, sizeof count, 1, file) != 1) {
    Log.Start(100) << "Unable to write Elems" << '\n';
    return false;
  }
  // An empty block consists of the count word alone.
  if (count > 0 &&
      std::fwrite(values.data(), sizeof(std::int32_t), values.size(), file) != values.size()) {
    Log.Start(100) << "Unable to write body of Elems" << '\n';
    return false;
  }
  for (std::int32_t e = FirstChild(parent); e != kNone; e = pool_[e].next)
    if (pool_[e].value != kEntryEnd && !WriteBlock(file, e)) return false;
  return true;
}

bool NodelistCompiler::WriteIndexTree(std::FILE* file) const {
  SetCheckPoint(kCpNodelistWriteTree);
  return WriteBlock(file, kNone);
}
