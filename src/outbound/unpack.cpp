#include "outbound/unpack.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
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
#include "outbound/flavour.h"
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

enum class PacketResult {
  Unpacked,   // every message went into the target; the packet is gone
  Left,       // the packet stays (unreadable, empty, short or damaged)
  NotWritten  // the target refused a message; the packet stays
};

class Unpacker {
 public:
  Unpacker(MsgBase& target, platform::FileSystem& files) : target_(target), files_(files) {}

  void RepackDir(const std::string& dir);
  bool Failed() const { return failed_; }

 private:
  void UnpackPointDirs(const std::string& dir);
  void RepackBundle(const std::string& path);
  PacketResult UnpackPacket(const std::string& path);
  bool UnpackMessage(MemoryPacketSource& source);
  void DropUnpacked(const std::string& path, const std::string& bytes, std::size_t rest);
  PacketResult UnpackFromTheEnd(const std::string& path, const std::string& bytes,
                                const std::vector<std::size_t>& starts);
  bool WriteReversed(const std::string& path, const std::string& bytes,
                     const std::vector<std::size_t>& starts);
  void UnpackAPkts(const std::string& path);

  MsgBase& target_;
  platform::FileSystem& files_;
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
// The letter keeps its case.
std::string FlowFileOf(const std::string& path) {
  std::string flow = path;
  const auto dot = flow.rfind('.');
  if (dot != std::string::npos && flow.size() - dot == 4) {
    char& letter = flow[dot + 1];
    if (const std::optional<Flavour> flavour = FlavourOfExtensionLetter(letter)) {
      const char flow_letter = FlowExtension(*flavour)[1];
      letter = std::isupper(static_cast<unsigned char>(letter))
                   ? static_cast<char>(std::toupper(static_cast<unsigned char>(flow_letter)))
                   : flow_letter;
    }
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

// Where each message of a whole packet starts, then where its end word
// stands; false when a message is damaged or the end word is missing.
bool WholeMessages(std::string_view bytes, std::vector<std::size_t>* starts) {
  MemoryPacketSource source(bytes);
  char header[kPktHeaderSize];
  if (!source.Read(header, sizeof header)) return false;
  for (;;) {
    starts->push_back(source.Position());
    PackedMsg packed;
    const PackedRead read = ReadPackedMessage(source, &packed);
    if (read == PackedRead::End) return true;
    if (read != PackedRead::Message) return false;
  }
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
      dot + 1 >= path.size() || !FlavourOfExtensionLetter(path[dot + 1])) {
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
  std::vector<std::size_t> starts;
  if (WholeMessages(bytes, &starts) && starts.size() > 2) {
    if (WriteReversed(path, bytes, starts)) return UnpackFromTheEnd(path, bytes, starts);
    Log.Start(100) << "Unable to remove unpacked messages from " << path << ": "
                   << std::strerror(errno) << '\n';
  }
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
  if (!files_.Remove(path)) {
    Log.Start(100) << "Unable to delete " << path << '\n';
    return PacketResult::Left;
  }
  return PacketResult::Unpacked;
}

// A packet of several messages was rewritten with its messages in the
// opposite order (under a temporary name, then renamed over it), so that
// the next message to unpack is always the last one: once it is in the
// target it leaves the packet by a cut at its start, the end word written
// over its first two bytes and the file truncated behind them, whatever the
// packet's size. A run killed at any moment leaves a packet of the messages
// not yet unpacked (or, between the two writes of a cut, those and the
// remains of the one just unpacked behind the end word, where no reader
// looks); the next run takes them in the packet's order then.
PacketResult Unpacker::UnpackFromTheEnd(const std::string& path, const std::string& bytes,
                                        const std::vector<std::size_t>& starts) {
  std::unique_ptr<platform::File> packet = files_.Open(path, platform::OpenMode::Existing);
  const std::size_t messages = starts.size() - 1;
  // Where message k stands in the reversed packet: behind the header and
  // every message after it.
  std::size_t at = starts.back();
  for (std::size_t k = 0; k < messages; ++k) {
    const std::size_t length = starts[k + 1] - starts[k];
    at -= length;
    MemoryPacketSource source(std::string_view(bytes).substr(starts[k], length));
    if (!UnpackMessage(source)) return failed_ ? PacketResult::NotWritten : PacketResult::Left;
    if (k + 1 == messages) break;
    static const char kEndWord[2] = {0, 0};
    if (!packet || !packet->WriteAt(at, kEndWord, sizeof kEndWord) ||
        !packet->Truncate(at + sizeof kEndWord)) {
      // The packet keeps them and goes as a whole after its last message.
      Log.Start(100) << "Unable to remove unpacked messages from " << path << ": "
                     << std::strerror(errno) << '\n';
      packet.reset();
    }
  }
  packet.reset();
  if (!files_.Remove(path)) {
    Log.Start(100) << "Unable to delete " << path << '\n';
    return PacketResult::Left;
  }
  return PacketResult::Unpacked;
}

bool Unpacker::WriteReversed(const std::string& path, const std::string& bytes,
                             const std::vector<std::size_t>& starts) {
  std::string reversed = bytes.substr(0, kPktHeaderSize);
  reversed.reserve(starts.back() + 2);
  for (std::size_t k = starts.size() - 1; k-- > 0;)
    reversed.append(bytes, starts[k], starts[k + 1] - starts[k]);
  reversed.append(2, '\0');
  const std::string temp = TemporaryNameFor(path);
  std::unique_ptr<platform::File> out = files_.Open(temp, platform::OpenMode::CreateNew);
  if (!out && errno == EEXIST && files_.Remove(temp))
    out = files_.Open(temp, platform::OpenMode::CreateNew);
  if (!out) return false;
  const bool written = out->WriteAt(0, reversed.data(), reversed.size());
  out.reset();
  if (written && files_.Rename(temp, path)) return true;
  const int error = errno;
  files_.Remove(temp);
  errno = error;
  return false;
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
    const FlowLineParts parts = SplitFlowLine(line);
    if (parts.prefix == '~' || parts.file.empty()) continue;
    const std::string name(parts.file);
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

int DoRepack(MsgBase& target, platform::FileSystem& files) {
  const std::string& outbound = OutboundDirectory();
  Log.Start(105) << "--==( DoRepack )==--" << '\n';
  Log.Start(105) << "DoRepack started. Outbound directory: '" << outbound << "'." << '\n';
  // A *.MSG base learns its highest number, so that every unpacked message
  // goes after those present.
  if (target.Rewind() == WalkResult::Failed) {
    Log.Start(100) << "Unable to read message base '" << target.BaseName() << "'"
                   << ProblemSuffix(target) << '\n';
    return 0;
  }
  Unpacker unpacker(target, files);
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
