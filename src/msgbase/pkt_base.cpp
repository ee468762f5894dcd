#include "msgbase/pkt_base.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "message/cmsg.h"
#include "msgbase/msgbase_check_points.h"
#include "msgbase/packed_message.h"
#include "msgbase/packet_damage.h"
#include "msgbase/packet_format.h"
#include "platform/file_system.h"
#include "platform/stored_hash.h"
#include "platform/little_endian.h"
#include "platform/path.h"
#include "platform/text_file.h"
#include "run/check_point.h"
#include "run/config_error.h"
#include "run/file_helpers.h"
#include "run/log_stream.h"
#include "run/run_counts.h"
#include "run/run_mode.h"
#include "run/settings.h"
#include "run/stale_temporary.h"

namespace {

constexpr std::size_t kTailBlock = 10240;

// Reads the 16-bit word at the file's position; false at the end.
bool ReadWord(std::FILE* f, std::uint16_t* word) {
  unsigned char b[2];
  if (std::fread(b, 1, 2, f) != 2) return false;
  *word = le::Get16(b);
  return true;
}

// Copies the bytes [from, to) of in to out at *at, which moves on; to < 0
// copies to the end of in. Returns 1, -1 for a short read or -2 for a failed
// write.
int CopyRange(std::FILE* in, platform::File& out, std::uint64_t* at, long from, long to) {
  if (std::fseek(in, from, SEEK_SET) != 0) return -1;
  char buf[kTailBlock];
  long left = to < 0 ? -1 : to - from;
  while (left != 0) {
    const std::size_t want = left < 0 || left > static_cast<long>(sizeof buf)
                                 ? sizeof buf
                                 : static_cast<std::size_t>(left);
    const std::size_t got = std::fread(buf, 1, want, in);
    if (got < want && (left > 0 || std::ferror(in))) return -1;
    if (got > 0 && !out.WriteAt(*at, buf, got)) return -2;
    *at += got;
    if (left > 0) left -= static_cast<long>(got);
    if (got < want) break;  // end of the file
  }
  return 1;
}

}  // namespace

PKTBASE::PKTBASE(PktPasswordLookup passwords, platform::FileSystem& fs)
    : passwords_(passwords), fs_(fs) {
  ftnMask_ =
      FtnAddr(MarkValue(MarkAny), MarkValue(MarkAny), MarkValue(MarkAny), MarkValue(MarkAny));
}

PKTBASE::~PKTBASE() {
  Reset();
}

std::string PKTBASE::TempNameFor(const std::string& packet_path) {
  // Tossers and mailers look at "*.pkt" and bundles only; the process id
  // keeps two runs (or two bases on one directory) apart.
  return TemporaryNameFor(packet_path);
}

int PKTBASE::CheckWritable() {
  ConfigError("You can't save to or rewrite in *.PKT base.");
  return 0;
}

void PKTBASE::Reset() {
  FinishPacket();
  dirName_.reset();
  pktName_.reset();
  entries_.clear();
  nextEntry_ = 0;
  listing_ = false;
  noPasswordCheck_ = false;
  ftnMask_ =
      FtnAddr(MarkValue(MarkAny), MarkValue(MarkAny), MarkValue(MarkAny), MarkValue(MarkAny));
}

void PKTBASE::Close() {
  FinishPacket();
}

int PKTBASE::Set(const std::string& name, SetPurpose purpose) {
  Reset();
  if (name.empty() || name[0] != '#') return 0;
  if (purpose == ForWrite) return 0;
  std::string rest = name.substr(1);
  if (!rest.empty() && rest[0] == '#') {
    noPasswordCheck_ = true;
    rest.erase(0, 1);
  }
  std::string path = rest;
  std::string mask = "*";
  const auto bang = rest.rfind('!');
  if (bang != std::string::npos) {
    path = rest.substr(0, bang);
    mask = rest.substr(bang + 1);
  }
  Log.Start(105) << "PKTBASE FTN Mask: '" << mask << "'" << '\n';
  const char* cursor = mask.c_str();
  FtnAddr parsed;
  parsed.Parse(cursor);
  if (!parsed.IsValid()) return 0;
  for (std::int32_t c : {parsed.zone, parsed.net, parsed.node, parsed.point}) {
    if (HasMark(c, kPatternMarks & ~static_cast<std::uint32_t>(MarkAny))) return 0;
  }
  ftnMask_ = parsed;

  const std::string stat_path = platform::WithoutTrailingSeparator(path);
  if (stat_path.empty()) return 0;
  if (platform::IsDirectory(stat_path)) {
    dirName_ = platform::WithoutTrailingSeparator(path);
    Log.Start(105) << "PKTBASE DirName: '" << path << "'" << '\n';
    return 1;
  }
  if (platform::IsRegularFile(stat_path)) {
    pktName_ = path;
    Log.Start(105) << "PKTBASE PktName: '" << path << "'" << '\n';
    return 1;
  }
  Log.Start(105) << "No one type" << '\n';
  return 0;
}

std::string PKTBASE::BaseName() {
  std::string name = noPasswordCheck_ ? "##" : "#";
  if (dirName_) {
    name += *dirName_;
  } else if (pktName_) {
    name += *pktName_;
  }
  return name + "!" + ftnMask_.Text();
}

std::string PKTBASE::MsgName() {
  std::string name = "#";
  name += pktName_.value_or(std::string());
  name += ':';
  name += std::to_string(msgNo_);
  return name;
}

WalkResult PKTBASE::Rewind() {
  SetCheckPoint(kCpMsgRewind);
  problem_.clear();
  Log.Start(105) << "------ Rewind for *.PKT --------" << '\n';
  FinishPacket();
  Log.Start(105) << "------ _Close OK. --------" << '\n';
  entries_.clear();
  nextEntry_ = 0;
  listing_ = false;
  if (dirName_) {
    if (!platform::ListDirectory(*dirName_, &entries_)) {
      problem_ = "directory '" + *dirName_ + "' cannot be listed: " + std::strerror(errno);
      Log.Start(105) << "Null from OpenDir." << '\n';
      return WalkResult::Failed;
    }
    listing_ = true;
    // A rewrite killed half-way left its copy; the packet itself is whole.
    if (!ReadOnlyRun()) RemoveStaleTemporaries(*dirName_, entries_, "*.[Pp][Kk][Tt]");
  }
  return Next();
}

WalkResult PKTBASE::Next() {
  for (;;) {
    ++msgNo_;
    if (file_ != nullptr) {
      msgStart_ = std::ftell(file_);
      std::uint16_t word = 0;
      // The packet was whole when it was opened; a failure here means it
      // changed meanwhile. What is left of it waits, the walk goes on.
      if (!ReadWord(file_, &word)) {
        Log.Start(100) << "   Error: Unable to read signature from PKT '" << *pktName_ << "'"
                       << '\n';
        DropPacket();
      } else if (word == 2) {
        // ReadMsg reads the message from its type word on.
        std::fseek(file_, msgStart_, SEEK_SET);
        return WalkResult::AtMessage;
      } else if (word != 0) {
        Log.Start(100) << "   Error: Wrong signature in PKT '" << *pktName_ << "'" << '\n';
        DropPacket();
      } else {
        readToEnd_ = true;
      }
    }
    // A packet that could not be rewritten is an error of its own; the
    // other packets are still walked.
    FinishPacket();
    if (!listing_) return WalkResult::AtEnd;
    while (nextEntry_ < entries_.size() && !FileNameMatch(entries_[nextEntry_], "*.[Pp][Kk][Tt]")) {
      ++nextEntry_;
    }
    if (nextEntry_ >= entries_.size()) {
      Log.Start(105) << "No more files from ReadDir in Next." << '\n';
      entries_.clear();
      listing_ = false;
      return WalkResult::AtEnd;
    }
    pktName_ = platform::JoinPath(*dirName_, entries_[nextEntry_++]);
    Log.Start(105) << "New PKT == '" << *pktName_ << "'" << '\n';
    OpenPacket();
    msgNo_ = 0;
  }
}

void PKTBASE::OpenPacket() {
  const std::string& name = *pktName_;
  Log.Start(105) << "_Open PKT '" << name << "'" << '\n';
  FinishPacket();
  bool not_regular = false;
  file_ = platform::OpenRegularFile(name, "rb", &not_regular).release();
  if (not_regular) {
    // A directory or a FIFO with a packet's name is passed over.
    Log.Start(100) << "   PKT '" << name << "' is not a regular file. Skipped." << '\n';
    return;
  }
  if (file_ == nullptr) {
    const int error = errno;
    if (error == ENOENT) {
      // Tossed or removed by another program since the listing.
      Log.Start(101) << "   PKT '" << name << "' vanished. Skipped." << '\n';
    } else if (error == ELOOP) {
      SetPacketAside(name, "a symbolic link that leads nowhere");
    } else {
      Log.Start(100) << "   Error _open PKT '" << name << "': " << std::strerror(error) << '\n';
    }
    return;
  }
  platform::OpenFileState before;
  if (!platform::ExamineOpenFile(file_, &before)) {
    Log.Start(100) << "   Error _open PKT '" << name << "': " << std::strerror(errno) << '\n';
    DropPacket();
    return;
  }
  unsigned char raw[kPktHeaderSize];
  const std::size_t got = std::fread(raw, 1, sizeof raw, file_);
  if (got != sizeof raw) {
    Log.Start(100) << "   Error reading PKT header." << '\n';
    LeaveOrSetAside(before, got == 0 ? std::string("an empty file")
                                     : "cut inside its header (" + std::to_string(got) + " bytes)");
    return;
  }
  const PktHeader header = DecodePktHeader(raw);
  if (!PktHeaderAccepted(header)) {
    Log.Start(105) << "   " << header.packetType << " " << header.capabilityWord << " "
                   << header.capabilityCopy << '\n';
    Log.Start(100) << "   Error: destroyed header or unknown PKT format in PKT '" << name << "'"
                   << '\n';
    Log.Start(100) << "   PKT '" << name << "' skipped." << '\n';
    DropPacket();
    return;
  }
  const FtnAddr sender = PktSender(header);
  Log.Start(105) << "PKT from: " << sender.Text() << '\n';
  if (!FtnAddr::Match(sender, ftnMask_)) {
    DropPacket();
    Log.Start(101) << "Sender of PKT '" << name << "' not match with " << ftnMask_.Text() << '\n';
    return;
  }
  if (!noPasswordCheck_) {
    // Neither password is ever logged.
    std::optional<std::string> expected;
    if (passwords_ != nullptr) expected = passwords_(sender);
    if (!PktPasswordMatches(header, expected ? expected->c_str() : nullptr)) {
      Log.Start(101) << "Wrong password in PKT '" << name << "'" << '\n';
      DropPacket();
      return;
    }
  }
  // The whole packet is looked at before its first message is acted on: a
  // damaged one gives none of its messages, not even those before the damage.
  const std::optional<std::string> damage = FindPacketDamage(file_);
  if (damage) {
    LeaveOrSetAside(before, *damage);
    return;
  }
  if (PacketStillWritten(file_, before, false, std::time(nullptr))) {
    LeaveForNextRun();
    return;
  }
  if (std::fseek(file_, static_cast<long>(kPktHeaderSize), SEEK_SET) != 0) {
    Log.Start(100) << "   Error reading PKT '" << name << "': " << std::strerror(errno) << '\n';
    DropPacket();
    return;
  }
  msgNo_ = 0;
}

void PKTBASE::LeaveOrSetAside(const platform::OpenFileState& before, const std::string& damage) {
  if (PacketStillWritten(file_, before, true, std::time(nullptr))) {
    LeaveForNextRun();
    return;
  }
  DropPacket();
  SetPacketAside(*pktName_, damage);
}

void PKTBASE::LeaveForNextRun() {
  Log.Start(101) << "PKT '" << *pktName_
                 << "' is being written by another program. Left for the next run." << '\n';
  DropPacket();
}

ReadResult PKTBASE::ReadMsg(cMSG& msg) {
  SetCheckPoint(kCpMsgRead);
  msg.Clear();
  if (file_ == nullptr) return ReadResult::Damaged;
  FilePacketSource source(file_);
  PackedMsg packed;
  if (ReadPackedMessage(source, &packed) != PackedRead::Message) {
    Log.Start(100) << "   Error: Unable to read message from PKT '" << *pktName_ << "'" << '\n';
    return ReadResult::Damaged;
  }
  SetCheckPoint(kCpMsgReadText);
  PackedToMessage(packed, msg);
  msg.fromPacket = true;
  if (read_.size() < msgNo_) read_.resize(msgNo_);
  Read& entry = read_[msgNo_ - 1];
  entry.keep = true;
  entry.start = msgStart_;
  entry.end = std::ftell(file_);
  return ReadResult::Read;
}

int PKTBASE::DeleteMsg() {
  SetCheckPoint(kCpMsgDelete);
  if (msgNo_ == 0 || msgNo_ > read_.size() || read_[msgNo_ - 1].end == 0) return 0;
  read_[msgNo_ - 1].keep = false;
  if (!foundByKey_) return 1;
  foundByKey_ = false;
  return FinishPacket();
}

bool PKTBASE::DeletionsPending() {
  if (file_ == nullptr) return false;
  for (const Read& r : read_)
    if (!r.keep) return true;
  return false;
}

std::string PKTBASE::MessageKey() {
  if (file_ == nullptr || !pktName_ || msgNo_ == 0 || msgNo_ > read_.size()) return std::string();
  const Read& r = read_[msgNo_ - 1];
  if (r.end <= r.start) return std::string();
  // The walk reads on from where it stands now.
  const long back = std::ftell(file_);
  std::string bytes(static_cast<std::size_t>(r.end - r.start), '\0');
  const bool read = std::fseek(file_, r.start, SEEK_SET) == 0 &&
                    std::fread(bytes.data(), 1, bytes.size(), file_) == bytes.size();
  if (back < 0 || std::fseek(file_, back, SEEK_SET) != 0 || !read) return std::string();
  char head[64];
  std::snprintf(head, sizeof head, "%ld:%ld:%016llx:", r.start, r.end - r.start,
                static_cast<unsigned long long>(StoredHash(bytes)));
  return head + *pktName_;
}

KeyLookup PKTBASE::FindByKey(const std::string& key) {
  FinishPacket();
  long start = 0, length = 0;
  unsigned long long hash = 0;
  int used = 0;
  if (std::sscanf(key.c_str(), "%ld:%ld:%llx:%n", &start, &length, &hash, &used) != 3 ||
      used == 0 || static_cast<std::size_t>(used) >= key.size() ||
      start < static_cast<long>(kPktHeaderSize) || length <= 0) {
    problem_ = "no message is named by '" + key + "'";
    return KeyLookup::Failed;
  }
  const std::string packet = key.substr(static_cast<std::size_t>(used));
  // Only a packet of this base: its directory's, or the one packet it is.
  const bool ours = dirName_ ? platform::IsInsideDirectory(packet, *dirName_)
                             : pktName_ && packet == *pktName_;
  if (!ours) return KeyLookup::Gone;
  bool not_regular = false;
  file_ = platform::OpenRegularFile(packet, "rb", &not_regular).release();
  if (file_ == nullptr) {
    if (errno == ENOENT || not_regular) return KeyLookup::Gone;
    problem_ = "cannot open '" + packet + "': " + std::strerror(errno);
    return KeyLookup::Failed;
  }
  // Its bytes where they stood, or a packet rewritten without it since.
  std::string bytes(static_cast<std::size_t>(length), '\0');
  unsigned char after[3];
  if (std::fseek(file_, start, SEEK_SET) != 0 ||
      std::fread(bytes.data(), 1, bytes.size(), file_) != bytes.size() || StoredHash(bytes) != hash) {
    DropPacket();
    return KeyLookup::Gone;
  }
  // The messages before it stay; so does everything after it.
  pktName_ = packet;
  read_.assign({Read{start > static_cast<long>(kPktHeaderSize), static_cast<long>(kPktHeaderSize),
                     start},
                Read{true, start, start + length}});
  // The packet's last message, with nothing but the end word after it.
  readToEnd_ = std::fread(after, 1, sizeof after, file_) == 2 && after[0] == 0 && after[1] == 0;
  msgNo_ = 2;
  foundByKey_ = true;
  return KeyLookup::Found;
}

bool PKTBASE::HasCurrent() {
  return !(msgNo_ > 0 && msgNo_ <= read_.size() && !read_[msgNo_ - 1].keep);
}

void PKTBASE::DropPacket() {
  foundByKey_ = false;
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  read_.clear();
  msgNo_ = 0;
  readToEnd_ = false;
}

int PKTBASE::FinishPacket() {
  if (pktName_) {
    Log.Start(105) << "_Close PKT '" << *pktName_ << "'" << '\n';
  }
  Log.Start(105) << "MaxMsgNum: " << read_.size() << '\n';
  if (file_ == nullptr) {
    DropPacket();
    Log.Start(105) << "...Handle is NULL. Do nothing." << '\n';
    return 1;
  }
  Log.Start(105) << "...Handle is not NULL" << '\n';
  if (read_.empty()) {
    DropPacket();
    return 1;
  }
  std::size_t kept = 0;
  for (const Read& r : read_) kept += r.keep ? 1 : 0;
  if (Cfg.LogLevel >= 5) {
    Log.Start(105) << "...MaxMsgNum <> 0" << '\n';
    std::string marks;
    for (const Read& r : read_) marks += r.keep ? " 1" : " 0";
    Log.Start(105) << marks << '\n';
  }
  if (kept == 0 && readToEnd_) {
    const std::string name = *pktName_;
    DropPacket();
    if (!fs_.Remove(name)) {
      ++Counts.errors;
      Log.Start(100) << "   Unable to delete PKT '" << name << "': " << std::strerror(errno)
                     << '\n';
      return 0;
    }
    return 1;
  }
  if (kept == read_.size()) {
    Log.Start(105) << "...In PKT Exists not deleted messages" << '\n';
    DropPacket();
    return 1;
  }
  Log.Start(105) << "...In PKT Exists _deleted_ messages" << '\n';
  const int result = RewritePacket();
  DropPacket();
  return result;
}

int PKTBASE::RewritePacket() {
  const std::string& name = *pktName_;
  // Every failure leaves the packet as it was, with the messages the actions
  // deleted still in it: an error of the run, named with its reason.
  auto failed = [&name](int error) {
    ++Counts.errors;
    Log.Start(100) << "   Unable to rewrite PKT '" << name << "': "
                   << (error != 0 ? std::strerror(error) : "it ended before its copy was complete")
                   << ". The PKT is left as it was." << '\n';
    return 0;
  };
  platform::FileIdentity packet;
  if (!platform::IdentifyOpenFile(file_, &packet)) return failed(errno);
  if (std::fseek(file_, 0, SEEK_SET) != 0) {
    const int error = errno;
    Log.Start(100) << "   Unable to set to begin of PKT file." << '\n';
    return failed(error);
  }
  Log.Start(105) << "...Seek to begin - completed" << '\n';
  const std::string temp = TempNameFor(name);
  Log.Start(105) << "...Temporary file: '" << temp << "'" << '\n';
  // Nobody else sees the copy until it has the packet's permissions.
  std::unique_ptr<platform::File> out = platform::CreateAnew(fs_, temp, 0600);
  if (!out) {
    const int error = errno;
    Log.Start(100) << "   Unable to create temporary file." << '\n';
    return failed(error);
  }
  platform::SetFileMode(temp, packet.mode);
  Log.Start(105) << "...Temporary file created." << '\n';
  auto fail = [&](const char* text) {
    const int error = errno;
    Log.Start(100) << text << '\n';
    out.reset();
    fs_.Remove(temp);
    return failed(error);
  };
  errno = 0;
  std::uint64_t at = 0;
  int rc = CopyRange(file_, *out, &at, 0, static_cast<long>(kPktHeaderSize));
  if (rc == -1) return fail("   Error reading PKT header.");
  if (rc == -2) return fail("   Error writing PKT header.");
  Log.Start(105) << "...Copying header of PKT completed." << '\n';
  for (const Read& r : read_) {
    if (!r.keep) continue;
    rc = CopyRange(file_, *out, &at, r.start, r.end);
    if (rc == -1) return fail("   Error: Unable to read packed message header.");
    if (rc == -2) return fail("   Error writing copy of message.");
  }
  Log.Start(105) << "...Copying Messages completed." << '\n';
  // The end word and whatever follows, messages never read included.
  rc = CopyRange(file_, *out, &at, read_.back().end, -1);
  if (rc == -1) return fail("   Error reading tail of PKT.");
  if (rc == -2) return fail("   Error writing tail of PKT.");
  Log.Start(105) << "...Copying Tail completed." << '\n';
  // The copy is on the disk before it replaces the packet, whose messages
  // the actions have already acted on.
  if (!out->Sync()) return fail("   Error writing tail of PKT.");
  out.reset();
  Log.Start(105) << "...Handles closed." << '\n';
  // A packet another program took meanwhile (tossed and removed, or put a
  // new one in its place) is not brought back or overwritten.
  platform::FileIdentity now;
  if (!platform::IdentifyFile(name, &now) || !now.SameFile(packet)) {
    fs_.Remove(temp);
    Log.Start(100) << "   PKT '" << name << "' was changed by another program. Not rewritten."
                   << '\n';
    return 0;
  }
  // One step: readers see the old packet or the new one, never neither.
  if (!fs_.Rename(temp, name)) {
    const int error = errno;
    fs_.Remove(temp);
    Log.Start(100) << "   Unable to rename temporary file to PKT." << '\n';
    return failed(error);
  }
  return 1;
}

std::uint32_t PKTBASE::MsgNumber() {
  return msgNo_;
}
