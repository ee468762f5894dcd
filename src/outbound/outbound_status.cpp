/*
 * Builds a read-only report of the outbound. A Collector lists the main outbound (or the ASO
 * directory), the zone outbounds beside it and their point directories, turns each recognised file
 * name into an address and an extension, and files it under one LinkStatus per address. Packets
 * are parsed to count their messages, flow files are split into lines whose files are checked, and
 * busy flags are classified. Directories that cannot be listed are recorded and the walk goes on;
 * the links are sorted by address at the end, and the LinkStatus methods sum the figures.
 */
#include "outbound/outbound_status.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <tuple>

#include "ftn/own_address.h"
#include "msgbase/packet_format.h"
#include "outbound/flow_line.h"
#include "outbound/outbound_settings.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/whole_file.h"
#include "run/file_helpers.h"
#include "run/process_mark.h"
#include "run/settings.h"

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Base 16 with no error check: text without hex digits gives 0, so callers pass only text that
// AllHexDigits has checked.
unsigned long Hex(std::string_view text) {
  return std::strtoul(std::string(text).c_str(), nullptr, 16);
}

// A file that cannot be read is damaged; an empty file is a null packet, not damaged, with no
// messages; a file shorter than an empty packet is damaged.
void ReadPacket(WaitingPacket& packet) {
  std::vector<char> raw;
  if (platform::ReadRegularFile(packet.path, raw) != platform::ReadFileResult::Read) {
    packet.damaged = true;
    return;
  }
  packet.bytes = static_cast<long long>(raw.size());
  if (raw.empty()) return;  // a null packet
  if (raw.size() < kEmptyPktSize) {
    packet.damaged = true;
    return;
  }
  const std::string_view bytes(raw.data(), raw.size());
  MemoryPacketSource source(bytes);
  char header[kPktHeaderSize];
  // The header is skipped unread, and messages are counted until ReadPackedMessage reports the end
  // or damage; those counted before the damage stay counted.
  source.Read(header, sizeof header);
  PackedMsg message;
  for (;;) {
    const PackedRead read = ReadPackedMessage(source, &message);
    if (read == PackedRead::End) return;
    if (read == PackedRead::Damaged) {
      packet.damaged = true;
      return;
    }
    ++packet.messages;
  }
}

// Lines are split on newlines, trailing CR and spaces are trimmed and blank lines are skipped; an
// unreadable file keeps no lines, so OldestWaiting treats it as a poll.
void ReadFlow(WaitingFlow& flow) {
  std::vector<char> raw;
  if (platform::ReadRegularFile(flow.path, raw) != platform::ReadFileResult::Read) return;
  std::string_view rest(raw.data(), raw.size());
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty()) continue;
    FlowLine entry;
    const FlowLineParts parts = SplitFlowLine(line);
    entry.prefix = parts.prefix;
    entry.file = std::string(parts.file);
    entry.exists = platform::IsRegularFile(entry.file);
    if (entry.exists) platform::FileSize(entry.file, &entry.bytes);
    flow.lines.push_back(std::move(entry));
  }
}

class Collector {
 public:
  OutboundStatus Collect();

 private:
  void ScanDirectory(const std::string& dir, unsigned zone);
  void ScanPointDirectory(const std::string& dir, unsigned zone, unsigned net, unsigned node);
  void ScanAsoDirectory(const std::string& dir);
  // One file of the destination whose base path is base; rest is the
  // name after the base ("out", "clo", "bsy", "out.tmp" ...).
  void AddFile(const FtnAddr& address, const std::string& base, const std::string& rest);
  // A linear search: each later file of a destination finds the link its first file made, and the
  // base kept is the one of that first file.
  LinkStatus& Link(const FtnAddr& address, const std::string& base);
  bool List(const std::string& dir, std::vector<std::string>* names);

  OutboundStatus status_;
};

bool Collector::List(const std::string& dir, std::vector<std::string>* names) {
  // An empty directory name, an outbound without a parent, is listed as "."; on failure the name
  // is recorded as it was given.
  if (platform::ListDirectory(dir.empty() ? std::string(".") : dir, names)) return true;
  status_.unreadable.push_back(dir);
  return false;
}

LinkStatus& Collector::Link(const FtnAddr& address, const std::string& base) {
  for (LinkStatus& link : status_.links)
    if (link.address == address) return link;
  LinkStatus& link = status_.links.emplace_back();
  link.address = address;
  link.base = base;
  return link;
}

void Collector::AddFile(const FtnAddr& address, const std::string& base, const std::string& rest) {
  const std::string path = base + "." + rest;
  // Anything that is not a regular file is skipped before a link is made for it.
  if (!platform::IsRegularFile(path)) return;
  const std::string ext = Lower(rest);
  std::time_t changed = 0;
  platform::FileModTime(path, &changed);
  // Packets are "?ut" with c, d, o or h; the extension is lower-cased first, so "OUT" gives
  // flavour 'o'.
  if (ext.size() == 3 && ext.compare(1, 2, "ut") == 0 &&
      std::string_view("cdoh").find(ext[0]) != std::string_view::npos) {
    WaitingPacket packet;
    packet.path = path;
    packet.flavour = ext[0];
    packet.changed = changed;
    ReadPacket(packet);
    Link(address, base).packets.push_back(std::move(packet));
  } else if (ext.size() == 3 && ext.compare(1, 2, "lo") == 0 &&
             std::string_view("fcdh").find(ext[0]) != std::string_view::npos) {
    // Flow files are "?lo" with f, c, d or h; one that cannot be read is still listed, with no
    // lines.
    WaitingFlow flow;
    flow.path = path;
    flow.flavour = ext[0];
    flow.changed = changed;
    ReadFlow(flow);
    Link(address, base).flows.push_back(std::move(flow));
  } else if (ext == "bsy") {
    // The link is made before the owner is known, so a flag that vanished meanwhile still leaves a
    // link, without a flag.
    LinkStatus& link = Link(address, base);
    const FlagOwner owner = ClassifyBusyFlag(path);
    if (owner == FlagOwner::Gone) return;
    // The process of a Velkor flag, for the sysop.
    long pid = 0;
    // The pid of a foreign flag stays 0; ReadMark's result is not checked, so the pid is 0 unless
    // ReadMark sets it.
    if (owner != FlagOwner::Foreign) ReadMark(path, &pid);
    link.flag = owner;
    link.flagPath = path;
    link.flagChanged = changed;
    link.flagPid = pid;
  } else if (ext == "ftr" || (ext.size() > 4 && ext.compare(ext.size() - 4, 4, ".tmp") == 0)) {
    // ".ftr" and any extension ending in ".tmp", such as "out.tmp", are listed as leftovers; every
    // other extension is ignored.
    Link(address, base).temporaries.push_back(path);
  }
}

void Collector::ScanDirectory(const std::string& dir, unsigned zone) {
  std::vector<std::string> names;
  if (!List(dir, &names)) return;
  for (const std::string& name : names) {
    // Only names with eight hex digits, a dot and at least one more character are taken; the first
    // four digits are the net and the last four the node, so "139c0064.out" is net 5020, node 100.
    if (name.size() < 10 || name[8] != '.' || !AllHexDigits(name.substr(0, 8))) continue;
    const unsigned net = static_cast<unsigned>(Hex(name.substr(0, 4)));
    const unsigned node = static_cast<unsigned>(Hex(name.substr(4, 4)));
    const std::string path = platform::JoinPath(dir, name);
    // A "nnnnffff.pnt" directory holds the node's points; any other match is a file of the node
    // itself, at point 0.
    if (Lower(name.substr(9)) == "pnt" && platform::IsDirectory(path)) {
      ScanPointDirectory(path, zone, net, node);
      continue;
    }
    const FtnAddr address(static_cast<std::int32_t>(zone), static_cast<std::int32_t>(net),
                          static_cast<std::int32_t>(node), 0);
    AddFile(address, platform::JoinPath(dir, name.substr(0, 8)), name.substr(9));
  }
}

void Collector::ScanPointDirectory(const std::string& dir, unsigned zone, unsigned net,
                                   unsigned node) {
  std::vector<std::string> names;
  if (!List(dir, &names)) return;
  for (const std::string& name : names) {
    if (name.size() < 10 || name[8] != '.' || !AllHexDigits(name.substr(0, 8))) continue;
    // Points use all eight digits, masked to 16 bits: "0000000a.out" is point 10.
    const unsigned point = static_cast<unsigned>(Hex(name.substr(0, 8)) & 0xFFFF);
    const FtnAddr address(static_cast<std::int32_t>(zone), static_cast<std::int32_t>(net),
                          static_cast<std::int32_t>(node), static_cast<std::int32_t>(point));
    AddFile(address, platform::JoinPath(dir, name.substr(0, 8)), name.substr(9));
  }
}

// "zone.net.node.point.ext": four decimal numbers, then the extension.
void Collector::ScanAsoDirectory(const std::string& dir) {
  std::vector<std::string> names;
  if (!List(dir, &names)) return;
  for (const std::string& name : names) {
    unsigned parts[4] = {};
    std::size_t at = 0;
    bool good = true;
    for (unsigned& part : parts) {
      const std::size_t dot = name.find('.', at);
      // Each of the four parts must be a non-empty run of decimal digits followed by a dot.
      if (dot == std::string::npos || dot == at || !AllDigits(name.substr(at, dot - at))) {
        good = false;
        break;
      }
      part = static_cast<unsigned>(std::strtoul(name.substr(at, dot - at).c_str(), nullptr, 10));
      at = dot + 1;
    }
    // At least one character must follow the fourth dot; for "2.5020.100.0.out" the base is
    // "2.5020.100.0" and the extension is "out".
    if (!good || at >= name.size()) continue;
    const FtnAddr address(static_cast<std::int32_t>(parts[0]), static_cast<std::int32_t>(parts[1]),
                          static_cast<std::int32_t>(parts[2]), static_cast<std::int32_t>(parts[3]));
    AddFile(address, platform::JoinPath(dir, name.substr(0, at - 1)), name.substr(at));
  }
}

OutboundStatus Collector::Collect() {
  if (!HasOutbound()) return std::move(status_);
  const std::string main_dir = platform::WithoutTrailingSeparator(OutboundDirectory());
  if (Cfg.UseASO) {
    ScanAsoDirectory(main_dir);
  } else {
    ScanDirectory(main_dir, ComponentNumber(MainAddress.zone));
    // The outbounds of other zones stand beside the main one: "outbound.001".
    const auto sep = platform::LastSeparator(main_dir);
    const std::string parent = sep == std::string::npos ? std::string() : main_dir.substr(0, sep);
    const std::string stem = sep == std::string::npos ? main_dir : main_dir.substr(sep + 1);
    std::vector<std::string> names;
    // A parent that cannot be listed is not recorded as unreadable, unlike the directories scanned
    // through List.
    if (platform::ListDirectory(parent.empty() ? std::string(".") : parent, &names)) {
      for (const std::string& name : names) {
        // Zone directories are the stem, a dot and three hex digits, which give the zone:
        // "outbound.001" is zone 1.
        if (name.size() != stem.size() + 4 || name.compare(0, stem.size(), stem) != 0 ||
            name[stem.size()] != '.' || !AllHexDigits(name.substr(stem.size() + 1)))
          continue;
        const std::string path = parent.empty() ? name : platform::JoinPath(parent, name);
        if (platform::IsDirectory(path))
          ScanDirectory(path, static_cast<unsigned>(Hex(name.substr(stem.size() + 1))));
      }
    }
  }
  std::sort(status_.links.begin(), status_.links.end(),
            [](const LinkStatus& a, const LinkStatus& b) {
              auto key = [](const FtnAddr& x) {
                return std::make_tuple(ComponentNumber(x.zone), ComponentNumber(x.net),
                                       ComponentNumber(x.node), ComponentNumber(x.point));
              };
              return key(a.address) < key(b.address);
            });
  return std::move(status_);
}

}  // namespace

const char* FlagOwnerText(FlagOwner owner) {
  switch (owner) {
    case FlagOwner::Foreign:
      return "foreign";
    case FlagOwner::Live:
      return "live";
    case FlagOwner::Stale:
      return "stale";
    case FlagOwner::Gone:
      break;
  }
  return "none";
}

std::time_t LinkStatus::OldestWaiting() const {
  // 0 stands for no time yet, so a file whose modification time stayed 0 is never taken as the
  // oldest.
  std::time_t oldest = 0;
  auto consider = [&](std::time_t t) {
    if (t != 0 && (oldest == 0 || t < oldest)) oldest = t;
  };
  for (const WaitingPacket& packet : packets) consider(packet.changed);
  // A flow file without lines is a poll, which waits too; one whose lines
  // were all sent waits for nothing.
  for (const WaitingFlow& flow : flows) {
    // A flow file with no lines is not all-sent, so it counts: lines "~a" and "b" count, lines
    // "~a" and "~b" do not.
    const bool all_sent =
        !flow.lines.empty() && std::all_of(flow.lines.begin(), flow.lines.end(),
                                           [](const FlowLine& line) { return line.prefix == '~'; });
    if (!all_sent) consider(flow.changed);
  }
  return oldest;
}

int LinkStatus::Messages() const {
  int n = 0;
  for (const WaitingPacket& packet : packets) n += packet.messages;
  return n;
}

long long LinkStatus::PacketBytes() const {
  long long n = 0;
  for (const WaitingPacket& packet : packets) n += packet.bytes;
  return n;
}

int LinkStatus::NullPackets() const {
  // A packet that could not be read also keeps 0 bytes, so it is counted here too.
  return static_cast<int>(std::count_if(packets.begin(), packets.end(),
                                        [](const WaitingPacket& p) { return p.bytes == 0; }));
}

int LinkStatus::WaitingFiles() const {
  int n = 0;
  for (const WaitingFlow& flow : flows)
    for (const FlowLine& line : flow.lines) n += line.prefix != '~';
  return n;
}

int LinkStatus::MissingFiles() const {
  int n = 0;
  for (const WaitingFlow& flow : flows)
    for (const FlowLine& line : flow.lines) n += line.prefix != '~' && !line.exists;
  return n;
}

OutboundStatus CollectOutboundStatus() {
  return Collector().Collect();
}
