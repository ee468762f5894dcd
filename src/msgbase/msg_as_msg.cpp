#include "msgbase/msg_as_msg.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "ftn/fts_date.h"
#include "ftn/own_address.h"
#include "message/control_lines.h"
#include "msgbase/msgbase_check_points.h"
#include "platform/file_system.h"
#include "platform/little_endian.h"
#include "platform/path.h"
#include "platform/whole_file.h"
#include "run/check_point.h"
#include "run/file_helpers.h"
#include "run/log_stream.h"
#include "run/run_mode.h"
#include "run/settings.h"
#include "run/stale_temporary.h"

namespace {

// Offsets in the stored-message header.
constexpr std::size_t kOffFromName = 0;
constexpr std::size_t kOffToName = 36;
constexpr std::size_t kOffSubject = 72;
constexpr std::size_t kOffDate = 144;
constexpr std::size_t kOffTimesRead = 164;
constexpr std::size_t kOffDestNode = 166;
constexpr std::size_t kOffOrigNode = 168;
constexpr std::size_t kOffCost = 170;
constexpr std::size_t kOffOrigNet = 172;
constexpr std::size_t kOffDestNet = 174;
constexpr std::size_t kOffFill = 176;
constexpr std::size_t kOffReplyTo = 184;
constexpr std::size_t kOffAttr = 186;
constexpr std::size_t kOffNextReply = 188;

using Header = unsigned char[kMsgHeaderSize];

std::uint16_t GetWord(const Header& h, std::size_t off) {
  return le::Get16(h + off);
}
void PutWord(Header& h, std::size_t off, std::uint32_t value) {
  le::Put16(h + off, value);
}

// The names, the subject, the attributes (added to msg.attr) and
// (with_date) the date.
void DecodeHead(const Header& h, cMSG& msg, bool with_date) {
  std::memcpy(msg.fromName, h + kOffFromName, kNameSize);
  std::memcpy(msg.toName, h + kOffToName, kNameSize);
  std::memcpy(msg.subject, h + kOffSubject, kSubjectSize);
  msg.FromFtsAttr(GetWord(h, kOffAttr));
  if (with_date)
    msg.date = ParseFtsDate(
        std::string_view(reinterpret_cast<const char*>(h + kOffDate), kFtsDateFieldSize));
}

void DecodeHeader(const Header& h, cMSG& msg) {
  DecodeHead(h, msg, true);
  msg.timesRead = GetWord(h, kOffTimesRead);
  msg.toAddr.node = GetWord(h, kOffDestNode);
  msg.fromAddr.node = GetWord(h, kOffOrigNode);
  msg.cost = GetWord(h, kOffCost);
  msg.fromAddr.net = GetWord(h, kOffOrigNet);
  msg.toAddr.net = GetWord(h, kOffDestNet);
  std::memcpy(msg.fill, h + kOffFill, kFillSize);
  msg.replyTo = GetWord(h, kOffReplyTo);
  msg.nextReply = GetWord(h, kOffNextReply);
}

void EncodeHeader(const cMSG& msg, Header& h) {
  std::memset(h, 0, kMsgHeaderSize);
  std::memcpy(h + kOffFromName, msg.fromName, kNameSize);
  std::memcpy(h + kOffToName, msg.toName, kNameSize);
  std::memcpy(h + kOffSubject, msg.subject, kSubjectSize);
  std::string date = FtsDateText(msg.date);
  std::memcpy(h + kOffDate, date.data(), std::min(date.size(), kFtsDateLength));
  PutWord(h, kOffTimesRead, msg.timesRead);
  // Net and node are cut to 16 bits, so an absent component writes 0.
  PutWord(h, kOffDestNode, static_cast<std::uint32_t>(msg.toAddr.node));
  PutWord(h, kOffOrigNode, static_cast<std::uint32_t>(msg.fromAddr.node));
  PutWord(h, kOffCost, msg.cost);
  PutWord(h, kOffOrigNet, static_cast<std::uint32_t>(msg.fromAddr.net));
  PutWord(h, kOffDestNet, static_cast<std::uint32_t>(msg.toAddr.net));
  std::memcpy(h + kOffFill, msg.fill, kFillSize);
  PutWord(h, kOffReplyTo, msg.replyTo);
  PutWord(h, kOffAttr, msg.ToFtsAttr());
  PutWord(h, kOffNextReply, msg.nextReply);
}

// The message number of a listed name: the part before its first "." when
// it holds digits only. 0 when it is no number or does not fit.
std::uint32_t NumberOfName(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  if (stem.empty() || !AllDigits(stem)) return 0;
  std::uint64_t value = 0;
  for (char c : stem) {
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value >= std::numeric_limits<std::uint32_t>::max()) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

std::string NewFileName(std::uint32_t n) {
  return std::to_string(n) + ".msg";
}

void FillOwnZones(cMSG& msg) {
  if (!Cfg.UseOwnZone) return;
  if (msg.fromAddr.zone == MarkValue(MarkAbsent)) FillOwnZone(msg.fromAddr);
  if (msg.toAddr.zone == MarkValue(MarkAbsent)) FillOwnZone(msg.toAddr);
}

}  // namespace

// ------------------------------------------------------------ bookkeeping

std::string MSGASMSG::PathOf(std::uint32_t n) const {
  auto it = present_.find(n);
  return dir_.value_or("") + (it != present_.end() ? it->second : NewFileName(n));
}

bool MSGASMSG::NumberExists(std::uint32_t n) const {
  if (present_.count(n)) return true;
  // Every letter case of the extension counts.
  static const char* const kExtensions[] = {".msg", ".msG", ".mSg", ".mSG",
                                            ".Msg", ".MsG", ".MSg", ".MSG"};
  for (const char* ext : kExtensions)
    if (platform::FileExists(*dir_ + std::to_string(n) + ext)) return true;
  return false;
}

void MSGASMSG::NoteListedName(const std::string& name) {
  if (!FileNameMatch(name, "*.MSG")) return;
  const bool trace = Log.Wants(105);  // once for every file of the base
  if (trace) Log.Start(105) << "File '" << name << "' matched with mask." << '\n';
  std::string stem = name.substr(0, name.find('.'));
  if (!AllDigits(stem)) return;
  if (trace) Log.Start(105) << stem << " is a number. Add to list." << '\n';
  // The first name listed for a number keeps it.
  NotePresent(NumberOfName(name), name);
}

bool MSGASMSG::ListingIsCurrent() {
  if (!watchTried_) {
    watchTried_ = true;
    // Watching first, then listing once more: a file made before the watch
    // began is in the listing, one made after it is reported.
    std::vector<std::string> names;
    if (!watch_.Start(platform::WithoutTrailingSeparator(*dir_)) ||
        !platform::ListDirectory(platform::WithoutTrailingSeparator(*dir_), &names)) {
      watch_.Stop();
      return false;
    }
    RemoveStaleTemporaries(names);
    for (const std::string& name : names) NoteListedName(name);
  }
  std::vector<std::string> names;
  if (!watch_.TakeNewNames(&names)) {
    watch_.Stop();
    return false;
  }
  for (const std::string& name : names) NoteListedName(name);
  return true;
}

void MSGASMSG::NotePresent(std::uint32_t n, std::string file_name) {
  if (n == 0) return;
  if (n > maxNumber_) maxNumber_ = n;
  present_.emplace(n, std::move(file_name));
}

void MSGASMSG::Reset() {
  lookOf_ = 0;
  dir_.reset();
  present_.clear();
  current_ = 0;
  maxNumber_ = 0;
  walkEnd_.reset();
  lastWritten_ = 0;
  watch_.Stop();
  watchTried_ = false;
}

int MSGASMSG::Set(const std::string& name, SetPurpose /*purpose*/) {
  Reset();
  if (name.empty()) return 0;
  if (!DirExists(name) && !Cfg.CreateMissingBase) return 0;
  dir_ = platform::WithTrailingSeparator(name);
  // Creates the directory and any missing parents; no such file is needed.
  if (std::FILE* f = CreateWithDirs(*dir_ + "0.ftr", "rb")) std::fclose(f);
  // A read-only run only traced the creation; the base stands as made.
  if (DirExists(*dir_) || ReadOnlyRun()) return 1;
  dir_.reset();
  return 0;
}

std::string MSGASMSG::BaseName() {
  return dir_.value_or("");
}

std::string MSGASMSG::MsgName() {
  return PathOf(current_);
}

std::string MSGASMSG::MessageFile() {
  return HasCurrent() ? PathOf(current_) : std::string();
}

bool MSGASMSG::MessageFileIdentity(platform::FileIdentity* id) {
  if (identityOf_ == 0 || identityOf_ != current_) return false;
  *id = identity_;
  return true;
}

// ------------------------------------------------------------ walking

WalkResult MSGASMSG::Rewind() {
  problem_.clear();
  if (!dir_) {
    problem_ = "the base is not bound to a directory";
    return WalkResult::Failed;
  }
  SetCheckPoint(kCpMsgRewind);
  lookOf_ = 0;
  present_.clear();
  current_ = 0;
  maxNumber_ = 0;
  walkEnd_.reset();
  Log.Start(105) << "Do Rewind for dir '" << *dir_ << "'" << '\n';

  std::vector<std::string> names;
  const std::string listed = platform::WithoutTrailingSeparator(*dir_);
  if (!platform::ListDirectory(listed, &names)) {
    const int err = errno;
    // A read-only run only traced the creation of a missing base: it
    // stands as made, and empty.
    const bool only_traced = err == ENOENT && ReadOnlyRun();
    Log.Start(only_traced ? 105 : 100) << "Error in opendir. ERRNO == " << err << '\n';
    if (only_traced) return WalkResult::AtEnd;
    problem_ = "directory '" + listed + "' cannot be listed: " + std::strerror(err);
    return WalkResult::Failed;
  }
  RemoveStaleTemporaries(names);
  for (const std::string& name : names) NoteListedName(name);
  Log.Start(105) << "------------------" << '\n';
  Log.Start(105) << "Max message number is: " << maxNumber_ << '\n';

  current_ = 1;
  if (maxNumber_ == 0) return WalkResult::AtEnd;
  if (present_.empty()) {
    Log.Start(105) << "Messages not found. Set first number to 1" << '\n';
    Log.Start(105) << "------------------" << '\n';
    return WalkResult::AtEnd;
  }
  current_ = present_.begin()->first;
  Log.Start(105) << "First message number is: " << current_ << '\n';
  Log.Start(105) << "------------------" << '\n';
  return WalkResult::AtMessage;
}

WalkResult MSGASMSG::Next() {
  lookOf_ = 0;
  if (!dir_ || current_ == 0 || maxNumber_ == 0) return WalkResult::AtEnd;
  auto it = present_.upper_bound(current_);
  if (it == present_.end() || (walkEnd_ && it->first > *walkEnd_)) {
    current_ = 0;
    return WalkResult::AtEnd;
  }
  current_ = it->first;
  return WalkResult::AtMessage;
}

// ------------------------------------------------------------ reading

ReadResult MSGASMSG::ReadMsg(cMSG& msg) {
  if (!dir_) return ReadResult::Damaged;
  SetCheckPoint(kCpMsgRead);
  const std::string path = MsgName();
  std::vector<char> bytes;
  identityOf_ = 0;
  platform::ReadFileResult read = platform::ReadFileResult::Read;
  if (lookOf_ != 0 && lookOf_ == current_) {
    bytes.swap(look_);
    identity_ = lookIdentity_;
  } else {
    read = platform::ReadRegularFile(path, bytes, &identity_);
  }
  lookOf_ = 0;
  if (read == platform::ReadFileResult::Read) identityOf_ = current_;
  if (read != platform::ReadFileResult::Read) {
    int err = errno;
    // A file held by another process, or removed by one since the
    // listing, is reported by the scan loop.
    if (read == platform::ReadFileResult::NotRegular) {
      Log.Start(100) << "Message '" << path << "' is not a regular file." << '\n';
    } else if (read == platform::ReadFileResult::ReadFailed) {
      Log.Start(100) << "Unable to read message header of '" << path
                     << "', Errno: " << platform::ErrnoText(err) << '\n';
    } else if (err == EACCES) {
      return ReadResult::Locked;
    } else if (err == ENOENT) {
      return ReadResult::Vanished;
    } else {
      Log.Start(100) << "Unable to open message '" << path << "', Errno: " << platform::ErrnoText(err, path) << '\n';
    }
    errno = err;
    return ReadResult::Damaged;
  }
  if (bytes.size() < kMsgHeaderSize) {
    Log.Start(100) << "Unable to read message header: the file is too short (" << bytes.size()
                   << " bytes, a header has " << kMsgHeaderSize << ").\n";
    errno = 0;
    return ReadResult::Damaged;
  }
  msg.Clear();
  Header header;
  std::memcpy(header, bytes.data(), kMsgHeaderSize);
  DecodeHeader(header, msg);
  if (bytes.size() == kMsgHeaderSize) {
    FillOwnZones(msg);
    return ReadResult::Read;
  }
  SetCheckPoint(kCpMsgReadText);
  bytes.push_back('\0');  // a text without its NUL still ends
  ParseText(msg, bytes.data() + kMsgHeaderSize);
  return ReadResult::Read;
}

bool MSGASMSG::ReadHeader(cMSG& msg, bool with_date) {
  lookOf_ = 0;
  if (!dir_ || current_ == 0) return false;
  SetCheckPoint(kCpMsgRead);
  // Whatever went wrong is met again, and told, by ReadMsg.
  if (platform::ReadRegularFile(MsgName(), look_, &lookIdentity_) !=
          platform::ReadFileResult::Read ||
      look_.size() < kMsgHeaderSize)
    return false;
  lookOf_ = current_;
  Header header;
  std::memcpy(header, look_.data(), kMsgHeaderSize);
  msg.attr = 0;
  DecodeHead(header, msg, with_date);
  return true;
}

std::unique_ptr<RawMsg> MSGASMSG::ReadRawMsg() {
  if (!dir_) return nullptr;
  SetCheckPoint(kCpMsgRaw);
  auto raw = std::make_unique<RawMsg>();
  std::vector<char> bytes;
  if (platform::ReadRegularFile(MsgName(), bytes) != platform::ReadFileResult::Read)
    return nullptr;
  raw->bytes.assign(bytes.begin(), bytes.end());
  return raw;
}

// ------------------------------------------------------------ writing

namespace {

// The stored bytes of msg: the header, then the text.
bool MessageBytes(cMSG& msg, std::string* out) {
  Header header;
  EncodeHeader(msg, header);
  out->assign(reinterpret_cast<const char*>(header), kMsgHeaderSize);
  AppendText(msg, *out);
  return true;
}

// A file system that cannot give a file a second name.
bool NoLinks(int err) {
  return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS || err == EXDEV;
}

}  // namespace

namespace {

// What this writer's temporaries are named before the process part; no
// message number can look like it.
constexpr char kTempPrefix[] = ".velkor-";

}  // namespace

std::string MSGASMSG::TempName(const char* what) const {
  return TemporaryNameFor(*dir_ + kTempPrefix + what);
}

void MSGASMSG::RemoveStaleTemporaries(const std::vector<std::string>& names) const {
  if (ReadOnlyRun()) return;
  ::RemoveStaleTemporaries(platform::WithoutTrailingSeparator(*dir_), names,
                           std::string(kTempPrefix) + "*");
}

bool MSGASMSG::WriteNewFile(const std::string& path, const std::string& bytes) {
  auto f = fs_.Open(path, platform::OpenMode::CreateNew);
  if (!f) return false;
  if (f->WriteAt(0, bytes.data(), bytes.size())) return true;
  const int err = errno;
  f.reset();
  fs_.Remove(path);
  errno = err;
  return false;
}

int MSGASMSG::StoreNew(const std::string& bytes) {
  // The message is written whole under a temporary name and then linked to
  // its number: a stop at any point leaves no empty or half-written
  // numbered file, only (at worst) the temporary one, which no listing
  // takes. A link, like an exclusive creation, fails when the number is
  // taken, so a file another program made meanwhile is never replaced.
  const std::string temp = TempName("new");
  fs_.Remove(temp);
  if (!WriteNewFile(temp, bytes)) return 0;
  // Numbers above the highest known are free by the listing; with a
  // current listing they need no look for their file in every letter case
  // (eight lookups of names that are not there).
  const bool current = ListingIsCurrent();
  bool linking = true;
  for (std::uint32_t n = maxNumber_ + 1;; ++n) {
    if (n == 0) {  // every number is used
      fs_.Remove(temp);
      errno = ENOSPC;
      return 0;
    }
    if (!current && NumberExists(n)) continue;
    const std::string name = NewFileName(n);
    bool stored = false;
    if (linking) {
      stored = fs_.Link(temp, *dir_ + name);
      // Where files cannot have two names, the number is created
      // exclusively and written (a stop between leaves it empty).
      if (!stored && NoLinks(errno)) linking = false;
    }
    if (!linking) stored = WriteNewFile(*dir_ + name, bytes);
    if (!stored) {
      if (errno == EEXIST) continue;
      const int err = errno;
      fs_.Remove(temp);
      errno = err;
      return 0;
    }
    // The message is stored; a temporary name left by a failed removal is
    // no message.
    fs_.Remove(temp);
    NotePresent(n, name);
    lastWritten_ = n;
    return 1;
  }
}

int MSGASMSG::WriteNewMsg(cMSG& msg) {
  if (!dir_) return 0;
  SetCheckPoint(kCpMsgWrite);
  std::string bytes;
  return MessageBytes(msg, &bytes) ? StoreNew(bytes) : 0;
}

int MSGASMSG::RewriteMsg(cMSG& msg) {
  if (!dir_ || current_ == 0) return 0;
  SetCheckPoint(kCpMsgWrite);
  // The new text goes to a temporary file first and is renamed over the
  // message, so a failed or stopped write leaves the stored message as it
  // was.
  std::string bytes;
  if (!MessageBytes(msg, &bytes)) return 0;
  lookOf_ = 0;
  const std::string temp = TempName(std::to_string(current_).c_str());
  fs_.Remove(temp);
  if (!WriteNewFile(temp, bytes)) return 0;
  // The message keeps the permissions it had: a tosser or an editor of
  // another user of the group may have to change or delete it.
  platform::FileIdentity stored = identity_;
  if (identityOf_ == current_ || platform::IdentifyFile(PathOf(current_), &stored))
    platform::SetFileMode(temp, stored.mode);
  if (!fs_.Rename(temp, PathOf(current_))) {
    const int err = errno;
    fs_.Remove(temp);
    errno = err;
    return 0;
  }
  // The message now is the renamed file.
  identityOf_ = platform::IdentifyFile(PathOf(current_), &identity_) ? current_ : 0;
  return 1;
}

int MSGASMSG::RemoveNumber(std::uint32_t n) {
  if (n == lookOf_) lookOf_ = 0;
  auto it = present_.find(n);
  if (it == present_.end()) return 1;
  const std::string path = *dir_ + it->second;
  // A message that could not be removed is still there under its name.
  if (!fs_.Remove(path)) return 0;
  present_.erase(it);
  return 1;
}

int MSGASMSG::DeleteMsg() {
  if (!dir_) return 0;
  SetCheckPoint(kCpMsgDelete);
  return RemoveNumber(current_);
}

int MSGASMSG::DeleteMsgNumber(std::uint32_t number) {
  if (!dir_) return 0;
  SetCheckPoint(kCpMsgDelete);
  return RemoveNumber(number);
}

int MSGASMSG::WriteRawMsg(const RawMsg& raw) {
  if (!dir_) return 0;
  SetCheckPoint(kCpMsgRaw);
  return StoreNew(std::string(raw.bytes.begin(), raw.bytes.end()));
}

// ------------------------------------------------------------ renumbering

int MSGASMSG::Renumber() {
  if (!dir_) return 0;
  SetCheckPoint(kCpMsgRenumber);
  Log.Start(105) << "" << '\n';
  Log.Start(105) << "Do Renumber for base '" << *dir_ << "'" << '\n';
  Log.Start(105) << "----------------------------------------" << '\n';
  switch (Rewind()) {
    case WalkResult::AtMessage:
      break;
    case WalkResult::AtEnd:
      Log.Start(105) << "Base is Empty?" << '\n';
      return 1;
    case WalkResult::Failed:
      Log.Start(100) << "Unable to renumber message base '" << *dir_ << "': " << problem_ << '\n';
      return 0;
  }
  // The k-th message in number order becomes number k: a moving cursor
  // over the numbers in use, one pass.
  std::map<std::uint32_t, std::string> renumbered;
  std::uint32_t k = 0;
  for (auto it = present_.begin(); it != present_.end();) {
    ++k;
    const std::uint32_t i = it->first;
    if (k < i) {
      const std::string old_path = *dir_ + it->second;
      const std::string new_name = NewFileName(k);
      const std::string new_path = *dir_ + new_name;
      Log.Start(105) << "Rename '" << old_path << "' to '" << new_path << "'" << '\n';
      if (!fs_.Rename(old_path, new_path)) {
        Log.Start(100) << "Unable to rename '" << old_path << "' to '" << new_path << "'" << '\n';
        renumbered.insert(present_.begin(), present_.end());
        present_ = std::move(renumbered);
        return 0;
      }
      renumbered.emplace_hint(renumbered.end(), k, new_name);
    } else {
      renumbered.emplace_hint(renumbered.end(), i, it->second);
    }
    it = present_.erase(it);
  }
  present_ = std::move(renumbered);
  return 1;
}
