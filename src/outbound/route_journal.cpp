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
#include "platform/stored_hash.h"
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

// The hash that records of earlier versions carry (FNV-1a, byte by byte):
// a journal a killed run of one of them left is still settled.
std::uint64_t EarlierHash(std::string_view bytes) {
  return Fnv1a64(bytes);
}

// Sixteen lower-case hex digits.
void AppendHex64(std::string& out, std::uint64_t value) {
  char text[16];
  for (int i = 15; i >= 0; --i, value >>= 4) text[i] = "0123456789abcdef"[value & 15];
  out.append(text, sizeof text);
}

// One record as written: fields one a line, then "end". The first line is
// "route" for a source that is a file of its own, followed by the file;
// "route in base" for a message of a base, followed by the base and the
// message's key there.
constexpr char kFileRecord[] = "route";
constexpr char kBaseRecord[] = "route in base";

struct Record {
  std::string source;  // the file, or the base
  std::string key;     // the message's key in the base; empty for a file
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
  const bool in_base = !lines.empty() && lines[0] == kBaseRecord;
  if (in_base) {
    // The key's line, taken out, leaves the lines of a file's record.
    if (lines.size() < 3 || lines[2].empty()) return false;
    r->key = lines[2];
    lines.erase(lines.begin() + 2);
  } else {
    r->key.clear();
  }
  if (lines.size() != 8 || (!in_base && lines[0] != kFileRecord) || lines[7] != "end")
    return false;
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
  if (StoredHash(message) != r.hash && EarlierHash(message) != r.hash) return InPacket::NotWhole;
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

// The source message of a record, looked at and deleted by the recovery.
class RecordedSource {
 public:
  virtual ~RecordedSource() = default;
  enum class State { There, Gone, Other, Unknown };
  // Whether the message recorded is still there (Other: another message
  // stands under its name or key now).
  virtual State Look() = 0;
  virtual bool Delete() = 0;
  // The message in log lines.
  virtual std::string Name() const = 0;
};

// A message that is a file of its own.
class SourceFile final : public RecordedSource {
 public:
  explicit SourceFile(const Record& r) : r_(r) {}
  State Look() override {
    if (!platform::FileExists(r_.source)) return State::Gone;
    platform::FileIdentity now;
    if (r_.identified && platform::IdentifyFile(r_.source, &now) && !now.SameVersion(r_.identity))
      return State::Other;
    return State::There;
  }
  bool Delete() override { return platform::RemoveFile(r_.source); }
  std::string Name() const override { return r_.source; }

 private:
  const Record& r_;
};

// A message of a base, found by its key; the base is bound only to finish
// the stopped run's deletion (a missing one is not made).
class SourceInBase final : public RecordedSource {
 public:
  explicit SourceInBase(const Record& r) : r_(r), name_(r.source + " (" + r.key + ")") {}
  ~SourceInBase() override {
    if (base_) base_->Close();
  }
  State Look() override {
    base_ = CreateMsgBase(r_.source, PasswordFor);
    // A base that is not there any more holds the message no more: at
    // worst, it comes back with its base and is routed again.
    if (base_->Set(r_.source, ForFinish) != 1) return State::Gone;
    if (base_->Open() != 1) {
      problem_ = base_->LastProblem();
      base_.reset();
      return State::Unknown;
    }
    switch (base_->FindByKey(r_.key)) {
      case KeyLookup::Found:
        name_ = base_->MsgName();
        return State::There;
      case KeyLookup::Gone:
        return State::Gone;
      case KeyLookup::Other:
        return State::Other;
      case KeyLookup::Failed:
        break;
    }
    problem_ = base_->LastProblem();
    return State::Unknown;
  }
  bool Delete() override {
    if (base_->DeleteMsg() == 1) return true;
    problem_ = base_->LastProblem();
    return false;
  }
  std::string Name() const override { return name_; }
  const std::string& Problem() const { return problem_; }

 private:
  const Record& r_;
  std::unique_ptr<MsgBase> base_;
  std::string name_;
  std::string problem_;
};

// False when the record could not be settled now (the journal is kept, so
// the next run tries again).
bool Settle(const Record& r, RecordedSource& source) {
  switch (source.Look()) {
    case RecordedSource::State::Gone:
      return true;  // routed and deleted
    case RecordedSource::State::Other:
      // Routed and deleted, and another message stored under its name
      // since: it is not the one recorded, and stays.
      Log.Start(101) << "Message '" << source.Name() << "' is not the one routed into '"
                     << r.packet << "' before a stop; it stays." << '\n';
      return true;
    case RecordedSource::State::Unknown:
      return false;
    case RecordedSource::State::There:
      break;
  }
  const InPacket found = FindInPacket(r);
  if (found != InPacket::NotWhole && !r.attached) {
    if (!source.Delete()) return false;
    Log.Start(101) << "Message '" << source.Name() << "' was routed into '" << r.packet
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
    Log.Start(101) << "Message '" << source.Name() << "' stands in '" << r.packet
                   << "' before other mail; it stays there and is routed again." << '\n';
    return true;
  }
  if (!TakeOut(r)) return false;
  Log.Start(101) << "Message '" << source.Name() << "' taken out of '" << r.packet
                 << "' again; it stays to be routed." << '\n';
  return true;
}

bool Settle(const Record& r) {
  if (r.key.empty()) {
    SourceFile file(r);
    return Settle(r, file);
  }
  SourceInBase in_base(r);
  if (Settle(r, in_base)) return true;
  if (!in_base.Problem().empty())
    Log.Start(100) << "Message '" << in_base.Name() << "' routed into '" << r.packet
                   << "' before a stop cannot be looked at: " << in_base.Problem() << '\n';
  return false;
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

JournalSource JournalSourceOf(MsgBase& base) {
  JournalSource source;
  source.file = base.MessageFile();
  if (!source.file.empty()) {
    source.identified = base.MessageFileIdentity(&source.identity);
  } else {
    source.key = base.MessageKey();
    if (!source.key.empty()) source.base = base.BaseName();
  }
  // A record holds one field a line: a name with a line end in it (a
  // packet some node sent under such a name) could end its line early and
  // make the rest read as a record of its own. Such a message is not
  // recorded.
  for (const std::string* field : {&source.file, &source.base, &source.key})
    if (field->find_first_of("\r\n") != std::string::npos) return JournalSource();
  return source;
}

void RouteJournal::SetSource(const JournalSource& source, bool attached) {
  source_.clear();
  if (source.file.empty()) {
    source_ += kBaseRecord;
    source_ += '\n';
    source_ += source.base;
    source_ += '\n';
    source_ += source.key;
  } else {
    source_ += kFileRecord;
    source_ += '\n';
    source_ += source.file;
  }
  source_ += '\n';
  attached_ = attached;
  stamp_.clear();
  if (source.identified) AppendStamp(stamp_, source.identity);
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
  record_.assign(source_);
  record_ += plan.packet;
  record_ += '\n';
  record_ += std::to_string(plan.oldSize);
  record_ += '\n';
  record_ += std::to_string(plan.start);
  record_ += '\n';
  record_ += std::to_string(plan.packed.size());
  record_ += '\n';
  AppendHex64(record_, StoredHash(std::string_view(plan.packed).substr(0, plan.packed.size() - 2)));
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
