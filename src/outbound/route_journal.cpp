#include "outbound/route_journal.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "msgbase/packet_format.h"
#include "platform/little_endian.h"
#include "outbound/busy_flag.h"
#include "outbound/outbound_settings.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/whole_file.h"
#include "run/log_stream.h"
#include "run/process_mark.h"

namespace {

constexpr char kJournalPrefix[] = "velkor.";
constexpr char kJournalSuffix[] = ".route";
constexpr char kRecordEnd[] = "end\n";
// The part of a journal file mapped for its records: the records of a batch
// of SyncOutbound fit with paths of usual length.
constexpr std::uint64_t kMappedSize = 64 * 1024;

// The hash of a recorded message, 64 bits: enough to tell it from other
// bytes. Eight bytes a step, as it runs for every routed message.
std::uint64_t Hash(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  auto mix = [](std::uint64_t h, std::uint64_t word) {
    h = (h ^ word) * 0xff51afd7ed558ccdull;
    return h ^ (h >> 32);
  };
  std::uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
  std::size_t at = 0;
  for (; at + 8 <= n; at += 8)
    h = mix(h, static_cast<std::uint64_t>(le::Get32(p + at)) |
                   static_cast<std::uint64_t>(le::Get32(p + at + 4)) << 32);
  std::uint64_t tail = 0;
  for (std::size_t i = n; i > at; --i) tail = tail << 8 | p[i - 1];
  h = mix(h, tail);
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  return h ^ (h >> 33);
}

// The hash that records of earlier versions carry (FNV-1a, byte by byte):
// a journal a killed run of one of them left is still settled.
std::uint64_t EarlierHash(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

// Sixteen lower-case hex digits.
void AppendHex64(std::string& out, std::uint64_t value) {
  char text[16];
  for (int i = 15; i >= 0; --i, value >>= 4) text[i] = "0123456789abcdef"[value & 15];
  out.append(text, sizeof text);
}

// One record as written: fields one a line, then "end".
struct Record {
  std::string source;
  std::string packet;
  long long oldSize = 0;  // 0: the append made the packet
  long long start = 0;
  long long length = 0;  // the packed message with its end word
  std::uint64_t hash = 0;
  bool attached = false;
  // The source file as it was read: " DEVICE:INODE:SIZE:SECONDS.NANOSECONDS"
  // after the attach state (records of earlier versions have none).
  bool identified = false;
  platform::FileIdentity identity;
};

void AppendStamp(std::string& out, const platform::FileIdentity& id) {
  out += ' ';
  out += std::to_string(id.device);
  out += ':';
  out += std::to_string(id.inode);
  out += ':';
  out += std::to_string(id.size);
  out += ':';
  out += std::to_string(id.change_sec);
  out += '.';
  out += std::to_string(id.change_nsec);
}

bool ParseStamp(const std::string& text, platform::FileIdentity* id) {
  unsigned long long device = 0, inode = 0;
  long long size = 0, sec = 0;
  long nsec = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%llu:%llu:%lld:%lld.%ld%c", &device, &inode, &size, &sec, &nsec,
                  &tail) != 5)
    return false;
  id->device = device;
  id->inode = inode;
  id->size = size;
  id->change_sec = sec;
  id->change_nsec = nsec;
  return true;
}

// The record that begins at *at_inout, which moves behind it.
bool ParseRecord(const std::string& text, std::size_t* at_inout, Record* r) {
  std::vector<std::string> lines;
  std::size_t& at = *at_inout;
  while (at < text.size()) {
    const std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) return false;
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
    if (lines.back() == "end") break;
  }
  if (lines.size() != 8 || lines[0] != "route" || lines[7] != "end") return false;
  r->source = lines[1];
  r->packet = lines[2];
  char* end = nullptr;
  r->oldSize = std::strtoll(lines[3].c_str(), &end, 10);
  r->start = std::strtoll(lines[4].c_str(), &end, 10);
  r->length = std::strtoll(lines[5].c_str(), &end, 10);
  r->hash = std::strtoull(lines[6].c_str(), &end, 16);
  const std::size_t space = lines[6].find(' ');
  r->attached = space != std::string::npos && lines[6].compare(space + 1, 1, "1") == 0;
  const std::size_t stamp = space == std::string::npos ? space : lines[6].find(' ', space + 1);
  r->identified = stamp != std::string::npos && ParseStamp(lines[6].substr(stamp + 1), &r->identity);
  return !r->source.empty() && !r->packet.empty() && r->start >= 0 && r->length >= 2;
}

// Where the recorded message stands in its packet.
enum class InPacket { NotWhole, Whole, WholeAndLast };

InPacket FindInPacket(const Record& r) {
  std::vector<char> raw;
  if (platform::ReadRegularFile(r.packet, raw) != platform::ReadFileResult::Read)
    return InPacket::NotWhole;
  const std::string_view bytes(raw.data(), raw.size());
  const auto end = static_cast<std::size_t>(r.start + r.length);
  if (bytes.size() < end || WholePacketLength(bytes) < end) return InPacket::NotWhole;
  const std::string_view message =
      bytes.substr(static_cast<std::size_t>(r.start), static_cast<std::size_t>(r.length - 2));
  if (Hash(message) != r.hash && EarlierHash(message) != r.hash) return InPacket::NotWhole;
  // Messages appended after it (a later run under a taken-over flag) must
  // not be cut off with it.
  return bytes.size() == end ? InPacket::WholeAndLast : InPacket::Whole;
}

// Takes the recorded message out of its packet again, under the
// destination's flag; false when another program holds the destination.
bool TakeOut(const Record& r) {
  const std::string::size_type dot = r.packet.rfind('.');
  const std::string base = dot == std::string::npos ? r.packet : r.packet.substr(0, dot);
  std::string flag;
  int error = 0;
  const bool own_flag = HasOutbound() && platform::IsInsideDirectory(r.packet, OutboundDirectory());
  if (own_flag && !TakeBusyFlag(base, &flag, &error)) return false;
  bool done;
  if (r.oldSize == 0) {
    done = platform::RemoveFile(r.packet);
  } else {
    static const char kEndWord[2] = {0, 0};
    done = platform::EndFileWith(r.packet, r.oldSize - 2, kEndWord, sizeof kEndWord);
  }
  if (own_flag) DropBusyFlag(flag);
  return done;
}

// False when the record could not be settled now (the journal is kept, so
// the next run tries again).
bool Settle(const Record& r) {
  if (!platform::FileExists(r.source)) return true;  // routed and deleted
  // Routed and deleted, and another message written under the name since:
  // it is not the one recorded, and stays.
  platform::FileIdentity now;
  if (r.identified && platform::IdentifyFile(r.source, &now) && !now.SameVersion(r.identity)) {
    Log.Start(101) << "Message '" << r.source << "' is not the one routed into '" << r.packet
                   << "' before a stop; it stays." << '\n';
    return true;
  }
  const InPacket found = FindInPacket(r);
  if (found != InPacket::NotWhole && !r.attached) {
    if (!platform::RemoveFile(r.source)) return false;
    Log.Start(101) << "Message '" << r.source << "' was routed into '" << r.packet
                   << "' before a stop; removed." << '\n';
    return true;
  }
  // Not whole (or its files never reached the flow file): it goes out of
  // the packet, and the message stays to be routed again.
  // A message cut short is cut off with the rest of what the killed run
  // left under its flag (RecoverOutbound).
  if (found == InPacket::NotWhole) return true;
  if (found == InPacket::Whole) {
    // Cutting it out would cut the later messages too: it stays in the
    // packet without its files, and its source stays to be routed again.
    Log.Start(101) << "Message '" << r.source << "' stands in '" << r.packet
                   << "' before other mail; it stays there and is routed again." << '\n';
    return true;
  }
  if (!TakeOut(r)) return false;
  Log.Start(101) << "Message '" << r.source << "' taken out of '" << r.packet
                 << "' again; it stays to be routed." << '\n';
  return true;
}

// A journal that a run killed between its creation and its mark left holds
// no more than the beginning of the mark of the process its name gives, and
// no record.
bool LeftBeforeItsMark(const std::string& path, long pid) {
  if (pid <= 0 || !ProcessGone(pid)) return false;
  std::vector<char> raw;
  if (platform::ReadRegularFile(path, raw) != platform::ReadFileResult::Read) return false;
  const std::string mark = ProcessMarkOf(pid);
  return raw.size() < mark.size() && std::equal(raw.begin(), raw.end(), mark.begin());
}

}  // namespace

RouteJournal::RouteJournal(platform::FileSystem& files) : files_(files) {}

RouteJournal::~RouteJournal() {
  Close();
}

void RouteJournal::SetSource(const std::string& source, bool attached,
                             const platform::FileIdentity* identity) {
  source_ = source;
  attached_ = attached;
  stamp_.clear();
  if (identity) AppendStamp(stamp_, *identity);
}

bool RouteJournal::BeforeAppend(const AppendPlan& plan) {
  if (!file_) {
    path_ = platform::JoinPath(RouteJournalDirectory(), kJournalPrefix + std::to_string(getpid()) +
                                                  kJournalSuffix);
    // One left by an earlier process with our id, long gone, is replaced.
    file_ = platform::CreateAnew(files_, path_);
    if (!file_) return false;
    const std::string mark = ProcessMark();
    if (!file_->WriteAt(0, mark.data(), mark.size())) {
      file_.reset();
      files_.Remove(path_);
      return false;
    }
    // The records go into a mapping of the file: a record and its "done"
    // cost no system call, and they are in the file as soon as stored,
    // which a kill of the process does not undo. Where the file cannot be
    // mapped (or a record lies beyond the mapping), they are written.
    file_->MapForWriting(kMappedSize);
    markSize_ = mark.size();
    written_ = 0;
    end_ = 0;
  }
  recordAt_ = keepRecords_ ? end_ : 0;
  record_.clear();
  record_ += "route\n";
  record_ += source_;
  record_ += '\n';
  record_ += plan.packet;
  record_ += '\n';
  record_ += std::to_string(plan.oldSize);
  record_ += '\n';
  record_ += std::to_string(plan.start);
  record_ += '\n';
  record_ += std::to_string(plan.packed.size());
  record_ += '\n';
  AppendHex64(record_, Hash(std::string_view(plan.packed).substr(0, plan.packed.size() - 2)));
  return Write();
}

bool RouteJournal::FlowDone() {
  attached_ = false;
  return file_ ? Write() : true;
}

void RouteJournal::SourceDeleted() {
  if (!file_) return;
  record_.clear();
  // A record that does not parse is settled as nothing to do. The line
  // ends after "done" cover every byte a record ever left, so that the
  // file names no deleted source any more, in one write.
  std::string done = "done\n";
  if (written_ > done.size()) done.append(written_ - done.size(), '\n');
  if (file_->WriteAt(markSize_, done.data(), done.size())) written_ = done.size();
  end_ = 0;
}

bool RouteJournal::Write() {
  text_.assign(record_);
  text_ += attached_ ? " 1" : " 0";
  text_ += stamp_;
  text_ += '\n';
  text_ += kRecordEnd;
  const std::string& text = text_;
  if (!file_->WriteAt(markSize_ + recordAt_, text.data(), text.size())) return false;
  end_ = recordAt_ + text.size();
  written_ = std::max(written_, end_);
  return true;
}

void RouteJournal::Close() {
  if (!file_) return;
  file_.reset();
  files_.Remove(path_);
}

void RecoverRouteJournals(const std::string& dir) {
  std::vector<std::string> names;
  if (!platform::ListDirectory(dir.empty() ? "." : dir, &names)) return;
  const std::string prefix = kJournalPrefix, suffix = kJournalSuffix;
  for (const std::string& name : names) {
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    const std::string path = platform::JoinPath(dir, name);
    long pid = 0;
    const MarkState mark = ReadMark(path, &pid);
    if (mark == MarkState::Foreign) {
      const long named = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
      if (LeftBeforeItsMark(path, named) && platform::RemoveFile(path))
        Log.Start(105) << "Route journal '" << path << "' of process " << named
                       << " holds no record; removed." << '\n';
      continue;
    }
    if (mark != MarkState::Stale) continue;
    std::vector<char> raw;
    if (platform::ReadRegularFile(path, raw) != platform::ReadFileResult::Read) continue;
    const std::string text(raw.begin(), raw.end());
    std::vector<Record> records;
    std::size_t at = text.find('\n');
    if (at != std::string::npos) {
      ++at;
      Record record;
      while (ParseRecord(text, &at, &record)) records.push_back(record);
    }
    bool settled = true;
    for (auto r = records.rbegin(); r != records.rend() && settled; ++r) settled = Settle(*r);
    if (!settled) {
      Log.Start(100) << "Route journal '" << path << "' of process " << pid
                     << " cannot be settled now; it is kept for the next run." << '\n';
      continue;
    }
    if (platform::RemoveFile(path))
      Log.Start(105) << "Route journal '" << path << "' of process " << pid << " settled." << '\n';
  }
}
