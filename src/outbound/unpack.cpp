#include "outbound/unpack.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "message/cmsg.h"
#include "message/control_lines.h"
#include "msgbase/msg_base.h"
#include "msgbase/packed_message.h"
#include "msgbase/packet_format.h"
#include "outbound/attach_flow.h"
#include "outbound/busy_flag.h"
#include "outbound/flow_list.h"
#include "outbound/outbound_settings.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/whole_file.h"
#include "run/ascii_case.h"
#include "run/check_point.h"
#include "run/file_helpers.h"
#include "run/log_stream.h"
#include "run/stale_temporary.h"

namespace {

inline constexpr int kCpUnpackBundle = 911;
inline constexpr int kCpUnpackPacket = 912;
inline constexpr int kCpUnpackMessage = 913;

constexpr std::string_view kFlavourLetters = "fcdohFCDOH";

enum class PacketResult {
  Unpacked,   // every message went into the target; the packet is gone
  Left,       // the packet stays (unreadable, empty, short or damaged)
  NotWritten  // the target refused a message; the packet stays
};

class Unpacker {
 public:
  explicit Unpacker(MsgBase& target) : target_(target) {}

  void RepackDir(const std::string& dir);
  bool Failed() const { return failed_; }

 private:
  void UnpackPointDirs(const std::string& dir);
  void RepackBundle(const std::string& path);
  PacketResult UnpackPacket(const std::string& path);
  bool UnpackMessage(MemoryPacketSource& source);
  void DropUnpacked(const std::string& path, const std::string& bytes, std::size_t rest);
  void UnpackAPkts(const std::string& path);

  MsgBase& target_;
  std::string bundle_;  // the flow file of the outbound file being unpacked
  FlowList flows_;      // the flow file being changed, while one is
  bool failed_ = false;
};

// Entries of dir (with a trailing separator) that match the pattern and
// pass the test on their full path.
template <typename Test>
std::vector<std::string> Entries(const std::string& dir, std::string_view pattern, Test test) {
  std::vector<std::string> names;
  std::vector<std::string> found;
  if (!platform::ListDirectory(dir, &names)) return found;
  for (const std::string& name : names) {
    if (FileNameMatch(name, pattern) && test(dir + name)) found.push_back(dir + name);
  }
  return found;
}

bool IsDir(const std::string& path) {
  return platform::IsDirectory(path);
}
bool IsFile(const std::string& path) {
  return platform::IsRegularFile(path);
}

// The flow file of the same destination and flavour as an outbound file:
// ".cut" and ".clo" name ".clo"; the normal flavour's ".out" names ".flo".
std::string FlowFileOf(const std::string& path) {
  std::string flow = path;
  const auto dot = flow.rfind('.');
  if (dot != std::string::npos && flow.size() - dot == 4) {
    char& letter = flow[dot + 1];
    if (letter == 'o') letter = 'f';
    if (letter == 'O') letter = 'F';
  }
  return FlowPathOf(flow);
}

// True when the name lies in the APktDir and ends in ".pkt".
bool FileInAPKT(const std::string& name) {
  Log.Start(105) << "_FileInAPKT: Check '" << name << "' in APKT dir?" << '\n';
  const auto sep = platform::LastSeparator(name);
  if (sep == std::string::npos) return false;
  if (!EqualNoCase(name.substr(0, sep), platform::WithoutTrailingSeparator(APktDirectory()))) {
    return false;
  }
  Log.Start(105) << "_FileInAPKT: Check '" << name << "' is a PKT?" << '\n';
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot < sep || !FileNameMatch(name.substr(dot), ".[Pp][Kk][Tt]")) {
    return false;
  }
  Log.Start(105) << "_FileInAPKT: Ok. '" << name << "' is a PKT." << '\n';
  return true;
}

}  // namespace

void Unpacker::RepackDir(const std::string& dir) {
  Log.Start(105) << "DoRepackDir: " << dir << '\n';
  if (dir.empty() || failed_) return;
  const std::string bare = platform::WithoutTrailingSeparator(dir);
  const auto dot = bare.rfind('.');
  const auto sep = platform::LastSeparator(bare);
  bool point_dir = false;
  if (dot != std::string::npos && (sep == std::string::npos || sep < dot)) {
    // Only zone outbounds (".001") and point directories (".pnt") qualify.
    const std::string ext = bare.substr(dot + 1, 3);
    point_dir = EqualNoCase(bare.substr(dot + 1), "pnt");
    if (!AllHexDigits(ext) && !EqualNoCase(ext, "pnt")) return;
  }
  if (!point_dir) UnpackPointDirs(dir);
  // The copy of a packet a killed unpack was rewriting; the packet is whole.
  std::vector<std::string> names;
  if (platform::ListDirectory(dir, &names)) RemoveStaleTemporaries(dir, names, "*.?[Uu][Tt]");

  Log.Start(105) << "Unpack dir " << dir << " by mask *.?ut" << '\n';
  for (const std::string& path : Entries(dir, "*.?[Uu][Tt]", IsFile)) {
    if (failed_) return;
    RepackBundle(path);
  }
  if (!HasAPktDir()) return;
  Log.Start(105) << "Unpack dir " << dir << " by mask *.?lo" << '\n';
  for (const std::string& path : Entries(dir, "*.?[Ll][Oo]", IsFile)) {
    if (failed_) return;
    RepackBundle(path);
  }
}

void Unpacker::UnpackPointDirs(const std::string& dir) {
  for (const std::string& path : Entries(dir, "*.[pP][nN][tT]", IsDir)) {
    RepackDir(platform::WithTrailingSeparator(path));
  }
}

void Unpacker::RepackBundle(const std::string& path) {
  SetCheckPoint(kCpUnpackBundle);
  Log.Start(105) << "DoRepackBundle.Name == " << path << '\n';
  const auto dot = path.rfind('.');
  const auto sep = platform::LastSeparator(path);
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep) ||
      dot + 1 >= path.size() || kFlavourLetters.find(path[dot + 1]) == std::string_view::npos) {
    return;
  }
  bundle_ = FlowFileOf(path);
  std::string flag;
  int error = 0;
  if (!TakeBusyFlag(path.substr(0, dot), &flag, &error)) {
    if (error == 0)
      Log.Start(101) << "Packet " << path << " is locked." << '\n';
    else
      Log.Start(100) << "Unable to create busy flag for packet " << path << ": "
                     << std::strerror(error) << '\n';
    return;
  }
  const char last = path.back();
  if (last == 'T' || last == 't') {
    if (UnpackPacket(path) == PacketResult::NotWritten) failed_ = true;
  }
  if (!failed_) UnpackAPkts(bundle_);
  DropBusyFlag(flag);
}

PacketResult Unpacker::UnpackPacket(const std::string& path) {
  SetCheckPoint(kCpUnpackPacket);
  std::vector<char> raw;
  const platform::ReadFileResult read = platform::ReadRegularFile(path, raw);
  if (read != platform::ReadFileResult::Read) {
    Log.Start(100) << (read == platform::ReadFileResult::ReadFailed ? "Error reading "
                                                                     : "Unable to open ")
                   << path << '\n';
    return PacketResult::Left;
  }
  if (raw.empty()) {
    Log.Start(101) << "Packet " << path << " have null size. Skipped." << '\n';
    return PacketResult::Left;
  }
  if (raw.size() < kEmptyPktSize) {
    Log.Start(100) << "Packet " << path << " is wrong." << '\n';
    return PacketResult::Left;
  }
  Log.Start(102) << "Unpack " << path << '\n';
  const std::string bytes(raw.begin(), raw.end());
  MemoryPacketSource source(bytes);
  char header[kPktHeaderSize];
  source.Read(header, sizeof header);
  auto at_end = [&bytes](std::size_t at) {
    return bytes.size() - at >= 2 && bytes[at] == 0 && bytes[at + 1] == 0;
  };
  while (!at_end(source.Position())) {
    if (!UnpackMessage(source)) {
      return failed_ ? PacketResult::NotWritten : PacketResult::Left;
    }
    // The message is in the target: it leaves the packet at once, so that a
    // run killed later writes none of the messages done so far again.
    if (!at_end(source.Position())) DropUnpacked(path, bytes, source.Position());
  }
  // Every message is in the target now: only then does the packet go.
  if (std::remove(path.c_str()) != 0) {
    Log.Start(100) << "Unable to delete " << path << '\n';
    return PacketResult::Left;
  }
  return PacketResult::Unpacked;
}

// Rewrites the packet as its header and the messages from `rest` on. When
// that fails the packet keeps them all and goes as a whole after its last
// message, as it would without this step.
void Unpacker::DropUnpacked(const std::string& path, const std::string& bytes, std::size_t rest) {
  const std::string_view all(bytes);
  // A kill must not bring the messages back; the messages written into the
  // target are not flushed either, so waiting for the disk here buys nothing.
  if (platform::ReplaceWholeFile(path, TemporaryNameFor(path),
                                 {all.substr(0, kPktHeaderSize), all.substr(rest)},
                                 platform::Flush::Later))
    return;
  Log.Start(100) << "Unable to remove unpacked messages from " << path << ": "
                 << std::strerror(errno) << '\n';
}

bool Unpacker::UnpackMessage(MemoryPacketSource& source) {
  SetCheckPoint(kCpUnpackMessage);
  PackedMsg packed;
  if (ReadPackedMessage(source, &packed) != PackedRead::Message) {
    Log.Start(100) << "   Error: Destroyed packet." << '\n';
    return false;
  }
  cMSG msg;
  PackedToMessage(packed, msg);
  // Routed again, the message must not carry our Via line twice.
  DeleteOurVia(msg, msg.vias);
  DeleteOurVia(msg, msg.kludges);
  if (target_.WriteNewMsg(msg) != 1) {
    Log.Start(100) << "   Unable to write message to base " << target_.BaseName() << '\n';
    failed_ = true;
    return false;
  }
  if (msg.Has(cMSG::Att)) {
    const bool load_here = !flows_.IsLoaded();
    if (load_here && !flows_.Load(bundle_)) return false;
    AttachesFromFlow(msg, flows_);
    if (load_here && !flows_.Save(bundle_)) return false;
  }
  return true;
}

void Unpacker::UnpackAPkts(const std::string& path) {
  Log.Start(105) << "Unpack APkt " << path << '\n';
  if (!HasAPktDir()) return;
  if (!flows_.Load(path)) {
    Log.Start(100) << "Unable to read ?lo file" << '\n';
    Log.Start(105) << "Name == " << path << '\n';
    return;
  }
  // A copy: unpacking marks lines of the list as sent.
  const std::vector<std::string> lines = flows_.Lines();
  for (const std::string& line : lines) {
    if (failed_) break;
    std::string name = line;
    if (!name.empty() && (name[0] == '#' || name[0] == '^')) name.erase(0, 1);
    if (name.empty() || name[0] == '~') continue;
    if (!FileInAPKT(name)) continue;
    // The line goes only with its packet: it may be the packet's only trace.
    if (UnpackPacket(name) == PacketResult::Unpacked) {
      flows_.Remove(name);
    } else if (failed_) {
      break;
    }
  }
  if (!flows_.Save(path)) {
    Log.Start(100) << "Unable to save ?lo file" << '\n';
    Log.Start(105) << "Name == " << path << '\n';
  }
}

int DoRepack(MsgBase& target) {
  const std::string& outbound = OutboundDirectory();
  Log.Start(105) << "--==( DoRepack )==--" << '\n';
  Log.Start(105) << "DoRepack started. Outbound directory: '" << outbound << "'." << '\n';
  target.Rewind();
  Unpacker unpacker(target);
  const std::string bare = platform::WithoutTrailingSeparator(outbound);
  std::string parent;
  std::string name;
  DirPart(bare, &parent);
  NamePart(bare, &name);
  if (parent.empty()) parent = "./";
  if (platform::IsDirectory(bare)) {
    unpacker.RepackDir(platform::WithTrailingSeparator(bare));
  } else {
    Log.Start(105) << "DoRepack: Outbound is not a directory???" << '\n';
  }
  std::vector<std::string> entries;
  if (!platform::ListDirectory(parent, &entries)) {
    Log.Start(105) << "DoRepack: Unable to open '" << parent << "', exit." << '\n';
  } else {
    for (const std::string& entry : entries) {
      if (unpacker.Failed()) break;
      if (!FileNameMatch(entry, name + ".*")) continue;
      const std::string zone_dir = parent + entry + "/";
      if (platform::IsDirectory(zone_dir)) unpacker.RepackDir(zone_dir);
    }
  }
  Log.Start(105) << "--==( End DoRepack )==--" << '\n';
  return unpacker.Failed() ? 0 : 1;
}
